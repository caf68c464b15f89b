"""Drawing and preparing handwriting crops as the recogniser does, for the scripts that make the
test references (numpy and Pillow)."""
import numpy as np
from PIL import Image

def trim(img):
    h, w = img.shape
    if w == 0 or h == 0:
        return img, False, (0, 0, 0, 0)
    p = np.percentile(img.astype(np.float64), 90)
    c = int(np.trunc(p)) - 45
    ink = img.astype(np.int64) < c
    for limit_axis in (1, 0):
        lines = ink if limit_axis == 1 else ink.T
        length = lines.shape[1]
        limit = 0.5 * w if limit_axis == 1 else 0.6 * h
        for line in lines:
            start = 0
            for at in range(length + 1):
                if at < length and line[at]:
                    continue
                if at - start >= limit:
                    line[start:at] = False
                start = at + 1
    ys, xs = np.nonzero(ink)
    if len(xs) < 10:
        return img, False, (0, 0, 0, 0)
    k = round((ys.max() - ys.min()) * 0.15)
    lm = k + 2
    x0, y0 = max(0, xs.min() - lm), max(0, ys.min() - lm)
    x1, y1 = min(w, xs.max() + k + 3), min(h, ys.max() + k + 3)
    return img[y0:y1, x0:x1].copy(), True, (x0, y0, x1, y1)

def canvas(img):
    h, w = img.shape
    nw = min(640, max(1, round(w * (64 / (h if h else 1)))))
    resized = np.asarray(Image.fromarray(img).resize((nw, 64), Image.BICUBIC))
    mean = np.asarray(Image.fromarray(resized).resize((1, 1), Image.BOX))[0, 0]
    out = np.full((64, 640), max(int(mean), 200), dtype=np.uint8)
    out[:, :nw] = resized
    return out

def strokes(rng, w, h, paper, count, ink=40):
    img = np.full((h, w), paper, dtype=np.int64)
    img += rng.integers(-6, 7, size=(h, w))
    for _ in range(count):
        x, y = rng.uniform(0.2 * w, 0.8 * w), rng.uniform(0.25 * h, 0.75 * h)
        dx, dy = rng.uniform(-1, 1), rng.uniform(-1, 1)
        for _ in range(int(rng.integers(8, 30))):
            xi, yi = int(x), int(y)
            img[max(0, yi - 1):yi + 2, max(0, xi - 1):xi + 2] = ink
            x = min(max(x + dx * 2, 0), w - 1)
            y = min(max(y + dy * 2, 0), h - 1)
            dx += rng.uniform(-0.4, 0.4)
            dy += rng.uniform(-0.4, 0.4)
    return np.clip(img, 0, 255).astype(np.uint8)
