"""The targets, each with the figure seen and whether it holds (None: a figure, not a target)."""

from inprocess import bench_rate

LARGE = 2000 * 1500  # the size from which the per-size speed targets apply


def by_tool(rows, label, size):
    return {r["tool"]: r for r in rows
            if r["table"] == label and r["size"] == size and "seconds" in r}


def sizes_of(rows):
    return sorted({r["size"] for r in rows}, key=lambda s: s[0] * s[1])


def speed_targets(rows, starts, checks):
    for label, peer, factor in (("save", "pnmtops -noturn -nocenter", 4.0),
                                ("save over", "pnmtops -noturn -nocenter", 4.0),
                                ("load", "psidtopgm (cut hex)", 10.0)):
        ours_tool = "epsfilter load" if label == "load" else "epsfilter save"
        for size in sizes_of(rows):
            g = by_tool(rows, label, size)
            if ours_tool not in g or peer not in g:
                continue
            ours, theirs = g[ours_tool]["seconds"], g[peer]["seconds"]
            what = "%s %dx%d: at least %.0fx %s%s" % (
                label + (" an existing output" if label == "save over" else ""), size[0],
                size[1], factor, peer, " (to an existing output)" if label == "save over" else "")
            holds = theirs / ours >= factor if size[0] * size[1] >= LARGE else None
            checks.append((what + ("" if holds is not None else " (below 2000x1500: a figure)"),
                           "%.1fx" % (theirs / ours), holds))
            # The work without the start-up of either process.
            ours_start, theirs_start = starts.get(ours_tool), starts.get(peer)
            if ours_start and theirs_start and label != "save over":
                what = "%s %dx%d: the work (time minus the 1x1 time) at least 4x %s's" % (
                    label, size[0], size[1], peer)
                ours_work, theirs_work = ours - ours_start, theirs - theirs_start
                if ours_work <= 0:
                    checks.append((what, "not measurable: %.2f ms, within the 1x1 time" % (
                        1e3 * ours), None))
                else:
                    checks.append((what, "%.1fx (%.2f against %.2f ms)" % (
                        theirs_work / ours_work, 1e3 * ours_work, 1e3 * theirs_work),
                        theirs_work / ours_work >= 4.0))
    for size in sizes_of(rows):
        g = by_tool(rows, "load", size)
        if size == (4000, 3000) and "epsfilter load" in g and "gs pnmraw -r96" in g:
            s = g["gs pnmraw -r96"]["seconds"] / g["epsfilter load"]["seconds"]
            checks.append(("load 4000x3000: at least 20x Ghostscript", "%.1fx" % s, s >= 20.0))
    true = starts.get("/bin/true")
    for tool in ("epsfilter save", "epsfilter load"):
        if true and starts.get(tool):
            over = starts[tool] - true
            checks.append(("start-up: %s of 1x1 at most 0.5 ms over /bin/true" % tool,
                           "%.2f ms over (%.2f against %.2f ms)" % (
                               1e3 * over, 1e3 * starts[tool], 1e3 * true), over <= 0.0005))


def png_targets(png, realworld, checks):
    if png:
        r = png["rows"]
        ppm, out = r.get("epsfilter load to PPM", {}), r.get("epsfilter load to PNG", {})
        if "seconds" in ppm and "seconds" in out:
            ratio = out["seconds"] / ppm["seconds"]
            checks.append(("PNG: load of the %dx%d RGB render to PNG at most 1.3x its load to "
                           "PPM" % png["size"], "%.2fx (%.3f against %.3f s)" % (
                               ratio, out["seconds"], ppm["seconds"]), ratio <= 1.3))
        if "bytes" in out:
            ratio = out["bytes"] / png["reference_bytes"]
            checks.append(("PNG: the file at most 15% larger than libpng's default settings "
                           "(pnmtopng)", "%.3fx (%d against %d bytes)" % (
                               ratio, out["bytes"], png["reference_bytes"]), ratio <= 1.15))
    if realworld and "median_png" in realworld:
        n = len([f for f in realworld["files"] if "failed" not in f])
        checks.append(("real-world set (%d files): median load to PNG at most 1.05x gs png16m" % n,
                       "%.3fx" % realworld["median_png"], realworld["median_png"] <= 1.05))
        checks.append(("real-world set: median load to PPM against gs ppmraw (a figure)",
                       "%.3fx" % realworld["median_ppm"], None))


def memory_targets(memory, checks):
    small, middle, large = (2000, 1500), (8000, 6000), (16000, 12000)
    jobs = list(dict.fromkeys(job for peaks in memory.values() for job in peaks))
    for job in jobs:
        peak = memory.get(middle, {}).get(job)
        if peak is not None:
            checks.append(("memory: peak of %s of 8000x6000 at most 8 MB" % job,
                           "%.1f MB" % peak, peak <= 8.0))
        a, b = memory.get(small, {}).get(job), memory.get(large, {}).get(job)
        if a is not None and b is not None:
            checks.append(("memory: %s flat from 2000x1500 to 16000x12000 (within 10%% + 1 MB)"
                           % job, "%.1f against %.1f MB" % (b, a), b <= a * 1.1 + 1.0))


def inprocess_targets(inproc, checks):
    if not inproc:
        return
    for label, name in (("fltSave", "BM_fltSaveAtSize"), ("fltLoad", "BM_fltLoadAtSize")):
        a = bench_rate(inproc, name + "/width:1000/height:1000/real_time")
        b = bench_rate(inproc, name + "/width:8000/height:6000/real_time")
        if a and b:
            checks.append(("in-process %s: MB/s at 8000x6000 within 20%% of 1000x1000" % label,
                           "%.0f against %.0f MB/s (%+.0f%%)" % (b, a, 100.0 * (b - a) / a),
                           abs(b - a) <= 0.2 * a))
    for ours, plain, what in (("BM_fltSave/3000/real_time", "BM_plainHexEncode/3000/real_time",
                               "fltSave of 4000x3000: at least 70% of the plain hex encode"),
                              ("BM_fltLoad/3000/real_time", "BM_plainHexDecode/3000/real_time",
                               "fltLoad of 4000x3000: at least 70% of the plain hex decode")):
        rate, limit = bench_rate(inproc, ours), bench_rate(inproc, plain)
        if rate and limit:
            checks.append((what, "%.0f against %.0f MB/s (%.0f%%)" % (
                rate, limit, 100.0 * rate / limit), rate >= 0.7 * limit))
        else:
            checks.append((what, "benchmark missing in this build", False))
    rate = bench_rate(inproc, "BM_fltInfoWithoutImage/real_time")
    if rate:
        checks.append(("fltInfo over 20 MB of PostScript without an image: at least 150 MB/s",
                       "%.0f MB/s" % rate, rate >= 150.0))


def linear_fit(rows, label):
    """Least squares of epsfilter's seconds against text bytes over the sizes: (start s, MB/s)."""
    pts = [(r["text_bytes"], r["seconds"]) for r in rows
           if r["table"] == label and r["tool"].startswith("epsfilter") and "seconds" in r]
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


def targets(rows, starts, inproc, png, realworld, memory):
    checks = []
    png_targets(png, realworld, checks)
    memory_targets(memory, checks)
    speed_targets(rows, starts, checks)
    inprocess_targets(inproc, checks)
    for label in ("save", "load"):
        fit = linear_fit(rows, label)
        if fit:
            checks.append(("%s, whole process: time = start + text / rate (fit over all sizes)"
                           % label, "start %.1f ms, rate %.0f MB/s" % (1e3 * fit[0], fit[1]),
                           None))
    return checks
