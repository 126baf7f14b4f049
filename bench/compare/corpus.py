#!/usr/bin/python3
"""A set of about 75 EPS files as users get them, made at run time by Debian's producers.

Each producer draws a few pictures of its own kind (plots, graphs, diagrams, typeset pages,
photographs, traced bitmaps), with fixed seeds, so that two runs make the same set. Producers
that are not installed are left out and named. Run alone it writes the set into a directory
and lists it: corpus.py DIR.
"""

import math
import os
import random
import subprocess
import sys

PYTHON = "/usr/bin/python3"  # Debian's Python, with its matplotlib, cairo and Pillow


def run(argv, cwd=None, stdin=None, stdout=None):
    subprocess.run(argv, cwd=cwd, input=stdin, stdout=stdout, stderr=subprocess.DEVNULL,
                   check=True, timeout=300)


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


# ------------------------------------------------------------------------------ producers


GNUPLOT_PLOTS = {
    "lines": "set grid; plot [0:10] sin(x) title 'sin', cos(x) title 'cos', sin(x)*exp(-x/5)",
    "surface": "set pm3d; set isosamples 40; splot [-3:3][-3:3] exp(-x*x-y*y)*cos(3*x)",
    "heatmap": "set view map; set pm3d at b; set isosamples 80; splot sin(x)*cos(y) with pm3d",
    "histogram": "set style data histograms; set style fill solid; "
                 "plot '-' using 2:xtic(1) title 'a', '' using 2 title 'b'\n"
                 "A 3\nB 5\nC 2\nD 7\ne\nA 4\nB 1\nC 6\nD 3\ne",
    "scatter": "set samples 4000; plot [0:4000] '+' using (rand(0)*10):(rand(0)*10) "
               "with points pt 7 ps 0.3 notitle",
    "polar": "set polar; set samples 800; plot [0:12*pi] t*0.1*sin(5*t) notitle",
    "contour": "set contour; unset surface; set view map; set isosamples 50; "
               "splot [-2:2][-2:2] x**2-y**2+sin(3*x*y) notitle",
    "filled": "set style fill transparent solid 0.4; plot [0:10] '+' using 1:(sin($1)):(cos($1)) "
              "with filledcurves notitle",
}


def gnuplot(d):
    files = []
    terminals = [("eps color", "postscript eps color enhanced"),
                 ("eps mono", "postscript eps monochrome"),
                 ("epscairo", "epscairo size 6in,4.5in")]
    for i, (name, body) in enumerate(sorted(GNUPLOT_PLOTS.items())):
        label, terminal = terminals[i % len(terminals)]
        out = os.path.join(d, "gnuplot-%s-%s.eps" % (name, label.replace(" ", "-")))
        run(["gnuplot"], stdin=("set terminal %s\nset output '%s'\n%s\n" % (terminal, out, body))
            .encode())
        files.append(out)
    # One more of each in the other terminals, for the plots users make most.
    for label, terminal in terminals[1:]:
        out = os.path.join(d, "gnuplot-lines2-%s.eps" % label.replace(" ", "-"))
        run(["gnuplot"], stdin=("set terminal %s\nset output '%s'\n%s\n" % (
            terminal, out, GNUPLOT_PLOTS["lines"])).encode())
        files.append(out)
    return files


