#!/usr/bin/python3
"""Writes the seed corpora of the filter modules' and the tool readers' fuzz targets.

    fuzz/make_module_seeds.py

fuzz/corpus/tiff/ and image_reader/ get small TIFF files made by Pillow and tiffcp (every
sample layout the TIFF filter reads, strips, tiles, both byte orders, several compressions);
image_reader/ also PNG files from Pillow and PBM/PGM/PPM and PAM files of each kind; wmf/
metafiles written here record by record (placeable or not, shapes, pens, brushes, a DIB);
postscript/ PostScript heads (bounding boxes in each form, CR line ends) and small EPS files
from pnmtops and Ghostscript. Seeds are named seed-*; regress-* and found-* files are never
touched. Needs python3-pil, libtiff-tools, netpbm and ghostscript (scripts/setup.sh installs
them).
"""
import io
import os
import struct
import subprocess
import tempfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    directory = os.path.join(CORPUS, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name), "wb") as out:
        out.write(data)


def picture(mode, width=13, height=7):
    image = Image.new("RGB", (width, height))
    image.putdata([((x * 40) % 256, (y * 60) % 256, ((x + y) * 25) % 256)
                   for y in range(height) for x in range(width)])
    if mode == "P":
        return image.quantize(16)
    if mode == "I;16":
        return image.convert("L").convert("I").point(lambda v: v * 257).convert("I;16")
    return image.convert(mode)


def saved(image, format, **options):
    out = io.BytesIO()
    image.save(out, format, **options)
    return out.getvalue()


# ---- TIFF --------------------------------------------------------------------------------

TIFF_LAYOUTS = [
    ("1", None), ("1", "group4"), ("1", "packbits"), ("L", None), ("L", "tiff_lzw"),
    ("L", "tiff_deflate"), ("P", "tiff_lzw"), ("RGB", None), ("RGB", "jpeg"),
    ("RGB", "tiff_adobe_deflate"), ("RGBA", "tiff_lzw"), ("CMYK", None), ("I;16", None),
    ("LA", None),
]


def tiff_seeds():
    files = {}
    for mode, compression in TIFF_LAYOUTS:
        options = {"compression": compression} if compression else {}
        name = f"{mode.replace(';', '')}-{compression or 'raw'}.tif"
        files[name] = saved(picture(mode), "TIFF", **options)
    pages = io.BytesIO()
    picture("L").save(pages, "TIFF", save_all=True, append_images=[picture("RGB", 5, 3)])
    files["two-pages.tif"] = pages.getvalue()
    # Layouts Pillow does not write: other byte order, tiles, one row a strip.
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "rgb.tif")
        with open(source, "wb") as out:
            out.write(saved(picture("RGB", 40, 24), "TIFF"))
        for name, arguments in {"big-endian.tif": ["-B"], "tiled.tif": ["-t", "-w", "16", "-l", "16"],
                                "row-strips.tif": ["-r", "1", "-c", "lzw"]}.items():
            target = os.path.join(scratch, name)
            subprocess.run(["tiffcp", *arguments, source, target], check=True)
            with open(target, "rb") as made:
                files[name] = made.read()
    for name, data in files.items():
        put("tiff", name, data)
        put("image_reader", name, data)


# ---- PNG, PNM and PAM ------------------------------------------------------------------------

def reader_seeds():
    for mode in ("1", "L", "LA", "P", "RGB", "RGBA", "I;16"):
        put("image_reader", f"{mode.replace(';', '')}.png", saved(picture(mode), "PNG"))
    transparent = picture("P")
    put("image_reader", "P-transparency.png", saved(transparent, "PNG", transparency=3))
    put("image_reader", "L.pgm", saved(picture("L"), "PPM"))
    put("image_reader", "RGB.ppm", saved(picture("RGB"), "PPM"))
    put("image_reader", "16bit.pgm",
        b"P5\n# sixteen bits\n3 2\n65535\n" + bytes(range(0, 12)))
    put("image_reader", "plain.pgm", b"P2\n4 2\n15\n0 5 10 15\n15 10 5 0\n")
    put("image_reader", "plain.ppm", b"P3\n2 2 # comment\n255\n255 0 0 0 255 0\n0 0 255 9 9 9\n")
    put("image_reader", "plain.pbm", b"P1\n5 3\n10101\n0 1 0 1 0\n11111\n")
    put("image_reader", "raw.pbm", b"P4\n9 2\n\xaa\x80\x55\x00")
    put("image_reader", "rgba.pam",
        b"P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
        + bytes([255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255]))
    put("image_reader", "grey-alpha16.pam",
        b"P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"
        + bytes([0x12, 0x34, 0xff, 0xff, 0xab, 0xcd, 0x00, 0x10]))


# ---- WMF ---------------------------------------------------------------------------------

