#!/usr/bin/env python3
"""Writes the hand-made part of the seed corpora in fuzz/corpus/<target>/.

    fuzz/make_seeds.py [--tool BUILD/bin/epsfilter] [--pillow DIR]

Seeds are named seed-*; with --tool, the writer's own output for a few pictures is added as
writer-*.eps; with --pillow, the EPS files of that folder up to 100 kB are copied as
pillow-*.eps. Files named regress-* (inputs that found a fault) and found-* (inputs merged in
from long runs) are never touched.

Each target reads its options from the last bytes of its input (see the target's source); the
helpers here append those bytes in the order the target takes them, last byte first.
"""
import argparse
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
MAGIC = bytes([0xC5, 0xD0, 0xD3, 0xC6])


def tail(*fields):
    """Option fields in the order a target reads them: ('b', v) one byte, ('h', v) two."""
    taken = []
    for kind, value in fields:
        if kind == "b":
            taken.append(value & 0xFF)
        else:
            taken += [value & 0xFF, (value >> 8) & 0xFF]
    return bytes(reversed(taken))


def put(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name), "wb") as out:
        out.write(data)


# ---- text EPS files -------------------------------------------------------------------------

def hex_rows(width_bytes, height, seed=0):
    lines = []
    for y in range(height):
        row = bytes((seed + 37 * y + 11 * x) & 0xFF for x in range(width_bytes))
        text = row.hex().upper()
        lines += [text[i:i + 120] for i in range(0, len(text), 120)] or [""]
    return "\r\n".join(lines) + "\r\n"


HEADER = "%!PS-Adobe-3.0 EPSF-3.0\r\n"


def writer_like(width, height):
    pw, ph = width * 3 // 4, height * 3 // 4
    return (HEADER + f"%%TemplateBox:0 0 {width} {height}\r\n%%BoundingBox: 0 0 {pw} {ph}\r\n"
            f"%%PageOrigin:0 0\r\n/width {width} def\r\n/height {height} def\r\n"
            f"/pixwidth {pw} def\r\n/pixheight {ph} def\r\n/picstr width string def\r\n"
            "/dopic {\r\ngsave\r\nwidth height 8\r\n[width 0 0 height neg 0 height]\r\n"
            "{currentfile picstr readhexstring pop}\r\nimage\r\ngrestore\r\n} def\r\n"
            "pixwidth pixheight scale\r\ndopic\r\n" + hex_rows(width, height) +
            "%%Trailer\r\nshowpage\r\n")


TEXT_FILES = {
    "writer-like-6x3.eps": writer_like(6, 3),
    "writer-like-61x2.eps": writer_like(61, 2),
    "one-line-image.eps": HEADER + "100 50 8 [100 0 0 -50 0 50] "
    "{currentfile picstr readhexstring pop} image\r\n" + hex_rows(100, 50),
    "colorimage-24.eps": HEADER + "gsave 10 4 8 [10 0 0 -4 0 4] "
    "{currentfile picstr readhexstring pop} false 3 colorimage\r\n" + hex_rows(30, 4),
    "colorimage-4bit.eps": HEADER + "gsave 10 4 4 [10 0 0 -4 0 4] "
    "{currentfile picstr readhexstring pop} false 3 colorimage\r\n" + hex_rows(5, 4),
    "matrix-operands.eps": HEADER + "0 0 8 [12 0 0 -3 0 3] {currentfile picstr "
    "readhexstring pop} image\r\n" + hex_rows(12, 3),
    "defined-width.eps": HEADER + "/w 77 def\r\nw 10 1 [] {} image\r\n" + hex_rows(10, 10),
    "bind-def-alias.eps": HEADER + "/bd {bind def} bind def\r\n/x {1 2 add} bd\r\n"
    "/w 16 def\r\nw 3 4 [] {} image\r\n" + hex_rows(8, 3),
    "open-slash.eps": HEADER + "/F /Helvetica def\r\n/w 77 def\r\nw 10 1 [] {} image\r\n",
    "two-defs-one-line.eps": HEADER + "/x 5 def /w 77 def\r\nw 10 1 [] {} image\r\n",
    "image-in-definition.eps": HEADER + "/I {currentfile image} def\r\n100 50 8 [] {} I\r\n",
    "gsaved.eps": HEADER + "gsaved 4 2 8 [] {} image\r\n" + hex_rows(4, 2),
    "eof-only.eps": HEADER + "%%EOF\r\n",
    "moveto-cut.eps": HEADER + "100 100 moveto\r\n",
    "one-bit.eps": HEADER + "10 3 1 [] {} image\r\n" + hex_rows(2, 3),
    "two-bit.eps": HEADER + "10 3 2 [] {} image\r\n" + hex_rows(3, 3),
    "thirty-two-bit.eps": HEADER + "3 2 8 [] {} true 4 colorimage\r\n" + hex_rows(12, 2),
    "short-data.eps": HEADER + "8 8 8 [] {} image\r\n" + hex_rows(8, 3),
    "lower-case-and-tabs.eps": HEADER + "4 2 8 [] {} image\r\nab\tcd ef 01\n23 45 67 89\n",
    "lone-cr.eps": "%!PS-Adobe-3.0\r/width 4 def\r4 2 8 [] {} image\r00112233\r",
    "lf-only.eps": "%!PS-Adobe-3.0\n/width 4 def\n/height 2 def\nwidth height 8 [] {} image\n"
    "0011223344556677\n",
    "huge-width.eps": HEADER + "2000000000 1 8 [] {} image\r\n00FF\r\n",
    "huge-height.eps": HEADER + "1 2000000000 8 [] {} image\r\n00FF\r\n",
    "wrapping-width.eps": HEADER + "99999999999 1 8 [] {} image\r\n00FF\r\n",
    "name-loop.eps": HEADER + "/a b def\r\n/b a def\r\na a a [] {} image\r\n",
    "short-colorimage.eps": HEADER + "colorimage\r\n",
    "long-word.eps": HEADER + "/" + "n" * 150 + " 7 def\r\n" + "n" * 150 + " 2 8 [] {} image\r\n"
    + hex_rows(7, 2),
}


