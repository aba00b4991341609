"""Runs the door of a release build's first stage as a board runs it, so that the second
stage is laid out by where its time goes (scripts/release_build.sh):

- a caller on a socket with the sysop's screen on a pseudo-terminal: the sample header,
  the status line's clock ticking while the caller sits at the add question, a liner
  added and stored;
- a caller with no sysop's screen (headless), who adds nothing.

    profile_training.py BUILD [IDLE_SECONDS]

Fails, saying why, when a session does not go as a caller's would or no record was
written."""
import fcntl
import glob
import os
import pty
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))
from door_files import crlf, default_settings, door_sys  # noqa: E402

PROMPT = b"mething to Add?"
LINER_PROMPT = b"y Your Peac"
KEEPER = b"keeper?"
RIP_QUERY = b"\x1b[!"
LINER = b"Trained on a board's evening"
ROWS, COLUMNS = 25, 80


def door_directory():
    path = tempfile.mkdtemp(prefix="murvane-training-")
    settings = bytearray(default_settings())
    settings[0] = 0  # the drop file in the door's own directory
    files = {
        "MURVANE.CFG": bytes(settings),
        "MURVANE.DAT": crlf("BBSTYPE DOORSYS", "STATUS ON").encode("ascii"),
        "DOOR.SYS": door_sys().encode("ascii"),
    }
    with open(os.path.join(TOP, "demo", "HEADER.ANS"), "rb") as f:
        files["HEADER.ANS"] = f.read()
    for name, data in files.items():
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
    return path


class Session:
    """The door with COM1 on a socket pair; its sysop's screen a pty (read and dropped)
    or nothing."""

    def __init__(self, door, directory, on_pty):
        self.caller, door_end = socket.socketpair()
        args = [door, "--com1=fd:%d" % door_end.fileno()]
        self.screen = None
        if on_pty:
            self.pid, self.screen = pty.fork()
            if self.pid == 0:
                try:
                    os.chdir(directory)
                    os.set_inheritable(door_end.fileno(), True)
                    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                    os.execve(door, args, dict(os.environ, TERM="xterm-256color"))
                finally:
                    os._exit(127)
        else:
            self.pid = subprocess.Popen(args, cwd=directory, pass_fds=[door_end.fileno()],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL).pid
        door_end.close()
        self.received = bytearray()
        self.answered_rip = False

    def pump(self, seconds):
        """Reads both sides for `seconds`; the caller's terminal answers the RIP query.
        False when the door hung up."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return True
            watched = [self.caller] + ([self.screen] if self.screen is not None else [])
            ready, _, _ = select.select(watched, [], [], left)
            for source in ready:
                try:
                    data = source.recv(65536) if source is self.caller else os.read(source, 65536)
                except OSError:
                    data = b""
                if not data:
                    if source is self.caller:
                        return False
                    self.screen = None
                    continue
                if source is self.caller:
                    self.received += data
                    if not self.answered_rip and RIP_QUERY in self.received:
                        self.answered_rip = True
                        self.caller.sendall(b"RIPSCRIP015400")

    def wait_for(self, mark, seconds=60.0):
        end = time.monotonic() + seconds
        while mark not in self.received and time.monotonic() < end:
            if not self.pump(0.1):
                break
        if mark not in self.received:
            raise SystemExit("training: the door never showed %r" % mark)
        self.received = self.received[self.received.index(mark) + len(mark):]

    def send(self, data):
        self.caller.sendall(data)

    def end(self):
        end = time.monotonic() + 30
        while time.monotonic() < end:
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                break
            if not self.pump(0.1):
                time.sleep(0.05)
        else:
            raise SystemExit("training: the door did not end")
        self.caller.close()
        if self.screen is not None:
            os.close(self.screen)
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            raise SystemExit("training: the door ended with status %d" % status)


def main():
    build = sys.argv[1]
    idle = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    door = os.path.abspath(os.path.join(build, "murvane"))
    directory = door_directory()
    try:
        s = Session(door, directory, on_pty=True)
        s.wait_for(PROMPT)
        s.pump(idle)
        s.send(b"y")
        s.wait_for(LINER_PROMPT)
        s.send(LINER + b"\r")
        s.wait_for(KEEPER)
        s.send(b"\r")
        s.end()
        with open(os.path.join(directory, "LINERS.DAT"), "rb") as f:
            if LINER not in f.read():
                raise SystemExit("training: the liner was not stored")
        s = Session(door, directory, on_pty=False)
        s.wait_for(PROMPT)
        s.send(b"\r")
        s.end()
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    if not glob.glob(os.path.join(build, "profile", "*.gcda")):
        raise SystemExit("training: no profile was written in %s" % os.path.join(build, "profile"))


if __name__ == "__main__":
    main()
