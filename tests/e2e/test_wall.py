"""The sysop's wall outside the door: kestrim --list and --remove N, murvane --print-wall,
run as a sysop runs them from a shell, LINERS.DAT checked byte for byte."""
import fcntl
import json
import os
import re
import select
import shutil
import sys
import subprocess
import tempfile
import threading
import time
import unittest

import pyte

from door_files import crlf, default_settings, liner_store
from harness import ProgramTest, program

PC_COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3,
              "red": 4, "magenta": 5, "brown": 6, "white": 7}

# Fifteen known entries: colour codes, CP437 line drawing and a glyph.
LINERS = [f"`%Slot {k:02d} \xda\xc4\xc4\xbf `@red`7 and grey \xf7" if k % 5 == 0 else
          f"`{k % 10}liner number {k:02d}" for k in range(1, 16)]
AUTHORS = [f"`4AUTHOR {k:02d}" for k in range(1, 16)]
LISTED = [("Slot %02d \u250c\u2500\u2500\u2510 red and grey \u2248" % k if k % 5 == 0 else
           "liner number %02d" % k, "AUTHOR %02d" % k) for k in range(1, 16)]


def fields(store):
    """The 15 liners and 15 authors of a LINERS.DAT, as latin-1 texts."""
    liners = [store[51 * k + 1:51 * k + 1 + min(store[51 * k], 50)].decode("latin-1") for k in range(15)]
    authors = [store[765 + 16 * k + 1:765 + 16 * k + 1 + min(store[765 + 16 * k], 15)].decode("latin-1")
               for k in range(15)]
    return liners, authors


def store_after_remove(store, slot):
    """A store after slot (1 to 15) was taken down: each older text moves into the field
    above with its length byte, the bytes behind it staying; slot 1 gets " "."""
    data = bytearray(store)
    for base, field in ((0, 51), (765, 16)):
        for k in range(slot - 1, 0, -1):
            src, dst = base + (k - 1) * field, base + k * field
            n = min(data[src], field - 1)
            data[dst:dst + n + 1] = data[src:src + n + 1]
        data[base:base + 2] = b"\x01 "
    return bytes(data)


def strip(text):
    return re.sub(r"`.?", "", text, flags=re.S)


class Wall(ProgramTest):
    def run_program(self, name, *args):
        p = subprocess.run([program(name), *args], cwd=self.dir, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=30)
        return p.returncode, p.stdout, p.stderr

    def assert_refused_and_left(self, data, *args):
        """kestrim refuses with exit 1 and a message naming the store, which stays as it
        was: missing when data is None, else byte for byte data."""
        self.assertIn(b"LINERS.DAT", self.run_refused("kestrim", *args))
        path = os.path.join(self.dir, "LINERS.DAT")
        if data is None:
            self.assertFalse(os.path.exists(path))
        else:
            self.assertEqual(self.read_file("LINERS.DAT"), data)

    def put_store(self, data, mode=None):
        """LINERS.DAT as data (none when data is None), with the file mode given."""
        path = os.path.join(self.dir, "LINERS.DAT")
        if os.path.exists(path):
            os.chmod(path, 0o644)
            os.remove(path)
        if data is not None:
            self.write_file("LINERS.DAT", data)
        if mode is not None:
            os.chmod(path, mode)

    def run_done(self, name, *args):
        """Runs the program, which must end with 0 and nothing on standard error; its
        standard output."""
        rc, out, err = self.run_program(name, *args)
        self.assertEqual((rc, err), (0, b""), args)
        return out

    def run_refused(self, name, *args):
        """Runs the program, which must end with 1, print nothing and give its reason on
        standard error after its name; the reason."""
        rc, out, err = self.run_program(name, *args)
        self.assertEqual((rc, out), (1, b""), args)
        self.assertTrue(err.startswith(name.encode() + b": "), err)
        return err

    def known_store(self):
        store = liner_store(LINERS, AUTHORS)
        self.write_file("LINERS.DAT", store)
        return store


