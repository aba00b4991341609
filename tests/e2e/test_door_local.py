"""The door in local sessions, run as a sysop runs it: on a terminal, its files checked."""
import os
import signal
import time
import unittest

from door_files import default_settings, default_store, dorinfo, store_after_push
from harness import SOURCE, ProgramTest

F8 = "\x1b[19~"
F10 = "\x1b[21~"
HEADER = open(os.path.join(SOURCE, "demo", "HEADER.ANS"), "rb").read()


class DoorTest(ProgramTest):
    def prepare(self, control="BBSTYPE LOCAL\r\n", header=HEADER):
        self.write_file("MURVANE.CFG", default_settings())
        self.write_file("MURVANE.DAT", control)
        if header is not None:
            self.write_file("HEADER.ANS", header)

    def door(self, *args):
        return self.start("murvane", *args)

    def at_add_question(self, t):
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        t.pump(0.2)


class MissingConfiguration(DoorTest):
    def test_message_names_the_settings_file_whichever_is_missing(self):
        for present in ([], ["MURVANE.CFG"], ["MURVANE.DAT"]):
            with self.subTest(present=present):
                for name in ("MURVANE.CFG", "MURVANE.DAT"):
                    path = os.path.join(self.dir, name)
                    if os.path.exists(path):
                        os.remove(path)
                for name in present:
                    self.write_file(name, default_settings() if name.endswith("CFG") else "BBSTYPE LOCAL\r\n")
                t = self.door()
                self.assertTrue(t.wait_for("Can't Find MURVANE.CFG! Run kestrim!"), t.text())
                self.assertEqual(t.wait_exit(10), 0)
                self.assertTrue(t.terminal_restored())


