#!/usr/bin/env python3
"""Builds the "Fontello" icon font (tovi-font.ttf) from our SVG sources.

Usage:
    fontforge -lang=py -script scripts/build_font.py SRC_DIR OUT.ttf
    python3 scripts/build_font.py SRC_DIR OUT.ttf      (with python3-fontforge)

Each source is SRC_DIR/uXXXX-name.svg: viewBox "0 0 1000 1000" (the em square,
y = 0 is the ascent line), filled shapes only. Every top-level element is one
shape: inside a shape, nested outlines alternate filled/hole (even-odd);
shapes are unioned. Glyph XXXX (hex) gets the drawing, advance 1000.
"""
import os
import re
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    import fontforge
except ImportError:
    sys.exit("build_font: no fontforge module; run it as 'fontforge -lang=py -script "
             "scripts/build_font.py SRC OUT' or with Debian's /usr/bin/python3 "
             "(package python3-fontforge)")

SVG_NS = "http://www.w3.org/2000/svg"
EM, ASCENT, DESCENT = 1000, 850, 150
NAME_RE = re.compile(r"^u([0-9A-F]{4,5})-([a-z0-9][a-z0-9-]*)\.svg$")
SHAPES = {"path", "rect", "circle", "ellipse", "polygon", "polyline", "g"}
SKIP = {"title", "desc", "metadata"}

# Fixed timestamps keep the output byte-identical between builds.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1704067200")


def fail(msg):
    sys.stderr.write("build_font: %s\n" % msg)
    sys.exit(1)


def local(tag):
    return tag.split("}", 1)[-1]


def check_filled(elem, where):
    for e in elem.iter():
        if e.get("fill") == "none" or e.get("stroke") not in (None, "none"):
            fail("%s: only filled shapes are supported (stroke/fill=none found)" % where)


def shapes(path):
    root = ET.parse(path).getroot()
    if local(root.tag) != "svg" or root.get("viewBox", "").split() != ["0", "0", "1000", "1000"]:
        fail("%s: root must be <svg viewBox=\"0 0 1000 1000\">" % path)
    out = []
    for child in root:
        tag = local(child.tag)
        if tag in SKIP:
            continue
        if tag not in SHAPES:
            fail("%s: unsupported element <%s>" % (path, tag))
        check_filled(child, path)
        out.append(child)
    if not out:
        fail("%s: no shapes" % path)
    return out


def import_shape(scratch, elem, tmpdir):
    ET.register_namespace("", SVG_NS)
    doc = ET.Element("{%s}svg" % SVG_NS, {"viewBox": "0 0 1000 1000", "width": "1000", "height": "1000"})
    doc.append(elem)
    tmp = os.path.join(tmpdir, "shape.svg")
    ET.ElementTree(doc).write(tmp, encoding="utf-8", xml_declaration=True)
    g = scratch.createChar(-1, "shape")
    g.clear()
    g.importOutlines(tmp)
    # Nesting decides fill vs hole inside one shape.
    g.correctDirection()
    return g.foreground.dup()


def main(argv):
    if len(argv) != 3:
        fail("usage: build_font.py SRC_DIR OUT.ttf")
    src, out = argv[1], argv[2]
    files = sorted(f for f in os.listdir(src) if f.endswith(".svg"))
    if not files:
        fail("no SVG files in %s" % src)

    font = fontforge.font()
    font.encoding = "UnicodeFull"
    font.em = EM
    font.ascent, font.descent = ASCENT, DESCENT
    font.fontname = font.familyname = font.fullname = "Fontello"
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = "Icons drawn for the Tovi desktop client."
    font.os2_vendor = "TOVI"
    # Line box = em box, so a glyph centres in a label like a letter would.
    font.os2_winascent = font.os2_typoascent = font.hhea_ascent = ASCENT
    font.os2_windescent = DESCENT
    font.os2_typodescent = font.hhea_descent = -DESCENT
    for attr in ("os2_winascent_add", "os2_windescent_add", "os2_typoascent_add",
                 "os2_typodescent_add", "hhea_ascent_add", "hhea_descent_add"):
        setattr(font, attr, False)
    font.os2_typolinegap = font.hhea_linegap = 0
    font.os2_use_typo_metrics = True

    scratch = fontforge.font()
    scratch.em = EM
    scratch.ascent, scratch.descent = ASCENT, DESCENT

    seen = {}
    with tempfile.TemporaryDirectory() as tmpdir:
        for name in files:
            m = NAME_RE.match(name)
            if not m:
                fail("%s: file name must be uXXXX-name.svg (upper-case hex)" % name)
            cp, short = int(m.group(1), 16), m.group(2)
            if cp in seen:
                fail("U+%04X drawn twice: %s and %s" % (cp, seen[cp], name))
            seen[cp] = name
            glyph = font.createChar(cp, "uni%04X" % cp if cp <= 0xFFFF else "u%05X" % cp)
            layer = fontforge.layer()
            for elem in shapes(os.path.join(src, name)):
                layer += import_shape(scratch, elem, tmpdir)
            glyph.foreground = layer
            glyph.removeOverlap()
            glyph.correctDirection()
            glyph.addExtrema()
            glyph.round()
            glyph.width = EM
            glyph.comment = short
    scratch.close()

    font.generate(out, flags=("opentype", "no-FFTM-table", "omit-instructions"))
    font.close()
    print("build_font: %d glyphs -> %s" % (len(seen), out))


if __name__ == "__main__":
    main(sys.argv)
