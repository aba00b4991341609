"""The door's log and where failures go: the sysop finds every failure in MURVANE.LOG and
on a stderr the BBS logs, never on the caller's screen; many nodes at once write whole
lines; a store the node cannot write is told to the caller."""
import os
import pty
import re
import select
import socket
import stat
import subprocess
import time
import unittest

from door_files import crlf, default_settings, default_store
from harness import SOURCE, ProgramTest, program

DATA = os.path.join(SOURCE, "tests", "data", "dropfiles")
LINE = re.compile(r'^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d node=(\S+) caller="((?:[^"\\]|\\.)*)" '
                  r'(start|liner|refused|error|end)( .*)?$')


def door_sys(name, node="1"):
    lines = ["COM1:", "38400", "8", node, "38400", "Y", "Y", "Y", "Y", name, "TOWN", "555", "555", "PW", "0",
             "1", "01/01/99", "3600", "60", "GR"] + [""] * 16
    return crlf(*lines)


class RawCaller:
    """A caller on a socket that speaks no telnet (the BBS has done it)."""

    def __init__(self, sock):
        self.sock = sock
        self.data = bytearray()

    def until(self, needle, timeout=20.0, pump=None):
        needle = needle.encode("latin-1")
        deadline = time.monotonic() + timeout
        while needle not in self.data and time.monotonic() < deadline:
            if pump:
                pump(0)
            r, _, _ = select.select([self.sock], [], [], 0.02)
            if r:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                self.data += chunk
        return needle in self.data

    def send(self, text):
        self.sock.sendall(text.encode("latin-1"))


