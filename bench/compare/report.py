"""The comparison's results as Markdown (bench/results.md, the README's performance section)
and as a plot of MB/s against picture size."""

import statistics

from inprocess import bench_rate
from targets import by_tool, sizes_of

NOTES = [
    "Every figure is the median of the timed runs of one whole process (fork to exit, as seen "
    "by the driver, started with posix_spawn), after one untimed warm-up run. The timed runs of "
    "the tools of one table are interleaved (run i of each before run i + 1 of any), so that a "
    "change in the machine's load falls on all of them alike. Outputs are deleted and the page "
    "cache is synced before each run (for 'save over', the output of the run before is kept and "
    "written over).",
    "MB/s is always the size of epsfilter's hex EPS text of that picture divided by the time, for "
    "every tool of a table, so the ratio of two MB/s figures is the ratio of their speeds.",
    "Peak memory is the maximum resident set size that GNU time reports for the process (for a "
    "tool that runs Ghostscript as a child, the larger of the two), from the untimed warm-up run.",
    "ImageMagick: Debian's security policy refuses the EPS, PS, PS2 and PS3 coders, so the "
    "`convert-im6.q16` binary is called with the `epsf:`, `eps2:` and `eps3:` formats, which the "
    "policy lets through. It loads through Ghostscript, with -density 96 and -depth 8.",
    "Pillow writes EPS itself and loads it through Ghostscript at 72 dpi (its scale must be an "
    "integer), so its loads render 0.56 times the pixels the others do, in RGB.",
    "netpbm's psidtopgm reads only sample data: it gets the picture's hex lines cut out of the "
    "same file beforehand (not timed), with width, height and 8 bits.",
    "DOS EPS: the hex EPS with an uncompressed TIFF 6 preview at 96 dpi added by "
    "`epstool --add-tiff6u-preview`; `epsfilter load --skip-postscript` loads the preview through "
    "the TIFF sibling, against `epstool --extract-preview` followed by `tifftopnm` (two processes, "
    "times added, memory the larger).",
    "The real-world set is made at run time by bench/compare/corpus.py from Debian's producers; "
    "Ghostscript renders it with the anti-aliasing that epsfilter's default render matches.",
]


def fmt(value, pattern):
    return "–" if value is None else pattern % value


def table_markdown(rows, label):
    lines = ["| size | tool | seconds | fastest run | MB/s | peak MB | epsfilter's speed-up |",
             "|---|---|---:|---:|---:|---:|---:|"]
    for size in sizes_of([r for r in rows if r["table"] == label]):
        group = [r for r in rows if r["table"] == label and r["size"] == size]
        ours = next((r for r in group if r["tool"].startswith("epsfilter") and "seconds" in r),
                    None)
        for r in group:
            name = "%dx%d" % size
            if "seconds" not in r:
                lines.append("| %s | %s | failed | | | | |" % (name, r["tool"]))
                continue
            ratio = "1.00" if r is ours else (
                "%.1fx" % (r["seconds"] / ours["seconds"]) if ours else "–")
            lines.append("| %s | %s | %.4f | %.4f | %.0f | %.1f | %s |" % (
                name, r["tool"], r["seconds"], r["min"], r["mbps"], r["peak_mb"], ratio))
    return lines


