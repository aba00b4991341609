"""Soak: hostile callers beside honest ones, all at once, each door on its own socket pair.

    /usr/bin/python3 bench/soak.py [build-dir] [--hostile N] [--honest N] [--minutes M] [--flood-rate B]

Hostile callers (cycled): "stalled" reads nothing of a big header; "flooding" reads all it
gets and sends Ctrl-A (which the door swallows), 1 MiB/s by default (--flood-rate); "telnet junk" is a raw
telnet caller who sends a flood of negotiation and an unasked-for COMPRESS2 stream and
reads none of the answers. Honest callers add one liner each, ten to a door directory, so
that every liner can be checked in its directory's LINERS.DAT. Every hostile door must end
within its DOOR.SYS time (M minutes, 1 by default) and a few seconds; every honest liner
must be stored. The figures: each kind's CPU seconds and peak resident memory per door
(from wait4), the honest doors' as the reference, and the totals.
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

parser = argparse.ArgumentParser()
parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
parser.add_argument("--hostile", type=int, default=50)
parser.add_argument("--honest", type=int, default=50)
parser.add_argument("--minutes", type=int, default=1)
parser.add_argument("--flood-rate", type=int, default=1 << 20,
                    help="bytes per second each flooding caller sends (0: as fast as it can)")
options = parser.parse_args()
os.environ.setdefault("MURVANE_BUILD", os.path.abspath(options.build))

from door_files import crlf, default_settings  # noqa: E402
from harness import program  # noqa: E402

GRACE = 15  # seconds past the time limit within which a hostile door must have ended
HEADER = b"".join(b"\x1b[%d;1Hrow %06d of a header for the soak" % (i % 20 + 1, i) for i in range(20000))
SMALL_HEADER = b"\x1b[2J\x1b[1;1HSOAK"


def door_sys(name, minutes):
    return crlf("COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name, "TOWN", "555",
                "555", "PW", "0", "1", "01/01/99", str(minutes * 60), str(minutes), "GR").encode()


def make_directory(header, minutes, name):
    path = tempfile.mkdtemp(prefix="murvane-soak-")
    settings = bytearray(default_settings())
    settings[0] = 0
    files = {"MURVANE.CFG": bytes(settings), "MURVANE.DAT": crlf("BBSTYPE DOORSYS").encode(),
             "HEADER.ANS": header, "DOOR.SYS": door_sys(name, minutes)}
    for f, data in files.items():
        with open(os.path.join(path, f), "wb") as out:
            out.write(data)
    return path


class Node:
    def __init__(self, kind, directory, telnet=False):
        self.kind = kind
        self.caller, door_end = socket.socketpair()
        wiring = "--com1=fd:%d%s" % (door_end.fileno(), ",telnet" if telnet else "")
        self.started = time.monotonic()
        self.proc = subprocess.Popen([program("murvane"), wiring], cwd=directory,
                                     pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        door_end.close()
        self.ok = False
        self.note = ""
        self.code = None
        self.seconds = None
        self.cpu = 0.0
        self.rss_kib = 0

    def ended(self, status, usage):
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.code = self.proc.returncode
        self.seconds = time.monotonic() - self.started
        self.cpu = usage.ru_utime + usage.ru_stime

    def sample_memory(self):
        # The peak of the program itself (VmHWM starts again at exec; wait4's maxrss would
        # carry the forking Python's).
        try:
            with open("/proc/%d/status" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        self.rss_kib = max(self.rss_kib, int(line.split()[1]))
        except OSError:
            pass


def reap_all(nodes):
    """Waits for every door, noting each one's end as it comes, and samples their memory
    meanwhile."""
    by_pid = {n.proc.pid: n for n in nodes}
    while by_pid:
        for node in by_pid.values():
            node.sample_memory()
        pid, status, usage = os.wait4(-1, os.WNOHANG)
        if pid == 0:
            time.sleep(0.2)
            continue
        node = by_pid.pop(pid, None)
        if node:
            node.ended(status, usage)
            node.caller.close()


def read_until(sock, needle, timeout, got):
    sock.settimeout(0.2)
    deadline = time.monotonic() + timeout
    while needle not in got and time.monotonic() < deadline:
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        if not data:
            return False
        got += data
    return needle in got


def honest(node, text, timeout):
    got = bytearray()
    s = node.caller
    try:
        if read_until(s, b"mething to Add?", timeout, got):
            s.sendall(b"y")
            if read_until(s, b"Peac", timeout, got):
                s.sendall(text.encode() + b"\r")
                if read_until(s, b"keeper?", timeout, got):
                    s.sendall(b"\r")
                    node.ok = True
        read_until(s, b"\x00never", timeout, got)  # to the end of the session
    except OSError as e:
        node.note = str(e)


def stalled(node, limit):
    time.sleep(limit)


def flooding(node, limit):
    s = node.caller
    s.setblocking(False)
    junk = b"\x01" * 4096
    start = time.monotonic()
    end = start + limit
    sent = 0
    while time.monotonic() < end:
        if options.flood_rate and sent > options.flood_rate * (time.monotonic() - start):
            time.sleep(0.005)
        try:
            while s.recv(65536):
                pass
        except BlockingIOError:
            pass
        except OSError:
            return
        try:
            sent += s.send(junk)
        except BlockingIOError:
            time.sleep(0.001)
        except OSError:
            return


def telnet_junk(node, limit):
    s = node.caller
    s.setblocking(False)
    bomb = b"\xff\xfa\x56\xff\xf0" + zlib.compress(bytes(20 * 1024 * 1024), 9).replace(b"\xff", b"\xff\xff")
    flood = b"".join(bytes([255, 253, 100 + i % 100]) for i in range(4000))
    data = bomb + flood * 100
    end = time.monotonic() + limit
    at = 0
    while time.monotonic() < end:
        try:
            at += s.send(data[at % len(data):at % len(data) + 65536])
        except BlockingIOError:
            time.sleep(0.002)
        except OSError:
            return


def main():
    limit = options.minutes * 60
    hostile_kinds = [("stalled", stalled, False), ("flooding", flooding, False), ("telnet junk", telnet_junk, True)]
    directories = []
    nodes = []
    threads = []
    wall = time.monotonic()

    hostile_dir = make_directory(HEADER, options.minutes, "HOSTILE CALLER")
    directories.append(hostile_dir)
    for i in range(options.hostile):
        kind, behaviour, telnet = hostile_kinds[i % len(hostile_kinds)]
        node = Node(kind, hostile_dir, telnet)
        nodes.append(node)
        threads.append(threading.Thread(target=behaviour, args=(node, limit + GRACE)))

    expected = {}
    honest_dir = None
    for i in range(options.honest):
        if i % 10 == 0:
            honest_dir = make_directory(SMALL_HEADER, options.minutes + 5, "HONEST CALLER")
            directories.append(honest_dir)
            expected[honest_dir] = []
        text = "soak liner %03d" % i
        expected[honest_dir].append(text)
        node = Node("honest", honest_dir)
        nodes.append(node)
        threads.append(threading.Thread(target=honest, args=(node, text, limit)))

    for t in threads:
        t.start()
    reap_all(nodes)
    for t in threads:
        t.join()
    wall = time.monotonic() - wall

    failures = []
    for node in nodes:
        if node.code != 0:
            failures.append("%s door ended with %s" % (node.kind, node.code))
        if node.kind != "honest" and node.seconds > limit + GRACE:
            failures.append("%s door ran %.0f s, past its %d s" % (node.kind, node.seconds, limit))
        if node.kind == "honest" and not node.ok:
            failures.append("an honest caller did not get his liner in %s" % node.note)
    for directory, texts in expected.items():
        with open(os.path.join(directory, "LINERS.DAT"), "rb") as f:
            store = f.read()
        for text in texts:
            if text.encode() not in store:
                failures.append("liner %r is not in its LINERS.DAT" % text)

    print("soak: %d hostile and %d honest callers at once, %d-minute DOOR.SYS, floods of %s, %.0f s in all"
          % (options.hostile, options.honest, options.minutes,
             "%d KiB/s" % (options.flood_rate // 1024) if options.flood_rate else "all a caller can send", wall))
    kinds = ["honest"] + [k for k, _, _ in hostile_kinds]
    for kind in kinds:
        group = [n for n in nodes if n.kind == kind]
        if not group:
            continue
        print("  %-12s %3d doors: CPU %.2f s each on average (max %.2f), peak memory %.1f MB each "
              "on average (max %.1f), ended after %.0f s at most"
              % (kind, len(group), sum(n.cpu for n in group) / len(group), max(n.cpu for n in group),
                 sum(n.rss_kib for n in group) / len(group) / 1024, max(n.rss_kib for n in group) / 1024,
                 max(n.seconds for n in group)))
    print("  all doors: CPU %.1f s in all over %.0f s of wall time, peak memory %.0f MB summed"
          % (sum(n.cpu for n in nodes), wall, sum(n.rss_kib for n in nodes) / 1024))
    print("  (peak memory is each door's VmHWM sampled every 0.2 s; CPU from wait4)")
    for d in directories:
        shutil.rmtree(d, ignore_errors=True)
    if failures:
        for f in sorted(set(failures)):
            print("FAILED: " + f)
        sys.exit(1)
    print("every honest liner stored, every hostile door ended within its time")


main()
