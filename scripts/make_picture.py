#!/usr/bin/env python3
"""Makes the README's pictures from the built programs, as anyone can make them again:

- wall.png: the wall as a caller sees it. A few callers add their liners in real remote
  sessions (the door on a socket pair as COM1, DOOR.SYS as the BBS writes it); the next
  caller's stream, the door's own bytes from its header screen to the add question, is
  kept as wall.ans and drawn by ansilove.
- kestrim.png: kestrim's main menu as a fresh install shows it, started in an empty door
  directory (it creates MURVANE.CFG and MURVANE.DAT there), read back from its terminal
  (through pyte), written as kestrim.ans and drawn by ansilove.
- web.png: the same wall as the board's web page (murvane --print-wall=html) shows it,
  drawn by headless Chromium.

    make_picture.py BUILD_DIR OUTPUT_DIR
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "demo"))

from default_settings import default_settings  # noqa: E402

CALLERS = [
    ("ANNA LEE", "First call in years and the wall still stands!"),
    ("RUSTY NAIL", "`9Who else remembers `!2400 baud`9 nights?"),
    ("PIXEL WITCH", "`5ANSI or bust. `%Long live the scene!"),
    ("NODE RUNNER", "`2Greetings from node 2, see you in chat"),
    ("ZED", "Leave a line, take a line."),
    ("GREY GHOST", "`8lurking... `7still `%lurking"),
    ("THE SYSOP", "`#Be excellent to each other."),
    ("MODEM MAMA", "`6ATDT and a cup of tea"),
    ("BYTE BANDIT", "`3Ratio-free and proud of it"),
    ("KITTY KAT", "`@meow `4meow `@meow"),
    ("OLD TIMER", "Back from 1994, nothing changed. Good."),
    ("NEON", "`!Blue `$Yellow `@Red `#Cyan"),
    ("VOID", "`7Is anybody out there?"),
    ("FIDONET FAN", "`2Echomail forever, netmail whenever"),
    ("ANNA LEE", "`%Hi again! Told you I would be back."),
]
LAST_CALLER = "QUIET VISITOR"

ANSI_ORDER = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]


def crlf(*lines):
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def door_sys(name):
    return crlf("COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name, "TOWN",
                "555-1212", "555-1212", "SECRET", "0", "1", "01/01/99", "3600", "60", "GR")


def prepare(directory):
    settings = bytearray(default_settings())
    settings[0] = 0  # the drop file lies in the door's own directory
    files = {
        "MURVANE.CFG": bytes(settings),
        "MURVANE.DAT": crlf("BBSTYPE DOORSYS", "BBSNAME Murvane Demo Board"),
        "HEADER.ANS": open(os.path.join(SOURCE, "demo", "HEADER.ANS"), "rb").read(),
    }
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


class Session:
    """One remote caller: the door with COM1 on a socket pair, no local screen."""

    def __init__(self, build, directory, name):
        with open(os.path.join(directory, "DOOR.SYS"), "wb") as f:
            f.write(door_sys(name))
        self.line, door_end = socket.socketpair()
        self.door = subprocess.Popen(
            [os.path.join(build, "murvane"), "--com1=fd:%d" % door_end.fileno()],
            cwd=directory, pass_fds=[door_end.fileno()],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        door_end.close()
        self.received = bytearray()

    def until(self, needle, timeout=20.0):
        deadline = time.monotonic() + timeout
        self.line.settimeout(0.05)
        while needle not in self.received:
            if time.monotonic() > deadline:
                raise RuntimeError("the door never sent %r; it sent %r" % (needle, bytes(self.received[-200:])))
            try:
                data = self.line.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise RuntimeError("the door hung up before %r" % needle)
            self.received += data

    def type(self, keys, then):
        self.line.sendall(keys.encode("latin-1"))
        self.until(then.encode("latin-1"))

    def end(self):
        self.door.wait(timeout=20)
        self.line.close()


def wall(build, directory, output):
    for name, liner in CALLERS:
        s = Session(build, directory, name)
        s.until(b"to Add?")
        s.type("y", "Peac")
        s.type(liner + "\r", "keeper?")
        s.line.sendall(b"\r")
        s.end()
    s = Session(build, directory, LAST_CALLER)
    s.until(b"to Add?")
    stream = bytes(s.received)
    s.line.sendall(b"\r")
    s.end()
    # What the caller sees from the header on; what came before (the RIP query, the
    # start-up line ends) is not part of the picture.
    return stream[stream.rfind(b"\x1b[2J"):]


def screen_as_ans(screen):
    """The cells of a pyte screen as ANSI-BBS text: each row placed, each colour change
    one SGR, each glyph its code page 437 byte."""
    used = [n for n, line in enumerate(screen.display) if line.strip()]
    out = bytearray(b"\x1b[0m\x1b[2J")
    current = None
    for y in range(used[-1] + 1 if used else 0):
        out += b"\x1b[%d;1H" % (y + 1)
        row = screen.buffer[y]
        for x in range(screen.columns):
            cell = row[x]
            fg = ANSI_ORDER.index(cell.fg) if cell.fg in ANSI_ORDER else 7
            bg = ANSI_ORDER.index(cell.bg) if cell.bg in ANSI_ORDER else 0
            colour = (fg, cell.bold, bg)
            if colour != current:
                out += b"\x1b[0;%s3%d;4%dm" % (b"1;" if cell.bold else b"", fg, bg)
                current = colour
            try:
                out += cell.data.encode("cp437")
            except UnicodeEncodeError:
                out += b"?"
    return bytes(out + b"\x1b[0m")


def kestrim_menu(build):
    from harness import Screen, Terminal

    class PcColourScreen(Screen):
        """Bold means bright, and a plain foreground takes it away, as on a PC."""

        def select_graphic_rendition(self, *attrs, **kwargs):
            super().select_graphic_rendition(*attrs, **kwargs)
            if any(30 <= a <= 37 for a in attrs) and 1 not in attrs:
                self.cursor.attrs = self.cursor.attrs._replace(bold=False)

    directory = tempfile.mkdtemp(prefix="murvane-picture-kestrim-")
    t = Terminal([os.path.join(build, "kestrim")], directory, screen_class=PcColourScreen)
    try:
        if not t.wait_for("Well?", timeout=20):
            raise RuntimeError("kestrim never showed its menu:\n" + t.text())
        t.pump(0.3)
        picture = screen_as_ans(t.screen)
        t.send("x")
        if t.wait_exit(20) != 0:
            raise RuntimeError("kestrim did not end with X")
        return picture
    finally:
        t.kill()
        shutil.rmtree(directory, ignore_errors=True)


def render(ans, png):
    subprocess.run(["ansilove", "-q", "-o", png, ans], check=True)


def web_page(build, directory, output):
    from browser import screenshot

    page = os.path.join(directory, "wall.html")
    with open(page, "wb") as f:
        f.write(subprocess.run([os.path.join(build, "murvane"), "--print-wall=html"], cwd=directory,
                               stdin=subprocess.DEVNULL, capture_output=True, check=True).stdout)
    png = os.path.join(output, "web.png")
    screenshot(page, png, 760, 340)
    print("made", png)


def main(build, output):
    os.makedirs(output, exist_ok=True)
    directory = tempfile.mkdtemp(prefix="murvane-picture-")
    try:
        prepare(directory)
        pictures = {"wall": wall(build, directory, output), "kestrim": kestrim_menu(build)}
        for name, ans in pictures.items():
            path = os.path.join(output, name + ".ans")
            with open(path, "wb") as f:
                f.write(ans)
            render(path, os.path.join(output, name + ".png"))
            print("made", os.path.join(output, name + ".png"))
        web_page(build, directory, output)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
