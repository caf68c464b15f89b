#!/usr/bin/python3
"""Packs the page font's 124 pieces into fewer, larger ones.

The page's Korean font comes from the npm package in pieces by character range, each a subset of
one variable font with its own `@font-face`. A web view walks every loaded piece when it first
draws a new weight or size, and fetches each piece on its own, so the page starts and first draws
faster with fewer pieces. Pieces are packed only where that cannot change a single drawn glyph:

- the glyphs of a piece's own range take part in none of its substitution or positioning lookups
  (a lookup between a piece's glyph and one of another range never runs: text is shaped face by
  face, and the other glyph is drawn from the face of its own range);
- such pieces lose their lookup tables and their horizontal-metrics variation table when packed
  (the advances then vary through the outlines' phantom points, which hold the same values).

Every other piece is copied as it is. Writes the pieces and `pageFont.css` into the output
folder. Run by scripts/page-font.sh; the output is committed, the build never runs this.

    pack_pieces.py <the package folder> <output folder>
"""

import os
import re
import shutil
import sys
import tempfile

from fontTools.ttLib import TTFont

FAMILY = "Noto Sans KR Variable"
# Packed pieces hold about this many bytes each (the sum of their pieces' files).
PACK_BYTES = 1_100_000
FACE = """@font-face {{
  font-family: '{family}';
  font-style: normal;
  font-display: swap;
  font-weight: 100 900;
  src: url(./{file}) format('woff2-variations');
  unicode-range: {ranges};
}}
"""


def faces(package):
    css = open(os.path.join(package, "index.css"), encoding="utf-8").read()
    found = re.findall(r"url\(\./files/([^)]+\.woff2)\).*?unicode-range: ([^;]+);", css, re.S)
    return [(name, ranges.strip()) for name, ranges in found]


def code_points(ranges):
    points = []
    for part in ranges.split(","):
        part = part.strip()[2:]
        low, _, high = part.partition("-")
        points.extend(range(int(low, 16), int(high or low, 16) + 1))
    return points


def lookup_inputs(tag, kind, table):
    """The glyphs a lookup subtable can start at (its first input glyph)."""
    if (tag == "GSUB" and kind == 7) or (tag == "GPOS" and kind == 9):
        return lookup_inputs(tag, table.ExtensionLookupType, table.ExtSubTable)
    if tag == "GSUB" and kind in (1, 2):
        return set(table.mapping)
    if tag == "GSUB" and kind == 3:
        return set(table.alternates)
    if tag == "GSUB" and kind == 4:
        return set(table.ligatures)
    for field in ("Coverage", "MarkCoverage", "Mark1Coverage"):
        coverage = getattr(table, field, None)
        if coverage is not None:
            return set(coverage.glyphs)
    inputs = getattr(table, "InputCoverage", None)
    if inputs is not None:
        return set(inputs[0].glyphs) if inputs else set()
    raise ValueError(f"{tag} lookup type {kind}: unknown subtable {type(table).__name__}")


def own_glyphs(font, ranges):
    cmap = font.getBestCmap()
    return {cmap[u] for u in code_points(ranges) if u in cmap}


def packable(font, ranges):
    own = own_glyphs(font, ranges)
    for tag in ("GSUB", "GPOS"):
        if tag not in font:
            continue
        for lookup in font[tag].table.LookupList.Lookup:
            for table in lookup.SubTable:
                if lookup_inputs(tag, lookup.LookupType, table) & own:
                    return False
    return True


def pack(fonts):
    """One font holding every glyph of `fonts` (subsets of one font), without layout tables."""
    base = fonts[0]
    order = list(base.getGlyphOrder())
    glyphs = {name: base["glyf"][name] for name in order}
    horizontal = dict(base["hmtx"].metrics)
    vertical = dict(base["vmtx"].metrics) if "vmtx" in base else None
    variations = dict(base["gvar"].variations)
    for font in fonts[1:]:
        for name in font.getGlyphOrder():
            if name in glyphs:
                continue
            order.append(name)
            glyphs[name] = font["glyf"][name]
            horizontal[name] = font["hmtx"].metrics[name]
            if vertical is not None:
                vertical[name] = font["vmtx"].metrics[name]
            if name in font["gvar"].variations:
                variations[name] = font["gvar"].variations[name]
    maps = {}
    for font in fonts:
        for table in font["cmap"].tables:
            maps.setdefault((table.platformID, table.platEncID, table.format), {}).update(table.cmap)
    base.setGlyphOrder(order)
    base["glyf"].glyphs = glyphs
    base["glyf"].glyphOrder = order
    base["hmtx"].metrics = horizontal
    if vertical is not None:
        base["vmtx"].metrics = vertical
    base["gvar"].variations = variations
    for table in base["cmap"].tables:
        table.cmap = maps[(table.platformID, table.platEncID, table.format)]
    for tag in ("GSUB", "GPOS", "GDEF", "HVAR", "VVAR"):
        if tag in base:
            del base[tag]
    base["post"].formatType = 3.0
    base["maxp"].numGlyphs = len(order)
    return base


