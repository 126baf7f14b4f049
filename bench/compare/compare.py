#!/usr/bin/python3
"""Side-by-side comparison of epsfilter with the tools users would pick instead.

Builds grey test pictures, times every tool as a whole process (several runs, medians, peak
memory from the kernel's rusage of each child), checks that the outputs agree, runs the
in-process benchmarks and the machine's limits, and writes the table as Markdown and a plot of
MB/s against picture size. Run it through bench/compare/run.sh, which builds the tool first.
"""

import argparse
import json
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DEFAULT_SIZES = "640x480,1000x1000,2000x1500,4000x3000,8000x6000"
PILLOW_SAVE = "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'EPS')"
PILLOW_LOAD = ("import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
               "im.save(sys.argv[2])")

NOTES = [
    "Every figure is the median of the timed runs of one whole process (fork to exit, as seen "
    "by the driver, started with posix_spawn), after one untimed warm-up run; outputs are deleted and the "
    "page cache is synced before each run, so no run truncates a file the previous one wrote or "
    "waits for its write-back.",
    "MB/s is always the size of epsfilter's hex EPS text of that picture divided by the time, for "
    "every tool of a table, so the ratio of two MB/s figures is the ratio of their speeds.",
    "Peak memory is the maximum resident set size that GNU time reports for the process (for a "
    "tool that runs Ghostscript as a child, the larger of the two), from the untimed warm-up run.",
    "ImageMagick: Debian's security policy refuses the EPS, PS, PS2 and PS3 coders, so the "
    "`convert-im6.q16` binary is called with the `epsf:`, `eps2:` and `eps3:` formats, which the "
    "policy lets through (eps2 and eps3 write compressed samples). It loads through Ghostscript, "
    "with -density 96 and -depth 8.",
    "Pillow writes EPS itself and loads it through Ghostscript at 72 dpi (its scale must be an "
    "integer), so its loads render 0.56 times the pixels the others do, in RGB.",
    "netpbm's psidtopgm reads only sample data: it gets the picture's hex lines cut out of the "
    "same file beforehand (not timed), with width, height and 8 bits.",
    "DOS EPS: the hex EPS with an uncompressed TIFF 6 preview at 96 dpi added by "
    "`epstool --add-tiff6u-preview`; `epsfilter load --skip-postscript` loads the preview through "
    "the TIFF sibling, against `epstool --extract-preview` followed by `tifftopnm` (two processes, "
    "times added, memory the larger).",
]


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build directory holding bin/epsfilter")
    parser.add_argument("--sizes", default=DEFAULT_SIZES, help="WxH,WxH,... (grey pictures)")
    parser.add_argument("--runs", type=int, default=5, help="timed runs per tool and size")
    parser.add_argument("--work", help="scratch directory (default: a new one in $TMPDIR)")
    parser.add_argument("--out", default=None, help="where results.md and results.png go")
    parser.add_argument("--skip-peers", action="store_true", help="time epsfilter only")
    parser.add_argument("--skip-inprocess", action="store_true", help="no Google Benchmark run")
    return parser.parse_args()


# ---------------------------------------------------------------- running and timing processes


class Run:
    def __init__(self, seconds, peak_kb):
        self.seconds = seconds
        self.peak_kb = peak_kb


def run_once(argv, stdout_path=None, err_path=None, peak=False):
    """One process, started with posix_spawn (no copy of this driver's memory) and reaped with
    wait4: wall seconds from spawn to exit. With peak, the process runs under GNU time, whose
    own small footprint is the floor of the peak it reports (a vfork-style spawn from this
    driver would report the driver's size); those runs are not timed."""
    err_path = err_path or os.path.join(tempfile.gettempdir(), "eps-compare-%d.err" % os.getpid())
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


def run_steps(steps, outputs, peak=False):
    """A job of one or more processes in turn; times add up, memory is the largest."""
    for path in outputs:
        if os.path.exists(path):
            os.remove(path)
    # Dirty pages that earlier runs left would otherwise be written back during this one.
    os.sync()
    total, peak_kb = 0.0, 0
    for argv, stdout_path in steps:
        r = run_once(argv, stdout_path, peak=peak)
        total += r.seconds
        peak_kb = max(peak_kb, r.peak_kb)
    return Run(total, peak_kb)