class KestrimList(Wall):
    def test_lists_fifteen_known_liners_in_order_codes_taken_out(self):
        self.known_store()
        out = self.run_done("kestrim", "--list")
        expected = "".join(("%2d  %-50s  %s" % (k + 1, liner, author)).rstrip() + "\n"
                           for k, (liner, author) in enumerate(LISTED))
        self.assertEqual(out.decode("utf-8"), expected)

    def test_a_missing_or_damaged_store_is_said_and_left_alone(self):
        for name, data in (("missing", None), ("empty", b""), ("short", b"\x05" * 1000)):
            with self.subTest(name):
                self.put_store(data)
                self.assert_refused_and_left(data, "--list")


class KestrimRemove(Wall):
    def test_remove_takes_the_slot_down_and_the_door_draws_the_wall(self):
        store = self.known_store()
        out = self.run_done("kestrim", "--remove", "15")
        self.assertEqual(out.decode("utf-8"), "Removed slot 15: %s - %s\n" % LISTED[14])
        after = store_after_remove(store, 15)
        self.assertEqual(self.read_file("LINERS.DAT"), after)
        liners, authors = fields(after)
        self.assertEqual((liners[14], authors[14]), (LINERS[13], AUTHORS[13]))
        self.assertEqual((liners[1], authors[1]), (LINERS[0], AUTHORS[0]))
        self.assertEqual((liners[0], authors[0]), (" ", " "))

        out = self.run_done("kestrim", "--remove=7")
        self.assertEqual(out.decode("utf-8"), "Removed slot 7: %s - %s\n" % LISTED[5])
        final = store_after_remove(after, 7)
        self.assertEqual(self.read_file("LINERS.DAT"), final)
        self.assertEqual(fields(final)[0][7:], fields(after)[0][7:])
        self.assertEqual(len(final), 1005)

        # The door shows the wall as it now stands.
        self.write_file("MURVANE.CFG", default_settings())
        self.write_file("MURVANE.DAT", "BBSTYPE LOCAL\r\n")
        t = self.start("murvane")
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        t.pump(0.2)
        liners, authors = fields(final)
        for k in range(15):
            self.assertEqual(t.row(k + 5)[6:56].rstrip(), strip(liners[k]).encode("latin-1").decode("cp437").rstrip())
            self.assertEqual(t.row(k + 5)[59:75].rstrip(), strip(authors[k]).rstrip())
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)
        self.assertEqual(self.read_file("LINERS.DAT"), final)

    def test_keeps_the_bytes_behind_the_texts_and_behind_the_record(self):
        store = bytearray(os.urandom(1100))
        for k in range(15):
            store[51 * k] = 1 + store[51 * k] % 50
            store[765 + 16 * k] = 1 + store[765 + 16 * k] % 15
        self.write_file("LINERS.DAT", bytes(store))
        self.run_done("kestrim", "--remove", "9")
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_remove(bytes(store), 9))

    def test_refusals_change_nothing_and_exit_1(self):
        store = self.known_store()
        for args in (["--remove", "0"], ["--remove", "16"], ["--remove", "x"], ["--remove"],
                     ["--remove", "-1"], ["--remove", "1.5"], ["--remove="], ["--remove", "3", "4"],
                     ["--list", "--remove", "3"]):
            with self.subTest(args=args):
                self.run_refused("kestrim", *args)
                self.assertEqual(self.read_file("LINERS.DAT"), store)

    def test_a_store_it_cannot_use_is_said_and_left_alone(self):
        for name, data, mode in (("missing", None, None), ("empty", b"", None),
                                 ("short", b"\x07" * 1004, None),
                                 ("read-only", liner_store(LINERS, AUTHORS), 0o444)):
            with self.subTest(name):
                self.put_store(data, mode)
                self.assert_refused_and_left(data, "--remove", "3")

    def test_a_store_kept_locked_is_said_and_left_alone(self):
        store = self.known_store()
        with open(os.path.join(self.dir, "LINERS.DAT"), "r+b") as f:
            fcntl.lockf(f, fcntl.LOCK_EX)
            err = self.run_refused("kestrim", "--remove", "3")
        self.assertIn(b"locked", err)
        self.assertEqual(self.read_file("LINERS.DAT"), store)


