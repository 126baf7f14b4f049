"""Grey pictures from small to large: save, save over an existing output, load and the DOS EPS
preview, epsfilter beside the tools users would pick instead; and epsfilter's peak memory."""

import os

import pictures
from processes import Job, measure, run_once

PILLOW_SAVE = "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], 'EPS')"
PILLOW_LOAD = ("import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); "
               "im.save(sys.argv[2])")


def save_jobs(epsfilter, pgm, out, peers, existing=False):
    """existing: every run writes over the output the run before it left."""
    jobs = [Job("epsfilter save", [([epsfilter, "save", pgm, out], None)], [out], existing)]
    if peers:
        jobs.append(Job("pnmtops -noturn -nocenter",
                        [(["pnmtops", "-noturn", "-nocenter", pgm], out + ".pnmtops")],
                        [out + ".pnmtops"], existing))
    if peers and not existing:
        jobs += [
            Job("ImageMagick epsf:", [(["convert-im6.q16", pgm, "epsf:" + out + ".im"], None)],
                [out + ".im"]),
            Job("ImageMagick eps2:", [(["convert-im6.q16", pgm, "eps2:" + out + ".im"], None)],
                [out + ".im"]),
            Job("ImageMagick eps3:", [(["convert-im6.q16", pgm, "eps3:" + out + ".im"], None)],
                [out + ".im"]),
            Job("Pillow", [(["/usr/bin/python3", "-c", PILLOW_SAVE, pgm, out + ".pil"], None)],
                [out + ".pil"]),
        ]
    return jobs


def load_jobs(epsfilter, eps, hexfile, size, outs, peers):
    w, h = size
    jobs = [Job("epsfilter load", [([epsfilter, "load", eps, outs["epsfilter"]], None)],
                [outs["epsfilter"]])]
    if peers:
        gs = ["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=pnmraw",
              "-r96", "-o", outs["gs"], eps]
        jobs += [
            Job("gs pnmraw -r96", [(gs, None)], [outs["gs"]]),
            Job("ImageMagick (gs)", [(["convert-im6.q16", "-density", "96", "epsf:" + eps,
                                       "-depth", "8", outs["im"]], None)], [outs["im"]]),
            Job("Pillow (gs, 72 dpi)", [(["/usr/bin/python3", "-c", PILLOW_LOAD, eps,
                                          outs["pil"]], None)], [outs["pil"]]),
            Job("psidtopgm (cut hex)", [(["psidtopgm", str(w), str(h), "8", hexfile],
                                         outs["psid"])], [outs["psid"]]),
        ]
    return jobs


def dos_jobs(epsfilter, dos, outs, peers):
    jobs = [Job("epsfilter load (TIFF preview)",
                [([epsfilter, "load", "--skip-postscript", dos, outs["epsfilter"]], None)],
                [outs["epsfilter"]])]
    if peers:
        jobs.append(Job("epstool --extract-preview + tifftopnm",
                        [(["epstool", "--quiet", "--extract-preview", dos, outs["tif"]], None),
                         (["tifftopnm", outs["tif"]], outs["peer"])], [outs["tif"], outs["peer"]]))
    return jobs


def start_up(epsfilter, work, runs):
    """What a process costs before any picture: one that does nothing, and each tool of the
    targets on a 1x1 picture. {tool: seconds}."""
    tiny = os.path.join(work, "1x1.pgm")
    pictures.write_picture(tiny, 1, 1)
    eps = tiny + ".eps"
    run_once([epsfilter, "save", tiny, eps])
    hexfile = tiny + ".hex"
    pictures.cut_hex(eps, hexfile)
    jobs = [Job("/bin/true", [(["/bin/true"], None)], []),
            Job("epsfilter save", [([epsfilter, "save", tiny, tiny + "-s.eps"], None)],
                [tiny + "-s.eps"]),
            Job("epsfilter load", [([epsfilter, "load", eps, tiny + "-l.pgm"], None)],
                [tiny + "-l.pgm"]),
            Job("pnmtops -noturn -nocenter",
                [(["pnmtops", "-noturn", "-nocenter", tiny], tiny + "-p.eps")], [tiny + "-p.eps"]),
            Job("psidtopgm (cut hex)", [(["psidtopgm", "1", "1", "8", hexfile], tiny + "-p.pgm")],
                [tiny + "-p.pgm"])]
    results = measure(jobs, max(runs, 15))
    return {tool: r.get("seconds") for tool, r in results.items()}


def add_rows(rows, label, size, text_bytes, results):
    for tool, r in results.items():
        row = {"table": label, "size": size, "tool": tool, "text_bytes": text_bytes}
        row.update(r)
        if "seconds" in r:
            row["mbps"] = text_bytes / 1e6 / r["seconds"]
            print("  %-8s %-40s %8.4f s  %8.1f MB/s  %7.1f MB" % (
                label, tool, r["seconds"], row["mbps"], r["peak_mb"]), flush=True)
        else:
            print("  %-8s %-40s failed: %s" % (label, tool, r["failed"]), flush=True)
        rows.append(row)


