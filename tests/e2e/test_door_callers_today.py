"""Callers as they reach the door today: a UTF-8 terminal (CHARSET UTF8 and AUTO), Backspace
sent as DEL, Enter sent as CR LF or CR NUL. The door on a socket pair as COM1 (or on stdio),
the test the caller's terminal, the sysop's screen on a pty."""
import os
import socket
import unittest

from door_files import crlf, default_settings, store_after_push
from harness import ByteStream, ProgramTest, Screen, receive_until
from test_door_remote import ADD, HEADER, door_sys, expected_until_add_question

GLYPH_PROBE = b"\r\xe2\xa0\xa0\x1b[6n"
CURSOR_QUERY = b"\x1b[6n"
TYPED = "café ñandú €5"
STORED = "caf\x82 \xa4and\xa3 .5"  # code page 437: é 82h, ñ A4h, ú A3h; no euro sign
SHOWN = "café ñandú .5"


def utf8(cp437_bytes):
    """What a UTF-8 line sends for the door's code page 437 bytes: controls and ASCII as they
    are, every byte from 80h as the UTF-8 form of its glyph."""
    return bytes(cp437_bytes).decode("cp437").encode("utf-8")


class CallerTerminal:
    """The caller's end of the socket pair: what arrived, and a UTF-8 terminal showing it,
    which answers cursor queries as a terminal of the given width per glyph would."""

    def __init__(self, sock, door, answer_columns=None):
        self.sock, self.door = sock, door
        self.received = bytearray()
        self.screen = Screen(80, 25)
        self.stream = ByteStream(self.screen)
        self.answer_columns = answer_columns
        self.queries = 0

    def receive_until(self, needle, timeout=15.0):
        return receive_until(self.sock, self.received, needle, self.door.pump, timeout, on_data=self.take)

    def take(self, data):
        self.stream.feed(data)
        while self.answer_columns and self.received.count(CURSOR_QUERY) > self.queries:
            self.queries += 1
            # The probe's glyph is written at the row's start: one column for UTF-8.
            column = self.answer_columns if self.queries == 1 else 1
            self.sock.sendall(b"\x1b[%d;%dR" % (self.screen.cursor.y + 1, column))

    def send(self, data):
        self.sock.sendall(data.encode("utf-8") if isinstance(data, str) else data)

    def row(self, n):
        return self.screen.display[n - 1]


