#!/usr/bin/python3
"""Writes the reference values that the handwriting crop tests compare with, into
tests/fixtures/handocr/crop_reference.txt. The pictures are drawn here from a fixed seed and stored
with their expected results, so the tests need neither Python nor its packages:

  resample <bicubic|box> <w> <h> <new w> <new h> <pixels hex> <result hex>
  crop <name> <w> <h> <pixels hex> <ink 0|1> <x0> <y0> <x1> <y1> <canvas 640x64 hex>
  tensor <256 float32 little-endian hex: the encoder value of each gray level>

The trimming is computed with numpy from its description (numpy's default percentile), the
resizing with Pillow's BICUBIC and BOX filters, the tensor with numpy in float32.
Run with Debian's python3 (python3-numpy, python3-pil).
"""
import os
import sys

import numpy as np
from PIL import Image

from crop_drawing import canvas, strokes, trim

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "fixtures", "handocr", "crop_reference.txt")


def hexof(a):
    return np.ascontiguousarray(a, dtype=np.uint8).tobytes().hex()








def main():
    rng = np.random.default_rng(20261218)
    lines = []
    for filt, name in ((Image.BICUBIC, "bicubic"), (Image.BOX, "box")):
        for w, h, nw, nh in ((5, 4, 13, 9), (23, 17, 6, 5), (9, 6, 4, 6), (7, 5, 7, 11),
                             (1, 9, 1, 1), (12, 7, 1, 1)):
            img = rng.integers(0, 256, size=(h, w), dtype=np.uint8)
            out = np.asarray(Image.fromarray(img).resize((nw, nh), filt))
            lines.append(f"resample {name} {w} {h} {nw} {nh} {hexof(img)} {hexof(out)}")
    crops = {}
    crops["name"] = strokes(rng, 180, 60, 228, 6)
    ruled = strokes(rng, 150, 70, 232, 5)
    ruled[8:11, :] = 20  # a printed rule across the whole box
    crops["ruled"] = ruled
    crops["faint"] = np.full((40, 90), 150, dtype=np.uint8)
    few = np.full((30, 30), 230, dtype=np.uint8)
    few[10, 10:19] = 0  # nine ink pixels
    crops["few"] = few
    crops["wide"] = strokes(rng, 1000, 20, 230, 12)
    for name, img in crops.items():
        trimmed, ink, box = trim(img)
        h, w = img.shape
        lines.append(f"crop {name} {w} {h} {hexof(img)} {int(ink)} {box[0]} {box[1]} {box[2]} {box[3]} "
                     f"{hexof(canvas(trimmed))}")
    levels = np.arange(256, dtype=np.uint8).astype(np.float32)
    tensor = (levels / 255 - 0.449) / 0.226
    assert tensor.dtype == np.float32
    lines.append("tensor " + tensor.astype("<f4").tobytes().hex())
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    sys.exit(main())
