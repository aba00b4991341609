"""No caller holds a node past his time or the inactivity limit: a steady reader of a long
header is ended at the time the BBS granted, with the status line on or off, and a caller
who types nothing is warned and then ended. Each door on a socket pair as COM1, the
sysop's screen on a pty; the doors of one test run side by side to keep the test short."""
import os
import socket
import time
import unittest

from door_files import default_store
from hostile import HostileCaller

WARNING = b"Are you still there? Press a key."
F7 = "\x1b[18~"
# 8 MiB of header: at 16 KiB/s it would take more than eight minutes to read.
LONG_HEADER = b"".join(b"\x1b[%d;1Hline %07d of a long header, read at a steady pace\r\n" % (i % 20 + 1, i)
                       for i in range(8 * 1024 * 1024 // 56))


class Door:
    """One door and its caller's end of the line; what the caller received."""

    def __init__(self, test, name, control, header, reader_rate=None):
        self.dir = os.path.join(test.dir, name)
        os.mkdir(self.dir)
        test.dir, saved = self.dir, test.dir
        test.prepare(minutes=1, header=header, control=control)
        self.terminal = test.socket_door(small_buffer=True)
        test.dir = saved
        self.line = test.line
        self.line.setblocking(False)
        self.rate = reader_rate  # bytes a second, or None for a caller who reads all
        self.received = bytearray()
        self.started = time.monotonic()
        self.code = None
        self.ended_after = None
        self.asked_at = None  # when the add question reached the caller
        self.allowance = 0.0

    def step(self, now, dt):
        """Reads as the caller reads, and notes the end."""
        if self.code is not None:
            return
        t = self.terminal
        t.pump(0)
        if self.rate is not None:
            self.allowance = min(self.allowance + self.rate * dt, self.rate)
        while self.rate is None or self.allowance >= 1:
            want = 65536 if self.rate is None else int(self.allowance)
            try:
                data = self.line.recv(want)
            except (BlockingIOError, InterruptedError):
                break
            except OSError:
                break
            if not data:
                break
            self.received += data
            if self.asked_at is None and b"mething to Add?" in self.received:
                self.asked_at = time.monotonic()
            if self.rate is not None:
                self.allowance -= len(data)
        if self.code is None and t.poll() is not None:
            self.ended_after = now - self.started
            self.code = t.wait_exit(1)

    def send(self, data):
        self.line.sendall(data)


class TimeLimits(HostileCaller):
    def run_doors(self, doors, timeout, actions=()):
        """Runs until every door has ended (or timeout); actions are (seconds, door, what)."""
        pending = sorted(actions, key=lambda a: a[0])
        last = time.monotonic()
        start = last
        while time.monotonic() - start < timeout and any(d.code is None for d in doors):
            time.sleep(0.02)
            now = time.monotonic()
            for d in doors:
                d.step(now, now - last)
            while pending and now - start >= pending[0][0]:
                pending.pop(0)[2]()
            last = now
        for d in doors:
            if d.code is None:
                d.terminal.kill()

    def test_the_time_limit_ends_a_steady_reader_with_the_status_line_on_or_off(self):
        """A caller reading 16 KiB/s of an 8 MiB header never stalls the line, and one who
        reads everything but types nothing never leaves a key wait: with one minute
        granted, each is ended within 2 s of it, whether the sysop's screen shows the clock
        or not."""
        doors = [Door(self, "reader-on", ("BBSTYPE DOORSYS", "STATUS ON"), LONG_HEADER, 16 * 1024),
                 Door(self, "reader-off", ("BBSTYPE DOORSYS", "STATUS OFF"), LONG_HEADER, 16 * 1024),
                 Door(self, "silent-off", ("BBSTYPE DOORSYS", "STATUS OFF", "INACTIVITY 0"),
                      b"\x1b[2J\x1b[1;1HSHORT HEADER", None)]
        self.run_doors(doors, 90)
        for d in doors:
            with self.subTest(os.path.basename(d.dir)):
                self.assertEqual(d.code, 0, d.terminal.text())
                self.assertGreaterEqual(d.ended_after, 59.5)
                self.assertLess(d.ended_after, 62.0)
                self.assertNotIn("Carrier Dropped", d.terminal.text())
                self.assertTrue(d.terminal.terminal_restored())
        self.assertLess(len(doors[0].received), len(LONG_HEADER) // 4)
        self.assertIn(b"mething to Add?", doors[2].received)

    def test_a_caller_who_types_nothing_is_warned_and_then_ended(self):
        """INACTIVITY 12: the warning comes half-way (the limit is under a minute) and the
        end at 12 s, with the status line on or off; a key of the sysop's or the caller's
        starts the count again."""
        short = b"\x1b[2J\x1b[1;1HSHORT HEADER"
        control = ("BBSTYPE DOORSYS", "INACTIVITY 12")
        on = Door(self, "on", control + ("STATUS ON",), short)
        off = Door(self, "off", control + ("STATUS OFF",), short)
        sysop = Door(self, "sysop", control + ("STATUS OFF",), short)
        caller = Door(self, "caller", control + ("STATUS OFF",), short)
        doors = [on, off, sysop, caller]
        # The actions count from the start; the add question comes within 2 s of it.
        self.run_doors(doors, 45, actions=[(4, sysop, lambda: sysop.terminal.send(F7)),
                                           (9, caller, lambda: caller.send(b"y"))])
        # Twelve seconds from the add question (the first key wait) or from the last key.
        for d, key_at in ((on, None), (off, None), (sysop, 4), (caller, 9)):
            with self.subTest(os.path.basename(d.dir)):
                self.assertEqual(d.code, 0, d.terminal.text())
                self.assertIsNotNone(d.asked_at)
                since = key_at if key_at is not None else d.asked_at - d.started
                self.assertGreater(d.ended_after - since, 11.5)
                self.assertLess(d.ended_after - since, 13.0)
                self.assertIn(WARNING, d.received)
                self.assertTrue(d.terminal.terminal_restored())
                self.assertEqual(self.read_file(os.path.join(d.dir, "LINERS.DAT")), default_store())
        # The warning went out at 6 s: the caller who answered it then (at 8 s) was asked
        # for his liner, and warned again before his end.
        self.assertIn(b"y Your Peac", caller.received)
        self.assertEqual(caller.received.count(WARNING), 2)
        self.assertIn(WARNING.decode(), on.terminal.text())


if __name__ == "__main__":
    unittest.main()