class TodaysCallers(ProgramTest):
    def prepare(self, control, store=None):
        for f in os.listdir(self.dir):
            os.remove(os.path.join(self.dir, f))
        settings = bytearray(default_settings())
        settings[0] = 0
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", control)
        self.write_file("DOOR.SYS", door_sys())
        self.write_file("HEADER.ANS", HEADER)
        if store is not None:
            self.write_file("LINERS.DAT", store)

    def caller(self, answer_columns=None):
        line, door_end = socket.socketpair()
        t = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()])
        door_end.close()
        self.addCleanup(line.close)
        return t, CallerTerminal(line, t, answer_columns)

    def add_liner(self, t, c, keys, enter=b"\r"):
        self.assertTrue(c.receive_until(b"mething to Add?"), bytes(c.received[-200:]))
        c.send(b"y")
        self.assertTrue(c.receive_until(b"y Your Peac"), bytes(c.received[-200:]))
        c.send(keys)
        c.send(enter)
        self.assertTrue(c.receive_until(b"t a keeper?"), bytes(c.received[-200:]))
        c.send(enter)
        self.assertEqual(t.wait_exit(10), 0, t.text())

    def test_a_utf8_caller_sees_the_sysops_glyphs_over_each_driver(self):
        for driver in ("", "FOSSIL", "DIGI"):
            with self.subTest(driver=driver or "built-in UART"):
                self.prepare(crlf("BBSTYPE DOORSYS", "CHARSET UTF8", *([driver] if driver else [])))
                t, c = self.caller()
                expected = utf8(expected_until_add_question(HEADER, driver=bool(driver)).out)
                self.assertTrue(c.receive_until(expected[-40:]), bytes(c.received[-200:]))
                self.assertEqual(bytes(c.received), expected)
                self.assertTrue(any(b >= 0x80 for b in HEADER))
                t.pump(0.2)
                for row in range(1, 25):
                    self.assertEqual(c.row(row), t.row(row), "row %d" % row)
                c.send("y")
                self.assertTrue(c.receive_until(b"y Your Peac"))
                c.send(TYPED + "\r")
                self.assertTrue(c.receive_until(b"t a keeper?"))
                self.assertIn(SHOWN, c.row(22))
                t.pump(0.2)
                self.assertIn(SHOWN, t.row(22))
                c.send("\r")
                self.assertEqual(t.wait_exit(10), 0)
                self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@" + STORED, "`4ANNA LEE"))

    def test_the_stored_liner_shows_to_a_utf8_and_to_a_cp437_caller(self):
        store = store_after_push("`@" + STORED, "`4ANNA LEE")
        for control, shown in (("CHARSET UTF8", SHOWN.encode("utf-8")), ("CHARSET CP437", STORED.encode("latin-1"))):
            with self.subTest(control=control):
                self.prepare(crlf("BBSTYPE DOORSYS", control), store=store)
                t, c = self.caller()
                self.assertTrue(c.receive_until(b"mething to Add?"))
                self.assertIn(shown, bytes(c.received))
                if control == "CHARSET UTF8":
                    self.assertEqual(c.row(19)[6:6 + len(SHOWN)], SHOWN)
                t.pump(0.2)
                self.assertEqual(t.row(19)[6:6 + len(SHOWN)], SHOWN)
                c.send("\r")
                self.assertEqual(t.wait_exit(10), 0)

    def test_auto_takes_the_character_set_the_terminal_shows(self):
        cp437 = bytes(expected_until_add_question(HEADER).out)
        # A CP437 session takes UTF-8 bytes one by one, each a "." in a typed line unless
        # it is a letter of code page 437 (the euro sign's 82h is its é).
        # The erase covers the columns the glyph took.
        as_cp437 = "caf.. ..and.. .\x82.5"
        cases = (("a UTF-8 terminal", 2, GLYPH_PROBE + b"\r \r" + utf8(cp437), STORED),
                 ("a CP437 terminal", 4, GLYPH_PROBE + b"\r   \r" + cp437, as_cp437),
                 ("no answer", None, GLYPH_PROBE + b"\r   \r" + cp437, as_cp437))
        for what, columns, expected, stored in cases:
            with self.subTest(what):
                self.prepare(crlf("BBSTYPE DOORSYS", "CHARSET AUTO"))
                t, c = self.caller(answer_columns=columns)
                self.assertTrue(c.receive_until(expected[-40:]), bytes(c.received[-300:]))
                self.assertEqual(bytes(c.received), expected)
                # The answers never reached the door as keys: the add question still waits.
                self.add_liner(t, c, TYPED)
                self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@" + stored, "`4ANNA LEE"))

    def test_a_cp437_caller_types_the_letters_of_code_page_437(self):
        """A code page 437 terminal sends é as 82h and ñ as A4h: they are kept, as a UTF-8
        caller's are; a box-drawing byte still becomes a dot."""
        for control in ("CHARSET CP437", "CHARSET AUTO"):
            with self.subTest(control=control):
                self.prepare(crlf("BBSTYPE DOORSYS", control))
                t, c = self.caller(answer_columns=4 if control == "CHARSET AUTO" else None)
                self.add_liner(t, c, b"caf\x82 \xa4u \xc4")
                self.assertIn(b"caf\x82 \xa4u .", bytes(c.received))
                self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@caf\x82 \xa4u .", "`4ANNA LEE"))

    def test_del_is_backspace_in_line_input(self):
        self.prepare(crlf("BBSTYPE DOORSYS"))
        t, c = self.caller()
        self.add_liner(t, c, b"typo fixX\x7fd")
        self.assertIn(b"typo fixX\b \bd\r\n", bytes(c.received))
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@typo fixd", "`4ANNA LEE"))

    def test_del_erases_in_chat(self):
        self.prepare(crlf("BBSTYPE DOORSYS"))
        t, c = self.caller()
        self.assertTrue(c.receive_until(b"mething to Add?"))
        t.send("\x1bOQ")  # the sysop's F2
        self.assertTrue(c.receive_until(b"[ESC] to exit."))
        c.send(b"ab\x7fc")
        self.assertTrue(c.receive_until(b"ab\b \bc"))
        self.assertTrue(t.wait_for("\u00bbac"), t.text())
        t.send("\x1b")
        self.assertEqual(t.wait_exit(10), 0)

    def test_enter_as_cr_lf_or_cr_nul_on_a_socket_line(self):
        for enter in (b"\r\n", b"\r\0"):
            with self.subTest(enter=enter):
                self.prepare(crlf("BBSTYPE DOORSYS"))
                t, c = self.caller()
                self.add_liner(t, c, b"kept", enter=enter)
                self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@kept", "`4ANNA LEE"))

    def test_enter_as_cr_lf_or_cr_nul_on_stdio(self):
        for enter in (b"\r\n", b"\r\0"):
            with self.subTest(enter=enter):
                self.prepare(crlf("BBSTYPE DOORSYS"))
                caller = self.start("murvane", "--com1=stdio")
                self.assertTrue(caller.wait_for("mething to Add?", timeout=20), caller.text())
                caller.send("y")
                self.assertTrue(caller.wait_for("Say Your Peace!:"), caller.text())
                caller.send(b"over stdio" + enter)
                self.assertTrue(caller.wait_for("it a keeper?"), caller.text())
                caller.pump(0.3)
                self.assertIsNone(caller.poll())
                caller.send(enter)
                self.assertEqual(caller.wait_exit(10), 0)
                self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@over stdio", "`4ANNA LEE"))


if __name__ == "__main__":
    unittest.main()
