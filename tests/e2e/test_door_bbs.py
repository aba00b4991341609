"""The door as today's BBSes start it: DOOR32.SYS with the caller's descriptor inherited,
the caller's public name, the node from the drop file, other BBSes' DORINFO names, the
BBS's descriptors handed back as they came, and failures the BBS can log from stderr."""
import fcntl
import os
import pty
import select
import socket
import subprocess
import termios
import time
import tty
import unittest

from door_files import crlf, default_settings, store_after_push
from harness import SOURCE, ProgramTest, program

DATA = os.path.join(SOURCE, "tests", "data", "dropfiles")
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
AGREED = {0, 1, 3}  # binary, echo, suppress go-ahead


def door32(comm_type, handle, alias="NightOwl", real="Jane Doe", node="7", bbs="Mystic 1.12"):
    return "".join(line + "\n" for line in (str(comm_type), str(handle), "38400", bbs, "1", real, alias,
                                            "10", "60", "1", node))


def door_sys(name="ANNA LEE", node="1", alias=""):
    lines = ["COM1:", "38400", "8", node, "38400", "Y", "Y", "Y", "Y", name, "TOWN", "555", "555", "PW", "0",
             "1", "01/01/99", "3600", "60", "GR"] + [""] * 15 + [alias]
    return crlf(*lines)


class TelnetCaller:
    """A caller's telnet client on a socket: it answers the door's negotiation, keeps the
    data, and ends its lines with CR LF."""

    def __init__(self, sock):
        self.sock = sock
        self.data = bytearray()
        self.state = None
        self.negotiated = False

    def _take(self, chunk):
        for b in chunk:
            if self.state is None:
                if b == IAC:
                    self.state = "iac"
                else:
                    self.data.append(b)
            elif self.state == "iac":
                if b == IAC:
                    self.data.append(b)
                    self.state = None
                elif b in (DO, DONT, WILL, WONT):
                    self.state = b
                elif b == SB:
                    self.state = "sb"
                else:
                    self.state = None
            elif self.state == "sb":
                self.state = "sb-iac" if b == IAC else "sb"
            elif self.state == "sb-iac":
                self.state = None if b == SE else "sb"
            else:
                verb, self.state = self.state, None
                self.negotiated = True
                if verb == DO:
                    self.sock.sendall(bytes([IAC, WILL if b in AGREED and b != 1 else WONT, b]))
                elif verb == WILL:
                    self.sock.sendall(bytes([IAC, DO if b in AGREED and b != 1 else DONT, b]))

    def until(self, terminal, needle, timeout=20.0):
        needle = needle.encode("latin-1")
        deadline = time.monotonic() + timeout
        self.sock.settimeout(0.02)
        while needle not in self.data and time.monotonic() < deadline:
            terminal.pump(0)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                break
            if not chunk:
                break
            self._take(chunk)
        return needle in self.data

    def send(self, text):
        self.sock.sendall(text.encode("latin-1"))