MATPLOTLIB = r'''
import sys, numpy as np, matplotlib
matplotlib.use("ps")
import matplotlib.pyplot as plt
kind, out = sys.argv[1], sys.argv[2]
rng = np.random.default_rng(3)
fig = plt.figure(figsize=(6.4, 4.8))
if kind == "surface":
    ax = fig.add_subplot(projection="3d")
else:
    ax = fig.add_subplot()
x = np.linspace(0, 10, 400)
if kind == "lines":
    for k in range(4): ax.plot(x, np.sin(x + k) * np.exp(-x / (k + 3)), label="k=%d" % k)
    ax.legend(); ax.grid(True)
elif kind == "scatter":
    ax.scatter(rng.normal(size=3000), rng.normal(size=3000), c=rng.random(3000), s=6)
elif kind == "bars":
    ax.bar(range(12), rng.integers(1, 20, 12), color="tab:orange"); ax.set_xticks(range(12))
elif kind == "histogram":
    ax.hist(rng.normal(size=20000), bins=80)
elif kind == "image":
    ax.imshow(rng.random((200, 300)).cumsum(axis=0).cumsum(axis=1), cmap="viridis")
elif kind == "photo":
    yy, xx = np.mgrid[0:480, 0:640]
    img = np.stack([np.sin(xx / 40.0) * 0.5 + 0.5, np.cos(yy / 30.0) * 0.5 + 0.5,
                    rng.random((480, 640)) * 0.3 + 0.4], axis=-1)
    ax.imshow(img); ax.axis("off")
elif kind == "contour":
    X, Y = np.meshgrid(np.linspace(-3, 3, 200), np.linspace(-3, 3, 200))
    c = ax.contourf(X, Y, np.sin(X * Y) + np.cos(X), levels=20); fig.colorbar(c)
elif kind == "pcolormesh":
    ax.pcolormesh(rng.random((60, 80)), shading="auto", cmap="magma")
elif kind == "pie":
    ax.pie([15, 30, 45, 10], labels=["a", "b", "c", "d"], autopct="%1.1f%%")
elif kind == "polar":
    fig.clf(); ax = fig.add_subplot(projection="polar")
    t = np.linspace(0, 2 * np.pi, 500); ax.plot(t, np.abs(np.sin(4 * t)))
elif kind == "surface":
    X, Y = np.meshgrid(np.linspace(-3, 3, 60), np.linspace(-3, 3, 60))
    ax.plot_surface(X, Y, np.exp(-X ** 2 - Y ** 2) * np.cos(2 * X), cmap="coolwarm")
elif kind == "text":
    ax.plot(x, x ** 2)
    ax.set_title(r"$\int_0^\infty e^{-x^2}\,dx = \frac{\sqrt{\pi}}{2}$")
    ax.set_xlabel(r"$\alpha_i \beta^j$"); ax.set_ylabel("a longer label with words")
    for k in range(8): ax.text(k, k * 10, "note %d" % k)
elif kind == "errorbars":
    ax.errorbar(range(20), rng.random(20), yerr=rng.random(20) * 0.2, fmt="o-", capsize=3)
fig.savefig(out, format="eps")
'''

MATPLOTLIB_KINDS = ["lines", "scatter", "bars", "histogram", "image", "photo", "contour",
                    "pcolormesh", "pie", "polar", "surface", "text", "errorbars"]


def python_drawings(d, producer, script_text, kinds):
    """One EPS per kind from a drawing script run by Debian's Python: script KIND OUT."""
    script = os.path.join(d, producer + "-draw.py")
    write(script, script_text)
    files = []
    for kind in kinds:
        out = os.path.join(d, "%s-%s.eps" % (producer, kind))
        run([PYTHON, script, kind, out], cwd=d)
        files.append(out)
    os.remove(script)
    return files


def matplotlib(d):
    return python_drawings(d, "matplotlib", MATPLOTLIB, MATPLOTLIB_KINDS)


def random_graph(seed, nodes, edges, directed=True):
    rng = random.Random(seed)
    arrow = "->" if directed else "--"
    lines = ["%s g {" % ("digraph" if directed else "graph")]
    for _ in range(edges):
        lines.append("  n%d %s n%d;" % (rng.randrange(nodes), arrow, rng.randrange(nodes)))
    lines.append("}")
    return "\n".join(lines)