def door_sys(name):
    return crlf("COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name, "TOWN", "555", "555",
                "PW", "0", "1", "01/01/99", "3600", "60", "GR")


def node_liner(n):
    return ("node %02d was here " % n * 4)[:48]


class Door(threading.Thread):
    """One caller on stdio: answers the add question and types a liner, then waits at
    "Is it a keeper?" for the go."""

    def __init__(self, directory, n):
        super().__init__(daemon=True)
        self.n = n
        node_dir = os.path.join(directory, "node%02d" % n)
        os.mkdir(node_dir)
        with open(os.path.join(node_dir, "DOOR.SYS"), "wb") as f:
            f.write(door_sys("CALLER %02d" % n).encode("latin-1"))
        self.proc = subprocess.Popen([program("murvane"), "/P" + node_dir + "/", "--com1=stdio"],
                                     cwd=directory, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL)
        self.ready = threading.Event()
        self.go = threading.Event()
        self.seen = bytearray()

    def expect(self, needle, timeout=60):
        deadline = time.monotonic() + timeout
        while needle not in self.seen:
            if time.monotonic() > deadline:
                raise AssertionError("door %d: no %r in %r" % (self.n, needle, bytes(self.seen[-200:])))
            r, _, _ = select.select([self.proc.stdout], [], [], 1)
            if not r:
                continue
            data = os.read(self.proc.stdout.fileno(), 65536)
            if not data:
                raise AssertionError("door %d ended before %r" % (self.n, needle))
            self.seen += data

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def run(self):
        try:
            self.expect(b"mething to Add?")
            self.send(b"y")
            self.expect(b"y Your Peac")
            self.send(node_liner(self.n).encode("latin-1") + b"\r")
            self.expect(b"it a keeper?")
        finally:
            self.ready.set()
        self.go.wait()
        self.send(b"\r")
        while os.read(self.proc.stdout.fileno(), 65536):
            pass
        self.proc.wait()


# A process of its own, so that the test's threads never hold it up: reads LINERS.DAT
# under the shared lock as often as it can and appends every state it has not just seen
# to a file, until the stop file appears.
WATCHER = """
import fcntl, os, sys
store, states, stop = sys.argv[1:4]
last = None
with open(states, "wb") as out:
    while True:
        ending = os.path.exists(stop)
        with open(store, "rb") as f:
            fcntl.lockf(f, fcntl.LOCK_SH)
            data = f.read(1005)
        if data != last:
            out.write(data)
            out.flush()
            last = data
        if ending:
            break
"""


class Watcher:
    def __init__(self, directory):
        self.states_path = os.path.join(directory, "states.bin")
        self.stop_path = os.path.join(directory, "stop")
        self.proc = subprocess.Popen([sys.executable, "-c", WATCHER, os.path.join(directory, "LINERS.DAT"),
                                      self.states_path, self.stop_path])
        deadline = time.monotonic() + 30
        while not os.path.exists(self.states_path) or os.path.getsize(self.states_path) < 1005:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("the watcher did not start")
            time.sleep(0.01)

    def states(self):
        with open(self.stop_path, "wb"):
            pass
        self.proc.wait(30)
        with open(self.states_path, "rb") as f:
            data = f.read()
        return [tuple(zip(*fields(data[i:i + 1005]))) for i in range(0, len(data), 1005)]


