"""The wall shared between boards: what importing costs, measured side by side in one run.

    /usr/bin/python3 bench/ibbs_bench.py [build-dir]

- import: `murvane --ibbs-import` of 10 000 waiting posts (one packet in the door's outbound)
  and of 10 new ones, beside a plain read of the same files (every byte read once);
- start-up: a local session on a pty, from exec to the add question, with IBBS BOTH and
  nothing new in the JAM base (10 000 messages read before), beside IBBS OFF, in turn.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("MURVANE_BUILD", os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                                                      os.path.join(HERE, "..", "build")))
from door_bench import time_to_prompt  # noqa: E402
from door_files import crlf, default_settings  # noqa: E402
from ftn_net import System, ibol_text, missing_engines, packet  # noqa: E402
from harness import program  # noqa: E402

def posts(first, count):
    return [("X", "IBBS1LINE", "InterBBS Oneliner",
             ibol_text("FSX_DAT", "21:1/103", n, "X", "Other", [b"post number %d of the backlog" % n]))
            for n in range(first, first + count)]


def door_dir(root, control):
    os.makedirs(root)
    settings = bytearray(default_settings())
    settings[0] = 0
    with open(os.path.join(root, "MURVANE.CFG"), "wb") as f:
        f.write(bytes(settings))
    with open(os.path.join(root, "MURVANE.DAT"), "w") as f:
        f.write(crlf("BBSTYPE LOCAL", *control))
    return root


def timed(argv, cwd):
    start = time.monotonic()
    subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.monotonic() - start


def plain_read(paths):
    start = time.monotonic()
    for path in paths:
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass
    return time.monotonic() - start


def bench_import(work, runs=5):
    rows = []
    for count in (10000, 10):
        door_times, read_times = [], []
        for run in range(runs):
            outbox = os.path.join(work, "out-%d-%d" % (count, run))
            os.makedirs(outbox)
            door = door_dir(os.path.join(work, "door-%d-%d" % (count, run)),
                            ["IBBS BOTH", "IBBSADDR 21:1/102.2", "IBBSPOST " + outbox, "IBBSREAD PKT " + outbox])
            name = os.path.join(outbox, "00000002.out")
            with open(name, "wb") as f:
                f.write(packet((21, 1, 103, 0), (21, 1, 102, 2), posts(0, count)))
            read_times.append(plain_read([name]))
            door_times.append(timed([program("murvane"), "--ibbs-import"], door))
        rows.append((count, statistics.median(door_times), statistics.median(read_times)))
    for count, door, read in rows:
        print("import of %5d waiting posts: median %.1f ms (a plain read of the packet: %.2f ms)"
              % (count, door * 1000, read * 1000))


def bench_startup(work, runs=30):
    # A JAM base of 10 000 posts, read once before, so that the start finds nothing new.
    outbox = os.path.join(work, "feed")
    os.makedirs(outbox)
    with open(os.path.join(outbox, "00000002.out"), "wb") as f:
        f.write(packet((21, 1, 103, 0), (21, 1, 102, 2), posts(0, 10000)))
    if missing_engines():
        print("start-up: " + missing_engines())
        return
    board = System(work, "b", 0, {})
    os.rename(os.path.join(outbox, "00000002.out"), os.path.join(outbox, "00000002.pkt"))
    board.toss_dir(outbox)
    base = os.path.dirname(board.jam("FSX_DAT"))
    both = door_dir(os.path.join(work, "both"), ["IBBS BOTH", "IBBSADDR 21:1/102.1",
                                                  "IBBSPOST " + work, "IBBSREAD JAM " + base + "/FSX_DAT"])
    off = door_dir(os.path.join(work, "off"), [])
    for door in (both, off):
        time_to_prompt([program("murvane")], door)  # creates LINERS.DAT; BOTH reads the base
    on_times, off_times = [], []
    for _ in range(runs):
        on_times.append(time_to_prompt([program("murvane")], both))
        off_times.append(time_to_prompt([program("murvane")], off))
    print("start-up to the add question, local, IBBS BOTH with nothing new in a base of 10 000: "
          "median %.1f ms (IBBS OFF: median %.1f ms)"
          % (statistics.median(on_times) * 1000, statistics.median(off_times) * 1000))


def main():
    work = tempfile.mkdtemp(prefix="murvane-ibbs-bench-")
    try:
        bench_import(work)
        bench_startup(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
