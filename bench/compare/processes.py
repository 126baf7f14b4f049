"""Whole processes, timed as users see them: started with posix_spawn, reaped with wait4."""

import os
import statistics
import tempfile
import time


# Where a run's standard error and GNU time's report go; compare.py points it into its scratch
# directory, which it removes at the end.
SCRATCH = tempfile.gettempdir()


class Run:
    def __init__(self, seconds, peak_kb):
        self.seconds = seconds
        self.peak_kb = peak_kb


def run_once(argv, stdout_path=None, err_path=None, peak=False):
    """One process (no copy of this driver's memory): wall seconds from spawn to exit. With peak,
    the process runs under GNU time, whose own small footprint is the floor of the peak it
    reports (a vfork-style spawn from this driver would report the driver's size); those runs
    are not timed."""
    err_path = err_path or os.path.join(SCRATCH, "eps-compare-%d.err" % os.getpid())
    peak_path = err_path + ".peak"
    if peak:
        argv = ["/usr/bin/time", "-f", "%M", "-o", peak_path] + argv
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    actions = [(os.POSIX_SPAWN_OPEN, 1, stdout_path or os.devnull, flags, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, err_path, flags, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        with open(err_path, errors="replace") as f:
            err = f.read().strip()
        raise RuntimeError("%s failed (%d): %s" % (" ".join(argv), code, err[-300:]))
    peak_kb = 0
    if peak:
        with open(peak_path) as f:
            peak_kb = int(f.read().split()[-1])
    return Run(seconds, peak_kb)


class Job:
    """A tool's job: one or more processes in turn (argv, stdout path or None), the outputs it
    makes, and whether they are kept between runs (a run then writes over the last one's)."""

    def __init__(self, tool, steps, outputs, keep_outputs=False):
        self.tool = tool
        self.steps = steps
        self.outputs = outputs
        self.keep_outputs = keep_outputs


def run_job(job, peak=False):
    """Times add up over the steps, memory is the largest."""
    if not job.keep_outputs:
        for path in job.outputs:
            if os.path.exists(path):
                os.remove(path)
    # Dirty pages that earlier runs left would otherwise be written back during this one.
    os.sync()
    total, peak_kb = 0.0, 0
    for argv, stdout_path in job.steps:
        r = run_once(argv, stdout_path, peak=peak)
        total += r.seconds
        peak_kb = max(peak_kb, r.peak_kb)
    return Run(total, peak_kb)


def measure(jobs, runs):
    """Every job once untimed (warm caches, peak memory), then the timed runs interleaved: run
    i of every job before run i + 1 of any, so that a change in the machine's load falls on all
    of them alike. {tool: {"seconds": median, "min", "peak_mb"}} or {"failed": reason}."""
    results, timed = {}, {}
    for job in jobs:
        try:
            results[job.tool] = {"peak_mb": run_job(job, peak=True).peak_kb / 1024.0}
            timed[job.tool] = []
        except RuntimeError as e:
            results[job.tool] = {"failed": str(e)}
    for _ in range(runs):
        for job in jobs:
            if job.tool not in timed:
                continue
            try:
                timed[job.tool].append(run_job(job).seconds)
            except RuntimeError as e:
                results[job.tool] = {"failed": str(e)}
                del timed[job.tool]
    for tool, seconds in timed.items():
        results[tool].update(seconds=statistics.median(seconds), min=min(seconds))
    return results