class LocalSession(DoorTest):
    def test_wall_status_line_and_a_stored_liner(self):
        self.prepare()
        t = self.door()
        self.at_add_question(t)
        self.assertEqual(t.row(5)[6:39], "Murvane 1.0 \u2248 Tobrell Productions")
        self.assertEqual(t.row(5)[59:63], "Zorp")
        self.assertEqual(t.row(22)[6:29], "Something to Add? [N]: ")
        self.assertTrue(t.row(25).startswith("LOCAL "), t.row(25))
        self.assertEqual(t.row(25)[18:60], "Murvane 1.0 - Tobrell Productions - Node 1")
        self.assertRegex(t.row(25)[73:80], r"^\d+:\d\d")
        t.send("y")
        self.assertTrue(t.wait_for("Say Your Peace!:"), t.text())
        t.send("Hello wall\r")
        self.assertTrue(t.wait_for("it a keeper?"), t.text())
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)
        self.assertTrue(t.terminal_restored())
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@Hello wall", "`4LOCAL"))

    def test_answers_that_store_nothing(self):
        cases = [
            ("enter at the add question", ["\r"]),
            ("another key at the add question", ["x"]),
            ("an empty liner", ["y", "\r"]),
            ("no at the keeper question", ["Y", "Fine words\r", "n"]),
            ("the product message", ["y", "qXv rules\r", " "]),
        ]
        for name, keys in cases:
            with self.subTest(name):
                self.prepare()
                if os.path.exists(os.path.join(self.dir, "LINERS.DAT")):
                    os.remove(os.path.join(self.dir, "LINERS.DAT"))
                t = self.door()
                self.at_add_question(t)
                for k in keys:
                    t.send(k)
                    t.pump(0.3)
                self.assertEqual(t.wait_exit(10), 0, t.text())
                self.assertEqual(self.read_file("LINERS.DAT"), default_store())

    def test_product_message_shows_locally(self):
        self.prepare()
        t = self.door()
        self.at_add_question(t)
        t.send("y")
        t.wait_for("Say Your Peace!:")
        t.send("QXV\r")
        self.assertTrue(t.wait_for("My, This is Murvane 1.0, Isn't it?"), t.text())
        t.send(" ")
        self.assertEqual(t.wait_exit(10), 0)

    def test_plain_layout(self):
        self.prepare(control="BBSTYPE DORINFO1\r\n", header=None)
        with open(os.path.join(self.dir, "MURVANE.CFG"), "r+b") as f:
            f.write(bytes([0]))  # an empty drop-file directory: the door's own
        self.write_file("DORINFO1.DEF", dorinfo("Ann", "Lee", graphics="0"))
        t = self.door()
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        t.pump(0.2)
        rows = t.text().split("\n")
        banner = [r for r in rows if "Tobrell Productions" in r and "Zorp" in r]
        self.assertEqual(len(banner), 1, t.text())
        expected = "      " + "Murvane 1.0 \u2248 Tobrell Productions".ljust(50) + " - Zorp"
        self.assertEqual(banner[0].rstrip(), expected)
        self.assertIn("File HEADER missing - please inform sysop", t.text())
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)


class HeaderChoice(DoorTest):
    def run_with_headers(self, files, args=(), control="BBSTYPE LOCAL\r\n"):
        self.prepare(control=control, header=None)
        for name, text in files.items():
            self.write_file(name, "\x1b[2J\x1b[1;1H" + text + "\x1a SAUCE trailer")
        t = self.door(*args)
        self.at_add_question(t)
        screen = t.text()
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)
        return screen

    def test_header_by_graphics_mode(self):
        cases = [
            ("ansi prefers .ANS", {"HEADER.ANS": "ANSI SCREEN", "HEADER.ASC": "ASCII SCREEN"}, (), "ANSI SCREEN"),
            ("ansi takes .ASC next", {"HEADER.ASC": "ASCII SCREEN", "HEADER": "BARE SCREEN"}, (), "ASCII SCREEN"),
            ("ansi takes the bare name last", {"HEADER": "BARE SCREEN"}, (), "BARE SCREEN"),
            ("rip prefers .ANS over .MUS", {"HEADER.ANS": "ANSI SCREEN", "HEADER.MUS": "MUSIC SCREEN"}, ("/R",),
             "ANSI SCREEN"),
        ]
        for name, files, args, shown in cases:
            with self.subTest(name):
                for f in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, f))
                screen = self.run_with_headers(files, args)
                self.assertIn(shown, screen)
                self.assertNotIn("SAUCE trailer", screen)

    def test_plain_caller_with_only_an_ansi_header_gets_the_message(self):
        # RBBS without COLOR1: the file's graphics value 0 gives plain text (mode 1).
        self.write_file("DORINFO1.DEF", dorinfo("Ann", "Lee", graphics="0"))
        self.prepare(control="BBSTYPE RBBS\r\n", header=None)
        with open(os.path.join(self.dir, "MURVANE.CFG"), "r+b") as f:
            f.write(bytes([0]))
        self.write_file("HEADER.ANS", "ANSI SCREEN")
        t = self.door()
        self.assertTrue(t.wait_for("File HEADER missing - please inform sysop"), t.text())
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)

    def test_ctrl_c_aborts_the_header(self):
        # Long enough to be still showing when the key arrives; a key typed before the door
        # has taken over the terminal is not the sysop's to give.
        body = "".join("\x1b[%d;1Hline %06d of a long header" % (i % 20 + 1, i) for i in range(200000))
        self.prepare(header=body + "\x1b[24;1HTHE VERY END")
        t = self.door()
        # Nothing is drawn while the header runs, so the key goes the moment the report
        # before it shows, not after a pause in the output.
        deadline = time.monotonic() + 5
        while "Multiplexer" not in t.text() and time.monotonic() < deadline:
            t.pump(0.001)
        t.send("\x03")
        self.at_add_question(t)
        self.assertNotIn("THE VERY END", t.text())
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)


class SessionEnds(DoorTest):
    def test_f10_ejects_the_caller(self):
        self.prepare()
        t = self.door()
        self.at_add_question(t)
        t.send(F10)
        self.assertTrue(t.wait_for("The SYSOP has terminated the game and is returning you to the BBS!"),
                        t.text())
        self.assertEqual(t.wait_exit(10), 0)
        self.assertTrue(t.terminal_restored())

    def test_f8_until_no_time_is_left(self):
        self.prepare()
        t = self.door()
        self.at_add_question(t)
        for _ in range(24):  # a local session has 120 minutes
            t.send(F8)
            t.pump(0.02)
        self.assertEqual(t.wait_exit(10), 0, t.text())
        self.assertTrue(t.terminal_restored())
        self.assertEqual(self.read_file("LINERS.DAT"), default_store())

    def test_hangup_and_terminate_end_in_order(self):
        for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=sig):
                self.prepare()
                t = self.door()
                self.at_add_question(t)
                t.signal(sig)
                self.assertEqual(t.wait_exit(10), 0)
                self.assertTrue(t.terminal_restored())


class TwoNodes(DoorTest):
    def test_two_doors_adding_at_once_keep_both_liners(self):
        self.prepare()
        first, second = self.door(), self.door()
        for t in (first, second):
            self.at_add_question(t)
        for t in (first, second):
            t.send("y")
        for t in (first, second):
            self.assertTrue(t.wait_for("Say Your Peace!:"))
        first.send("from the first node\r")
        second.send("from the second node\r")
        for t in (first, second):
            self.assertTrue(t.wait_for("it a keeper?"))
        first.send("\r")
        second.send("\r")
        self.assertEqual(first.wait_exit(10), 0)
        self.assertEqual(second.wait_exit(10), 0)
        data = self.read_file("LINERS.DAT")
        self.assertIn(b"`@from the first node", data)
        self.assertIn(b"`@from the second node", data)


if __name__ == "__main__":
    unittest.main()
