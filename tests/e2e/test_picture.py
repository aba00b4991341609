"""The README's pictures: made again from the built programs by the script behind
`make picture`, the wall from a real session's caller stream."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

from harness import BUILD, SOURCE


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(path + " is no PNG")
    return struct.unpack(">II", head[16:24])


class Pictures(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="murvane-picture-")

    def tearDown(self):
        shutil.rmtree(self.out, ignore_errors=True)

    def test_the_script_makes_the_pictures_again_and_the_readme_shows_the_wall(self):
        done = subprocess.run(["/usr/bin/python3", os.path.join(SOURCE, "scripts", "make_picture.py"),
                               BUILD, self.out], capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr.decode())
        for name in ("wall", "kestrim"):
            width, height = png_size(os.path.join(self.out, name + ".png"))
            # ansilove draws 8 x 16 pixel cells: 80 columns, at least the rows in use.
            self.assertEqual(width, 640)
            self.assertGreaterEqual(height, 20 * 16)
        with open(os.path.join(self.out, "wall.ans"), "rb") as f:
            wall = f.read()
        self.assertTrue(wall.startswith(b"\x1b[2J"))
        self.assertIn(b"M  U  R  V  A  N  E", wall)
        self.assertIn(b"FIDONET FAN", wall)
        self.assertIn(b"mething to Add?", wall)
        with open(os.path.join(self.out, "kestrim.ans"), "rb") as f:
            kestrim = f.read()
        # As a fresh install shows it: the settings kestrim gives itself on its first start.
        self.assertIn(b"Murvane Config Editor", kestrim)
        self.assertIn(b"DORINFO1.DEF", kestrim)
        # The committed pictures are the ones the script makes now.
        for name in ("wall.ans", "kestrim.ans"):
            with open(os.path.join(self.out, name), "rb") as made, \
                    open(os.path.join(SOURCE, "docs", name), "rb") as committed:
                self.assertEqual(made.read(), committed.read(), name + ": run make picture")
        with open(os.path.join(SOURCE, "README.md")) as f:
            readme = f.read()
        first = re.search(r"!\[[^]]*\]\(([^)]+)\)", readme)
        self.assertEqual(first.group(1), "docs/wall.png")
        self.assertLess(first.start(), readme.index("\n## "))
        self.assertEqual(png_size(os.path.join(SOURCE, "docs", "wall.png"))[0], 640)


if __name__ == "__main__":
    unittest.main()