def graphviz(d):
    graphs = [
        ("dot-tree", "dot", "digraph t {\n" + "\n".join(
            "  n%d -> n%d;" % (i // 2, i) for i in range(1, 40)) + "\n}"),
        ("dot-random", "dot", random_graph(1, 30, 50)),
        ("dot-records", "dot", "digraph r { node [shape=record];\n"
         "  a [label=\"<f0> left|<f1> mid\\ dle|<f2> right\"];\n"
         "  b [label=\"{one|two|{three|four}}\"]; c [label=\"x|y|z\"];\n"
         "  a:f1 -> b; a:f2 -> c; b -> c; }"),
        ("dot-clusters", "dot", "digraph c { subgraph cluster_0 { style=filled; color=lightgrey;"
         " a0 -> a1 -> a2; label=\"one\"; } subgraph cluster_1 { b0 -> b1 -> b2; label=\"two\";"
         " color=blue } start -> a0; start -> b0; a1 -> b2; a2 -> end; b2 -> end; }"),
        ("neato", "neato", random_graph(2, 40, 60, directed=False)),
        ("circo", "circo", random_graph(3, 25, 35, directed=False)),
        ("fdp", "fdp", random_graph(4, 50, 70, directed=False)),
        ("twopi", "twopi", "graph w {\n" + "\n".join(
            "  c -- r%d; r%d -- s%d;" % (i, i, i) for i in range(30)) + "\n}"),
        ("dot-large", "dot", random_graph(5, 200, 260)),
    ]
    files = []
    for name, layout, source in graphs:
        out = os.path.join(d, "graphviz-%s.eps" % name)
        run([layout, "-Teps", "-o", out], stdin=source.encode())
        files.append(out)
    return files


GROFF_DOCUMENTS = {
    "pic": (["-p"], ".PS\nbox \"input\"; arrow; ellipse \"filter\"; arrow; box \"output\"\n"
                    "move down 1 from last box .s; circle \"kernel\" rad 0.4\n.PE\n"),
    "tbl": (["-t"], ".TS\nallbox tab(;);\nc c c\nl n n.\nsize;save;load\n640x480;1.8;1.8\n"
                    "1000x1000;2.2;2.2\n4000x3000;15.5;13.3\n.TE\n"),
    "eqn": (["-e"], ".EQ\nx = {-b +- sqrt{b sup 2 - 4ac}} over 2a\n.EN\n.sp\n.EQ\n"
                    "sum from i=0 to inf x sup i = 1 over {1 - x}\n.EN\n"),
    "text": ([], ".ll 5i\n.ft B\nHeading\n.ft R\n.sp\n" + ("Words set in a paragraph of text, "
             "justified and hyphenated by the typesetter. " * 40) + "\n"),
}


def groff(d):
    files = []
    for name, (preprocessors, source) in sorted(GROFF_DOCUMENTS.items()):
        ps = os.path.join(d, "groff-%s.ps" % name)
        with open(ps, "wb") as f:
            run(["groff"] + preprocessors + ["-Tps", "-P-pletter"], stdin=source.encode(), stdout=f)
        # ps2eps finds the drawn box with Ghostscript and makes an EPS of the page.
        run(["ps2eps", "--quiet", "--force", "--loose", ps])
        os.remove(ps)
        files.append(ps[:-3] + ".eps")
    return files


CAIRO = r'''
import sys, math, random, cairo
kind, out = sys.argv[1], sys.argv[2]
surface = cairo.PSSurface(out, 432, 324)
surface.set_eps(True)
cr = cairo.Context(surface)
rng = random.Random(9)
if kind == "shapes":
    for i in range(60):
        cr.set_source_rgba(rng.random(), rng.random(), rng.random(), 0.7)
        cr.arc(rng.random() * 432, rng.random() * 324, rng.random() * 40 + 5, 0, 2 * math.pi)
        cr.fill()
elif kind == "gradient":
    g = cairo.LinearGradient(0, 0, 432, 324)
    g.add_color_stop_rgb(0, 1, 0.2, 0.1); g.add_color_stop_rgb(1, 0.1, 0.3, 1)
    cr.set_source(g); cr.paint()
    r = cairo.RadialGradient(216, 162, 10, 216, 162, 150)
    r.add_color_stop_rgba(0, 1, 1, 1, 0.9); r.add_color_stop_rgba(1, 0, 0, 0, 0)
    cr.set_source(r); cr.paint()
elif kind == "text":
    cr.set_source_rgb(0, 0, 0)
    cr.select_font_face("Sans", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_NORMAL)
    for i in range(16):
        cr.set_font_size(10 + i); cr.move_to(10, 20 + i * 19); cr.show_text("Text line %d" % i)
elif kind == "image":
    img = cairo.ImageSurface(cairo.FORMAT_RGB24, 300, 220)
    data = img.get_data()
    for y in range(220):
        for x in range(300):
            o = y * img.get_stride() + 4 * x
            data[o] = (x * 255) // 300; data[o + 1] = (y * 255) // 220; data[o + 2] = rng.randrange(256)
    img.mark_dirty()
    cr.scale(432 / 300.0, 324 / 220.0); cr.set_source_surface(img, 0, 0); cr.paint()
elif kind == "paths":
    cr.set_line_width(1.5)
    for i in range(40):
        cr.set_source_rgb(i / 40.0, 0.2, 1 - i / 40.0)
        cr.move_to(0, i * 8)
        for x in range(0, 433, 12): cr.line_to(x, i * 8 + 10 * math.sin(x / 20.0 + i))
        cr.stroke()
elif kind == "dashes":
    cr.set_line_width(3)
    for i in range(20):
        cr.set_dash([i + 1, 3]); cr.move_to(20, 15 + i * 15); cr.line_to(412, 15 + i * 15); cr.stroke()
surface.finish()
'''

CAIRO_KINDS = ["shapes", "gradient", "text", "image", "paths", "dashes"]


def cairo(d):
    return python_drawings(d, "cairo", CAIRO, CAIRO_KINDS)


def pdf_sources(d):
    """PDFs for pdftops and eps2write: one from matplotlib, one from cairo, one from groff."""
    pdfs = []
    mpl = os.path.join(d, "source-plot.pdf")
    run([PYTHON, "-c", "import matplotlib; matplotlib.use('pdf'); import matplotlib.pyplot as p;"
         "import numpy as n; x=n.linspace(0,6,300); p.plot(x,n.sin(x)); p.fill_between(x,"
         "n.sin(x)*0.5,alpha=0.3); p.savefig(%r)" % mpl])
    pdfs.append(mpl)
    cr = os.path.join(d, "source-cairo.pdf")
    run([PYTHON, "-c", "import cairo, math; s=cairo.PDFSurface(%r,400,300); c=cairo.Context(s);"
         "[ (c.set_source_rgb(i/30,0.5,1-i/30), c.arc(200,150,140-i*4,0,2*math.pi), c.fill())"
         " for i in range(30)]; s.finish()" % cr])
    pdfs.append(cr)
    # groff's own PDF output wants fonts Debian does not install with it: PostScript through
    # Ghostscript's pdfwrite, as ps2pdf makes it.
    ps = os.path.join(d, "source-groff.ps")
    with open(ps, "wb") as f:
        run(["groff", "-Tps", "-t"], stdin=GROFF_DOCUMENTS["tbl"][1].encode() +
            GROFF_DOCUMENTS["text"][1].encode(), stdout=f)
    doc = ps[:-3] + ".pdf"
    run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + doc,
         ps])
    os.remove(ps)
    pdfs.append(doc)
    return pdfs


def pdftops(d, pdfs):
    files = []
    for pdf in pdfs:
        for level in ("-level2", "-level3"):
            out = pdf.replace("source-", "pdftops-")[:-4] + level + ".eps"
            run(["pdftops", "-eps", level, pdf, out])
            files.append(out)
    return files


def eps2write(d, pdfs):
    files = []
    sources = pdfs + [os.path.join(d, "graphviz-dot-large.eps"),
                      os.path.join(d, "matplotlib-photo.eps")]
    for source in sources:
        if not os.path.exists(source):
            continue
        stem = os.path.splitext(os.path.basename(source))[0].replace("source-", "")
        out = os.path.join(d, "eps2write-%s.eps" % stem)
        run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=eps2write",
             "-sOutputFile=" + out, source])
        files.append(out)
    return files


