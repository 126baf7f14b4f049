"""EPS files as users get them (corpus.py): epsfilter's load to PNG and to PPM against
Ghostscript writing the same page with the same settings, file by file."""

import os
import statistics

import corpus
import pictures
from processes import Job, measure, run_once

GS = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r96"]


def gs_settings(alpha_bits):
    return GS + ["-dTextAlphaBits=%d" % alpha_bits, "-dGraphicsAlphaBits=%d" % alpha_bits]


def matching_gs(epsfilter, files, work):
    """The Ghostscript anti-aliasing that epsfilter renders with by default, found by rendering
    a few vector files both ways: (gs argv prefix, what was seen)."""
    votes = {1: 0, 4: 0}
    sample = [path for producer, path in files if producer in ("gnuplot", "matplotlib")][:4]
    for path in sample:
        ours = os.path.join(work, "calibrate.ppm")
        run_once([epsfilter, "load", path, ours])
        for bits in votes:
            theirs = os.path.join(work, "calibrate-gs%d.ppm" % bits)
            run_once(gs_settings(bits) + ["-sDEVICE=ppmraw", "-o", theirs, path])
            if pictures.same_pixels(ours, theirs) == "identical":
                votes[bits] += 1
    bits = max(votes, key=votes.get)
    return gs_settings(bits), "alpha bits %d (identical on %d of %d calibration files; the " \
        "other setting on %d)" % (bits, votes[bits], len(sample), votes[5 - bits])


def run_realworld(epsfilter, work, runs, agree):
    """{"files": [per-file rows], "missing": [...], "gs": settings, "median_png", ...}."""
    directory = os.path.join(work, "realworld")
    files, missing = corpus.make(directory)
    print("compare: %d real-world EPS files%s" % (
        len(files), "; left out: " + ", ".join(missing) if missing else ""), flush=True)
    gs, seen = matching_gs(epsfilter, files, work)
    print("compare: Ghostscript with %s" % seen, flush=True)
    rows = []
    identical = 0
    for producer, path in files:
        stem = os.path.join(work, "rw-" + os.path.splitext(os.path.basename(path))[0])
        outs = {k: stem + "-" + k for k in ("ours.png", "gs.png", "ours.ppm", "gs.ppm")}
        jobs = [Job("epsfilter png", [([epsfilter, "load", path, outs["ours.png"]], None)],
                    [outs["ours.png"]]),
                Job("gs png16m", [(gs + ["-sDEVICE=png16m", "-o", outs["gs.png"], path], None)],
                    [outs["gs.png"]]),
                Job("epsfilter ppm", [([epsfilter, "load", path, outs["ours.ppm"]], None)],
                    [outs["ours.ppm"]]),
                Job("gs ppmraw", [(gs + ["-sDEVICE=ppmraw", "-o", outs["gs.ppm"], path], None)],
                    [outs["gs.ppm"]])]
        r = measure(jobs, runs)
        row = {"producer": producer, "file": os.path.basename(path),
               "bytes": os.path.getsize(path)}
        failed = [tool for tool, m in r.items() if "failed" in m]
        if failed:
            row["failed"] = "; ".join("%s: %s" % (t, r[t]["failed"]) for t in failed)
            print("  %-44s failed: %s" % (row["file"], row["failed"]), flush=True)
            rows.append(row)
            continue
        size = pictures.pnm_pixels(outs["ours.ppm"])
        row.update(width=size[1], height=size[2],
                   png=r["epsfilter png"]["seconds"], gs_png=r["gs png16m"]["seconds"],
                   ppm=r["epsfilter ppm"]["seconds"], gs_ppm=r["gs ppmraw"]["seconds"],
                   png_bytes=os.path.getsize(outs["ours.png"]),
                   gs_png_bytes=os.path.getsize(outs["gs.png"]),
                   same=pictures.same_pixels(outs["ours.ppm"], outs["gs.ppm"]))
        identical += row["same"] == "identical"
        print("  %-44s %5dx%-5d png %.3f/%.3f s (%.2fx)  ppm %.3f/%.3f s (%.2fx)  %s" % (
            row["file"], row["width"], row["height"], row["png"], row["gs_png"],
            row["png"] / row["gs_png"], row["ppm"], row["gs_ppm"], row["ppm"] / row["gs_ppm"],
            row["same"]), flush=True)
        rows.append(row)
        for p in outs.values():
            if os.path.exists(p):
                os.remove(p)
    done = [r for r in rows if "failed" not in r]
    agree.append(("real-world set: epsfilter's load against gs ppmraw with %s" % seen,
                  "identical on %d of %d files" % (identical, len(done))))
    result = {"files": rows, "missing": missing, "gs": " ".join(gs), "gs_seen": seen}
    if done:
        result["median_png"] = statistics.median(r["png"] / r["gs_png"] for r in done)
        result["median_ppm"] = statistics.median(r["ppm"] / r["gs_ppm"] for r in done)
        result["median_bytes"] = statistics.median(r["png_bytes"] / r["gs_png_bytes"]
                                                   for r in done)
    return result
