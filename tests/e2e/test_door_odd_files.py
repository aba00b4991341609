"""Files the door reads that are no regular files (a FIFO nobody writes, /dev/zero) are a
clear error at once, never a wait or an endless read; and every ending signal ends the
door in order, the BBS's pty left as it was on --com1=stdio."""
import os
import signal
import termios
import time
import unittest

from door_files import crlf, default_settings
from hostile import HostileCaller, door_sys, stdio_door


class OddFiles(HostileCaller):
    def local(self):
        self.write_file("MURVANE.CFG", default_settings())
        self.write_file("MURVANE.DAT", crlf("BBSTYPE LOCAL"))

    def test_a_fifo_header_is_passed_over_and_a_signal_still_ends_the_door(self):
        self.local()
        os.mkfifo(os.path.join(self.dir, "HEADER.ANS"))
        t = self.start("murvane")
        self.assertTrue(t.wait_for("mething to Add?", timeout=10), t.text())
        t.signal(signal.SIGTERM)
        start = time.monotonic()
        self.assertEqual(t.wait_exit(5), 0)
        self.assertLess(time.monotonic() - start, 1.0)
        self.assertTrue(t.terminal_restored())

    def test_a_drop_file_that_is_a_fifo_or_dev_zero_cannot_be_loaded(self):
        for kind in ("fifo", "zero"):
            with self.subTest(kind=kind):
                for f in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, f))
                self.prepare(minutes=60, header=b"H")
                os.remove(os.path.join(self.dir, "DOOR.SYS"))
                if kind == "fifo":
                    os.mkfifo(os.path.join(self.dir, "DOOR.SYS"))
                else:
                    os.symlink("/dev/zero", os.path.join(self.dir, "DOOR.SYS"))
                t = self.start("murvane")
                self.assertEqual(t.wait_exit(15), 0, t.text())
                self.assertIn("Cannot load DOOR.SYS", t.text())

    def test_interrupt_and_quit_on_stdio_leave_the_bbs_pty_as_it_was(self):
        for sig in (signal.SIGINT, signal.SIGQUIT, signal.SIGTERM):
            with self.subTest(signal=sig):
                self.prepare(minutes=60, header=b"H")
                master, slave = os.openpty()
                before = termios.tcgetattr(slave)
                door = stdio_door(self.dir, slave, slave)
                got = b""
                deadline = time.monotonic() + 20
                while b"mething to Add?" not in got and time.monotonic() < deadline:
                    got += os.read(master, 4096)
                self.assertIn(b"mething to Add?", got)
                door.send_signal(sig)
                code = door.wait(5)
                after = termios.tcgetattr(slave)
                os.close(master)
                os.close(slave)
                self.assertEqual(code, 0)
                self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main()