def binary_eps(postscript=b"", wmf=b"", tiff=b"", overrides=None):
    """A DOS EPS file: header, then the sections in this order; an empty one gets 0, 0."""
    offset = 30
    fields = {}
    body = b""
    for name, section in (("ps", postscript), ("wmf", wmf), ("tiff", tiff)):
        if section:
            fields[name] = (offset, len(section))
            body += section
            offset += len(section)
        else:
            fields[name] = (0, 0)
    values = [fields["ps"][0], fields["ps"][1], fields["wmf"][0], fields["wmf"][1],
              fields["tiff"][0], fields["tiff"][1]]
    for index, value in (overrides or {}).items():
        values[index] = value
    return MAGIC + struct.pack("<6I", *values) + b"\xff\xff" + body


PS = ("%!PS-Adobe-3.0 EPSF-3.0\r\n%%BoundingBox: 0 0 4 2\r\n" "4 2 8 [] {} image\r\n"
      "0011223344556677\r\nshowpage\r\n").encode()
TIFF = b"II*\x00\x08\x00\x00\x00" + bytes(range(48))
WMF = b"\xd7\xcd\xc6\x9a\x00\x00" + bytes(range(60))

BINARY_FILES = {
    "dos-postscript.eps": binary_eps(PS),
    "dos-postscript-tiff.eps": binary_eps(PS, tiff=TIFF),
    "dos-postscript-wmf.eps": binary_eps(PS, wmf=WMF),
    "dos-tiff.eps": binary_eps(tiff=TIFF),
    "dos-wmf.eps": binary_eps(wmf=WMF),
    "dos-tiff-wmf.eps": binary_eps(wmf=WMF, tiff=TIFF),
    "dos-not-postscript.eps": binary_eps(b"%!Xx not PostScript at all....", wmf=WMF),
    "dos-postscript-length-0.eps": binary_eps(PS, tiff=TIFF, overrides={1: 0}),
    "dos-postscript-near-end.eps": binary_eps(PS, tiff=TIFF, overrides={0: 30 + len(PS) - 10}),
    "dos-no-sections.eps": binary_eps(),
    "dos-postscript-past-end.eps": binary_eps(PS, overrides={1: 810347}),
    "dos-offsets-above-2g.eps": binary_eps(PS, tiff=TIFF,
                                           overrides={0: 0x80000010, 4: 0xFFFFFFF0}),
    "dos-lengths-all-ones.eps": binary_eps(PS, wmf=WMF, overrides={1: 0xFFFFFFFF, 3: 0xFFFFFFFF}),
    "dos-header-only.eps": MAGIC + bytes(26),
    "dos-short.eps": MAGIC + bytes(10),
}


# ---- options of each target -----------------------------------------------------------------

