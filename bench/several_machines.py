"""Adding at once from several machines, measured beside the same on one local directory.

    /usr/bin/python3 bench/several_machines.py [build-dir [count ...]]

For each count (10, 50, 200 and 1000 by default), that many remote doors wait at the keeper
question, half of them on each of two mounts of one GlusterFS volume of our own on
loopback, and all confirm at one moment. The figures are the time from the confirmations
to the last door's end, and how many were told the wall was busy or ended with an error.
Beside them, in the same run: the same count on one local directory, and as many processes
doing the same file work with a blocking lock (bench_lock_reference) on the same mounts
and on the local directory. MURVANE_BENCH_BEFORE=path/to/murvane runs another build of the
door (an older one, say) through the same mounts too. Then the lock held per add, one door
at a time through a mount, beside the reference's on the same mount (and the older door's).
Needs root (glusterd, FUSE).
"""
import itertools
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("MURVANE_BUILD", os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                                                      os.path.join(HERE, "..", "build")))
import door_bench  # noqa: E402
import gluster  # noqa: E402

COUNTS = [int(c) for c in sys.argv[2:]] or [10, 50, 200, 1000]


def line(name, count, result):
    seconds, _, busy, failed, stored, ref_seconds, _ = result
    return ("  %-30s %7.3f s  %5.0f adds/s  %4d told busy  %d errors   reference %7.3f s (%d stored)  ratio %.2f"
            % (name, seconds, count / seconds, busy, failed, ref_seconds, stored, seconds / ref_seconds))


def main():
    reason = gluster.unavailable()
    if reason:
        sys.exit("several machines: " + reason)
    build = os.environ["MURVANE_BUILD"]
    before = os.environ.get("MURVANE_BENCH_BEFORE")
    # The doors' descriptors, and the brick's, which inherits the limit through glusterd.
    door_bench.raise_descriptor_limit()
    with gluster.Volume() as volume:
        made = itertools.count()

        def shared_place():
            name = "adds%d" % next(made)
            os.mkdir(os.path.join(volume.mounts[0], name))
            return [os.path.join(mount, name) for mount in volume.mounts]

        for count in COUNTS:
            print("%d doors adding at once (each beside its C blocking-lock reference in the same kind of "
                  "directory, right after)" % count, flush=True)
            print(line("one local directory:", count, door_bench.adds_at_once(build, count)), flush=True)
            print(line("two GlusterFS mounts:", count, door_bench.adds_at_once(build, count, shared_place)),
                  flush=True)
            if before:
                print(line("two mounts, the door before:", count,
                           door_bench.adds_at_once(build, count, shared_place, before)), flush=True)
        median, p90, wall = door_bench.lock_holds(build, place=shared_place)
        ref = door_bench.reference_holds(build, wall, place=shared_place)[0]
        print("lock held per add through a mount, one door at a time: median %.2f ms, 90th percentile %.2f ms "
              "(the reference on the mount: %.2f ms, ratio %.2f)" % (1000 * median, 1000 * p90, 1000 * ref,
                                                                      median / ref), flush=True)
        if before:
            median, p90, _ = door_bench.lock_holds(build, place=shared_place, binary=before)
            print("  the door before: median %.2f ms, 90th percentile %.2f ms (ratio %.2f)"
                  % (1000 * median, 1000 * p90, median / ref), flush=True)


if __name__ == "__main__":
    main()
