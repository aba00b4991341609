"""Adding at once from several machines, measured beside the same on one local directory.

    /usr/bin/python3 bench/several_machines.py [build-dir [doors]]

50 doors (local sessions on ptys) wait at the keeper question, half of them on each of two
mounts of one GlusterFS volume of our own on loopback; all confirm at the same moment. The
figure is the time from the confirmations to the last door's end, with the liners kept;
beside it, the same 50 doors on one local directory. Needs root (glusterd, FUSE).
"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("MURVANE_BUILD", os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                                                      os.path.join(HERE, "..", "build")))
import gluster  # noqa: E402
from door_files import crlf, default_settings, default_store  # noqa: E402
from harness import Terminal, program  # noqa: E402

DOORS = int(sys.argv[2]) if len(sys.argv) > 2 else 50


def prepare(directory):
    for name, data in (("MURVANE.CFG", default_settings()), ("MURVANE.DAT", crlf("BBSTYPE LOCAL").encode()),
                       ("HEADER.ANS", b"\x1b[2J"), ("LINERS.DAT", default_store())):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def kept(store, liners):
    texts = {store[51 * k + 1:51 * k + 1 + store[51 * k]].decode("latin-1") for k in range(15)}
    return sum(1 for liner in liners if "`@" + liner in texts)


def add_at_once(directories):
    doors = [Terminal([program("murvane")], directories[n % len(directories)]) for n in range(DOORS)]
    liners = ["bench door %02d" % n for n in range(DOORS)]
    try:
        for t in doors:
            assert t.wait_for("mething to Add?", timeout=120), t.text()
        for t in doors:
            t.send("y")
        for t, liner in zip(doors, liners):
            assert t.wait_for("Say Your Peace!:", timeout=60), t.text()
            t.send(liner + "\r")
        for t in doors:
            assert t.wait_for("it a keeper?", timeout=60), t.text()
        start = time.monotonic()
        for t in doors:
            t.send("\r")
        codes = [t.wait_exit(120) for t in doors]
        seconds = time.monotonic() - start
    finally:
        for t in doors:
            t.kill()
    with open(os.path.join(directories[0], "LINERS.DAT"), "rb") as f:
        store = f.read()
    # Fifteen slots hold the last fifteen adds; every add's success shows in its code.
    return seconds, sum(1 for c in codes if c == 0), kept(store, liners)


def main():
    reason = gluster.unavailable()
    if reason:
        sys.exit("several machines: " + reason)
    local = tempfile.mkdtemp(prefix="murvane-bench-")
    try:
        prepare(local)
        local_seconds, local_ok, local_kept = add_at_once([local])
    finally:
        shutil.rmtree(local, ignore_errors=True)
    with gluster.Volume() as volume:
        prepare(volume.mounts[0])
        shared_seconds, shared_ok, shared_kept = add_at_once(volume.mounts)
    print("%d doors adding at once (exit 0; of the last 15 slots, liners of this run)" % DOORS)
    print("  one local directory:         %6.2f s   %d ok   %d/15" % (local_seconds, local_ok, local_kept))
    print("  two GlusterFS mounts:        %6.2f s   %d ok   %d/15" % (shared_seconds, shared_ok, shared_kept))


if __name__ == "__main__":
    main()
