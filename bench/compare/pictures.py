"""The comparison's test pictures and pixel checks."""

import random


def write_picture(path, width, height):
    """A grey PGM whose rows are shifted windows of one random line: no two rows alike, cheap
    to make at any size."""
    rng = random.Random(width * 7919 + height)
    line = rng.randbytes(width + 4096)
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        for y in range(height):
            shift = (y * 97) % 4096
            f.write(line[shift:shift + width])


def write_rgb_picture(path, width, height):
    """An RGB PPM made the same way as write_picture's grey one, colour from the first pixel."""
    rng = random.Random(width * 7919 + height + 1)
    line = rng.randbytes(3 * width + 4096)
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        for y in range(height):
            shift = (y * 97) % 4096
            f.write(line[shift:shift + 3 * width])


def pnm_pixels(path):
    """(magic, width, height, maxval, pixel bytes) of a raw PGM or PPM, comments allowed."""
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        start = pos
        while data[pos:pos + 1].isdigit():
            pos += 1
        fields.append(int(data[start:pos]))
    return data[:2], fields[0], fields[1], fields[2], data[pos + 1:]


def same_pixels(a, b):
    """'identical', or what differs, of two raw PGM or PPM files."""
    pa, pb = pnm_pixels(a), pnm_pixels(b)
    if pa[:4] != pb[:4]:
        return "differ: %s %dx%d max %d against %s %dx%d max %d" % (
            pa[0].decode(), pa[1], pa[2], pa[3], pb[0].decode(), pb[1], pb[2], pb[3])
    if pa[4] == pb[4]:
        return "identical"
    diff = sum(1 for x, y in zip(pa[4], pb[4]) if x != y)
    return "differ in %d of %d samples" % (diff, len(pa[4]))


def image_rgb(path):
    """(width, height, RGB bytes) of any picture Pillow reads; None when it cannot."""
    from PIL import Image
    try:
        with Image.open(path) as image:
            rgb = image.convert("RGB")
            return rgb.size[0], rgb.size[1], rgb.tobytes()
    except OSError:
        return None


def same_image(a, b):
    """'identical', or how the two pictures differ, read by Pillow as RGB."""
    pa, pb = image_rgb(a), image_rgb(b)
    if pa is None or pb is None:
        return "unreadable: %s" % (a if pa is None else b)
    if pa[:2] != pb[:2]:
        return "differ: %dx%d against %dx%d" % (pa[0], pa[1], pb[0], pb[1])
    if pa[2] == pb[2]:
        return "identical"
    diff = sum(1 for x, y in zip(pa[2], pb[2]) if x != y)
    return "differ in %d of %d samples" % (diff, len(pa[2]))


def cut_hex(eps_path, hex_path):
    """The sample lines of a file epsfilter wrote: after 'dopic', up to '%%Trailer'."""
    with open(eps_path, "rb") as f:
        data = f.read()
    start = data.index(b"\r\ndopic\r\n") + len(b"\r\ndopic\r\n")
    end = data.rindex(b"%%Trailer")
    with open(hex_path, "wb") as f:
        f.write(data[start:end])
