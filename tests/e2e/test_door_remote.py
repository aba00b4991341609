"""Remote sessions as a caller sees them: the door on a socket pair as COM1, the test the
caller at the other end, the sysop's screen on a pty."""
import os
import socket
import time
import unittest

from caller import Caller, strip_codes
from door_files import BANNER, crlf, default_settings, store_after_push
from harness import SOURCE, ProgramTest, receive_until

HEADER = open(os.path.join(SOURCE, "demo", "HEADER.ANS"), "rb").read()
ADD = "`8S`7o`%mething to Add? `8[`%N`8]: "
SAY = "`8S`7a`%y Your Peac`7e`8!:`% "
OK = "`8I`7s `%it a keeper? `8[`%Y`8]: "


def door_sys(graphics="GR", minutes=60):
    return crlf("COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "ANNA LEE", "TOWN",
                "555-1212", "555-1212", "SECRET", "0", "1", "01/01/99", str(minutes * 60),
                str(minutes), graphics)


def expected_until_add_question(header, driver=False, rip=False):
    c = Caller()
    c.text("\x1b[0;30m\r\n")
    c.text("\x1b[!")
    c.text("\x1b[6n")  # the cursor query after the RIP query: its report ends the wait
    c.text("\r\n")
    if not rip:
        c.foreground(7)
        c.background(1)
    c.colours(2, 0)
    if driver:
        c.foreground(10)
    c.colours(7, 0)
    c.text(" \r\n")
    c.text("\x1b[2J")
    c.text(header)
    c.foreground(7)
    liners = [BANNER] + [" "] * 14
    authors = ["Zorp"] + [" "] * 14
    for k in range(15):
        c.move(7, k + 5)
        c.coloured(liners[k])
        c.move(60, k + 5)
        c.coloured(authors[k])
    c.move(7, 22)
    c.coloured(ADD)
    return c


