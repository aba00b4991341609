"""A caller on a socket who stops reading holds no node: a line that takes no byte for a
minute is a lost carrier, and a signal ends a door that waits to send at once."""
import signal
import time
import unittest

from hostile import HostileCaller


class StalledSocket(HostileCaller):
    def test_a_caller_who_reads_nothing_is_a_lost_carrier_after_a_minute(self):
        # Two minutes granted: the lost carrier, not the time limit, ends this one.
        self.prepare(minutes=2)
        t = self.socket_door()
        code, seconds, _ = self.wait_exit_watching(t, timeout=100)
        self.assertEqual(code, 0, t.text())
        self.assertGreater(seconds, 55)
        self.assertLess(seconds, 75)
        self.assertIn("Carrier Dropped, returning to BBS.", t.text())
        self.assertTrue(t.terminal_restored())

    def test_a_signal_ends_a_door_that_waits_to_send(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig):
                self.prepare(minutes=60)
                t = self.socket_door()
                self.assertTrue(self.read_some(t, 2048))
                time.sleep(3)
                t.pump(0.1)
                self.assertIsNone(t.poll(), "the door waits to send the rest")
                t.signal(sig)
                start = time.monotonic()
                code = t.wait_exit(5)
                self.assertEqual(code, 0)
                self.assertLess(time.monotonic() - start, 1.5)
                self.assertTrue(t.terminal_restored())
                self.line.close()


if __name__ == "__main__":
    unittest.main()