def measure(steps, outputs, runs):
    # The untimed first run warms caches and the page cache and measures the peak memory.
    peak_kb = run_steps(steps, outputs, peak=True).peak_kb
    timed = [run_steps(steps, outputs).seconds for _ in range(runs)]
    return {"seconds": statistics.median(timed), "min": min(timed), "peak_mb": peak_kb / 1024.0}


# ------------------------------------------------------------------------------ the pictures


def write_picture(path, width, height):
    """A grey PGM whose rows are shifted windows of one random line: no two rows alike, cheap
    to make at any size."""
    rng = random.Random(width * 7919 + height)
    line = rng.randbytes(width + 4096)
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        for y in range(height):
            shift = (y * 97) % 4096
            f.write(line[shift:shift + width])


def pnm_pixels(path):
    """(magic, width, height, maxval, pixel bytes) of a raw PGM or PPM, comments allowed."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        fields.append(int(data[start:pos]))
    return data[:2], fields[0], fields[1], fields[2], data[pos + 1:]


def same_pixels(a, b):
    """'identical', or what differs."""
    pa, pb = pnm_pixels(a), pnm_pixels(b)
    if pa[:4] != pb[:4]:
        return "differ: %s %dx%d max %d against %s %dx%d max %d" % (
            pa[0].decode(), pa[1], pa[2], pa[3], pb[0].decode(), pb[1], pb[2], pb[3])
    if pa[4] == pb[4]:
        return "identical"
    diff = sum(1 for x, y in zip(pa[4], pb[4]) if x != y)
    return "differ in %d of %d samples" % (diff, len(pa[4]))


def cut_hex(eps_path, hex_path):
    """The sample lines of a file epsfilter wrote: after 'dopic', up to '%%Trailer'."""
    with open(eps_path, "rb") as f:
        data = f.read()
    start = data.index(b"\r\ndopic\r\n") + len(b"\r\ndopic\r\n")
    end = data.rindex(b"%%Trailer")
    with open(hex_path, "wb") as f:
        f.write(data[start:end])


# ---------------------------------------------------------------------------- the machine


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    mem_kb = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem_kb = int(line.split()[1])
    return {"cpu": model, "nproc": os.cpu_count(), "kernel": platform.release(),
            "memory_gb": mem_kb / 1024.0 / 1024.0}


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def filesystem_of(path):
    try:
        out = subprocess.run(["df", "-T", path], capture_output=True, text=True).stdout
        return out.splitlines()[1].split()[1]
    except (OSError, IndexError):
        return "unknown"


# ------------------------------------------------------------------------ in-process benches


# The benchmarks of the module's own work and of the machine's limits; the sibling filters'
# benchmarks (Ghostscript rendering and the like) are left to scripts/bench.sh.
BENCHES = ("save_bench", "load_bench", "sizes_bench", "limits_bench")


def run_benchmarks(build, work):
    """The benchmarks above, median of three repetitions each: {name: record}."""
    results = {}
    bin_dir = os.path.join(build, "bin")
    env = dict(os.environ, TMPDIR=work)
    for name in BENCHES:
        if not os.path.exists(os.path.join(bin_dir, name)):
            print("compare: %s not built, skipped" % name, file=sys.stderr)
            continue
        argv = [os.path.join(bin_dir, name), "--benchmark_format=json",
                "--benchmark_repetitions=3", "--benchmark_report_aggregates_only=true"]
        proc = subprocess.run(argv, capture_output=True, text=True, env=env)
        if proc.returncode != 0:
            print("compare: %s failed: %s" % (name, proc.stderr[-300:]), file=sys.stderr)
            continue
        for b in json.loads(proc.stdout)["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            b["binary"] = name
            results[b["run_name"]] = b
    return results


def bench_rate(results, name):
    b = results.get(name)
    if b is None or "bytes_per_second" not in b:
        return None
    return b["bytes_per_second"] / 1e6


def limits_for(results, width, height):
    key = "/width:%d/height:%d/real_time" % (width, height)
    return {
        "memcpy": bench_rate(results, "BM_memcpyBandwidth" + key),
        "encode": bench_rate(results, "BM_plainHexEncodeLoop" + key),
        "encode_file": bench_rate(results, "BM_plainHexEncodeToFile" + key),
        "decode": bench_rate(results, "BM_plainHexDecodeLoop" + key),
        "decode_file": bench_rate(results, "BM_plainHexDecodeFromFile" + key),
    }


# --------------------------------------------------------------------------------- the runs


def save_jobs(epsfilter, pgm, out, peers):
    jobs = [("epsfilter save", [([epsfilter, "save", pgm, out], None)], [out])]
    if peers:
        jobs += [
            ("pnmtops -noturn -nocenter", [(["pnmtops", "-noturn", "-nocenter", pgm], out)], [out]),
            ("ImageMagick epsf:", [(["convert-im6.q16", pgm, "epsf:" + out], None)], [out]),
            ("ImageMagick eps2:", [(["convert-im6.q16", pgm, "eps2:" + out], None)], [out]),
            ("ImageMagick eps3:", [(["convert-im6.q16", pgm, "eps3:" + out], None)], [out]),
            ("Pillow", [(["/usr/bin/python3", "-c", PILLOW_SAVE, pgm, out], None)], [out]),
        ]
    return jobs


def load_jobs(epsfilter, eps, hexfile, size, outs, peers):
    w, h = size
    jobs = [("epsfilter load", [([epsfilter, "load", eps, outs["epsfilter"]], None)],
             [outs["epsfilter"]])]
    if peers:
        gs = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=pnmraw", "-r96",
              "-o", outs["gs"], eps]
        jobs += [
            ("gs pnmraw -r96", [(gs, None)], [outs["gs"]]),
            ("ImageMagick (gs)", [(["convert-im6.q16", "-density", "96", "epsf:" + eps,
                                    "-depth", "8", outs["im"]], None)], [outs["im"]]),
            ("Pillow (gs, 72 dpi)", [(["/usr/bin/python3", "-c", PILLOW_LOAD, eps, outs["pil"]],
                                      None)], [outs["pil"]]),
            ("psidtopgm (cut hex)", [(["psidtopgm", str(w), str(h), "8", hexfile], outs["psid"])],
             [outs["psid"]]),
        ]
    return jobs


def dos_jobs(epsfilter, dos, outs, peers):
    jobs = [("epsfilter load (TIFF preview)",
             [([epsfilter, "load", "--skip-postscript", dos, outs["epsfilter"]], None)],
             [outs["epsfilter"]])]
    if peers:
        jobs.append(("epstool --extract-preview + tifftopnm",
                     [(["epstool", "--quiet", "--extract-preview", dos, outs["tif"]], None),
                      (["tifftopnm", outs["tif"]], outs["peer"])], [outs["tif"], outs["peer"]]))
    return jobs


def timed(label, jobs, runs, text_bytes, rows, size):
    for tool, steps, outputs in jobs:
        try:
            m = measure(steps, outputs, runs)
        except RuntimeError as e:
            print("  %-40s failed: %s" % (tool, e), file=sys.stderr)
            rows.append({"table": label, "size": size, "tool": tool, "failed": str(e)})
            continue
        m.update({"table": label, "size": size, "tool": tool, "text_bytes": text_bytes,
                  "mbps": text_bytes / 1e6 / m["seconds"]})
        rows.append(m)
        print("  %-40s %8.4f s  %8.1f MB/s  %7.1f MB" % (tool, m["seconds"], m["mbps"],
                                                         m["peak_mb"]), flush=True)


def sibling_present(build, name):
    return os.path.isfile(os.path.join(build, "modules", name))


# ------------------------------------------------------------------------------- reporting


def fmt(value, pattern):
    return "–" if value is None else pattern % value


def table_markdown(rows, label, limit_key, limits):
    lines = ["| size | tool | seconds | fastest run | MB/s | peak MB | epsfilter's speed-up | "
             "of the limit |", "|---|---|---:|---:|---:|---:|---:|---:|"]
    for size in sorted({r["size"] for r in rows if r["table"] == label}, key=lambda s: s[0] * s[1]):
        group = [r for r in rows if r["table"] == label and r["size"] == size]
        ours = next((r for r in group if r["tool"].startswith("epsfilter") and "failed" not in r),
                    None)
        for r in group:
            name = "%dx%d" % size
            if "failed" in r:
                lines.append("| %s | %s | failed | | | | | |" % (name, r["tool"]))
                continue
            ratio = "1.00" if r is ours else (
                "%.1fx" % (r["seconds"] / ours["seconds"]) if ours else "–")
            limit = limits.get(size, {}).get(limit_key)
            of_limit = ("%.0f%%" % (100.0 * r["mbps"] / limit)) if (r is ours and limit) else ""
            lines.append("| %s | %s | %.4f | %.4f | %.0f | %.1f | %s | %s |" % (
                name, r["tool"], r["seconds"], r["min"], r["mbps"], r["peak_mb"], ratio,
                of_limit))
    return lines


def summary_markdown(rows):
    """One line per size: epsfilter's time, MB/s and peak memory, and how many times faster it
    is than the fastest other tool and than Ghostscript."""
    lines = ["| size | save s | save MB/s | save peak MB | vs fastest writer | load s | "
             "load MB/s | load peak MB | vs fastest reader | vs gs | DOS EPS s | vs epstool |",
             "|---|---:|---:|---:|---|---:|---:|---:|---|---:|---:|---:|"]

    def pick(label, size):
        g = [r for r in rows if r["table"] == label and r["size"] == size and "failed" not in r]
        ours = next((r for r in g if r["tool"].startswith("epsfilter")), None)
        peers = [r for r in g if not r["tool"].startswith("epsfilter")]
        return ours, (min(peers, key=lambda r: r["seconds"]) if peers else None), g

    for size in sorted({r["size"] for r in rows}, key=lambda s: s[0] * s[1]):
        cells = ["%dx%d" % size]
        for label in ("save", "load"):
            ours, fastest, g = pick(label, size)
            if ours is None:
                cells += ["–"] * (4 if label == "save" else 5)
                continue
            cells += ["%.4f" % ours["seconds"], "%.0f" % ours["mbps"], "%.1f" % ours["peak_mb"],
                      "%.1fx (%s)" % (fastest["seconds"] / ours["seconds"], fastest["tool"])
                      if fastest else "–"]
            if label == "load":
                gs = next((r for r in g if r["tool"].startswith("gs ")), None)
                cells.append("%.1fx" % (gs["seconds"] / ours["seconds"]) if gs else "–")
        ours, fastest, _ = pick("DOS EPS", size)
        cells += ["%.4f" % ours["seconds"] if ours else "–",
                  "%.1fx" % (fastest["seconds"] / ours["seconds"]) if ours and fastest else "–"]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def targets(rows, inproc, limits):
    """The issue's targets, each with the figure seen and whether it holds."""
    checks = []

    def group(label, size):
        return [r for r in rows if r["table"] == label and r["size"] == size and "failed" not in r]

    sizes = sorted({r["size"] for r in rows}, key=lambda s: s[0] * s[1])
    for label, factor in (("save", 4.0), ("load", 5.0)):
        for size in sizes:
            g = group(label, size)
            ours = next((r for r in g if r["tool"].startswith("epsfilter")), None)
            peers = [r for r in g if not r["tool"].startswith("epsfilter")]
            if not ours or not peers:
                continue
            fastest = min(peers, key=lambda r: r["seconds"])
            speedup = fastest["seconds"] / ours["seconds"]
            checks.append(("%s %dx%d: at least %.0fx the fastest peer (%s)" % (
                label, size[0], size[1], factor, fastest["tool"]), "%.1fx" % speedup,
                speedup >= factor))
            if label == "load":
                gs = next((r for r in g if r["tool"].startswith("gs ")), None)
                if gs:
                    s = gs["seconds"] / ours["seconds"]
                    checks.append(("load %dx%d: at least 10x Ghostscript" % size, "%.1fx" % s,
                                   s >= 10.0))
    for label in ("save", "load"):
        by_size = {r["size"]: r for r in rows
                   if r["table"] == label and r["tool"].startswith("epsfilter") and "failed" not in r}
        if (1000, 1000) in by_size and (8000, 6000) in by_size:
            a, b = by_size[(1000, 1000)]["mbps"], by_size[(8000, 6000)]["mbps"]
            checks.append(("%s, whole process: MB/s at 8000x6000 within 20%% of 1000x1000" % label,
                           "%.0f against %.0f MB/s (%+.0f%%)" % (b, a, 100.0 * (b - a) / a),
                           abs(b - a) <= 0.2 * a))
        fit = linear_fit(rows, label)
        if fit:
            checks.append(("%s, whole process: time = start + text / rate (fit over all sizes; a "
                           "figure, not a target)" % label,
                           "start %.1f ms, rate %.0f MB/s" % (1e3 * fit[0], fit[1]), None))
    for label, name in (("fltSave", "BM_fltSaveAtSize"), ("fltLoad", "BM_fltLoadAtSize")):
        a = bench_rate(inproc, name + "/width:1000/height:1000/real_time")
        b = bench_rate(inproc, name + "/width:8000/height:6000/real_time")
        if a and b:
            checks.append(("in-process %s: MB/s at 8000x6000 within 20%% of 1000x1000" % label,
                           "%.0f against %.0f MB/s (%+.0f%%)" % (b, a, 100.0 * (b - a) / a),
                           abs(b - a) <= 0.2 * a))
    # In-process, each against the plain loop that its own benchmark file runs beside it.
    for ours, plain, what in (("BM_fltSave/3000/real_time", "BM_plainHexEncode/3000/real_time",
                               "fltSave of 4000x3000: at least 70% of the plain hex encode"),
                              ("BM_fltLoad/3000/real_time", "BM_plainHexDecode/3000/real_time",
                               "fltLoad of 4000x3000: at least 70% of the plain hex decode")):
        rate, limit = bench_rate(inproc, ours), bench_rate(inproc, plain)
        if rate and limit:
            checks.append((what, "%.0f against %.0f MB/s (%.0f%%)" % (rate, limit,
                                                                    100.0 * rate / limit),
                           rate >= 0.7 * limit))
        else:
            checks.append((what, "benchmark missing in this build", False))
    for name, small, large, counters in (
            ("fltSave", "BM_fltSave/3000/real_time", "BM_fltSave/12000/real_time",
             ("save_peak_rise_kB", "kernelAlloc_B")),
            ("fltLoad", "BM_fltLoad/3000/real_time", "BM_fltLoad/6000/real_time",
             ("heap_peak_rise_kB", "kernelAlloc_kB"))):
        a_, b_ = inproc.get(small), inproc.get(large)
        if a_ and b_:
            seen = "; ".join("%s %.0f at %s rows, %.0f at %s" % (
                c, a_.get(c, float("nan")), small.split("/")[1], b_.get(c, float("nan")),
                large.split("/")[1]) for c in counters)
            flat = all(c in a_ and c in b_ and b_[c] <= a_[c] * 1.1 + 64 for c in counters)
            checks.append(("memory of %s flat in the height (4000 wide)" % name, seen, flat))
    rate = bench_rate(inproc, "BM_fltInfoWithoutImage/real_time")
    if rate:
        checks.append(("fltInfo over 20 MB of PostScript without an image: at least 150 MB/s",
                       "%.0f MB/s" % rate, rate >= 150.0))
    return checks


