"""The wall on the board's web page: murvane --print-wall=html and =html-fragment, read
back by an HTML parser and drawn by a real browser (Debian's headless Chromium)."""
import os
import re
import subprocess
import unittest

import html5lib
from PIL import Image

from browser import chromium_path, dump_dom, screenshot
from door_files import liner_store
from harness import ProgramTest, program

WEB = {7: (0xAA, 0xAA, 0xAA), 9: (0x55, 0x55, 0xFF), 10: (0x55, 0xFF, 0x55), 11: (0x55, 0xFF, 0xFF),
       12: (0xFF, 0x55, 0x55), 13: (0xFF, 0x55, 0xFF), 14: (0xFF, 0xFF, 0x55)}
CODE = {7: "7", 9: "9", 10: "0", 11: "!", 12: "@", 13: "#", 14: "$"}
BLOCKS = "\xdb" * 12  # code page 437 full blocks: solid areas of the text's colour

# Slot: liner colour, author colour. Every other slot is light grey, codes and all, so
# that no colour runs on into another row.
COLOURED = {2: (12, 9), 6: (14, 11), 11: (10, 13)}
IMG = "<img src=x onerror=alert(1)>"
SCRIPT = "<script>document.title='ran'</script>"


def wall_entries():
    liners, authors = [], []
    for slot in range(1, 16):
        liner, author = COLOURED.get(slot, (7, 7))
        text = {2: BLOCKS + " light red", 6: BLOCKS + " yellow", 11: BLOCKS + " light green",
                4: IMG, 8: SCRIPT, 13: "Tom & Jerry say \"hi\" \xf7 \xda\xc4\xbf"}.get(slot, "liner %d" % slot)
        liners.append("`" + CODE[liner] + text)
        authors.append("`" + CODE[author] + "AUTHOR %d" % slot)
    return liners, authors


def stripped_wall(liners, authors):
    """The wall as plain text: the plain layout's lines, codes taken out, in Unicode."""
    def strip(text):
        return re.sub(r"`.?", "", text, flags=re.S).encode("latin-1").decode("cp437")
    return "\n".join("      %-50s - %s" % (strip(l), strip(a)) for l, a in zip(liners, authors))


def text_of(element):
    return "".join(element.itertext())


def strict_parse(html, fragment=False):
    """html5lib in strict mode: any parse error of the HTML standard raises."""
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    return parser.parseFragment(html) if fragment else parser.parse(html)


class WallPage(ProgramTest):
    def setUp(self):
        super().setUp()
        self.assertIsNotNone(chromium_path(), "no chromium on the PATH: scripts/install-deps.sh installs it")
        self.liners, self.authors = wall_entries()
        self.write_file("LINERS.DAT", liner_store(self.liners, self.authors))

    def print_wall(self, fmt):
        p = subprocess.run([program("murvane"), "--print-wall=" + fmt], cwd=self.dir,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual((p.returncode, p.stderr), (0, b""))
        return p.stdout.decode("utf-8")

    def page_file(self, name, html):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(html)
        return path

    def host_page(self, fragment):
        """The fragment put into a page of the board's own, one without any policy that
        would stop a script."""
        return ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>host</title></head>"
                "<body>\n" + fragment + "</body></html>\n")

    def check_rendered(self, page, title):
        """The browser's DOM: the wall's text, exactly, and nothing a caller typed became an
        element or ran."""
        dom = html5lib.parse(dump_dom(page), namespaceHTMLElements=False)
        pres = dom.findall(".//pre")
        self.assertEqual(len(pres), 1)
        self.assertEqual(text_of(pres[0]), stripped_wall(self.liners, self.authors))
        self.assertIn(IMG, text_of(pres[0]))
        self.assertEqual(dom.findall(".//img"), [])
        self.assertEqual(dom.findall(".//script"), [])
        self.assertEqual(dom.find(".//title").text, title)

    def check_colours(self, page, black_page):
        """A screenshot: each liner and author in its colour at its place, on black (the
        whole page, or the fragment's own box)."""
        png = os.path.join(self.dir, "shot.png")
        screenshot(page, png, 900, 420)
        image = Image.open(png).convert("RGB")
        width, height = image.size
        pixels = image.load()

        def area(colour, least):
            """The bounding box of the pixels of exactly that colour."""
            xs, ys = [], []
            for y in range(height):
                for x in range(width):
                    if pixels[x, y] == colour:
                        xs.append(x)
                        ys.append(y)
            self.assertGreater(len(xs), least, "too little %r on the page" % (colour,))
            return min(xs), min(ys), max(xs), max(ys)

        # The liners begin with blocks, solid in their colour; the authors are letters,
        # whose smoothed edges leave fewer pixels of the exact colour.
        liner_box = {slot: area(WEB[c], 500) for slot, (c, _) in COLOURED.items()}
        author_box = {slot: area(WEB[c], 20) for slot, (_, c) in COLOURED.items()}
        corners = [(2, 2), (width - 3, height - 3)] if black_page else \
            [(liner_box[2][0] - 4, liner_box[2][1] - 4)]
        for corner in corners:
            self.assertEqual(pixels[corner], (0, 0, 0), corner)
        rows = {slot: (box[1] + box[3]) / 2 for slot, box in liner_box.items()}
        line = (rows[11] - rows[2]) / 9
        self.assertGreater(line, 10)
        for slot in COLOURED:
            # Each colour on its slot's row only, the liner from column 7, the author after
            # it from column 60.
            self.assertAlmostEqual(rows[slot], rows[2] + (slot - 2) * line, delta=2)
            self.assertLess(liner_box[slot][3] - liner_box[slot][1], line + 1)
            self.assertAlmostEqual((author_box[slot][1] + author_box[slot][3]) / 2, rows[slot], delta=3)
            self.assertLess(liner_box[slot][2], author_box[slot][0])
        column = (author_box[2][0] - liner_box[2][0]) / 53
        self.assertGreater(column, 5)
        for slot in COLOURED:
            self.assertAlmostEqual(liner_box[slot][0], liner_box[2][0], delta=1)
            self.assertAlmostEqual(author_box[slot][0], author_box[2][0], delta=2)

    def test_the_page_shows_the_wall_in_its_colours_and_runs_nothing(self):
        html = self.print_wall("html")
        tree = strict_parse(html)
        self.assertEqual(tree.find(".//title").text, "One-liners")
        self.assertEqual(tree.find(".//meta").get("charset"), "utf-8")
        self.assertEqual(tree.findall(".//script") + tree.findall(".//img") + tree.findall(".//link"), [])
        self.assertEqual(text_of(tree.find(".//pre")), stripped_wall(self.liners, self.authors))
        self.assertIn("monospace", tree.find(".//style").text)
        page = self.page_file("wall.html", html)
        self.check_rendered(page, "One-liners")
        self.check_colours(page, True)

    def test_the_fragment_is_one_pre_with_inline_styles(self):
        fragment = self.print_wall("html-fragment")
        parsed = strict_parse(fragment, fragment=True)
        elements = list(parsed)
        self.assertEqual([e.tag for e in elements], ["pre"])
        pre = elements[0]
        self.assertIn("monospace", pre.get("style"))
        self.assertEqual(text_of(pre), stripped_wall(self.liners, self.authors))
        self.assertEqual({e.tag for e in pre.iter()}, {"pre", "span"})
        for span in pre.iter("span"):
            self.assertRegex(span.get("style"), r"^color:#[0-9A-F]{6}$")
        page = self.page_file("host.html", self.host_page(fragment))
        self.check_rendered(page, "host")
        self.check_colours(page, False)


if __name__ == "__main__":
    unittest.main()
