"""The screenshot jobs of bench_screenshot_job written with Pillow, for timing
the two side by side (screenshot_vs_pillow.py, manual_run_vs_pillow.py):

    pillow_job.py [--png ours|pillow] manual SOURCE OUT
    pillow_job.py [--png ours|pillow] ai FRAME SOURCE OUT
    pillow_job.py [--png ours|pillow] batch IMAGES OUT [PROCESSES]

batch makes the manual images IMAGES lists, one JSON object a line (as
bench_manual_task project prints them), one after the other, or spread over
a pool of PROCESSES processes.

The same work in the way a Pillow user writes it: the same canvas, captions,
Lanczos3 resizes, cuts and files. The cuts use Pillow's box argument, so like
ours only the pixels of each cut are computed. The files are written at our
zlib level (--png ours, the default: level 2) or at Pillow's default level 6
(--png pillow). Pillow has no filter option and always chooses one per row
(mostly Up, as ours, and Paeth); its files at level 2 are within 0.2 % of
ours. Filtering the rows with Up in Python instead (ImageChops) made its
largest file take twice as long as its own encoder does, which would not be
like for like. Only what the job uses is imported: numpy only for the AI
job's grey search. Run with Debian's /usr/bin/python3 (python3-pil,
python3-numpy).
"""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = os.path.join(HERE, "..", "assets", "Roboto-Bold.ttf")
FONT_UNITS = 2048 / (2146 + 555)  # our scale is the ascender-to-descender height

IOS = [
    ('iPhone 6.9" Display', 1320, 2868),
    ('iPhone 6.7" Display', 1290, 2796),
    ('iPhone 6.5" Display', 1242, 2688),
    ("iPad Pro (12.9-inch)", 2048, 2732),
]
ANDROID = [("android_phone", 1080, 2340), ("android_feature", 1024, 500)]


def round_half_away(v):
    return int(v + 0.5) if v >= 0 else -int(-v + 0.5)


def cover_cut(img, w, h):
    W, H = img.size
    s = max(w / W, h / H)
    nw, nh = max(1, round_half_away(W * s)), max(1, round_half_away(H * s))
    x0 = (nw - w) // 2 if nw > w else 0
    y0 = (nh - h) // 2 if nh > h else 0
    if (nw, nh) == (W, H):
        return img.crop((x0, y0, x0 + w, y0 + h))
    box = (x0 * W / nw, y0 * H / nh, (x0 + w) * W / nw, (y0 + h) * H / nh)
    return img.resize((w, h), Image.LANCZOS, box=box)


OUR_LEVEL = 2  # the export's zlib level


def save_png(img, path, png):
    if png == "ours":
        img.save(path, compress_level=OUR_LEVEL)
    else:
        img.save(path)


def export(img, out, png, locale="en-US", index=1, count=1):
    ios_dir = os.path.join(out, "fastlane", "screenshots", "ios", locale)
    android_dir = os.path.join(out, "output", locale)
    os.makedirs(ios_dir, exist_ok=True)
    os.makedirs(android_dir, exist_ok=True)
    for label, w, h in IOS:
        cut = cover_cut(img, w, h)
        flat = Image.new("RGB", cut.size, (255, 255, 255))
        flat.paste(cut, mask=cut.getchannel("A"))
        save_png(flat, os.path.join(ios_dir, f"{label}-{index:02d}.png"), png)
    for key, w, h in ANDROID:
        name = f"{key}.png" if count == 1 else f"screen_{index}_{key}.png"
        save_png(cover_cut(img, w, h), os.path.join(android_dir, name), png)


def manual(source, out, png, title="Track every habit", subtitle="Build better habits every day",
           background=(59, 130, 246, 255), locale="en-US", index=1, count=1):
    shot = Image.open(source).convert("RGBA")
    canvas = Image.new("RGBA", (1290, 2796), background)
    luminance = 0.2126 * background[0] + 0.7152 * background[1] + 0.0722 * background[2]
    colour = (0, 0, 0, 255) if luminance > 128 else (255, 255, 255, 255)
    draw = ImageDraw.Draw(canvas)
    for text, top, scale in ((title, 200, 120), (subtitle, 350, 60)):
        if not text:
            continue
        font = ImageFont.truetype(FONT, size=round(scale * FONT_UNITS))
        x = int((1290 - draw.textlength(text, font=font)) / 2)
        draw.text((x, top), text, fill=colour, font=font)
    canvas.alpha_composite(shot.resize((902, 1948), Image.LANCZOS), (194, 698))
    export(canvas, out, png, locale, index, count)