def load_tail(modes=0, fault_at=0, buffer_size=4095, fail_at_row=0, failure=0, doubles=None):
    fields = [("b", modes), ("b", fault_at), ("h", buffer_size), ("b", fail_at_row),
              ("b", failure)]
    for double in doubles or [(0, [], 0)] * 3:
        double_modes, seeks, count = double
        fields.append(("b", double_modes | (len(seeks) << 6)))
        for origin, offset in seeks:
            fields += [("b", origin), ("h", offset & 0xFFFF)]
        fields.append(("b", count))
    return tail(*fields)


def writer_input(pattern=b"", modes=0, view=1, source_width=6, source_height=3, work_width=None,
                 work_height=None, fail_convert_at=0, convert_failure=0, short_write_at=0,
                 begin_result=1, other_depth=0):
    work_width = source_width if work_width is None else work_width
    work_height = source_height if work_height is None else work_height
    # The target halves the height byte, a signed one.
    return pattern + tail(("b", modes), ("b", view), ("h", source_width), ("b", 2 * source_height),
                          ("h", work_width), ("h", work_height), ("b", fail_convert_at),
                          ("b", convert_failure), ("h", short_write_at), ("b", begin_result),
                          ("b", other_depth))


def statement_input(text, alias=b"", failing_read=0, refused_arguments=False):
    modes = len(alias) | (0x40 if failing_read else 0) | (0x30 if refused_arguments else 0)
    return text + tail(("b", modes), ("h", failing_read), *[("b", c) for c in alias])


STATEMENTS = {
    "definition.txt": (b"/width 100 def\r\n", b""),
    "procedure.txt": (b"/dopic {\r\ngsave\r\nwidth height 8\r\n[width 0 0 height neg 0 height]\r\n"
                      b"{currentfile picstr readhexstring pop}\r\nimage\r\ngrestore\r\n} def\r\n",
                      b""),
    "two-definitions.txt": (b"/x 5 def /y 6 def\r\n", b""),
    "indented.txt": (b"   gsave\r\n gsave\r\n", b""),
    "no-letter-line.txt": (b"100 200\r\nw x\r\n", b""),
    "comment.txt": (b"%%BoundingBox: 0 0 10 10\r\n%%Creator: /usr/x\r\nabc\r\n", b""),
    "two-slashes.txt": (b"/F /Helvetica def\r\nq def\r\n", b""),
    "name-ends-in-def.txt": (b"/mydef 5 def\r\n", b""),
    "nested.txt": (b"/a { /b 1 def c def } def\r\n", b""),
    "double-slash.txt": (b"//name\r\n", b""),
    "alias.txt": (b"/x {1 2 add} bd\r\n/F /Helvetica bd\r\n", b"bd"),
    "tab.txt": (b"/x 5 def\tq\r\n", b""),
    "lone-cr.txt": (b"abc\rdef\r\n", b""),
    "zero-byte.txt": (b"ab\x00cd\r\n", b""),
    "date.txt": (b"%%CreationDate: 12/03/2001\r\nx\r\n", b""),
    "braces.txt": (b"}}} /a {{ def }} def\r\n", b""),
    "long.txt": (b"a" * 5000, b""),
}


def writer_seeds():
    put("writer", "example-6x3", writer_input(bytes(range(0, 256, 16))))
    put("writer", "bottom-up-61x5", writer_input(b"\x0a\xab", modes=0x40, source_width=61,
                                                  source_height=5))
    put("writer", "width-60", writer_input(b"\x01", source_width=60, source_height=2))
    put("writer", "width-0", writer_input(source_width=0, source_height=2))
    put("writer", "height-0", writer_input(source_height=0))
    put("writer", "negative-height", writer_input(source_height=-3, work_height=0xFFFD))
    put("writer", "other-view", writer_input(view=7, source_width=5, source_height=1))
    put("writer", "begin-fails", writer_input(modes=0x80, begin_result=0xFF))
    put("writer", "begin-above-1", writer_input(modes=0x80, begin_result=7, source_height=0))
    put("writer", "open-fails", writer_input(modes=0x10))
    put("writer", "buffer-fails", writer_input(modes=0x20))
    for at in (3, 20, 21, 23, 24):
        put("writer", f"short-write-{at}", writer_input(modes=0x30, short_write_at=at,
                                                        source_width=70))
    put("writer", "convert-fails-row-3", writer_input(fail_convert_at=3, convert_failure=0))
    put("writer", "convert-fails-minus-5", writer_input(fail_convert_at=1, convert_failure=0xFB))
    put("writer", "depth-24", writer_input(modes=3, other_depth=24))
    put("writer", "null-name", writer_input(modes=0x0C))
    put("writer", "null-bitmap", writer_input(modes=0x08))
    put("writer", "header-differs", writer_input(source_width=8, source_height=4, work_width=640,
                                                 work_height=480))


