"""PNG output of a 4000x2667 RGB render: epsfilter's load to PNG against its load to PPM, the
file against libpng's default settings, and gs writing the same page."""

import os

import pictures
from processes import Job, measure, run_once

# A photograph's texture (ImageMagick's plasma fractal, blurred) as Pillow writes EPS, rewritten
# by Ghostscript's eps2write (which the native raster filter does not read): 3000x2000 points,
# 4000x2667 pixels at 96 dpi, rendered through Ghostscript by the PostScript sibling.
MAKE_PHOTO = ("import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2], "
              "'EPS')")


def make_render_eps(work):
    ppm = os.path.join(work, "photo-source.ppm")
    pillow = os.path.join(work, "photo-pillow.eps")
    eps = os.path.join(work, "photo.eps")
    run_once(["convert-im6.q16", "-size", "3000x2000", "-seed", "7", "plasma:fractal", "-blur",
              "0x1", "-depth", "8", ppm])
    run_once(["/usr/bin/python3", "-c", MAKE_PHOTO, ppm, pillow])
    run_once(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=eps2write",
              "-sOutputFile=" + eps, pillow])
    for path in (ppm, pillow):
        os.remove(path)
    return eps


def supports_png_level(epsfilter, work):
    """Whether this build's load takes --png-level (the small-file level)."""
    tiny = os.path.join(work, "level.pgm")
    pictures.write_picture(tiny, 2, 2)
    try:
        run_once([epsfilter, "save", tiny, tiny + ".eps"])
        run_once([epsfilter, "load", "--png-level", "small", tiny + ".eps", tiny + ".png"])
        return True
    except RuntimeError:
        return False


def run_png(epsfilter, work, runs, gs_render, agree):
    """{"rows": {tool: result with "bytes"}, "reference_bytes": libpng default's size}."""
    eps = make_render_eps(work)
    base = os.path.join(work, "photo")
    outs = {"ppm": base + "-epsfilter.ppm", "png": base + "-epsfilter.png",
            "small": base + "-epsfilter-small.png", "gs png": base + "-gs.png",
            "gs ppm": base + "-gs.ppm"}
    jobs = [Job("epsfilter load to PPM", [([epsfilter, "load", eps, outs["ppm"]], None)],
                [outs["ppm"]]),
            Job("epsfilter load to PNG", [([epsfilter, "load", eps, outs["png"]], None)],
                [outs["png"]])]
    if supports_png_level(epsfilter, work):
        jobs.append(Job("epsfilter load to PNG --png-level small",
                        [([epsfilter, "load", "--png-level", "small", eps, outs["small"]], None)],
                        [outs["small"]]))
    jobs += [Job("gs png16m", [(gs_render + ["-sDEVICE=png16m", "-o", outs["gs png"], eps],
                                None)], [outs["gs png"]]),
             Job("gs ppmraw", [(gs_render + ["-sDEVICE=ppmraw", "-o", outs["gs ppm"], eps],
                                None)], [outs["gs ppm"]])]
    results = measure(jobs, runs)
    for tool, path in (("epsfilter load to PNG", outs["png"]),
                       ("epsfilter load to PNG --png-level small", outs["small"]),
                       ("gs png16m", outs["gs png"])):
        if tool in results and os.path.exists(path):
            results[tool]["bytes"] = os.path.getsize(path)
    # libpng with its default filters and zlib level, as netpbm's pnmtopng calls it.
    reference = base + "-libpng-default.png"
    run_once(["pnmtopng", outs["ppm"]], stdout_path=reference)
    agree.append(("4000x2667 render: epsfilter's PNG against its PPM",
                  pictures.same_image(outs["png"], outs["ppm"])))
    agree.append(("4000x2667 render: epsfilter's PNG against gs png16m",
                  pictures.same_image(outs["png"], outs["gs png"])))
    for tool, r in results.items():
        print("  png      %-40s %s" % (tool, "%.4f s" % r["seconds"] if "seconds" in r
                                       else r["failed"]), flush=True)
    return {"rows": results, "reference_bytes": os.path.getsize(reference),
            "size": pictures.image_rgb(outs["png"])[:2]}