class Concurrency(Wall):
    def test_forty_removes_beside_forty_door_adds_lose_nothing(self):
        nodes = 40
        settings = bytearray(default_settings())
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", crlf("BBSTYPE DOORSYS"))
        # Fifteen entries to begin with, so that only a remove ever empties a slot.
        first = [("`@first %02d" % k, "`4OLD %02d" % k) for k in range(1, 16)]
        self.write_file("LINERS.DAT", liner_store([l for l, _ in first], [a for _, a in first]))
        doors = [Door(self.dir, n) for n in range(1, nodes + 1)]
        try:
            for d in doors:
                d.start()
            for d in doors:
                self.assertTrue(d.ready.wait(120), "door %d never reached the keeper question" % d.n)
            watcher = Watcher(self.dir)
            removes = []
            for d in doors:
                d.go.set()
                removes.append(subprocess.Popen([program("kestrim"), "--remove", "1"], cwd=self.dir,
                                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                                stderr=subprocess.PIPE))
            removed = []
            for r in removes:
                out, err = r.communicate(timeout=60)
                self.assertEqual((r.returncode, err), (0, b""))
                removed.append(out.decode("utf-8"))
            for d in doors:
                d.join(60)
                self.assertEqual(d.proc.returncode, 0, "door %d" % d.n)
        finally:
            for d in doors:
                if d.proc.poll() is None:
                    d.proc.kill()
                    d.proc.wait()
        states = watcher.states()

        added = {("`@" + node_liner(n), "`4CALLER %02d" % n) for n in range(1, nodes + 1)}
        known = added | set(first)
        blank = (" ", " ")
        gone = set()
        adds_seen = 0
        blind = 0
        for before, after in zip(states, states[1:]):
            for k, entry in enumerate(after):
                # Never torn, and only a remove of slot 1 ever empties a slot.
                self.assertTrue(entry in known or (k == 0 and entry == blank), (k + 1, entry))
            # Some adds (each moving every entry one slot down) and removes of slot 1 lead
            # from one state to the next: the entries that stay keep their order and all
            # move by the number of adds, the new ones come in at the newest end. A store
            # written back from a stale copy would move entries the other way or lose one.
            shared = [e for e in after if e != blank and e in before]
            if shared:
                shifts = {before.index(e) - after.index(e) for e in shared}
                self.assertEqual(len(shifts), 1, "entries moved apart:\n%s\n%s" % (before, after))
                shift = shifts.pop()
                self.assertGreaterEqual(shift, 0, "entries moved back:\n%s\n%s" % (before, after))
                for j in range(15 - shift):
                    self.assertTrue(after[j] == before[j + shift] or (j == 0 and after[0] == blank),
                                    "slot %d lost its entry:\n%s\n%s" % (j + 1, before, after))
                adds_seen += shift
            else:
                # The watcher missed fourteen adds or more in a row (a loaded machine):
                # nothing is shared to measure them by.
                blind += 1
                shift = 15
            for entry in after[15 - shift:]:
                if entry != blank:
                    self.assertNotIn(entry, gone, "an entry came back")
                    self.assertNotIn(entry, before)
            gone |= set(before) - set(after)
        final = states[-1]
        self.assertEqual(len(set(final)), 15)
        seen = set().union(*states)
        if blind == 0:
            # Every add that was stored was seen on the wall, or is there now.
            self.assertEqual(adds_seen, nodes)
            self.assertTrue(added <= seen, added - seen)
        else:
            self.assertLessEqual(adds_seen + 14 * blind, nodes)
        # Each remove took slot 1 down once: an entry or an already empty slot.
        taken = [line for line in removed if "(an empty slot)" not in line]
        self.assertEqual(len(taken), len(set(taken)))
        self.assertEqual(len(removed), nodes)