def linear_fit(rows, label):
    """Least squares of epsfilter's seconds against text bytes over the sizes: (start s, MB/s)."""
    pts = [(r["text_bytes"], r["seconds"]) for r in rows
           if r["table"] == label and r["tool"].startswith("epsfilter") and "failed" not in r]
    if len(pts) < 2:
        return None
    n = float(len(pts))
    mx = sum(x for x, _ in pts) / n
    my = sum(y for _, y in pts) / n
    sxx = sum((x - mx) ** 2 for x, _ in pts)
    if sxx == 0:
        return None
    slope = sum((x - mx) * (y - my) for x, y in pts) / sxx
    return my - slope * mx, (1.0 / slope / 1e6) if slope > 0 else float("inf")


def inprocess_markdown(inproc):
    lines = ["| benchmark | binary | time | MB/s | counters |", "|---|---|---:|---:|---|"]
    skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
            "iterations", "real_time", "cpu_time", "time_unit", "aggregate_name", "family_index",
            "per_family_instance_index", "bytes_per_second", "binary", "aggregate_unit"}
    for name, b in inproc.items():
        counters = ", ".join("%s %.4g" % (k, v) for k, v in b.items()
                             if k not in skip and isinstance(v, (int, float)))
        rate = b.get("bytes_per_second")
        lines.append("| %s | %s | %.3f %s | %s | %s |" % (
            name.replace("/real_time", ""), b["binary"], b["real_time"], b["time_unit"],
            fmt(rate / 1e6 if rate else None, "%.0f"), counters))
    return lines


