"""A caller who reads a little now and then (so his line never stalls for a minute) is
still ended by his time limit in the middle of a long send, within a few seconds."""
import socket
import time
import unittest

from hostile import HostileCaller


class SlowReader(HostileCaller):
    def test_the_time_limit_ends_a_send_wait(self):
        self.prepare(minutes=1)
        t = self.socket_door()
        start = time.monotonic()
        self.line.settimeout(0.05)
        next_read = start
        code = None
        while time.monotonic() - start < 90:
            t.pump(0.05)
            if t.poll() is not None:
                code = t.wait_exit(1)
                break
            if time.monotonic() >= next_read:
                try:
                    self.line.recv(2048)
                except (socket.timeout, OSError):
                    pass
                next_read = time.monotonic() + 10
        seconds = time.monotonic() - start
        self.assertEqual(code, 0, t.text())
        self.assertGreater(seconds, 55)
        self.assertLess(seconds, 70)
        self.assertNotIn("Carrier Dropped", t.text())
        self.assertTrue(t.terminal_restored())


if __name__ == "__main__":
    unittest.main()