class PrintWall(Wall):
    def test_json_has_fifteen_entries_as_stored_and_as_text(self):
        self.known_store()
        out = self.run_done("murvane", "--print-wall=json")
        wall = json.loads(out.decode("utf-8"))
        self.assertEqual(len(wall), 15)
        for k, entry in enumerate(wall):
            self.assertEqual(entry, {
                "slot": k + 1,
                "liner": LINERS[k].encode("latin-1").decode("cp437"),
                "author": AUTHORS[k],
                "linerText": LISTED[k][0],
                "authorText": LISTED[k][1],
                "empty": False,
            })

    def test_a_slot_taken_down_prints_nothing_in_every_format(self):
        self.known_store()
        rc, out, err = self.run_program("kestrim", "--remove", "3")
        self.assertEqual((rc, err), (0, b""))
        # Slot 1 is empty now; the other fourteen are the known ones but the third.
        kept = LISTED[:2] + LISTED[3:]
        for fmt, end in (("", b"\r\n"), ("=utf8", b"\n"), ("=html-fragment", b"\n")):
            with self.subTest(fmt or "ansi"):
                rc, out, err = self.run_program("murvane", "--print-wall" + fmt)
                self.assertEqual((rc, err), (0, b""))
                lines = out.split(end)
                self.assertEqual(len(lines), 15, lines)
                for line, (liner, _) in zip(lines, kept):
                    # The part before a colour change within the liner.
                    start = liner.split(" red")[0]
                    self.assertIn(start.encode("cp437" if fmt == "" else "utf-8"), line)
        rc, out, err = self.run_program("murvane", "--print-wall=json")
        wall = json.loads(out.decode("utf-8"))
        self.assertEqual(wall[0], {"slot": 1, "liner": "", "author": "", "linerText": "",
                                   "authorText": "", "empty": True})
        self.assertEqual([(e["linerText"], e["authorText"]) for e in wall[1:]], kept)
        self.assertFalse(any(e["empty"] for e in wall[1:]))

    def test_utf8_shows_the_box_glyphs_as_unicode(self):
        self.known_store()
        out = self.run_done("murvane", "--print-wall=utf8")
        screen = pyte.Screen(80, 25)
        pyte.ByteStream(screen).feed(out.replace(b"\n", b"\r\n"))
        self.assertEqual(screen.display[4][6:56].rstrip(), LISTED[4][0])
        self.assertIn("\u250c\u2500\u2500\u2510", screen.display[4])
        self.assertEqual(screen.display[4][59:].rstrip(), LISTED[4][1])

    def test_ansi_rendered_by_a_terminal_shows_the_liners_in_their_colours(self):
        self.known_store()
        out = self.run_done("murvane", "--print-wall")
        self.assertEqual(out.count(b"\r\n"), 15)
        screen = pyte.Screen(80, 25)
        pyte.Stream(screen).feed(out.decode("cp437"))

        def colour(column, row):
            c = screen.buffer[row - 1][column - 1]
            return PC_COLOURS[c.fg if c.fg != "default" else "white"] + (8 if c.bold else 0)

        for k in range(15):
            row = k + 1
            self.assertEqual(screen.display[k][6:56].rstrip(), LISTED[k][0])
            self.assertEqual(screen.display[k][56:59], " - ")
            self.assertEqual(screen.display[k][59:].rstrip(), LISTED[k][1])
            self.assertEqual(colour(60, row), 4)
            if (k + 1) % 5 == 0:
                line = screen.display[k]
                self.assertEqual(colour(7, row), 15)
                self.assertEqual(colour(line.index("red") + 1, row), 12)
                self.assertEqual(colour(line.index("grey") + 1, row), 7)
            else:
                self.assertEqual(colour(7, row), (k + 1) % 10)

    def test_a_missing_or_damaged_store_prints_nothing(self):
        for name, data in (("missing", None), ("empty", b""), ("short", b"\x05" * 1004)):
            with self.subTest(name):
                self.put_store(data)
                for fmt in ("", "=utf8", "=json", "=html", "=html-fragment"):
                    self.run_refused("murvane", "--print-wall" + fmt)
                self.assertEqual(os.path.exists(os.path.join(self.dir, "LINERS.DAT")), data is not None)

    def test_a_store_it_may_only_read_is_listed_and_printed(self):
        # As a cron job of another user (the web server's) finds it.
        store = self.known_store()
        os.chmod(os.path.join(self.dir, "LINERS.DAT"), 0o444)
        for name, args in (("kestrim", ["--list"]), ("murvane", ["--print-wall=json"]),
                           ("murvane", ["--print-wall=html"])):
            with self.subTest(args=args):
                out = self.run_done(name, *args)
                self.assertIn("liner number 01", out.decode("utf-8"))
        self.assertEqual(self.read_file("LINERS.DAT"), store)

    def test_an_unknown_format_is_refused(self):
        self.known_store()
        rc, out, err = self.run_program("murvane", "--print-wall=xml")
        self.assertEqual((rc, out), (2, b""))
        self.assertIn(b"xml", err)