class DoorLog(ProgramTest):
    def prepare(self, control, drop_files=()):
        settings = bytearray(default_settings())
        settings[0] = 0  # the drop file lies in the door's own directory
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", control)
        self.write_file("HEADER.ANS", "\x1b[2J\x1b[1;1HLOG TEST HEADER")
        for name, data in drop_files:
            self.write_file(name, data)

    def log_lines(self, name="MURVANE.LOG"):
        """Every line of the log, each checked to be a whole line of the log's form."""
        with open(os.path.join(self.dir, name), "rb") as f:
            text = f.read().decode("utf-8")
        self.assertTrue(text.endswith("\n"), text[-200:])
        lines = text[:-1].split("\n")
        for line in lines:
            self.assertRegex(line, LINE)
        return lines

    def read_all(self, fd):
        out = bytearray()
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return bytes(out)
            if not chunk:
                return bytes(out)
            out += chunk

    def stderr_pipe(self):
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        return r, w

    def add_on_socket(self, control, drop_files, text, expect_stored=True):
        """One session on a socket: the caller adds text. Returns what the caller got."""
        self.prepare(control, drop_files)
        bbs_end, door_end = socket.socketpair()
        self.addCleanup(bbs_end.close)
        r, w = self.stderr_pipe()
        door = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()], stderr=w)
        os.close(w)
        door_end.close()
        caller = RawCaller(bbs_end)
        self.assertTrue(caller.until("mething to Add?", pump=door.pump), bytes(caller.data[-300:]))
        caller.send("y")
        self.assertTrue(caller.until("y Your Peac", pump=door.pump))
        caller.send(text + "\r")
        self.assertTrue(caller.until("it a keeper?", pump=door.pump))
        caller.send("\r")
        if not expect_stored:
            self.assertTrue(caller.until("stored.", pump=door.pump), bytes(caller.data[-300:]))
        self.assertEqual(door.wait_exit(10), 0, door.text())
        return caller, self.read_all(r).decode("latin-1")

    def test_a_session_logs_its_start_its_liner_and_its_end(self):
        caller, err = self.add_on_socket(crlf("BBSTYPE DOORSYS"), [("DOOR.SYS", door_sys("ANNA LEE", "4"))],
                                         'hi `@"there"\\')
        lines = self.log_lines()
        self.assertEqual(len(lines), 3, lines)
        self.assertTrue(lines[0].endswith(' node=4 caller="ANNA LEE" start line="fd:%s" bbstype=DOORSYS'
                                          % re.search(r'line="fd:(\d+)"', lines[0]).group(1)), lines[0])
        self.assertTrue(lines[1].endswith(' node=4 caller="ANNA LEE" liner slot=15 author="ANNA LEE" '
                                          'text="hi \\"there\\"\\\\"'), lines[1])
        self.assertTrue(lines[2].endswith(' node=4 caller="ANNA LEE" end reason="done"'), lines[2])
        self.assertEqual(err, "")

    def test_the_log_key_names_the_file_or_turns_it_off(self):
        os.mkdir(os.path.join(self.dir, "logs"))
        self.add_on_socket(crlf("BBSTYPE DOORSYS", "LOG logs/Door Log.txt"), [("DOOR.SYS", door_sys("ANNA LEE"))], "one")
        self.assertEqual(len(self.log_lines("logs/Door Log.txt")), 3)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "MURVANE.LOG")))
        os.remove(os.path.join(self.dir, "logs/Door Log.txt"))
        self.add_on_socket(crlf("BBSTYPE DOORSYS", "LOG OFF"), [("DOOR.SYS", door_sys("ANNA LEE"))], "two")
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["DOOR.SYS", "HEADER.ANS", "LINERS.DAT", "MURVANE.CFG", "MURVANE.DAT", "logs"])
        self.assertEqual(os.listdir(os.path.join(self.dir, "logs")), [])

    # Failures the sysop must find

    def test_door32_handle_minus_one_in_socket_mode_reaches_log_and_stderr_not_the_caller(self):
        # ENiGMA's socket mode: the caller sits on a socket the door is not told about.
        with open(os.path.join(DATA, "door32/enigma_generated_node1_door32.sys"), "rb") as f:
            self.prepare(crlf("BBSTYPE DOOR32"), [("door32.sys", f.read())])
        bbs_end, door_end = socket.socketpair()
        self.addCleanup(bbs_end.close)
        r, w = self.stderr_pipe()
        door = self.start("murvane", pass_fds=[door_end.fileno()], stderr=w)
        os.close(w)
        door_end.close()
        self.assertEqual(door.wait_exit(10), 0)
        err = self.read_all(r).decode("latin-1")
        self.assertTrue(err.startswith("ERROR: DOOR32.SYS gives the caller's line as descriptor -1"), err)
        self.assertEqual(bbs_end.recv(100), b"")  # the caller's screen got nothing, then the end
        lines = self.log_lines()
        self.assertEqual([LINE.match(l).group(3) for l in lines], ["error", "end"], lines)  # it failed reading the drop file
        self.assertIn('error text="ERROR: DOOR32.SYS gives the caller\'s line as descriptor -1', lines[0])
        self.assertTrue(lines[1].endswith('end reason="failed"'), lines[1])

    def test_stderr_on_the_callers_pty_gets_no_copy(self):
        # One pty for stdin, stdout and stderr, as some BBSes start a door.
        self.prepare(crlf("BBSTYPE DOORSYS"))
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        door = subprocess.Popen([program("murvane"), "--com1=stdio"], cwd=self.dir, stdin=slave, stdout=slave,
                                stderr=slave, start_new_session=True)
        self.addCleanup(lambda: door.poll() is None and door.kill())
        os.close(slave)
        self.assertEqual(door.wait(10), 0)
        seen = self.read_all(master)
        self.assertNotIn(b"ERROR", seen)
        self.assertNotIn(b"DOOR.SYS", seen)
        lines = self.log_lines()
        self.assertIn('error text="ERROR: Cannot load DOOR.SYS: looked for %s"'
                      % os.path.join(os.path.realpath(self.dir), "DOOR.SYS"), lines[0])

    def test_invalid_parameter_names_its_line_and_a_later_log_key_still_holds(self):
        self.prepare(crlf("BBSTYPE DOORSYS", "STATUS MAYBE", "LOG other.log"), [("DOOR.SYS", door_sys("ANNA LEE"))])
        r, w = self.stderr_pipe()
        door = self.start("murvane", stderr=w)
        os.close(w)
        self.assertTrue(door.wait_for("ERROR: Invalid parameter"), door.text())
        self.assertEqual(door.wait_exit(10), 0)
        self.assertNotIn("STATUS MAYBE", door.text())  # the screen keeps its message
        noted = "ERROR: Invalid parameter: MURVANE.DAT line 2: STATUS MAYBE"
        self.assertEqual(self.read_all(r).decode("latin-1"), noted + "\n")
        lines = self.log_lines("other.log")
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].endswith('node=- caller="" error text="%s"' % noted), lines[0])
        self.assertTrue(lines[1].endswith('end reason="failed"'), lines[1])

    def test_a_store_the_node_cannot_write_is_told_to_the_caller_and_logged(self):
        self.write_file("LINERS.DAT", default_store())
        os.chmod(os.path.join(self.dir, "LINERS.DAT"), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        caller, err = self.add_on_socket(crlf("BBSTYPE DOORSYS"), [("DOOR.SYS", door_sys("ANNA LEE"))], "lost?",
                                         expect_stored=False)
        self.assertIn(b"Your liner could not be stored.", caller.data)
        self.assertEqual(self.read_file("LINERS.DAT"), default_store())
        self.assertEqual(err, "LINERS.DAT cannot be written: the liner was not stored.\n")
        lines = self.log_lines()
        self.assertIn('error text="LINERS.DAT cannot be written: the liner was not stored."', lines[1])
        self.assertTrue(lines[2].endswith('end reason="done"'), lines[2])
        self.assertNotIn("liner", [LINE.match(l).group(3) for l in lines])

    def test_a_lost_caller_and_a_signal_are_logged_as_such(self):
        for how, reason in (("hangup", "carrier lost"), ("signal", "signal")):
            with self.subTest(how=how):
                if os.path.exists(os.path.join(self.dir, "MURVANE.LOG")):
                    os.remove(os.path.join(self.dir, "MURVANE.LOG"))
                self.prepare(crlf("BBSTYPE DOORSYS"), [("DOOR.SYS", door_sys("ANNA LEE"))])
                bbs_end, door_end = socket.socketpair()
                door = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()])
                door_end.close()
                caller = RawCaller(bbs_end)
                self.assertTrue(caller.until("mething to Add?", pump=door.pump))
                if how == "hangup":
                    bbs_end.close()
                else:
                    door.signal(15)
                self.assertEqual(door.wait_exit(10), 0)
                if how != "hangup":
                    bbs_end.close()
                lines = self.log_lines()
                self.assertEqual([LINE.match(l).group(3) for l in lines], ["start", "end"], lines)
                self.assertTrue(lines[1].endswith('end reason="%s"' % reason), lines[1])

    # Many nodes at once

    def test_fifty_nodes_at_once_write_whole_lines(self):
        nodes = 50
        self.prepare(crlf("BBSTYPE DOORSYS"))
        doors, callers = [], []
        for n in range(1, nodes + 1):
            node_dir = os.path.join(self.dir, "node%d" % n)
            os.mkdir(node_dir)
            with open(os.path.join(node_dir, "DOOR.SYS"), "wb") as f:
                f.write(door_sys("CALLER %d" % n, str(n)).encode("latin-1"))
            bbs_end, door_end = socket.socketpair()
            self.addCleanup(bbs_end.close)
            door = subprocess.Popen([program("murvane"), "/Pnode%d" % n, "--com1=fd:%d" % door_end.fileno()],
                                    cwd=self.dir, pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda d=door: d.poll() is None and d.kill())
            door_end.close()
            doors.append(door)
            callers.append(RawCaller(bbs_end))
        for step, answer in (("mething to Add?", "y"), ("y Your Peac", "liner of many nodes\r"), ("it a keeper?", "\r")):
            for c in callers:
                self.assertTrue(c.until(step, timeout=60), bytes(c.data[-200:]))
            for c in callers:
                c.send(answer)
        for d in doors:
            self.assertEqual(d.wait(60), 0)
        lines = self.log_lines()
        self.assertEqual(len(lines), 3 * nodes)
        for n in range(1, nodes + 1):
            own = [l for l in lines if LINE.match(l).group(1) == str(n)]
            self.assertEqual([LINE.match(l).group(3) for l in own], ["start", "liner", "end"], own)
            self.assertIn('caller="CALLER %d"' % n, own[1])
            self.assertTrue(own[1].endswith('author="CALLER %d" text="liner of many nodes"' % n), own[1])


if __name__ == "__main__":
    unittest.main()