def run_size(epsfilter, size, work, runs, peers, have_tiff, rows, agree):
    """All tables of one picture size."""
    w, h = size
    name = "%dx%d" % size
    base = os.path.join(work, name)
    pgm, eps, hexfile, dos = base + ".pgm", base + ".eps", base + ".hex", base + "-dos.eps"
    pictures.write_picture(pgm, w, h)
    run_once([epsfilter, "save", pgm, eps])
    text_bytes = os.path.getsize(eps)
    pictures.cut_hex(eps, hexfile)

    add_rows(rows, "save", size, text_bytes,
             measure(save_jobs(epsfilter, pgm, base + "-save.eps", peers), runs))
    add_rows(rows, "save over", size, text_bytes,
             measure(save_jobs(epsfilter, pgm, base + "-over.eps", peers, existing=True), runs))
    outs = {k: "%s-load-%s.%s" % (base, k, "ppm" if k == "pil" else "pgm")
            for k in ("epsfilter", "gs", "im", "pil", "psid")}
    add_rows(rows, "load", size, text_bytes,
             measure(load_jobs(epsfilter, eps, hexfile, size, outs, peers), runs))
    agree.append(("%s: epsfilter load against the picture saved" % name,
                  pictures.same_pixels(outs["epsfilter"], pgm)))
    if peers:
        for key, tool in (("gs", "gs pnmraw"), ("psid", "psidtopgm"), ("im", "ImageMagick")):
            if os.path.exists(outs[key]):
                agree.append(("%s: epsfilter load against %s" % (name, tool),
                              pictures.same_pixels(outs["epsfilter"], outs[key])))
    if have_tiff:
        try:
            run_once(["epstool", "--quiet", "--add-tiff6u-preview", "--dpi", "96", eps, dos])
        except RuntimeError as e:
            print("  DOS EPS skipped: %s" % e, flush=True)
            have_tiff = False
    if have_tiff:
        dos_outs = {"epsfilter": base + "-dos-epsfilter.ppm", "tif": base + "-dos-preview.tif",
                    "peer": base + "-dos-peer.ppm"}
        add_rows(rows, "DOS EPS", size, text_bytes,
                 measure(dos_jobs(epsfilter, dos, dos_outs, peers), runs))
        if peers and os.path.exists(dos_outs["peer"]):
            agree.append(("%s: epsfilter load of the TIFF preview against tifftopnm" % name,
                          pictures.same_pixels(dos_outs["epsfilter"], dos_outs["peer"])))
    for path in (pgm, hexfile, dos):
        if os.path.exists(path):
            os.remove(path)
    return eps


def run_memory(epsfilter, sizes, work, memory):
    """epsfilter's peak memory at each size (one run each, under GNU time): save from a grey PGM,
    an RGB PPM and an RGB PNG, save with a TIFF preview, and load of the grey EPS to PGM and to
    PNG: {size: {job: peak MB}}."""
    for size in sizes:
        name = "%dx%d" % size
        base = os.path.join(work, "memory-" + name)
        pgm, ppm, png, eps = base + ".pgm", base + ".ppm", base + ".in.png", base + ".eps"
        pictures.write_picture(pgm, *size)
        pictures.write_rgb_picture(ppm, *size)
        run_once(["pnmtopng", "-compression", "1", ppm], stdout_path=png)
        peaks = {}
        for job, argv, out in (
                ("save (grey PGM)", [epsfilter, "save", pgm, eps], eps),
                ("save (RGB PPM)", [epsfilter, "save", ppm, base + ".rgb.eps"], base + ".rgb.eps"),
                ("save (RGB PNG)", [epsfilter, "save", png, base + ".png.eps"], base + ".png.eps"),
                ("save --preview tiff (RGB PPM)",
                 [epsfilter, "save", "--preview", "tiff", ppm, base + ".dos.eps"],
                 base + ".dos.eps"),
                ("load to PGM", [epsfilter, "load", eps, base + ".pgm.out.pgm"],
                 base + ".pgm.out.pgm"),
                ("load to PNG", [epsfilter, "load", eps, base + ".png"], base + ".png")):
            try:
                peaks[job] = run_once(argv, peak=True).peak_kb / 1024.0
            except RuntimeError as e:
                peaks[job] = None
                print("  memory %s %s failed: %s" % (name, job, e), flush=True)
            if out != eps and os.path.exists(out):
                os.remove(out)
        memory[size] = peaks
        print("  memory %-12s %s" % (name, ", ".join(
            "%s %s MB" % (k, "–" if v is None else "%.1f" % v) for k, v in peaks.items())),
            flush=True)
        for path in (pgm, ppm, png, eps):
            if os.path.exists(path):
                os.remove(path)
