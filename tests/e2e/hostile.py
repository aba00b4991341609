"""What the hostile-caller tests share: a door on a socket pair or on stdio with a caller
who stops reading, and the door's peak memory."""
import os
import socket
import subprocess
import sys
import time

from door_files import crlf, default_settings
from harness import ProgramTest, program

# A header far bigger than any line or kernel buffer holds.
BIG_HEADER = b"".join(b"\x1b[%d;1Hrow %06d of a header nobody reads to its end" % (i % 20 + 1, i)
                      for i in range(20000))


def door_sys(minutes):
    return crlf("COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "STALL ER", "TOWN",
                "555", "555", "PW", "0", "1", "01/01/99", str(minutes * 60), str(minutes), "GR")


def sanitized():
    """The programs were built with AddressSanitizer, whose shadow memory is no part of
    the door's own: the memory bound is checked on the optimised build."""
    with open(program("murvane"), "rb") as f:
        return b"__asan_init" in f.read()


def peak_rss_kib(pid):
    # Until its exec the child is a copy of this Python process and counts the pages it
    # shares with it: only the program's own peak is the door's.
    try:
        if os.path.realpath("/proc/%d/exe" % pid) == os.path.realpath(sys.executable):
            return 0
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class HostileCaller(ProgramTest):
    def prepare(self, minutes=1, header=BIG_HEADER, control=("BBSTYPE DOORSYS",)):
        settings = bytearray(default_settings())
        settings[0] = 0  # the drop file lies in the door's own directory
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", crlf(*control))
        self.write_file("DOOR.SYS", door_sys(minutes))
        if header is not None:
            self.write_file("HEADER.ANS", header)

    def socket_door(self, telnet=False, small_buffer=True, door_send_buffer=None):
        self.line, door_end = socket.socketpair()
        if small_buffer:
            self.line.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        if door_send_buffer:
            door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, door_send_buffer)
        wiring = "--com1=fd:%d%s" % (door_end.fileno(), ",telnet" if telnet else "")
        t = self.start("murvane", wiring, pass_fds=[door_end.fileno()])
        door_end.close()
        return t

    def read_some(self, t, count, timeout=20):
        """Reads up to count bytes of the door's output, then stops reading."""
        got = bytearray()
        self.line.settimeout(0.05)
        deadline = time.monotonic() + timeout
        while len(got) < count and time.monotonic() < deadline:
            t.pump(0)
            try:
                data = self.line.recv(min(4096, count - len(got)))
            except socket.timeout:
                continue
            if not data:
                break
            got += data
        return bytes(got)

    def wait_exit_watching(self, t, timeout, kill=True):
        """The exit code, the seconds it took and the peak memory seen (KiB); a door still
        running after timeout is killed unless kill is false."""
        start = time.monotonic()
        peak = 0
        code = None
        if t.status is not None:
            # It ended in an earlier watch, which took its code already.
            st = t.status
            return (os.WEXITSTATUS(st) if os.WIFEXITED(st) else -os.WTERMSIG(st)), 0.0, 0
        while time.monotonic() - start < timeout:
            peak = max(peak, peak_rss_kib(t.pid))
            t.pump(0.05)
            if t.poll() is not None:
                code = t.wait_exit(1)
                break
        else:
            if kill:
                t.kill()
        return code, time.monotonic() - start, peak


def stdio_door(directory, stdin, stdout):
    """The door with its line on stdio, as a BBS that intercepts I/O starts it."""
    return subprocess.Popen([program("murvane"), "--com1=stdio"], cwd=directory, stdin=stdin,
                            stdout=stdout, stderr=subprocess.DEVNULL, start_new_session=True)
