"""A caller on stdio who stops reading: the door on a socket pair with a small receive
buffer, and on the BBS's pty with the real 98 KB OPEN4.ANS read for 2 KB only; both end
within about a minute, and the pty is left as the BBS had it."""
import os
import socket
import termios
import time
import unittest

from harness import SOURCE
from hostile import HostileCaller, stdio_door

OPEN4 = os.path.join(SOURCE, "tests", "data", "ansi", "OPEN4.ANS")


class StalledStdio(HostileCaller):
    def finish(self, door, timeout):
        start = time.monotonic()
        try:
            code = door.wait(timeout)
        except Exception:
            door.kill()
            door.wait()
            code = None
        return code, time.monotonic() - start

    def test_a_small_receive_buffer_that_nobody_reads(self):
        self.prepare(minutes=2)
        caller, door_end = socket.socketpair()
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        door = stdio_door(self.dir, door_end, door_end)
        door_end.close()
        caller.settimeout(10)
        self.assertTrue(caller.recv(2048))
        code, seconds = self.finish(door, 100)
        caller.close()
        self.assertEqual(code, 0)
        self.assertGreater(seconds, 50)
        self.assertLess(seconds, 75)

    def test_open4_to_a_pty_reader_who_stops_after_2_kb(self):
        with open(OPEN4, "rb") as f:
            header = f.read()
        self.prepare(minutes=1, header=header)
        master, slave = os.openpty()
        before = termios.tcgetattr(slave)
        door = stdio_door(self.dir, slave, slave)
        got = b""
        deadline = time.monotonic() + 20
        while len(got) < 2048 and time.monotonic() < deadline:
            got += os.read(master, 2048 - len(got))
        code, seconds = self.finish(door, 100)
        after = termios.tcgetattr(slave)
        os.close(master)
        os.close(slave)
        self.assertEqual(code, 0)
        self.assertLess(seconds, 75)
        self.assertEqual(after, before, "the BBS's pty is left as it was")


if __name__ == "__main__":
    unittest.main()