def plot(rows, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("compare: matplotlib missing, no plot", file=sys.stderr)
        return False
    labels = [l for l in ("save", "load", "DOS EPS") if any(r["table"] == l for r in rows)]
    fig, axes = plt.subplots(1, len(labels), figsize=(6 * len(labels), 4.8), squeeze=False)
    for ax, label in zip(axes[0], labels):
        tools = []
        for r in rows:
            if r["table"] == label and r["tool"] not in tools:
                tools.append(r["tool"])
        for tool in tools:
            pts = sorted((r["size"][0] * r["size"][1] / 1e6, r["mbps"]) for r in rows
                         if r["table"] == label and r["tool"] == tool and "failed" not in r)
            if pts:
                style = "o-" if tool.startswith("epsfilter") else ".--"
                ax.plot([p[0] for p in pts], [p[1] for p in pts], style, label=tool,
                        linewidth=2.5 if tool.startswith("epsfilter") else 1.2)
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlabel("picture size (megapixels, grey)")
        ax.set_ylabel("MB/s of hex EPS text (whole process)")
        ax.set_title(label)
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    return True


# ------------------------------------------------------------------------------------ main


def main():
    args = parse_args()
    build = os.path.abspath(args.build)
    epsfilter = os.path.join(build, "bin", "epsfilter")
    out_dir = os.path.abspath(args.out or os.path.join(os.path.dirname(__file__), ".."))
    work = args.work or tempfile.mkdtemp(prefix="eps-compare-")
    os.makedirs(work, exist_ok=True)
    sizes = [tuple(int(v) for v in s.split("x")) for s in args.sizes.split(",")]
    peers = not args.skip_peers
    info = machine()
    load_before = load_average()
    started = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())
    print("compare: %s, %d CPUs; load average %s; scratch %s (%s)" % (
        info["cpu"], info["nproc"], load_before, work, filesystem_of(work)), flush=True)

    inproc = {}
    if not args.skip_inprocess:
        print("compare: in-process benchmarks and limits", flush=True)
        inproc = run_benchmarks(build, work)
    limits = {size: limits_for(inproc, *size) for size in sizes}

    rows, checks_agree = [], []
    have_tiff = sibling_present(build, "QUELLOR.DLL")
    # What a process costs before any picture: one that does nothing, and the tool on 1x1.
    tiny = os.path.join(work, "1x1.pgm")
    write_picture(tiny, 1, 1)
    starts = [("a process that does nothing (/bin/true)", [(["/bin/true"], None)], []),
              ("epsfilter save of a 1x1 PGM", [([epsfilter, "save", tiny, tiny + ".eps"], None)],
               [tiny + ".eps"])]
    start_rows = []
    for tool, steps, outputs in starts:
        m = measure(steps, outputs, max(args.runs, 9))
        start_rows.append((tool, m["seconds"]))
        print("  %-40s %8.4f s" % (tool, m["seconds"]), flush=True)
    for size in sizes:
        w, h = size
        name = "%dx%d" % size
        base = os.path.join(work, name)
        pgm, eps, hexfile, dos = base + ".pgm", base + ".eps", base + ".hex", base + "-dos.eps"
        print("compare: %s" % name, flush=True)
        write_picture(pgm, w, h)
        run_once([epsfilter, "save", pgm, eps])
        text_bytes = os.path.getsize(eps)
        cut_hex(eps, hexfile)

        timed("save", save_jobs(epsfilter, pgm, base + "-save.eps", peers), args.runs,
              text_bytes, rows, size)
        outs = {k: "%s-load-%s.%s" % (base, k, "ppm" if k == "pil" else "pgm")
                for k in ("epsfilter", "gs", "im", "pil", "psid")}
        timed("load", load_jobs(epsfilter, eps, hexfile, size, outs, peers), args.runs,
              text_bytes, rows, size)
        checks_agree.append(("%s: epsfilter load against the picture saved" % name,
                             same_pixels(outs["epsfilter"], pgm)))
        if peers:
            for key, tool in (("gs", "gs pnmraw"), ("psid", "psidtopgm"), ("im", "ImageMagick")):
                if os.path.exists(outs[key]):
                    checks_agree.append(("%s: epsfilter load against %s" % (name, tool),
                                         same_pixels(outs["epsfilter"], outs[key])))

        if not have_tiff:
            if size == sizes[0]:
                print("  DOS EPS skipped: QUELLOR.DLL is not in the build's modules", flush=True)
            continue
        if peers or not os.path.exists(dos):
            try:
                run_once(["epstool", "--quiet", "--add-tiff6u-preview", "--dpi", "96", eps, dos])
            except RuntimeError as e:
                print("  DOS EPS skipped: %s" % e, flush=True)
                continue
        dos_outs = {"epsfilter": base + "-dos-epsfilter.ppm", "tif": base + "-dos-preview.tif",
                    "peer": base + "-dos-peer.ppm"}
        timed("DOS EPS", dos_jobs(epsfilter, dos, dos_outs, peers), args.runs, text_bytes, rows,
              size)
        if peers and os.path.exists(dos_outs["peer"]) and os.path.exists(dos_outs["epsfilter"]):
            checks_agree.append(("%s: epsfilter load of the TIFF preview against tifftopnm" % name,
                                 same_pixels(dos_outs["epsfilter"], dos_outs["peer"])))

    load_after = load_average()
    checks = targets(rows, inproc, limits)

    md = ["# epsfilter against the tools users would pick instead", "",
          "Measured %s by `bench/compare/run.sh` on %s, %d CPUs (nproc), %.0f GB, Linux %s; "
          "scratch files on %s. Load average %s before the run, %s after it." % (
              started, info["cpu"], info["nproc"], info["memory_gb"], info["kernel"],
              filesystem_of(work), load_before, load_after), ""]
    md += ["- " + n for n in NOTES]
    if not have_tiff:
        md.append("- DOS EPS with a TIFF preview: skipped, QUELLOR.DLL was not built.")
    md += ["- epsfilter's speed-up is the other tool's median time over epsfilter's; 'of the "
           "limit' is epsfilter's MB/s over the plain table-driven loop's with file I/O in 1 MiB "
           "blocks (encode for save, decode for load), measured in the same run "
           "(bench/limits_bench.cpp).", ""]
    md += ["## Summary", ""] + summary_markdown(rows) + [""]
    md += ["## Process start", "", "| process | seconds |", "|---|---:|"]
    md += ["| %s | %.4f |" % r for r in start_rows] + [""]
    for label, key in (("save", "encode_file"), ("load", "decode_file"), ("DOS EPS", None)):
        if any(r["table"] == label for r in rows):
            md += ["## %s" % label, ""] + table_markdown(rows, label, key, limits) + [""]
    if inproc:
        md += ["## Limits of this machine, measured in the same run (MB/s of EPS text)", "",
               "| size | memcpy | plain encode | plain encode to file | plain decode | "
               "plain decode from file |", "|---|---:|---:|---:|---:|---:|"]
        for size in sizes:
            l = limits[size]
            md.append("| %dx%d | %s | %s | %s | %s | %s |" % (size + tuple(
                fmt(l[k], "%.0f") for k in ("memcpy", "encode", "encode_file", "decode",
                                              "decode_file"))))
        md += ["", "## In-process benchmarks (Google Benchmark, median of 3)", ""]
        md += inprocess_markdown(inproc) + [""]
    md += ["## Targets", "", "| target | seen | holds |", "|---|---|---|"]
    md += ["| %s | %s | %s |" % (t, seen, "–" if ok is None else "yes" if ok else "**no**")
           for t, seen, ok in checks]
    md += ["", "## Outputs agree", "", "| check | result |", "|---|---|"]
    md += ["| %s | %s |" % c for c in checks_agree]
    md.append("")

    os.makedirs(out_dir, exist_ok=True)
    md_path = os.path.join(out_dir, "results.md")
    with open(md_path, "w") as f:
        f.write("\n".join(md))
    png_path = os.path.join(out_dir, "results.png")
    plotted = plot(rows, png_path)
    print("\n".join(md))
    print("compare: wrote %s%s" % (md_path, " and " + png_path if plotted else ""))
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    bad = [c for c in checks_agree if c[1] != "identical" and "ImageMagick" not in c[0]]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