def compact_ranges(points):
    points = sorted(set(points))
    out = []
    start = prev = points[0]
    for p in points[1:] + [None]:
        if p is not None and p == prev + 1:
            prev = p
            continue
        out.append(f"U+{start:x}" if start == prev else f"U+{start:x}-{prev:x}")
        if p is not None:
            start = prev = p
    return ",".join(out)


def winners(folder, declared):
    """Which face draws each character: the last declared whose range and glyphs hold it."""
    drawn = {}
    for name, ranges, *_ in declared:
        cmap = TTFont(os.path.join(folder, name)).getBestCmap()
        for u in code_points(ranges):
            if u in cmap:
                drawn[u] = name
    return drawn


def check_winners(files, out, old_faces, new_faces, kept):
    """Refuses the output when any character would be drawn by another kind of face than before:
    a piece kept as it is by that same piece, a packed piece's by a packed face."""
    before = winners(files, old_faces)
    after = winners(out, new_faces)
    origin = {name: source for name, _, source in new_faces}
    for u, piece in before.items():
        now = origin.get(after.get(u))
        if (piece in kept and now != piece) or (piece not in kept and now is not None):
            sys.exit(f"U+{u:04X}: drawn by {piece} before, by {after.get(u)} now")
    if set(after) != set(before):
        sys.exit("the packed faces draw other characters than the pieces")


def main(package, out):
    files = os.path.join(package, "files")
    os.makedirs(out, exist_ok=True)
    # Written beside the output folder first and moved in only once checked, so that a refused
    # packing leaves the committed pieces as they were.
    made = tempfile.mkdtemp(prefix=".page-font-", dir=os.path.dirname(os.path.abspath(out)))
    try:
        write(files, package, made)
        for old in os.listdir(out):
            if old.endswith(".woff2") or old == "pageFont.css":
                os.remove(os.path.join(out, old))
        for name in os.listdir(made):
            shutil.move(os.path.join(made, name), os.path.join(out, name))
    finally:
        shutil.rmtree(made, ignore_errors=True)


def write(files, package, out):
    kept, groups, group, size = [], [], [], 0
    for name, ranges in faces(package):
        path = os.path.join(files, name)
        if not packable(TTFont(path), ranges):
            kept.append((name, ranges))
            continue
        group.append((name, ranges))
        size += os.path.getsize(path)
        if size >= PACK_BYTES:
            groups.append(group)
            group, size = [], 0
    if group:
        groups.append(group)
    # Where ranges overlap, a web view tries the face declared last first: the packed faces come
    # first, so every piece kept as it is still wins over them where it did before.
    css = [f"/* {FAMILY}: {len(groups)} packed pieces, then {len(kept)} as the package has them. */\n"]
    new_faces = []
    for n, members in enumerate(groups):
        packed = pack([TTFont(os.path.join(files, name), recalcTimestamp=False) for name, _ in members])
        packed.flavor = "woff2"
        name = f"noto-sans-kr-packed-{n}-wght-normal.woff2"
        packed.save(os.path.join(out, name))
        points = [p for _, ranges in members for p in code_points(ranges)]
        ranges = compact_ranges(points)
        css.append(FACE.format(family=FAMILY, file=name, ranges=ranges))
        new_faces.append((name, ranges, None))
    for name, ranges in kept:
        shutil.copyfile(os.path.join(files, name), os.path.join(out, name))
        css.append(FACE.format(family=FAMILY, file=name, ranges=ranges))
        new_faces.append((name, ranges, name))
    check_winners(files, out, faces(package), new_faces, {name for name, _ in kept})
    with open(os.path.join(out, "pageFont.css"), "w", encoding="utf-8") as sheet:
        sheet.write("\n".join(css))
    print(f"{len(kept)} pieces kept, {sum(len(g) for g in groups)} packed into {len(groups)}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
