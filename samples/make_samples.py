#!/usr/bin/python3
"""Draws the bundled sample images (run from this folder; needs Pillow)."""
from PIL import Image, ImageDraw

# Grey: a left-to-right ramp with a dark disc and a light square on it.
grey = Image.new("L", (192, 128))
grey.putdata([x * 255 // 191 for y in range(128) for x in range(192)])
draw = ImageDraw.Draw(grey)
draw.ellipse((24, 24, 88, 88), fill=32)
draw.rectangle((112, 40, 168, 96), fill=224)
grey.save("gradient.png", optimize=True)

# Colour: hue bands with a white triangle, to show the writer's grey conversion.
colour = Image.new("RGB", (160, 96))
bands = [(220, 40, 40), (240, 180, 30), (40, 170, 60), (40, 90, 210), (150, 50, 180)]
draw = ImageDraw.Draw(colour)
for i, band in enumerate(bands):
    draw.rectangle((i * 32, 0, i * 32 + 31, 95), fill=band)
draw.polygon([(80, 12), (140, 84), (20, 84)], fill=(255, 255, 255))
colour.save("colour.png", optimize=True)
