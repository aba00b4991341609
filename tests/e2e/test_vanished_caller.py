"""A caller on TCP who vanishes without a word (half-open: his end gone, nothing sent to say
so) holds no node: with the status line off, no inactivity limit and an hour granted, the
door takes him for a lost carrier within about two minutes, whether the line was idle or
output was waiting for his acknowledgement, and gives the BBS its socket back with the
options it had. Both doors run side by side on one path of the test's own, cut under them."""
import os
import socket
import time
import unittest

import netns
from door_files import crlf, default_settings
from harness import ProgramTest
from test_door_bbs import TelnetCaller, door32, door_sys

# The BBS's own options on the caller's socket, none of which would find a vanished
# caller within the test: they must be there again when the door ends.
BBS_OPTIONS = ((socket.SOL_SOCKET, socket.SO_KEEPALIVE, 0), (socket.IPPROTO_TCP, socket.TCP_KEEPIDLE, 7000),
               (socket.IPPROTO_TCP, socket.TCP_KEEPINTVL, 70), (socket.IPPROTO_TCP, socket.TCP_KEEPCNT, 8),
               (socket.IPPROTO_TCP, socket.TCP_USER_TIMEOUT, 900000))
FOUND_WITHIN = 150  # seconds after the cut


class Door:
    """One door in a directory of its own, on the BBS's end of a connection across the path."""

    def __init__(self, test, path, name, control, drop_file, wiring):
        self.dir = os.path.join(test.dir, name)
        os.mkdir(self.dir)
        settings = bytearray(default_settings())
        settings[0] = 0  # the drop file lies in the door's own directory
        files = {"MURVANE.CFG": bytes(settings), "MURVANE.DAT": crlf(*control),
                 "HEADER.ANS": b"\x1b[2J\x1b[1;1HVANISHING HEADER"}
        self.bbs, caller = path.connect()
        test.addCleanup(self.bbs.close)
        test.addCleanup(caller.close)
        for level, option, value in BBS_OPTIONS:
            self.bbs.setsockopt(level, option, value)
        files.update(drop_file(self.bbs.fileno()))
        for file_name, data in files.items():
            with open(os.path.join(self.dir, file_name), "wb") as f:
                f.write(data.encode("latin-1") if isinstance(data, str) else data)
        args = [wiring % self.bbs.fileno()] if wiring else []
        # The BBS keeps its descriptor while the door runs, as a BBS that goes on after it.
        self.terminal = test.start("murvane", *args, cwd=self.dir, pass_fds=[self.bbs.fileno()])
        self.caller = TelnetCaller(caller)
        self.ended_after = None
        self.code = None

    def take_the_rest(self):
        """Reads what the door sends until the line has been quiet for half a second."""
        while True:
            before = len(self.caller.data)
            self.caller.until(self.terminal, "\0never sent", timeout=0.5)
            if len(self.caller.data) == before:
                return

    def log_lines(self):
        with open(os.path.join(self.dir, "MURVANE.LOG"), "rb") as f:
            return f.read().decode("utf-8").splitlines()

    def step(self, since):
        if self.code is not None:
            return
        self.terminal.pump(0)
        if self.terminal.poll() is not None:
            self.ended_after = time.monotonic() - since
            self.code = self.terminal.wait_exit(1)


class VanishedCaller(ProgramTest):
    def path(self):
        try:
            path = netns.Path()
        except netns.Unavailable as e:
            self.fail("this test cuts a network path of its own and needs root, veth and iproute2: %s" % e)
        self.addCleanup(path.close)
        return path

    def test_a_vanished_caller_is_a_lost_carrier_within_two_minutes_idle_or_with_output_waiting(self):
        path = self.path()
        control = ("STATUS OFF", "INACTIVITY 0")
        # Idle: the caller has read everything and the door waits for a key; only probes
        # of the connection can find that he is gone. On DOOR32.SYS's telnet socket.
        idle = Door(self, path, "idle", ("BBSTYPE DOOR32",) + control,
                    lambda fd: {"door32.sys": door32(2, fd)}, None)
        # Output waiting: the door's answer to his key never reaches him, so no probe is
        # sent; only a bound on unacknowledged output finds him. On a socket given by option.
        waiting = Door(self, path, "waiting", ("BBSTYPE DOORSYS",) + control,
                       lambda fd: {"DOOR.SYS": door_sys()}, "--com1=fd:%d")
        doors = (idle, waiting)
        for d in doors:
            self.assertTrue(d.caller.until(d.terminal, "mething to Add?"), bytes(d.caller.data[-300:]))
        for d in doors:
            d.take_the_rest()
        path.drop_towards_caller()
        waiting.caller.send("y")
        deadline = time.monotonic() + 10
        while netns.unacknowledged(waiting.bbs) == 0 and time.monotonic() < deadline:
            for d in doors:
                d.step(time.monotonic())
            time.sleep(0.02)
        path.drop_towards_bbs()
        cut = time.monotonic()
        self.assertGreater(netns.unacknowledged(waiting.bbs), 0, "the door's answer waits for the caller")
        self.assertEqual(netns.unacknowledged(idle.bbs), 0, "nothing waits on the idle line")

        while any(d.code is None for d in doors) and time.monotonic() - cut < FOUND_WITHIN + 30:
            for d in doors:
                d.step(cut)
            time.sleep(0.05)
        for name, d in (("idle", idle), ("output waiting", waiting)):
            with self.subTest(name):
                self.assertEqual(d.code, 0, "still running %d s after the cut: %s" % (FOUND_WITHIN + 30, d.terminal.text()))
                self.assertLess(d.ended_after, FOUND_WITHIN)
                self.assertIn("Carrier Dropped, returning to BBS.", d.terminal.text())
                self.assertTrue(d.terminal.terminal_restored())
                self.assertTrue(d.log_lines()[-1].endswith(' end reason="carrier lost"'), d.log_lines())
                for level, option, value in BBS_OPTIONS:
                    self.assertEqual(d.bbs.getsockopt(level, option), value, option)


if __name__ == "__main__":
    unittest.main()