class RemoteSession(ProgramTest):
    def prepare(self, control, header=HEADER, header_name="HEADER.ANS"):
        settings = bytearray(default_settings())
        settings[0] = 0  # the drop file lies in the door's own directory
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", control)
        self.write_file("DOOR.SYS", door_sys())
        if header is not None:
            self.write_file(header_name, header)

    def door(self):
        self.line, door_end = socket.socketpair()
        t = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()])
        door_end.close()
        self.received = bytearray()
        return t

    def receive_until(self, terminal, needle, timeout=15.0, rip_answer=None):
        needle = needle.encode("latin-1") if isinstance(needle, str) else needle
        answer = [rip_answer]

        def answer_rip(data):
            if answer[0] and b"\x1b[!" in self.received:
                self.line.sendall(answer[0])
                answer[0] = None

        return receive_until(self.line, self.received, needle, terminal.pump, timeout, on_data=answer_rip)

    def add_question_reached(self, t, expected, **kw):
        end = bytes(expected.out[-40:])
        self.assertTrue(self.receive_until(t, end, **kw), bytes(self.received[-200:]))
        self.assertEqual(bytes(self.received), bytes(expected.out))

    def test_each_driver_sends_the_session_byte_for_byte_and_stores_the_liner(self):
        for driver in ("", "FOSSIL", "DIGI"):
            with self.subTest(driver=driver or "built-in UART"):
                for f in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, f))
                self.prepare(crlf("BBSTYPE DOORSYS", *([driver] if driver else [])))
                t = self.door()
                expected = expected_until_add_question(HEADER, driver=bool(driver))
                self.add_question_reached(t, expected)
                self.line.sendall(b"y")
                n = len(strip_codes(ADD))
                expected.text("\b" * n + " " * n + "\b" * n)
                expected.move(7, 22)
                expected.coloured(SAY)
                self.assertTrue(self.receive_until(t, bytes(expected.out[-20:])))
                self.line.sendall(b"Hi there\r")
                expected.text("Hi there\r\n")
                expected.move(7, 23)
                expected.coloured(OK)
                self.assertTrue(self.receive_until(t, bytes(expected.out[-20:])))
                self.assertEqual(bytes(self.received), bytes(expected.out))
                self.line.sendall(b"\r")
                self.assertEqual(t.wait_exit(10), 0)
                self.line.close()
                self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@Hi there", "`4ANNA LEE"))

    def test_a_rip_answer_gives_graphics_mode_5(self):
        # Only a .MUS header: graphics mode 5 finds it (after .ANS), mode 3 would not.
        self.prepare(crlf("BBSTYPE DOORSYS"), header=b"MUSIC HEADER", header_name="HEADER.MUS")
        t = self.door()
        expected = expected_until_add_question(b"MUSIC HEADER", rip=True)
        self.add_question_reached(t, expected, rip_answer=b"RIPSCRIP015400")
        # The header takes the sysop's screen before the add question; the start-up's
        # report was on it before.
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        self.assertIn(b"Rip Detected", bytes(t.raw))
        self.line.sendall(b"\r")
        self.assertEqual(t.wait_exit(10), 0)

    def test_a_terminal_that_answers_the_cursor_query_ends_the_rip_wait(self):
        """Under every character set the cursor report after the RIP query ends the wait at
        once, and the report is never a key."""
        for charset in ("", "CHARSET CP437", "CHARSET UTF8"):
            with self.subTest(charset=charset or "default"):
                for f in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, f))
                self.prepare(crlf("BBSTYPE DOORSYS", *([charset] if charset else [])))
                t = self.door()
                self.assertTrue(self.receive_until(t, b"\x1b[6n"))
                self.line.sendall(b"\x1b[24;1R")
                self.assertTrue(self.receive_until(t, b"mething to Add?"))
                self.assertNotIn("Rip Detected", t.text())
                self.line.sendall(b"y")
                self.assertTrue(self.receive_until(t, b"y Your Peac"))
                self.line.sendall(b"\r\r")
                self.assertEqual(t.wait_exit(10), 0)

    def test_answers_that_come_after_the_wait_are_never_keys(self):
        """A terminal that answers the RIP and cursor queries only after the wait (a loaded
        machine): the late "RIPSCRIP015400" and report reach no question as keys."""
        self.prepare(crlf("BBSTYPE DOORSYS"))
        t = self.door()
        self.add_question_reached(t, expected_until_add_question(HEADER))
        self.line.sendall(b"RIPSCRIP015400\x1b[24;1R")
        t.pump(0.5)
        self.assertIsNone(t.poll(), t.text())
        self.line.sendall(b"y")
        self.assertTrue(self.receive_until(t, b"y Your Peac"), bytes(self.received[-200:]))
        self.line.sendall(b"late\r")
        self.assertTrue(self.receive_until(t, b"t a keeper?"))
        self.line.sendall(b"\r")
        self.assertEqual(t.wait_exit(10), 0)
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@late", "`4ANNA LEE"))

    def test_hanging_up_while_the_door_waits(self):
        self.prepare(crlf("BBSTYPE DOORSYS"))
        t = self.door()
        self.add_question_reached(t, expected_until_add_question(HEADER))
        self.line.close()
        self.assertEqual(t.wait_exit(10), 0)
        self.assertIn("Carrier Dropped, returning to BBS.", t.text())
        self.assertTrue(t.terminal_restored())
        self.assertTrue(t.left_below_last_screen(), t.text())

    def test_ctrl_c_during_the_header_purges_it(self):
        body = b"".join(b"\x1b[%d;1Hline %05d of a long header" % (i % 20 + 1, i) for i in range(40000))
        self.prepare(crlf("BBSTYPE DOORSYS"), header=body + b"THE VERY END")
        t = self.door()
        self.assertTrue(self.receive_until(t, b"\x1b[2J"))
        self.line.sendall(b"\x03")
        self.assertTrue(self.receive_until(t, b"mething to Add?", timeout=30))
        self.assertNotIn(b"THE VERY END", self.received)
        self.line.sendall(b"\r")
        self.assertEqual(t.wait_exit(10), 0)

    def test_a_pause_and_an_abort_on_a_slow_line_take_effect_within_4_kib(self):
        # A caller who reads slowly (a 2400 bps modem, say) presses Ctrl-S in the middle of
        # a long header: what still reaches him is what the door had queued (a driver's
        # buffer of 4 KiB) and what the kernel holds, not tens of kilobytes more. Then
        # Ctrl-C ends the header.
        body = b"".join(b"\x1b[%d;1Hline %05d of a long header" % (i % 20 + 1, i) for i in range(8000))
        for driver in ("FOSSIL", "DIGI", ""):
            with self.subTest(driver=driver or "built-in UART"):
                self.prepare(crlf("BBSTYPE DOORSYS", *([driver] if driver else [])),
                             header=body + b"THE VERY END")
                self.line, door_end = socket.socketpair()
                door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
                kernel_holds = door_end.getsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF)
                t = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()])
                door_end.close()
                self.received = bytearray()
                self.assertTrue(self.receive_until(t, b"\x1b[2J"))
                start = len(self.received)
                self.line.settimeout(0.01)
                while len(self.received) - start < 16384:
                    t.pump(0)
                    try:
                        self.received += self.line.recv(256)
                    except socket.timeout:
                        pass
                    time.sleep(0.01)
                self.line.sendall(b"\x13")
                paused_at = len(self.received)
                quiet_since = time.monotonic()
                while time.monotonic() - quiet_since < 1.5:
                    t.pump(0)
                    try:
                        data = self.line.recv(256)
                    except socket.timeout:
                        continue
                    self.received += data
                    quiet_since = time.monotonic()
                    time.sleep(0.01)
                after_pause = len(self.received) - paused_at
                self.assertLessEqual(after_pause, 4096 + kernel_holds)
                self.line.sendall(b"\x03")
                self.assertTrue(self.receive_until(t, b"mething to Add?", timeout=30))
                self.assertNotIn(b"THE VERY END", self.received)
                self.line.sendall(b"\r")
                self.assertEqual(t.wait_exit(10), 0)
                self.line.close()


if __name__ == "__main__":
    unittest.main()
