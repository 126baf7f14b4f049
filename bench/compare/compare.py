#!/usr/bin/python3
"""Side-by-side comparison of epsfilter with the tools users would pick instead.

Times every tool as a whole process (interleaved runs, medians, peak memory from GNU time) on
grey pictures from 640x480 up, on a 4000x2667 RGB render written as PNG, and on a set of
real-world EPS files made by Debian's producers; checks that the outputs agree; runs the
in-process benchmarks and the machine's limits; and checks the targets. Results go to a scratch
directory; with --update they replace bench/results.md, bench/results.png and the README's
performance section. Run it through bench/compare/run.sh, which builds the tool first.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

import machine
import processes
import png_render
import realworld
import report
import sizes
from inprocess import limits_for, run_benchmarks
from targets import targets

DEFAULT_SIZES = "640x480,1000x1000,2000x1500,4000x3000,8000x6000"
MEMORY_SIZES = "2000x1500,8000x6000,16000x12000"
ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
README_START = "<!-- performance: written by bench/compare/compare.py --update -->"
README_END = "<!-- end of performance -->"


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="build directory holding bin/epsfilter")
    parser.add_argument("--sizes", default=DEFAULT_SIZES, help="WxH,WxH,... (grey pictures)")
    parser.add_argument("--memory-sizes", default=MEMORY_SIZES,
                        help="sizes for epsfilter's peak memory (empty: none)")
    parser.add_argument("--runs", type=int, default=7, help="timed runs per tool and picture")
    parser.add_argument("--work", help="scratch directory (default: a new one in $TMPDIR)")
    parser.add_argument("--update", action="store_true",
                        help="rewrite bench/results.md, bench/results.png and the README's "
                             "performance section (otherwise they go to the scratch directory)")
    parser.add_argument("--skip-peers", action="store_true", help="time epsfilter only")
    parser.add_argument("--skip-inprocess", action="store_true", help="no Google Benchmark run")
    parser.add_argument("--skip-png", action="store_true", help="no RGB render to PNG")
    parser.add_argument("--skip-realworld", action="store_true", help="no real-world EPS set")
    return parser.parse_args()


def size_list(text):
    return [tuple(int(v) for v in s.split("x")) for s in text.split(",") if s]


def update_readme(section):
    path = os.path.join(ROOT, "README.md")
    with open(path) as f:
        text = f.read()
    start, end = text.find(README_START), text.find(README_END)
    if start < 0 or end < start:
        print("compare: README.md has no performance markers; left as it is", file=sys.stderr)
        return False
    text = text[:start + len(README_START)] + "\n" + section + "\n" + text[end:]
    with open(path, "w") as f:
        f.write(text)
    return True


def main():
    args = parse_args()
    build = os.path.abspath(args.build)
    epsfilter = os.path.join(build, "bin", "epsfilter")
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="eps-compare-"))
    os.makedirs(work, exist_ok=True)
    processes.SCRATCH = work
    r = {"machine": machine.machine(), "load_before": machine.load_average(),
         "started": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
         "filesystem": machine.filesystem_of(work), "sizes": size_list(args.sizes),
         "rows": [], "agree": [], "memory": {}, "png": None, "realworld": None}
    print("compare: %s, %d CPUs; load average %s; scratch %s (%s)" % (
        r["machine"]["cpu"], r["machine"]["nproc"], r["load_before"], work, r["filesystem"]),
        flush=True)
    peers = not args.skip_peers

    r["inproc"] = {}
    if not args.skip_inprocess:
        print("compare: in-process benchmarks and limits", flush=True)
        r["inproc"] = run_benchmarks(build, work)
    r["limits"] = {size: limits_for(r["inproc"], *size) for size in r["sizes"]}

    print("compare: start-up", flush=True)
    r["starts"] = sizes.start_up(epsfilter, work, args.runs)
    have_tiff = os.path.isfile(os.path.join(build, "modules", "QUELLOR.DLL"))
    for size in r["sizes"]:
        print("compare: %dx%d" % size, flush=True)
        eps = sizes.run_size(epsfilter, size, work, args.runs, peers, have_tiff, r["rows"],
                             r["agree"])
        os.remove(eps)
    print("compare: peak memory", flush=True)
    sizes.run_memory(epsfilter, size_list(args.memory_sizes), work, r["memory"])

    gs_render = realworld.gs_settings(1)
    if not args.skip_realworld:
        r["realworld"] = realworld.run_realworld(epsfilter, work, args.runs, r["agree"])
        gs_render = r["realworld"]["gs"].split()
    if not args.skip_png:
        print("compare: PNG output of an RGB render", flush=True)
        r["png"] = png_render.run_png(epsfilter, work, args.runs, gs_render, r["agree"])

    r["load_after"] = machine.load_average()
    r["checks"] = targets(r["rows"], r["starts"], r["inproc"], r["png"], r["realworld"],
                          r["memory"])
    out_dir = os.path.join(ROOT, "bench") if args.update else tempfile.mkdtemp(
        prefix="eps-compare-results-")
    md_path = os.path.join(out_dir, "results.md")
    with open(md_path, "w") as f:
        f.write(report.results_markdown(r))
    png_path = os.path.join(out_dir, "results.png")
    plotted = report.plot(r["rows"], png_path)
    print(report.readme_markdown(r))
    print("compare: wrote %s%s" % (md_path, " and " + png_path if plotted else ""))
    if args.update and update_readme(report.readme_markdown(r)):
        print("compare: rewrote the README's performance section")
    if not args.update:
        print("compare: the committed results are left as they are (--update replaces them)")
    if not args.work:
        shutil.rmtree(work, ignore_errors=True)
    bad = [c for c in r["agree"] if c[1] != "identical" and "ImageMagick" not in c[0]
           and "real-world" not in c[0] and "gs png16m" not in c[0]]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