def record(function, *words, tail=b""):
    body = b"".join(struct.pack("<h" if w < 0 else "<H", w) for w in words) + tail
    if len(body) % 2:
        body += b"\0"
    return struct.pack("<IH", 3 + len(body) // 2, function) + body


def colour(rgb):
    return struct.pack("<I", rgb[0] | rgb[1] << 8 | rgb[2] << 16)


def metafile(records, objects, frame=None):
    body = b"".join(records) + record(0x0000)
    words = 9 + len(body) // 2
    largest = 0
    offset = 0
    while offset < len(body):
        size = struct.unpack_from("<I", body, offset)[0]
        largest = max(largest, size)
        offset += size * 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, objects, largest, 0)
    if frame is None:
        return header + body
    left, top, right, bottom, inch = frame
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, left, top, right, bottom, inch, 0)
    checksum = 0
    for (word,) in struct.iter_unpack("<H", placeable):
        checksum ^= word
    return placeable + struct.pack("<H", checksum) + header + body


def dib(width, height):
    row = bytes((x * 50) % 256 for x in range(width * 3))
    row += b"\0" * ((4 - len(row) % 4) % 4)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(row) * height, 0, 0, 0, 0)
    return info + row * height


def wmf_seeds():
    window = [record(0x020B, 0, 0), record(0x020C, 60, 80)]
    brush = record(0x02FC, 0, tail=colour((32, 128, 128)) + b"\0\0")
    pen = record(0x02FA, 0, 3, 0, tail=colour((200, 0, 0)))
    shapes = [brush, record(0x012D, 0), pen, record(0x012D, 1),
              record(0x041B, 50, 70, 10, 10), record(0x0418, 40, 60, 5, 20),
              record(0x0324, 3, 5, 5, 75, 10, 40, 55), record(0x0214, 0, 0), record(0x0213, 59, 79),
              record(0x01F0, 0)]
    patblt = [brush, record(0x012D, 0), record(0x061D, 0x0021, 0x00F0, 30, 40, 0, 0)]
    bits = dib(6, 4)
    stretch = [record(0x0F43, 0x0020, 0x00CC, 0, 4, 6, 0, 0, 60, 80, 0, 0, tail=bits)]
    files = {
        "shapes-placeable.wmf": metafile(window + shapes, 2, (0, 0, 80, 60, 72)),
        "shapes-plain.wmf": metafile(window + shapes, 2),
        "patblt.wmf": metafile(window + patblt, 1, (0, 0, 80, 60, 1440)),
        "stretchdib.wmf": metafile(window + stretch, 0, (0, 0, 80, 60, 96)),
        "anisotropic.wmf": metafile([record(0x0103, 8)] + window + shapes, 2,
                                      (-10, -10, 70, 50, 72)),
        "empty.wmf": metafile([], 0, (0, 0, 16, 16, 72)),
    }
    for name, data in files.items():
        put("wmf", name, data)


# ---- PostScript heads ----------------------------------------------------------------------

def postscript_seeds():
    heads = {
        "bbox.eps": "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%EndComments\nshowpage\n",
        "hires.eps": "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 10 61 33\n"
                     "%%HiResBoundingBox: 10.5 10.25 60.75 32.5\n%%EndComments\nshowpage\n",
        "atend.eps": "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%EndComments\n"
                     "showpage\n%%Trailer\n%%BoundingBox: -20 -10 30 40\n%%EOF\n",
        "no-bbox.ps": "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\nshowpage\n",
        "cr-lines.eps": "%!PS-Adobe-2.0 EPSF-1.2\r%%BoundingBox:0 0 8 8\r%%EndComments\rshowpage\r",
        "huge.eps": "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 2000000 2000000\nshowpage\n",
    }
    for name, text in heads.items():
        put("postscript", name, text.encode())
    with tempfile.TemporaryDirectory() as scratch:
        pgm = os.path.join(scratch, "small.pgm")
        with open(pgm, "wb") as out:
            out.write(saved(picture("L", 8, 4), "PPM"))
        made = subprocess.run(["pnmtops", "-noturn", "-nocenter", pgm], check=True,
                              capture_output=True).stdout
        put("postscript", "pnmtops.eps", made)
        source = os.path.join(scratch, "square.ps")
        with open(source, "w") as out:
            out.write("%!PS\n0.2 setgray 10 10 40 20 rectfill showpage\n")
        eps = os.path.join(scratch, "square.eps")
        subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=eps2write",
                        "-sOutputFile=" + eps, source], check=True)
        # Its prologue runs to 160 kB; the head that fltInfo reads comes first.
        with open(eps, "rb") as out:
            put("postscript", "eps2write-head.eps", out.read(8192))


def main():
    tiff_seeds()
    reader_seeds()
    wmf_seeds()
    postscript_seeds()


if __name__ == "__main__":
    main()