def batch_image(args):
    image, out, png = args
    manual(image["source"], out, png, image["title"], image["subtitle"], tuple(image["background"]),
           image["locale"], image["index"], image["count"])


def batch(images_path, out, png, processes):
    import json

    with open(images_path) as f:
        work = [(json.loads(line), out, png) for line in f if line.strip()]
    if processes <= 1:
        for item in work:
            batch_image(item)
        return
    import multiprocessing

    with multiprocessing.Pool(processes) as pool:
        for _ in pool.imap_unordered(batch_image, work):
            pass


def grey_screen(frame):
    import numpy as np  # only here: the manual job never needs it

    rgb = np.asarray(frame)[..., :3].astype(np.int16)
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    total = r + g + b
    diff = np.maximum(np.maximum(np.abs(r - g), np.abs(r - b)), np.abs(g - b))
    grey = (total >= 273) & (total <= 509) & (diff <= 29)
    H, W = grey.shape
    ys, xs = np.nonzero(grey[::2, ::2])
    if len(xs) == 0:
        return None, grey
    minx, maxx, miny, maxy = xs.min() * 2, xs.max() * 2, ys.min() * 2, ys.max() * 2
    if maxx <= minx or maxy <= miny:
        return None, grey
    rows = grey[miny : maxy + 1, minx : maxx + 1 : 2].mean(axis=1) >= 0.7
    top = miny + int(np.argmax(rows)) if rows.any() else miny
    below = rows[top - miny :][::-1]
    bottom = maxy - int(np.argmax(below)) if below.any() else maxy
    cols = grey[top : bottom + 1 : 2, minx : maxx + 1].mean(axis=0) >= 0.7
    left = minx + int(np.argmax(cols)) if cols.any() else minx
    right_part = cols[left - minx :][::-1]
    right = maxx - int(np.argmax(right_part)) if right_part.any() else maxx
    w, h = max(0, right - left), max(0, bottom - top)
    if w > 50 and h > 50 and w * h > (W * H) // 20:
        return (left, top, w, h), grey
    return None, grey


def ai(frame_path, source_path, out, png):
    import numpy as np

    source = Image.open(source_path).convert("RGBA")
    source.load()
    frame = Image.open(frame_path).convert("RGBA")
    rect, grey = grey_screen(frame)
    if rect is None:
        W, H = frame.size
        w, h = int(W * 0.55), int(H * 0.72)
        rect, grey = ((W - w) // 2, (H - h) // 2, w, h), np.ones_like(grey)
    x, y, w, h = rect
    pasted = frame.crop((x, y, x + w, y + h))
    pasted.alpha_composite(source.resize((w, h), Image.LANCZOS))
    mask = Image.fromarray(grey[y : y + h, x : x + w].astype(np.uint8) * 255, "L")
    frame.paste(pasted, (x, y), mask)
    export(frame, out, png)


def main(argv):
    png = "ours"
    if len(argv) > 2 and argv[1] == "--png" and argv[2] in ("ours", "pillow"):
        png = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) == 4 and argv[1] == "manual":
        manual(argv[2], argv[3], png)
    elif len(argv) == 5 and argv[1] == "ai":
        ai(argv[2], argv[3], argv[4], png)
    elif len(argv) in (4, 5) and argv[1] == "batch":
        batch(argv[2], argv[3], png, int(argv[4]) if len(argv) == 5 else 1)
    else:
        sys.exit("usage: pillow_job.py [--png ours|pillow] manual SOURCE OUT | ai FRAME SOURCE OUT"
                 " | batch IMAGES OUT [PROCESSES]")


if __name__ == "__main__":
    main(sys.argv)
