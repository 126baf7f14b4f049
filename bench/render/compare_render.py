"""epsfilter load -r 300 (anti-aliased, the default) beside the gs command that renders the same
page the same way, whole processes timed as users see them (bench/compare/processes.py), the
runs of both interleaved; checks that both PPM outputs hold the same pixels."""

import argparse
import os
import platform
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "compare"))
import pictures  # noqa: E402
import processes  # noqa: E402

GS = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r300", "-dTextAlphaBits=4",
      "-dGraphicsAlphaBits=4"]

GNUPLOT = """set terminal postscript eps color solid "Helvetica" 12 size 5in,3.5in
set output "{out}"
set samples 400
set title "sin(x) and cos(x)"
plot [-6:6] sin(x) with filledcurves y1=0 title "sin", cos(x)*0.8 with lines lw 2 title "cos"
"""


def make_pages(work):
    vector = os.path.join(work, "vector.eps")
    subprocess.run(["gnuplot"], input=GNUPLOT.format(out=vector), text=True, check=True)
    # A 4000 x 3000 photograph-like plasma (seeded, the same every time); at 300 dpi the page is
    # exactly that many pixels.
    raster = os.path.join(work, "raster.eps")
    subprocess.run(["convert-im6.q16", "-seed", "13", "-size", "4000x3000", "plasma:fractal",
                    "-density", "300", "eps2:" + raster], check=True)
    return [("vector page (gnuplot, 5 x 3.5 in)", vector, []),
            ("4000 x 3000 raster page (ImageMagick plasma, eps2)", raster, ["--render"])]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--update", action="store_true", help="rewrite bench/render/results.md")
    args = parser.parse_args()
    tool = os.path.join(args.build, "bin", "epsfilter")
    work = tempfile.mkdtemp(prefix="eps-render-bench-")
    load_before = os.getloadavg()
    lines = ["| page | output | epsfilter s | gs s | epsfilter / gs | epsfilter peak MB | "
             "gs peak MB |", "|---|---|---:|---:|---:|---:|---:|"]
    for title, page, extra in make_pages(work):
        for output, device in (("png", "png16m"), ("ppm", "ppmraw")):
            ours = os.path.join(work, "epsfilter." + output)
            theirs = os.path.join(work, "gs." + output)
            jobs = [processes.Job("epsfilter", [([tool, "load"] + extra + ["-r", "300", page,
                                                                          ours], None)], [ours]),
                    processes.Job("gs", [(GS + ["-sDEVICE=" + device, "-o", theirs, page],
                                          None)], [theirs])]
            results = processes.measure(jobs, args.runs)
            if output == "ppm":
                for job in jobs:
                    processes.run_job(job)
                verdict = pictures.same_pixels(ours, theirs)
                if verdict != "identical":
                    raise SystemExit("%s: epsfilter's pixels against gs's: %s" % (title, verdict))
            e, g = results["epsfilter"], results["gs"]
            lines.append("| %s | %s | %.3f | %.3f | %.2f | %.0f | %.0f |" % (
                title, output.upper(), e["seconds"], g["seconds"], e["seconds"] / g["seconds"],
                e["peak_mb"], g["peak_mb"]))
    load_after = os.getloadavg()
    gs_version = subprocess.run(["gs", "--version"], capture_output=True, text=True).stdout.strip()
    report = "\n".join([
        "# Rendering at 300 dpi with anti-aliasing: epsfilter beside gs",
        "",
        "Measured %s UTC by `bench/render/run.sh` (%d interleaved runs of each process after one "
        "untimed run, medians), Ghostscript %s, %s, nproc %d; load average %.1f before, %.1f "
        "after." % (time.strftime("%Y-%m-%d %H:%M", time.gmtime()), args.runs, gs_version,
                    platform.platform(), os.cpu_count(), load_before[0], load_after[0]),
        "",
        "epsfilter: `epsfilter load -r 300 PAGE OUT` (the raster page with `--render`, so that "
        "the PostScript filter draws it rather than the native raster reader); gs: `gs -q -dSAFER "
        "-dBATCH -dNOPAUSE -dEPSCrop -r300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -sDEVICE=png16m "
        "(or ppmraw) -o OUT PAGE`. The two PPM outputs hold the same pixels (checked). Peak is the "
        "maximum resident set of the process and the children it reaped, from GNU time.",
        "",
    ] + lines) + "\n"
    sys.stdout.write(report)
    if args.update:
        with open(os.path.join(os.path.dirname(__file__), "results.md"), "w") as f:
            f.write(report)
    subprocess.run(["rm", "-rf", work], check=True)


if __name__ == "__main__":
    main()