def summary_markdown(rows):
    """One line per size: epsfilter's time and peak memory, and how many times faster it is
    than the fastest other tool of each table."""
    lines = ["| size | save s | save peak MB | vs fastest writer | save over s | vs pnmtops over | "
             "load s | load peak MB | vs fastest reader | vs gs | DOS EPS s | vs epstool |",
             "|---|---:|---:|---|---:|---:|---:|---:|---|---:|---:|---:|"]

    def pick(label, size):
        g = by_tool(rows, label, size)
        ours = next((r for t, r in g.items() if t.startswith("epsfilter")), None)
        peers = [r for t, r in g.items() if not t.startswith("epsfilter")]
        return ours, (min(peers, key=lambda r: r["seconds"]) if peers else None), g

    for size in sizes_of(rows):
        cells = ["%dx%d" % size]
        ours, fastest, _ = pick("save", size)
        cells += ["%.4f" % ours["seconds"], "%.1f" % ours["peak_mb"],
                  "%.1fx (%s)" % (fastest["seconds"] / ours["seconds"], fastest["tool"])
                  if fastest else "–"] if ours else ["–"] * 3
        ours, fastest, _ = pick("save over", size)
        cells += ["%.4f" % ours["seconds"] if ours else "–",
                  "%.1fx" % (fastest["seconds"] / ours["seconds"]) if ours and fastest else "–"]
        ours, fastest, g = pick("load", size)
        gs = g.get("gs pnmraw -r96")
        cells += ["%.4f" % ours["seconds"], "%.1f" % ours["peak_mb"],
                  "%.1fx (%s)" % (fastest["seconds"] / ours["seconds"], fastest["tool"])
                  if fastest else "–",
                  "%.1fx" % (gs["seconds"] / ours["seconds"]) if gs else "–"] if ours else ["–"] * 4
        ours, fastest, _ = pick("DOS EPS", size)
        cells += ["%.4f" % ours["seconds"] if ours else "–",
                  "%.1fx" % (fastest["seconds"] / ours["seconds"]) if ours and fastest else "–"]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


def targets_markdown(checks):
    lines = ["| target | seen | holds |", "|---|---|---|"]
    lines += ["| %s | %s | %s |" % (t, seen, "–" if ok is None else "yes" if ok else "**no**")
              for t, seen, ok in checks]
    return lines


def png_markdown(png):
    lines = ["| job | seconds | fastest run | peak MB | file bytes | against libpng's default |",
             "|---|---:|---:|---:|---:|---:|"]
    for tool, r in png["rows"].items():
        if "seconds" not in r:
            lines.append("| %s | failed | | | | |" % tool)
            continue
        size = r.get("bytes")
        lines.append("| %s | %.4f | %.4f | %.1f | %s | %s |" % (
            tool, r["seconds"], r["min"], r["peak_mb"], fmt(size, "%d"),
            fmt(size / png["reference_bytes"] if size else None, "%.3fx")))
    lines.append("| libpng's default settings (pnmtopng of epsfilter's PPM) | | | | %d | 1.000x |"
                 % png["reference_bytes"])
    return lines


def memory_markdown(memory):
    jobs = list(dict.fromkeys(job for peaks in memory.values() for job in peaks))
    lines = ["| size | " + " | ".join("%s peak MB" % j for j in jobs) + " |",
             "|---|" + "---:|" * len(jobs)]
    for size in sorted(memory, key=lambda s: s[0] * s[1]):
        lines.append("| %dx%d | %s |" % (size + (" | ".join(
            fmt(memory[size].get(j), "%.1f") for j in jobs),)))
    return lines


def realworld_markdown(rw):
    done = [f for f in rw["files"] if "failed" not in f]
    lines = ["Ghostscript: `%s` (%s)." % (rw["gs"], rw["gs_seen"]), ""]
    if rw["missing"]:
        lines += ["Left out: %s." % ", ".join(rw["missing"]), ""]
    lines += ["| producer | files | median load to PNG against gs png16m | median load to PPM "
              "against gs ppmraw | median PNG bytes against gs's |", "|---|---:|---:|---:|---:|"]
    for producer in sorted({f["producer"] for f in done}):
        mine = [f for f in done if f["producer"] == producer]
        lines.append("| %s | %d | %.3fx | %.3fx | %.3fx |" % (
            producer, len(mine), statistics.median(f["png"] / f["gs_png"] for f in mine),
            statistics.median(f["ppm"] / f["gs_ppm"] for f in mine),
            statistics.median(f["png_bytes"] / f["gs_png_bytes"] for f in mine)))
    if done:
        lines.append("| all | %d | %.3fx | %.3fx | %.3fx |" % (
            len(done), rw["median_png"], rw["median_ppm"], rw["median_bytes"]))
    lines += ["", "| file | EPS bytes | pixels | load to PNG s | gs png16m s | load to PPM s | "
              "gs ppmraw s | PNG bytes | gs PNG bytes | pixels against gs |",
              "|---|---:|---|---:|---:|---:|---:|---:|---:|---|"]
    for f in rw["files"]:
        if "failed" in f:
            lines.append("| %s | %d | failed: %s | | | | | | | |" % (
                f["file"], f["bytes"], f["failed"].replace("|", "/")[:200]))
            continue
        lines.append("| %s | %d | %dx%d | %.4f | %.4f | %.4f | %.4f | %d | %d | %s |" % (
            f["file"], f["bytes"], f["width"], f["height"], f["png"], f["gs_png"], f["ppm"],
            f["gs_ppm"], f["png_bytes"], f["gs_png_bytes"], f["same"]))
    return lines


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


