"""Independent pixel reference for the resize, centre-crop and canvas tests.

Written from the formulas alone, in float64 with numpy, sharing nothing with
the C++ code. Reads a manifest of jobs (one a line, words separated by tabs)
and writes each job's 8-bit RGBA result as a raw file:

    resize  IN W H  NEW_W NEW_H  X Y CUT_W CUT_H  OUT
    crop    IN W H  TARGET_W TARGET_H  OUT
    canvas  IN W H  R G B A  OUT

IN holds W x H RGBA pixels, rows top to bottom.
"""

import math
import sys

import numpy as np

A = 3.0


def lanczos3(x):
    x = np.asarray(x, dtype=np.float64)
    px = np.pi * x
    with np.errstate(divide="ignore", invalid="ignore"):
        sinc = np.where(x == 0, 1.0, np.sin(px) / px)
        sinc_a = np.where(x == 0, 1.0, np.sin(px / A) / (px / A))
    return np.where(np.abs(x) < A, sinc * sinc_a, 0.0)


def taps(in_size, out_size, first, count):
    """Input index and weight of every tap of the outputs first ... first + count - 1.

    Pixel centres at i + 0.5; the kernel is widened by the shrink ratio so a
    reduction averages every input pixel; the taps of each output are
    normalised to sum 1. Returns two count x n arrays, unused taps weighing 0.
    """
    ratio = in_size / out_size
    scale = max(ratio, 1.0)
    support = A * scale
    centre = (np.arange(first, first + count, dtype=np.float64) + 0.5) * ratio
    left = np.clip(np.floor(centre - support), 0, in_size - 1).astype(np.int64)
    right = np.clip(np.ceil(centre + support), left + 1, in_size).astype(np.int64)
    n = int((right - left).max())
    index = left[:, None] + np.arange(n)[None, :]
    w = lanczos3((index + 0.5 - centre[:, None]) / scale)
    w = np.where(index < right[:, None], w, 0.0)
    total = w.sum(axis=1, keepdims=True)
    w = np.where(total != 0, w / np.where(total != 0, total, 1.0), w)
    return np.minimum(index, in_size - 1), w


def apply(axis_taps, f, axis):
    """Weighted sum of f's slices along axis 0 (rows) or 1 (columns)."""
    index, w = axis_taps
    out = None
    for t in range(index.shape[1]):
        if axis == 0:
            part = w[:, t, None, None] * f[index[:, t]]
        else:
            part = w[None, :, t, None] * f[:, index[:, t]]
        out = part if out is None else out + part
    return out


def to_u8(v):
    """Clamp to 0 ... 255 and round halves away from zero."""
    return np.floor(np.clip(v, 0.0, 255.0) + 0.5).astype(np.uint8)


def resize(img, new_w, new_h, x, y, cut_w, cut_h):
    """The cut (x, y, cut_w, cut_h) of img resized to new_w x new_h."""
    h, w, _ = img.shape
    rows = taps(h, new_h, y, cut_h)
    cols = taps(w, new_w, x, cut_w)
    f = img.astype(np.float64)
    # Exact arithmetic does not care which pass comes first; take the order
    # with the smaller intermediate.
    if cut_h * w <= h * cut_w:
        both = apply(cols, apply(rows, f, 0), 1)
    else:
        both = apply(rows, apply(cols, f, 1), 0)
    return to_u8(both)


def side(v):
    r = math.floor(v + 0.5)  # v > 0: halves away from zero
    return min(max(r, 1), 4294967295)


def crop(img, tw, th):
    h, w, _ = img.shape
    s = max(tw / w, th / h)
    nw, nh = side(w * s), side(h * s)
    x0 = (nw - tw) // 2 if nw > tw else 0
    y0 = (nh - th) // 2 if nh > th else 0
    return resize(img, nw, nh, x0, y0, min(tw, nw - x0), min(th, nh - y0))


def source_over(bottom, top):
    """Per pixel on 0 ... 1 channels, results truncated to 8 bits."""
    b = bottom.astype(np.float64) / 255.0
    t = top.astype(np.float64) / 255.0
    ba, ta = b[..., 3:4], t[..., 3:4]
    alpha = ba + ta - ba * ta
    with np.errstate(divide="ignore", invalid="ignore"):
        colour = np.where(alpha > 0, (t[..., :3] * ta + b[..., :3] * ba * (1.0 - ta)) / alpha, 0.0)
    out = np.concatenate([colour, alpha], axis=-1)
    out = np.clip(np.trunc(255.0 * out), 0, 255).astype(np.uint8)
    # A transparent pixel leaves the bottom alone, an opaque one replaces it.
    out = np.where(top[..., 3:4] == 0, bottom, out)
    out = np.where(top[..., 3:4] == 255, top, out)
    out = np.where(alpha == 0, bottom, out)
    return out


def canvas(img, background):
    c = np.empty((2796, 1290, 4), dtype=np.uint8)
    c[...] = background
    shot = resize(img, 902, 1948, 0, 0, 902, 1948)
    c[698 : 698 + 1948, 194 : 194 + 902] = source_over(c[698 : 698 + 1948, 194 : 194 + 902], shot)
    return c


def main(manifest):
    with open(manifest, encoding="utf-8") as lines:
        for line in lines:
            words = line.rstrip("\n").split("\t")
            if not words[0]:
                continue
            op, path, w, h = words[0], words[1], int(words[2]), int(words[3])
            args = [int(v) for v in words[4:-1]]
            img = np.fromfile(path, dtype=np.uint8).reshape(h, w, 4)
            if op == "resize":
                out = resize(img, *args)
            elif op == "crop":
                out = crop(img, *args)
            elif op == "canvas":
                out = canvas(img, np.array(args, dtype=np.uint8))
            else:
                raise SystemExit(f"unknown job {op}")
            np.ascontiguousarray(out).tofile(words[-1])


if __name__ == "__main__":
    main(sys.argv[1])
