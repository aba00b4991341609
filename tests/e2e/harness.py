"""Runs a built program as a sysop would: under a pseudo-terminal of 80 x 25, its screen
read back through pyte, a real terminal emulator."""
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import tempfile
import termios
import time
import unittest

import pyte

BUILD = os.environ.get("MURVANE_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
TEST_DATA = os.environ.get("MURVANE_TEST_DATA", os.path.join(os.path.dirname(__file__), "..", "data"))
SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


ALTERNATE_ON = (b"\x1b[?1049h", b"\x1b[?1047h", b"\x1b[?47h")
ALTERNATE_OFF = (b"\x1b[?1049l", b"\x1b[?1047l", b"\x1b[?47l")


def program(name):
    return os.path.join(BUILD, name)


def receive_until(sock, received, needle, pump, timeout=15.0, wait=0.02, on_data=None):
    """Reads the caller's socket into `received` until `needle` is in it, the door hangs up
    or the time is up, pumping the door's terminal between reads; on_data sees each chunk
    as it comes (to feed a screen or answer a query). True when the needle came."""
    deadline = time.monotonic() + timeout
    sock.settimeout(wait)
    while needle not in received and time.monotonic() < deadline:
        pump(0)
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        received += data
        if on_data:
            on_data(data)
    return needle in received


class Screen(pyte.Screen):
    """pyte's screen with the scroll sequences ESC[nS and ESC[nT, which ncurses sends for
    xterm when the window scrolls several rows between two refreshes."""

    def scroll_up(self, count=None):
        self._scroll(count, self.index, bottom=True)

    def scroll_down(self, count=None):
        self._scroll(count, self.reverse_index, bottom=False)

    def _scroll(self, count, step, bottom):
        top, last = self.margins or pyte.screens.Margins(0, self.lines - 1)
        x, y = self.cursor.x, self.cursor.y
        self.cursor.y = last if bottom else top
        for _ in range(max(count or 1, 1)):
            step()
        self.cursor.x, self.cursor.y = x, y


class ByteStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, S="scroll_up", T="scroll_down")


class Terminal:
    """One program on a pty. `screen` is the pyte screen; `pump` feeds it."""

    def __init__(self, argv, cwd, columns=80, rows=25, pass_fds=(), env=None,
                 screen_class=Screen, stderr=None):
        """stderr: a descriptor to give the program as its stderr instead of the pty."""
        self.screen = screen_class(columns, rows)
        self.stream = ByteStream(self.screen)
        self.raw = bytearray()
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                for k in pass_fds:
                    os.set_inheritable(k, True)
                if stderr is not None:
                    os.dup2(stderr, 2)
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                e = dict(os.environ)
                e["TERM"] = "xterm-256color"
                e.pop("MURVANE_BUILD", None)
                if env:
                    e.update(env)
                os.execve(argv[0], argv, e)
            finally:
                os._exit(127)
        self.pid = pid
        self.fd = fd
        self.status = None
        fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def pump(self, timeout=0.05):
        """Reads what the program wrote, for up to timeout seconds of silence."""
        got = False
        while True:
            r, _, _ = select.select([self.fd], [], [], timeout)
            if not r:
                return got
            try:
                data = os.read(self.fd, 65536)
            except OSError:
                return got
            if not data:
                return got
            self.raw += data
            self.stream.feed(data)
            got = True

    def resize(self, columns, rows):
        """Gives the terminal a new size, as a sysop's window is dragged; the kernel tells
        the program with SIGWINCH."""
        self.pump(0.05)
        self.screen.resize(rows, columns)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        os.write(self.fd, data)

    def row(self, n):
        """Row n (1-based) as text."""
        return self.screen.display[n - 1]

    def text(self):
        return "\n".join(self.screen.display)

    def cell(self, column, row):
        return self.screen.buffer[row - 1][column - 1]

    def wait_for(self, needle, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if needle in self.text():
                return True
            self.pump(0.05)
            if self.poll() is not None:
                self.pump(0.05)
                return needle in self.text()
        return needle in self.text()

    def poll(self):
        if self.status is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
        return self.status

    def wait_exit(self, timeout=10.0):
        """The exit code, or None if it did not end in time (it is then killed)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.02)
            if self.poll() is not None:
                self.pump(0.02)
                break
        if self.status is None:
            self.kill()
            return None
        try:
            os.close(self.fd)
        except OSError:
            pass
        if os.WIFEXITED(self.status):
            return os.WEXITSTATUS(self.status)
        return -os.WTERMSIG(self.status)

    def signal(self, sig):
        os.kill(self.pid, sig)

    def kill(self):
        if self.status is None:
            try:
                os.kill(self.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            _, self.status = os.waitpid(self.pid, 0)

    def on_normal_screen(self):
        """Everything was drawn on the terminal's normal screen: the switch to the
        alternate screen that ncurses sends as it starts is undone before anything is
        drawn, and none follows."""
        raw = bytes(self.raw)
        last = max(((raw.rfind(s), s) for s in ALTERNATE_ON + ALTERNATE_OFF), default=(-1, b""))
        if last[0] < 0:
            return True
        if last[1] in ALTERNATE_ON:
            return False
        return not re.sub(rb"\x1b(\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-B]|[=>78])|[\r\n]", b"", raw[:last[0]])

    def terminal_restored(self):
        """The program drew on the normal screen and gave the terminal back: a visible
        cursor, the keypad in its normal mode."""
        raw = bytes(self.raw)
        cursor_shown = raw.rfind(b"\x1b[?25h") >= raw.rfind(b"\x1b[?25l")
        keypad_normal = raw.rfind(b"\x1b[?1l") >= raw.rfind(b"\x1b[?1h")
        return self.on_normal_screen() and cursor_shown and keypad_normal

    def left_below_last_screen(self):
        """The cursor stands at the start of the line below the last row with text."""
        used = [n for n, line in enumerate(self.screen.display) if line.strip()]
        below = min(used[-1] + 1, self.screen.lines - 1) if used else 0
        return (self.screen.cursor.x, self.screen.cursor.y) == (0, below)


class ProgramTest(unittest.TestCase):
    """A test case with a scratch directory that is removed afterwards."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="murvane-e2e-")
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.kill()
        shutil.rmtree(self.dir, ignore_errors=True)

    def start(self, name, *args, **kw):
        t = Terminal([program(name), *args], kw.pop("cwd", self.dir), **kw)
        self.terminals.append(t)
        return t

    def write_file(self, name, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def read_file(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()