FIG_HEADER = "#FIG 3.2\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n"


def fig2dev(d):
    rng = random.Random(11)
    figs = {
        "boxes": "".join("2 2 0 1 0 %d 50 -1 20 0.000 0 0 -1 0 0 5\n\t%d %d %d %d %d %d %d %d %d %d\n"
                         % (i % 8, x, y, x + 900, y, x + 900, y + 600, x, y + 600, x, y)
                         for i, (x, y) in enumerate((rng.randrange(0, 6000), rng.randrange(0, 4500))
                                                    for _ in range(25))),
        "lines": "".join("2 1 0 %d %d 7 50 -1 -1 0.000 0 0 -1 1 0 2\n\t0 0 1.00 60.00 120.00\n"
                         "\t%d %d %d %d\n" % (1 + i % 3, i % 8, rng.randrange(6000),
                                              rng.randrange(4500), rng.randrange(6000),
                                              rng.randrange(4500)) for i in range(40)),
        "ellipses": "".join("1 3 0 1 0 %d 50 -1 %d 0.000 1 0.0000 %d %d %d %d %d %d %d %d\n"
                            % (i % 8, 20 if i % 2 else -1, x, y, r, r, x, y, x + r, y)
                            for i, (x, y, r) in enumerate((rng.randrange(500, 5500),
                                                           rng.randrange(500, 4000),
                                                           rng.randrange(100, 600))
                                                          for _ in range(30))),
        "text": "".join("4 0 0 50 -1 %d %d 0.0000 4 135 1200 %d %d Label number %d\\001\n"
                        % (i % 4, 10 + i % 14, 300, 300 + i * 220, i) for i in range(20)),
        "arcs": "".join("5 1 0 2 %d 7 50 -1 -1 0.000 0 0 0 0 %d.000 %d.000 %d %d %d %d %d %d\n"
                        % (i % 8, x, y, x - 400, y, x, y - 400, x + 400, y)
                        for i, (x, y) in enumerate((600 + 900 * (k % 6), 600 + 900 * (k // 6))
                                                   for k in range(24))),
    }
    files = []
    for name, body in sorted(figs.items()):
        fig = os.path.join(d, "fig2dev-%s.fig" % name)
        write(fig, FIG_HEADER + body)
        out = fig[:-4] + ".eps"
        run(["fig2dev", "-L", "eps", fig, out])
        os.remove(fig)
        files.append(out)
    return files


def pbm(path, width, height, inside):
    rows = []
    for y in range(height):
        bits = [1 if inside(x, y) else 0 for x in range(width)]
        row = bytearray()
        for x in range(0, width, 8):
            byte = 0
            for b in range(8):
                byte = byte << 1 | (bits[x + b] if x + b < width else 0)
            row.append(byte)
        rows.append(bytes(row))
    with open(path, "wb") as f:
        f.write(b"P4\n%d %d\n" % (width, height) + b"".join(rows))


def potrace(d):
    shapes = {
        "rings": lambda x, y: int(math.hypot(x - 200, y - 150) / 12) % 2 == 0,
        "blobs": lambda x, y: math.sin(x / 23.0) * math.cos(y / 17.0) + math.sin((x + y) / 41.0) > 0.3,
        "checker": lambda x, y: ((x // 25) + (y // 25)) % 2 == 0 and math.hypot(x - 200, y - 150) < 140,
        "spiral": lambda x, y: int(math.atan2(y - 150, x - 200) * 8 / math.pi +
                                   math.hypot(x - 200, y - 150) / 10) % 2 == 0,
    }
    files = []
    for name, inside in sorted(shapes.items()):
        bitmap = os.path.join(d, "potrace-%s.pbm" % name)
        pbm(bitmap, 400, 300, inside)
        out = bitmap[:-4] + ".eps"
        run(["potrace", "-e", "-o", out, bitmap])
        os.remove(bitmap)
        files.append(out)
    return files


def plotutils(d):
    rng = random.Random(13)
    files = []
    data = {
        "line": "\n".join("%f %f" % (x / 10.0, math.sin(x / 10.0)) for x in range(200)),
        "points": "\n".join("%f %f" % (rng.random(), rng.random()) for _ in range(500)),
        "steps": "\n".join("%d %d" % (x, rng.randrange(10)) for x in range(60)),
    }
    options = {"line": ["-T", "ps", "-C", "-L", "a sine"],
               "points": ["-T", "ps", "-m", "-1", "-S", "4", "0.02"],
               "steps": ["-T", "ps", "-m", "2", "-g", "3"]}
    for name in sorted(data):
        out = os.path.join(d, "plotutils-graph-%s.eps" % name)
        with open(out, "wb") as f:
            run(["graph"] + options[name], stdin=data[name].encode(), stdout=f)
        files.append(out)
    pic = os.path.join(d, "plotutils-pic2plot.eps")
    with open(pic, "wb") as f:
        run(["pic2plot", "-T", "ps"], stdin=GROFF_DOCUMENTS["pic"][1].encode(), stdout=f)
    files.append(pic)
    return files


def imagemagick(d):
    """Photographs and scans as ImageMagick writes them (the policy lets epsf, eps2 and eps3
    through): plasma fractals stand in for photographs."""
    files = []
    for name, size, fmt in (("photo-small", "640x480", "epsf"), ("photo", "1600x1200", "eps2"),
                            ("photo-large", "3000x2000", "eps3"), ("scan", "1200x1600", "epsf"),
                            ("grey", "1024x768", "eps2")):
        src = os.path.join(d, "im-%s.ppm" % name)
        argv = ["convert-im6.q16", "-size", size, "-seed", "7", "plasma:fractal", "-blur", "0x1"]
        if name in ("scan", "grey"):
            argv += ["-colorspace", "Gray"]
        run(argv + ["-depth", "8", src])
        out = os.path.join(d, "imagemagick-%s-%s.eps" % (name, fmt))
        run(["convert-im6.q16", src, "%s:%s" % (fmt, out)])
        os.remove(src)
        files.append(out)
    return files


SVG = {
    "shapes": '<rect x="10" y="10" width="200" height="120" fill="#3a7" stroke="#000"/>'
              '<circle cx="300" cy="150" r="80" fill="#c33" fill-opacity="0.6"/>'
              '<polygon points="50,250 150,180 250,260 180,300" fill="#36c"/>',
    "gradient": '<defs><linearGradient id="g"><stop offset="0" stop-color="#f80"/>'
                '<stop offset="1" stop-color="#08f"/></linearGradient></defs>'
                '<rect x="0" y="0" width="400" height="300" fill="url(#g)"/>',
    "text": "".join('<text x="20" y="%d" font-size="%d" font-family="sans-serif">'
                    'Inkscape text line %d</text>' % (30 + i * 26, 12 + i, i) for i in range(10)),
    "paths": "".join('<path d="M 0 %d C 100 %d, 300 %d, 400 %d" stroke="#%02x4080" fill="none" '
                     'stroke-width="2"/>' % (i * 10, i * 10 - 60, i * 10 + 60, i * 10, i * 8)
                     for i in range(30)),
}


def inkscape(d):
    files = []
    for name, body in sorted(SVG.items()):
        svg = os.path.join(d, "inkscape-%s.svg" % name)
        write(svg, '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="300">%s</svg>'
              % body)
        out = svg[:-4] + ".eps"
        env = dict(os.environ, HOME=d)
        subprocess.run(["inkscape", "--export-type=eps", "--export-filename=" + out, svg],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True,
                       timeout=300, env=env)
        os.remove(svg)
        files.append(out)
    return files


# Each producer: its name, the program it needs, and the function that draws into a directory.
PRODUCERS = [
    ("gnuplot", "gnuplot", gnuplot),
    ("matplotlib", PYTHON, matplotlib),
    ("graphviz", "dot", graphviz),
    ("groff", "groff", groff),
    ("cairo", PYTHON, cairo),
    ("fig2dev", "fig2dev", fig2dev),
    ("potrace", "potrace", potrace),
    ("plotutils", "graph", plotutils),
    ("imagemagick", "convert-im6.q16", imagemagick),
    ("inkscape", "inkscape", inkscape),
]


def have(program):
    return os.path.isabs(program) and os.access(program, os.X_OK) or any(
        os.access(os.path.join(p, program), os.X_OK) for p in os.environ["PATH"].split(":"))


def make(directory):
    """Draws the set into directory: ([(producer, path)], [what was left out and why])."""
    os.makedirs(directory, exist_ok=True)
    made, missing = [], []
    for name, program, draw in PRODUCERS:
        if not have(program):
            missing.append("%s (%s not installed)" % (name, program))
            continue
        try:
            made += [(name, path) for path in draw(directory)]
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired, OSError) as e:
            missing.append("%s (%s)" % (name, e))
    if have("pdftops") or have("gs"):
        try:
            pdfs = pdf_sources(directory)
            if have("pdftops"):
                made += [("pdftops", p) for p in pdftops(directory, pdfs)]
            made += [("gs eps2write", p) for p in eps2write(directory, pdfs)]
            for pdf in pdfs:
                os.remove(pdf)
        except (subprocess.CalledProcessError, subprocess.TimeoutExpired, OSError) as e:
            missing.append("pdftops and eps2write (%s)" % e)
    return made, missing


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: corpus.py DIR")
    made, missing = make(sys.argv[1])
    for producer, path in made:
        print("%-14s %9d %s" % (producer, os.path.getsize(path), path))
    print("%d files" % len(made))
    for m in missing:
        print("left out: " + m, file=sys.stderr)