def limits_markdown(limits, sizes):
    lines = ["| size | memcpy | plain encode | plain encode to file | plain decode | "
             "plain decode from file |", "|---|---:|---:|---:|---:|---:|"]
    for size in sizes:
        l = limits[size]
        lines.append("| %dx%d | %s | %s | %s | %s | %s |" % (size + tuple(
            fmt(l[k], "%.0f") for k in ("memcpy", "encode", "encode_file", "decode",
                                          "decode_file"))))
    return lines


def heading(r):
    return ("Measured %s by `bench/compare/run.sh` on %s, %d CPUs (nproc), %.0f GB, Linux %s; "
            "scratch files on %s. Load average %s before the run, %s after it." % (
                r["started"], r["machine"]["cpu"], r["machine"]["nproc"],
                r["machine"]["memory_gb"], r["machine"]["kernel"], r["filesystem"],
                r["load_before"], r["load_after"]))


def results_markdown(r):
    md = ["# epsfilter against the tools users would pick instead", "", heading(r), ""]
    md += ["- " + n for n in NOTES] + [""]
    md += ["## Targets", ""] + targets_markdown(r["checks"]) + [""]
    md += ["## Summary", ""] + summary_markdown(r["rows"]) + [""]
    md += ["## Process start (1x1 pictures)", "", "| process | seconds |", "|---|---:|"]
    md += ["| %s | %s |" % (t, fmt(s, "%.4f")) for t, s in r["starts"].items()] + [""]
    for label in ("save", "save over", "load", "DOS EPS"):
        if any(x["table"] == label for x in r["rows"]):
            md += ["## %s" % label, ""] + table_markdown(r["rows"], label) + [""]
    if r["png"]:
        md += ["## PNG output of a %dx%d RGB render" % r["png"]["size"], ""]
        md += png_markdown(r["png"]) + [""]
    if r["memory"]:
        md += ["## epsfilter's peak memory by picture size", ""]
        md += memory_markdown(r["memory"]) + [""]
    if r["realworld"]:
        md += ["## Real-world EPS files", ""] + realworld_markdown(r["realworld"]) + [""]
    if r["inproc"]:
        md += ["## Limits of this machine, measured in the same run (MB/s of EPS text)", ""]
        md += limits_markdown(r["limits"], r["sizes"]) + [""]
        md += ["## In-process benchmarks (Google Benchmark, median of 3)", ""]
        md += inprocess_markdown(r["inproc"]) + [""]
    md += ["## Outputs agree", "", "| check | result |", "|---|---|"]
    md += ["| %s | %s |" % c for c in r["agree"]] + [""]
    return "\n".join(md)


def readme_markdown(r):
    """The README's performance section: when and where, the targets, the summary."""
    md = ["Latest run, %s" % heading(r)[len("Measured "):].replace(
        " by `bench/compare/run.sh`", ""), "",
          "Figures move by 5 to 50 percent from run to run on a shared machine; every table, the "
          "notes on how each tool is called and the real-world set file by file are in "
          "[bench/results.md](bench/results.md).", ""]
    md += targets_markdown(r["checks"]) + [""]
    md += summary_markdown(r["rows"])
    return "\n".join(md)


def plot(rows, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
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
                         if r["table"] == label and r["tool"] == tool and "mbps" in r)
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