class StoreRights(Wall):
    """The commands a cron job runs, as another user than the one the store belongs to:
    what they say names the store's rights and the way in, and the store stays as it was."""

    NOBODY = 65534

    def reachable_copy(self, path):
        """A copy of a file of the build that nobody can read: the build may lie below a
        directory only its owner enters (a private temporary directory, as CI's may be)."""
        if not hasattr(self, "copies"):
            self.copies = tempfile.mkdtemp(prefix="murvane-nobody-")
            os.chmod(self.copies, 0o755)
            self.addCleanup(shutil.rmtree, self.copies, True)
        copy = os.path.join(self.copies, os.path.basename(path))
        if not os.path.exists(copy):
            shutil.copy2(path, copy)
        return copy

    def run_as_nobody(self, name, *args):
        def become():
            os.setgroups([])
            os.setgid(self.NOBODY)
            os.setuid(self.NOBODY)
        env = dict(os.environ)
        # The sanitizer build reads its leak suppressions as the user it runs as.
        options = env.get("LSAN_OPTIONS", "").split(":")
        for k, option in enumerate(options):
            if option.startswith("suppressions="):
                options[k] = "suppressions=" + self.reachable_copy(option[len("suppressions="):])
        env["LSAN_OPTIONS"] = ":".join(options)
        p = subprocess.run([self.reachable_copy(program(name)), *args], cwd=self.dir,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                           preexec_fn=become, env=env)
        return p.returncode, p.stdout, p.stderr

    def test_a_store_closed_to_the_user_says_whose_it_is_and_what_would_do(self):
        if os.geteuid() != 0:
            self.skipTest("running as another user needs root")
        store = self.known_store()
        path = os.path.join(self.dir, "LINERS.DAT")
        os.chmod(self.dir, 0o755)
        closed = ("cannot read LINERS.DAT: it has mode 0600, owner root and group root, and this runs "
                  "as nobody; run this as root, or give the store mode %s and a group that nobody is in")
        read_only = ("cannot write LINERS.DAT: it has mode 0644, owner root and group root, and this "
                     "runs as nobody; run this as root, or give the store mode 0660 and a group that "
                     "nobody is in; nothing was removed")
        # Synchronet's umask 077 leaves a new store at 0600; 0644 lets others read alone.
        for mode, name, args, said in (
                (0o600, "murvane", ["--print-wall"], closed % "0640"),
                (0o600, "murvane", ["--print-wall=json"], closed % "0640"),
                (0o600, "kestrim", ["--list"], closed % "0640"),
                (0o600, "kestrim", ["--remove", "3"], closed % "0660" + "; nothing was removed"),
                (0o644, "kestrim", ["--remove", "3"], read_only)):
            with self.subTest(name=name, args=args, mode=oct(mode)):
                os.chmod(path, mode)
                rc, out, err = self.run_as_nobody(name, *args)
                self.assertEqual((rc, out), (1, b""))
                self.assertEqual(err.decode(), "%s: %s\n" % (name, said))
                self.assertEqual(self.read_file("LINERS.DAT"), store)
        os.chmod(path, 0o644)
        rc, out, err = self.run_as_nobody("kestrim", "--list")
        self.assertEqual((rc, err), (0, b""))


if __name__ == "__main__":
    unittest.main()