class PtyCaller:
    """A caller at the master end of a pty pair whose slave the door has."""

    def __init__(self, fd):
        self.fd = fd
        self.data = bytearray()

    def until(self, terminal, needle, timeout=20.0):
        needle = needle.encode("latin-1")
        deadline = time.monotonic() + timeout
        while needle not in self.data and time.monotonic() < deadline:
            terminal.pump(0)
            r, _, _ = select.select([self.fd], [], [], 0.02)
            if r:
                try:
                    chunk = os.read(self.fd, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                self.data += chunk
        return needle in self.data

    def send(self, text):
        os.write(self.fd, text.encode("latin-1"))


class BbsDoor(ProgramTest):
    def prepare(self, control, drop_files=()):
        settings = bytearray(default_settings())
        settings[0] = 0  # the drop file lies in the door's own directory
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", control)
        self.write_file("HEADER.ANS", "\x1b[2J\x1b[1;1HBBS TEST HEADER")
        for name, data in drop_files:
            self.write_file(name, data)

    def pair(self):
        bbs_end, door_end = socket.socketpair()
        self.addCleanup(bbs_end.close)
        return bbs_end, door_end

    def sample(self, path):
        with open(os.path.join(DATA, path), "rb") as f:
            return f.read()

    def stderr_pipe(self):
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        return r, w

    def start_with_stderr(self, *args, **kw):
        r, w = self.stderr_pipe()
        t = self.start("murvane", *args, stderr=w, **kw)
        os.close(w)
        return t, r

    def stderr_text(self, r):
        out = bytearray()
        while True:
            chunk = os.read(r, 65536)
            if not chunk:
                return out.decode("latin-1")
            out += chunk

    def add_liner(self, door, caller, text, end="\r"):
        self.assertTrue(caller.until(door, "mething to Add?"), bytes(caller.data[-300:]))
        self.assertIn(b"BBS TEST HEADER", caller.data)
        self.assertIn("Zorp", caller.data.decode("latin-1"))
        caller.send("y")
        self.assertTrue(caller.until(door, "y Your Peac"))
        caller.send(text + end)
        self.assertTrue(caller.until(door, "it a keeper?"))
        caller.send(end)
        self.assertEqual(door.wait_exit(10), 0, door.text())

    def node_on_status_line(self, door, node):
        self.assertTrue(door.wait_for("- Node %d" % node), door.row(25))

    # DOOR32.SYS

    def test_door32_telnet_socket_inherited_without_an_option(self):
        bbs_end, door_end = self.pair()
        self.prepare(crlf("BBSTYPE DOOR32"), [("door32.sys", door32(2, door_end.fileno()))])
        door = self.start("murvane", pass_fds=[door_end.fileno()])
        door_end.close()
        caller = TelnetCaller(bbs_end)
        self.assertTrue(caller.until(door, "mething to Add?"))
        self.assertTrue(caller.negotiated)  # the door spoke telnet on the descriptor
        self.node_on_status_line(door, 7)
        self.add_liner(door, caller, "via door32", end="\r\n")
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@via door32", "`4NIGHTOWL"))

    def test_door32_serial_descriptor_on_a_pty_pair(self):
        master, slave = pty.openpty()
        tty.setraw(master)
        self.addCleanup(os.close, master)
        self.prepare(crlf("BBSTYPE DOOR32"), [("door32.sys", door32(1, slave, node="3"))])
        door = self.start("murvane", pass_fds=[slave])
        os.close(slave)
        caller = PtyCaller(master)
        self.assertTrue(caller.until(door, "mething to Add?"))
        self.node_on_status_line(door, 3)
        self.add_liner(door, caller, "over serial")
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@over serial", "`4NIGHTOWL"))

    def test_enigmas_door32_with_the_line_by_option(self):
        bbs_end, door_end = self.pair()
        self.prepare(crlf("BBSTYPE DOOR32"), [("door32.sys", self.sample("door32/enigma_generated_node1_door32.sys"))])
        door = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()])
        door_end.close()
        caller = TelnetCaller(bbs_end)  # ENiGMA speaks raw bytes: nothing to negotiate
        self.add_liner(door, caller, "enigma")
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@enigma", "`4JCALLER"))

    def test_enigmas_door32_without_an_option_says_what_to_do(self):
        self.prepare(crlf("BBSTYPE DOOR32"), [("door32.sys", self.sample("door32/enigma_generated_node1_door32.sys"))])
        door, err = self.start_with_stderr()
        self.assertTrue(door.wait_for("ERROR: DOOR32.SYS gives"), door.text())
        self.assertEqual(door.wait_exit(10), 0)
        self.assertTrue(door.terminal_restored())
        lines = self.stderr_text(err).splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("ERROR: DOOR32.SYS gives the caller's line as descriptor -1"), lines)
        self.assertIn("--com1=", lines[0])
        self.assertNotIn("\a", lines[0])
        self.assertNotIn("\x1b", lines[0])
        self.assertFalse(os.path.exists(os.path.join(self.dir, "LINERS.DAT")))  # no session

    # The caller's name and the node

    def test_alias_key_stores_line_36(self):
        bbs_end, door_end = self.pair()
        self.prepare(crlf("BBSTYPE DOORSYS", "ALIAS"), [("DOOR.SYS", door_sys("Jane Doe", alias="NightOwl"))])
        door = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()])
        door_end.close()
        self.add_liner(door, TelnetCaller(bbs_end), "my handle")
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@my handle", "`4NIGHTOWL"))

    def test_door_sys_line_4_gives_the_node(self):
        bbs_end, door_end = self.pair()
        self.prepare(crlf("BBSTYPE DOORSYS"), [("DOOR.SYS", door_sys(node="17"))])
        door = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()])
        door_end.close()
        caller = TelnetCaller(bbs_end)
        self.assertTrue(caller.until(door, "mething to Add?"))
        self.node_on_status_line(door, 17)
        caller.send("\r")
        self.assertEqual(door.wait_exit(10), 0)

    def test_enigmas_dorinfo_for_node_12(self):
        bbs_end, door_end = self.pair()
        self.prepare(crlf("BBSTYPE QUICK", "ALIAS"),
                     [("DORINFOb.DEF", self.sample("dorinfo/enigma_generated_node12_DORINFOb.DEF"))])
        door = self.start("murvane", "/N12", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()])
        door_end.close()
        caller = TelnetCaller(bbs_end)
        self.node_on_status_line(door, 12)
        self.add_liner(door, caller, "node twelve")
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@node twelve", "`4JCALLER"))

    def test_node_11_never_reads_node_10s_dorinfo(self):
        """ENiGMA names node 11's file DORINFOa.DEF; node 10's own DORINFOA.DEF beside it
        differs only in case and is another caller's."""
        node10 = crlf("Murvane Test BBS", "SYSOP", "NAME", "COM1", "2400 BAUD,N,8,1", "0", "NODE", "TEN",
                      "CITY", "1", "10", "60")
        self.prepare(crlf("BBSTYPE QUICK"), [("DORINFOA.DEF", node10)])
        door = self.start("murvane", "/N11")
        self.assertTrue(door.wait_for("ERROR: Can't open DORINFOB.DEF"), door.text())
        self.assertEqual(door.wait_exit(10), 0)
        self.assertNotIn("NODE TEN", door.text())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "LINERS.DAT")))

    def test_a_port_line_places_the_uart_the_driver_looks_for(self):
        for control, option in ((crlf("BBSTYPE DOORSYS", "PORT1 2E8 5"), "fd:%d"),
                                (crlf("BBSTYPE DOORSYS", "PORT1 2E8 5"), "fd:%d@2E8,5")):
            with self.subTest(option=option):
                self.prepare(control, [("DOOR.SYS", door_sys())])
                bbs_end, door_end = self.pair()
                door = self.start("murvane", "--com1=" + option % door_end.fileno(), pass_fds=[door_end.fileno()])
                door_end.close()
                caller = TelnetCaller(bbs_end)
                self.assertTrue(caller.until(door, "mething to Add?"), door.text())
                caller.send("\r")
                self.assertEqual(door.wait_exit(10), 0)
                self.assertNotIn("Carrier Dropped", door.text())

    # Descriptors handed back

    def tcp_pair(self):
        """A TCP connection on loopback: the caller's end and the BBS's."""
        with socket.create_server(("127.0.0.1", 0)) as listener:
            caller_end = socket.create_connection(listener.getsockname())
            door_end, _ = listener.accept()
        self.addCleanup(caller_end.close)
        return caller_end, door_end

    def receives(self, sock, needle, timeout=5.0):
        """The socket receives needle within timeout (whatever came before it)."""
        got = bytearray()
        sock.settimeout(0.1)
        deadline = time.monotonic() + timeout
        while needle not in got and time.monotonic() < deadline:
            try:
                chunk = sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            got += chunk
        return needle in got

    def test_socket_and_telnet_descriptors_come_back_as_they_were(self):
        """The descriptor's flags, and on TCP the keepalive and user time-out the BBS had
        set (the door uses its own while it runs), after a normal end and a hang-up; after
        a normal end the BBS goes on talking to the caller on the same connection."""
        tcp_options = ((socket.SOL_SOCKET, socket.SO_KEEPALIVE, 0), (socket.IPPROTO_TCP, socket.TCP_KEEPIDLE, 7000),
                       (socket.IPPROTO_TCP, socket.TCP_KEEPINTVL, 70), (socket.IPPROTO_TCP, socket.TCP_KEEPCNT, 8),
                       (socket.IPPROTO_TCP, socket.TCP_USER_TIMEOUT, 3000))
        wirings = (("fd:%d", "DOOR.SYS"), ("fd:%d,telnet", "DOOR.SYS"), (None, "door32.sys"))
        for kind, pair in (("unix", self.pair), ("tcp", self.tcp_pair)):
            for option, drop_file in wirings:
                for hangup in (False, True):
                    with self.subTest(kind=kind, option=option, drop_file=drop_file, hangup=hangup):
                        for f in os.listdir(self.dir):
                            os.remove(os.path.join(self.dir, f))
                        bbs_end, door_end = pair()
                        if drop_file == "DOOR.SYS":
                            self.prepare(crlf("BBSTYPE DOORSYS"), [("DOOR.SYS", door_sys())])
                        else:
                            self.prepare(crlf("BBSTYPE DOOR32"), [("door32.sys", door32(2, door_end.fileno()))])
                        kept = os.dup(door_end.fileno())  # the BBS's own copy: one open file
                        self.addCleanup(os.close, kept)
                        before = fcntl.fcntl(kept, fcntl.F_GETFL)
                        self.assertFalse(before & os.O_NONBLOCK)
                        options = tcp_options if kind == "tcp" else ()
                        for level, name, value in options:
                            door_end.setsockopt(level, name, value)
                        args = ["--com1=" + option % door_end.fileno()] if option else []
                        door = self.start("murvane", *args, pass_fds=[door_end.fileno()])
                        door_end.close()
                        caller = TelnetCaller(bbs_end)
                        self.assertTrue(caller.until(door, "mething to Add?"))
                        if hangup:
                            bbs_end.close()
                        else:
                            caller.send("\r")
                        self.assertEqual(door.wait_exit(10), 0)
                        if hangup:
                            self.assertIn("Carrier Dropped, returning to BBS.", door.text())
                        self.assertEqual(fcntl.fcntl(kept, fcntl.F_GETFL), before)
                        with socket.socket(fileno=os.dup(kept)) as bbs:
                            for level, name, value in options:
                                self.assertEqual(bbs.getsockopt(level, name), value, name)
                            if not hangup:
                                bbs.sendall(b"back at the BBS")
                                self.assertTrue(self.receives(bbs_end, b"back at the BBS"))

    def start_on_stdio(self, slave):
        """The door with the pty's slave as stdin and stdout, as a BBS that intercepts the
        door's I/O runs it; stderr goes to a pipe the BBS would log."""
        r, w = self.stderr_pipe()
        door = subprocess.Popen([program("murvane"), "--com1=stdio"], cwd=self.dir, stdin=slave, stdout=slave, stderr=w, start_new_session=True)
        os.close(w)
        self.addCleanup(lambda: door.poll() is None and door.kill())
        return door, r

    def test_stdio_comes_back_as_it_was_after_a_normal_end_and_a_hangup(self):
        for hangup in (False, True):
            with self.subTest(hangup=hangup):
                for f in os.listdir(self.dir):
                    os.remove(os.path.join(self.dir, f))
                self.prepare(crlf("BBSTYPE DOORSYS"), [("DOOR.SYS", door_sys())])
                master, slave = pty.openpty()
                before = fcntl.fcntl(slave, fcntl.F_GETFL)
                mode = termios.tcgetattr(slave)
                door, err = self.start_on_stdio(slave)
                got = bytearray()
                deadline = time.monotonic() + 20
                while b"mething to Add?" not in got and time.monotonic() < deadline:
                    r, _, _ = select.select([master], [], [], 0.05)
                    if r:
                        got += os.read(master, 65536)
                self.assertIn(b"mething to Add?", got)
                if hangup:
                    os.close(master)
                else:
                    os.write(master, b"\r")
                self.assertEqual(door.wait(10), 0)
                self.assertEqual(fcntl.fcntl(slave, fcntl.F_GETFL), before)
                if not hangup:
                    self.assertEqual(termios.tcgetattr(slave), mode)
                    os.close(master)
                    self.assertEqual(self.stderr_text(err), "")
                else:
                    self.assertEqual(self.stderr_text(err), "Carrier Dropped, returning to BBS.\n")
                os.close(slave)

    # Failures the BBS can log

    def test_missing_drop_file_under_stdio_puts_its_error_on_stderr(self):
        self.prepare(crlf("BBSTYPE DOORSYS"))
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        door, err = self.start_on_stdio(slave)
        os.close(slave)
        self.assertEqual(door.wait(10), 0)
        # The screen says what is missing; stderr also says where the door looked.
        self.assertEqual(self.stderr_text(err), "ERROR: Cannot load DOOR.SYS: looked for %s\n"
                         % os.path.join(os.path.realpath(self.dir), "DOOR.SYS"))


if __name__ == "__main__":
    unittest.main()
