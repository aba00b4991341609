"""Real peers on the caller's line: Debian's telnet client on the door's listen: port, and
a serial line on a pty pair made by socat."""
import os
import random
import select
import shutil
import socket
import subprocess
import time
import tty
import unittest

from door_files import crlf, default_settings, store_after_push
from harness import ProgramTest, Terminal


def door_sys():
    return crlf("COM1:", "19200", "8", "1", "19200", "Y", "Y", "Y", "Y", "TELLY CALLER", "TOWN",
                "555", "555", "PW", "0", "1", "01/01/99", "3600", "60", "GR")


class Peers(ProgramTest):
    def prepare(self):
        settings = bytearray(default_settings())
        settings[0] = 0
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", crlf("BBSTYPE DOORSYS"))
        self.write_file("DOOR.SYS", door_sys())
        self.write_file("HEADER.ANS", "\x1b[2J\x1b[1;1HPEER TEST HEADER")

    @unittest.skipUnless(shutil.which("telnet"), "Debian's telnet client is not installed")
    def test_telnet_caller_adds_a_liner(self):
        self.prepare()
        door = None
        for _ in range(5):
            port = random.randint(20000, 60000)
            with socket.socket() as probe:
                try:
                    probe.bind(("127.0.0.1", port))
                except OSError:
                    continue
            door = self.start("murvane", "--com1=listen:%d" % port)
            break
        self.assertIsNotNone(door)
        time.sleep(0.3)
        client = Terminal(["/usr/bin/telnet", "-8", "127.0.0.1", str(port)], self.dir)
        self.terminals.append(client)
        self.assertTrue(client.wait_for("mething to Add?", timeout=20), client.text())
        client.pump(0.3)
        client.send("y")
        self.assertTrue(client.wait_for("Say Your Peace!:"), client.text())
        client.send("via telnet\r")
        self.assertTrue(client.wait_for("it a keeper?"), client.text())
        client.send("\r")
        self.assertEqual(door.wait_exit(10), 0)
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@via telnet", "`4TELLY CALLER"))

    def test_stdio_line_as_a_bbs_intercepting_io_gives_it(self):
        # The pty is the caller's terminal: what pyte shows is the caller's screen, and the
        # sysop's screen is headless.
        self.prepare()
        caller = self.start("murvane", "--com1=stdio")
        self.assertTrue(caller.wait_for("mething to Add?", timeout=20), caller.text())
        self.assertIn("PEER TEST HEADER", caller.text())
        self.assertEqual(caller.row(22)[6:23], "Something to Add?")
        caller.send("y")
        self.assertTrue(caller.wait_for("Say Your Peace!:"), caller.text())
        caller.send("over stdio\r")
        self.assertTrue(caller.wait_for("it a keeper?"), caller.text())
        caller.send("\r")
        self.assertEqual(caller.wait_exit(10), 0)
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@over stdio", "`4TELLY CALLER"))

    @unittest.skipUnless(shutil.which("socat"), "socat is not installed")
    def test_serial_line_on_a_pty_pair(self):
        self.prepare()
        a, b = os.path.join(self.dir, "ttyDOOR"), os.path.join(self.dir, "ttyCALLER")
        socat = subprocess.Popen(["socat", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                                 stderr=subprocess.DEVNULL)
        try:
            for _ in range(100):
                if os.path.exists(a) and os.path.exists(b):
                    break
                time.sleep(0.05)
            fd = os.open(b, os.O_RDWR | os.O_NOCTTY)
            tty.setraw(fd)
            door = self.start("murvane", "--com1=" + a)
            got = bytearray()
            deadline = time.monotonic() + 20
            while b"mething to Add?" not in got and time.monotonic() < deadline:
                r, _, _ = select.select([fd], [], [], 0.05)
                door.pump(0)
                if r:
                    got += os.read(fd, 65536)
            self.assertIn(b"PEER TEST HEADER", got)
            self.assertIn(b"mething to Add?", got)
            os.write(fd, b"y")
            time.sleep(0.3)
            os.write(fd, b"serial line\r")
            time.sleep(0.3)
            os.write(fd, b"\r")
            self.assertEqual(door.wait_exit(10), 0, door.text())
            os.close(fd)
            self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@serial line", "`4TELLY CALLER"))
        finally:
            socat.kill()
            socat.wait()


if __name__ == "__main__":
    unittest.main()