def statement_seeds():
    for name, (text, alias) in STATEMENTS.items():
        put("statement", name, statement_input(text, alias))
    put("statement", "failing-read.txt", statement_input(STATEMENTS["procedure.txt"][0],
                                                         failing_read=9))
    put("statement", "refused-arguments.txt", statement_input(b"abc\r\n", refused_arguments=True))


def file_seeds():
    files = {name: text.encode("latin-1") for name, text in TEXT_FILES.items()}
    files.update(BINARY_FILES)
    for name, data in files.items():
        put("info", name, data)
        put("load", name, data + load_tail())
    # Loads with other options: byte-sized blocks, a failing row, failing resources, odd bitmaps.
    writer = files["writer-like-6x3.eps"]
    put("load", "buffer-1.eps", writer + load_tail(buffer_size=0))
    put("load", "buffer-0.eps", writer + load_tail(modes=0x80, buffer_size=0))
    put("load", "row-2-fails.eps", writer + load_tail(fail_at_row=2, failure=0xFB))
    put("load", "preset-storage.eps", writer + load_tail(modes=0x02))
    put("load", "colour-order-3.eps", writer + load_tail(modes=0x0C))
    put("load", "info-alloc-fails.eps", writer + load_tail(modes=0x10, fault_at=2))
    put("load", "load-read-short.eps", writer + load_tail(modes=0x60, fault_at=3))
    dos = BINARY_FILES["dos-postscript-tiff.eps"]
    refuse_postscript = [(0x01, [], 0), (0x00, [], 0), (0x00, [], 0)]
    put("load", "dos-postscript-refused.eps", dos + load_tail(doubles=refuse_postscript))
    put("load", "dos-skip-postscript.eps", dos + load_tail(modes=0x01))
    seeking = [(0x20, [(0, 0), (2, -10)], 0), (0x04, [(0, 4), (1, 5)], 2),
               (0x10, [(2, 0)], 1)]
    put("load", "dos-postscript-seeks.eps", dos + load_tail(doubles=seeking))
    put("load", "dos-tiff-seeks.eps", dos + load_tail(modes=0x01, doubles=seeking))
    put("load", "dos-wmf-seeks.eps", BINARY_FILES["dos-wmf.eps"] + load_tail(doubles=seeking))
    put("load", "dos-load-alloc-fails.eps", dos + load_tail(modes=0x20, fault_at=2))


def tool_seeds(tool):
    """The writer's own output for a few pictures, written by the command-line tool."""
    with tempfile.TemporaryDirectory() as scratch:
        for name, (width, height, maxval) in {"grey-7x5": (7, 5, 255), "grey-61x3": (61, 3, 255),
                                              "grey-1x1": (1, 1, 255), "grey-120x2": (120, 2, 15)}.items():
            pgm = os.path.join(scratch, name + ".pgm")
            with open(pgm, "wb") as out:
                out.write(f"P5 {width} {height} {maxval}\n".encode())
                out.write(bytes((x * 5 + y * 17) % (maxval + 1)
                                for y in range(height) for x in range(width)))
            eps = os.path.join(scratch, name + ".eps")
            subprocess.run([tool, "save", pgm, eps], check=True)
            with open(eps, "rb") as written:
                data = written.read()
            for target in ("info", "statement"):
                path = os.path.join(CORPUS, target, "writer-" + name + ".eps")
                with open(path, "wb") as out:
                    out.write(data if target == "info" else data + tail(("b", 0), ("h", 0)))
            with open(os.path.join(CORPUS, "load", "writer-" + name + ".eps"), "wb") as out:
                out.write(data + load_tail(buffer_size=60))


def pillow_seeds(directory):
    """Real files from the field; only the small ones, to keep the corpus small."""
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if not name.endswith(".eps") or os.path.getsize(path) > 100_000:
            continue
        with open(path, "rb") as source:
            data = source.read()
        copies = {"info": data, "statement": data + tail(("b", 0), ("h", 0)),
                  "load": data + load_tail()}
        for target, copy in copies.items():
            with open(os.path.join(CORPUS, target, "pillow-" + name), "wb") as out:
                out.write(copy)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", help="the epsfilter tool, to add the writer's own output")
    parser.add_argument("--pillow", help="a folder of EPS files to copy the small ones of")
    args = parser.parse_args()
    writer_seeds()
    statement_seeds()
    file_seeds()
    if args.tool:
        tool_seeds(args.tool)
    if args.pillow:
        pillow_seeds(args.pillow)


if __name__ == "__main__":
    main()
