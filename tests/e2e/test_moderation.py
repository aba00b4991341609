"""The sysop's moderation: kestrim --clear and --add, a word list (FILTER) and one liner per
author in a time (LIMIT), each beside twenty doors adding at once, with nothing lost."""
import os
import re
import select
import socket
import subprocess
import time
import unittest

from door_files import crlf, default_settings, default_store, store_after_push
from harness import ProgramTest, program

DOORS = 20


def door_sys(name, node):
    lines = ["COM1:", "38400", "8", str(node), "38400", "Y", "Y", "Y", "Y", name, "TOWN", "555", "555", "PW", "0",
             "1", "01/01/99", "3600", "60", "GR"] + [""] * 16
    return crlf(*lines)


def entries(store):
    """The 15 (liner, author) pairs of a store, as stored."""
    liners = [store[k * 51 + 1:k * 51 + 1 + store[k * 51]].decode("latin-1") for k in range(15)]
    authors = [store[765 + k * 16 + 1:765 + k * 16 + 1 + store[765 + k * 16]].decode("latin-1") for k in range(15)]
    return list(zip(liners, authors))


class Caller:
    def __init__(self, sock):
        self.sock = sock
        self.data = bytearray()

    def until(self, needle, timeout=60.0):
        needle = needle.encode("latin-1")
        deadline = time.monotonic() + timeout
        while needle not in self.data and time.monotonic() < deadline:
            r, _, _ = select.select([self.sock], [], [], 0.05)
            if r:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                self.data += chunk
        return needle in self.data


class Moderation(ProgramTest):
    def prepare(self, *control):
        settings = bytearray(default_settings())
        settings[0] = 0
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", crlf("BBSTYPE DOORSYS", *control))
        self.write_file("HEADER.ANS", "HEADER")
        self.write_file("LINERS.DAT", default_store())

    def kestrim(self, *args):
        return subprocess.run([program("kestrim"), *args], cwd=self.dir, capture_output=True, timeout=60)

    def log_kinds(self):
        with open(os.path.join(self.dir, "MURVANE.LOG"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        return [re.match(r'\S+ node=\S+ caller="(?:[^"\\]|\\.)*" (\S+)', l).group(1) for l in lines], lines

    def doors_at_once(self, liners, during=None):
        """One door per liner (caller CALLER n on node n), all answering at once; during()
        runs while they store. Returns what each caller saw."""
        doors, callers = [], []
        for n, _ in enumerate(liners, 1):
            node_dir = os.path.join(self.dir, "node%d" % n)
            os.makedirs(node_dir, exist_ok=True)
            with open(os.path.join(node_dir, "DOOR.SYS"), "wb") as f:
                f.write(door_sys("CALLER %d" % n, n).encode("latin-1"))
            bbs_end, door_end = socket.socketpair()
            self.addCleanup(bbs_end.close)
            door = subprocess.Popen([program("murvane"), "/Pnode%d" % n, "--com1=fd:%d" % door_end.fileno()],
                                    cwd=self.dir, pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.addCleanup(lambda d=door: d.poll() is None and d.kill())
            door_end.close()
            doors.append(door)
            callers.append(Caller(bbs_end))
        for c in callers:
            self.assertTrue(c.until("mething to Add?"), bytes(c.data[-200:]))
        for c in callers:
            c.sock.sendall(b"y")
        asked = [c.until("y Your Peac", timeout=10) for c in callers]
        for c, liner, ok in zip(callers, liners, asked):
            if ok:
                c.sock.sendall(liner.encode("latin-1") + b"\r")
        for c, ok in zip(callers, asked):
            if ok and c.until("it a keeper?", timeout=10):
                c.sock.sendall(b"\r")
        if during:
            during()
        for d in doors:
            self.assertEqual(d.wait(60), 0)
        for c in callers:
            c.sock.setblocking(False)
            try:
                while True:
                    chunk = c.sock.recv(65536)
                    if not chunk:
                        break
                    c.data += chunk
            except BlockingIOError:
                pass
        return [c.data.decode("latin-1") for c in callers]

    def door_liners(self, n):
        return ["liner of caller %d" % k for k in range(1, n + 1)]

    # kestrim

    def test_add_stores_the_sysops_liner_as_a_door_adds_one(self):
        self.prepare()
        for args, liner, author in ((["--add", "Welcome, café!"], "`@Welcome, caf\x82!", "`4SYSOP"),
                                    (["--add=Hi", "--author", "The Sysop"], "`@Hi", "`4The Sysop")):
            with self.subTest(args=args):
                before = self.read_file("LINERS.DAT")
                done = self.kestrim(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(self.read_file("LINERS.DAT"), store_after_push(liner, author, before))
        kinds, lines = self.log_kinds()
        self.assertEqual(kinds, ["liner", "liner"])
        self.assertIn('node=- caller="kestrim" liner slot=15 author="SYSOP" text="Welcome, café!"', lines[0])

    def test_kestrim_refuses_what_it_cannot_do_and_changes_nothing(self):
        self.prepare()
        for args, message in ((["--add"], "--add needs the text"), (["--add", "x", "--author", ""], "--author needs"),
                              (["--author", "x"], "--add needs the text"), (["--list", "--author", "x"], "--author goes"),
                              (["--clear", "--add", "x"], "one of --list")):
            with self.subTest(args=args):
                done = self.kestrim(*args)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr.decode())
                self.assertEqual(self.read_file("LINERS.DAT"), default_store())
        os.remove(os.path.join(self.dir, "LINERS.DAT"))
        for args in (["--clear"], ["--add", "x"]):
            self.assertEqual(self.kestrim(*args).returncode, 1)
            self.assertFalse(os.path.exists(os.path.join(self.dir, "LINERS.DAT")))

    def test_clear_beside_twenty_adding_doors(self):
        self.prepare()
        self.kestrim("--add", "an old liner")
        cleared = []
        self.doors_at_once(self.door_liners(DOORS), during=lambda: cleared.append(self.kestrim("--clear")))
        self.assertEqual(cleared[0].returncode, 0, cleared[0].stderr)
        self.assertEqual(cleared[0].stdout, b"The wall is cleared.\n")
        kinds, _ = self.log_kinds()
        self.assertEqual(kinds.count("liner"), DOORS + 1)
        self.assertEqual(kinds.count("cleared"), 1)
        # The liners stored after the clear stand newest last, behind what is left of the
        # default wall; nothing from before the clear stays.
        wall = entries(self.read_file("LINERS.DAT"))
        default = entries(default_store())
        kept = [e for e in wall if e[0].startswith("`@liner of caller")]
        after = len(kept)
        self.assertEqual(wall[15 - after:], kept)
        self.assertEqual(wall[:15 - after], default[after:])
        self.assertEqual(len(set(kept)), after)

    def test_add_beside_twenty_adding_doors(self):
        self.prepare()
        added = []
        self.doors_at_once(self.door_liners(DOORS), during=lambda: added.append(self.kestrim("--add", "sysop here")))
        self.assertEqual(added[0].returncode, 0, added[0].stderr)
        kinds, _ = self.log_kinds()
        self.assertEqual(kinds.count("liner"), DOORS + 1)
        # 21 adds for 15 slots: the wall holds 15 different ones of them, whole.
        wall = entries(self.read_file("LINERS.DAT"))
        expected = {("`@liner of caller %d" % n, "`4CALLER %d" % n) for n in range(1, DOORS + 1)}
        expected.add(("`@sysop here", "`4SYSOP"))
        self.assertEqual(len(set(wall)), 15)
        self.assertTrue(set(wall) <= expected, set(wall) - expected)

    # The door's rules

    def test_filter_beside_twenty_adding_doors(self):
        self.write_file("WORDS.TXT", crlf("; words this wall does not take", "", "  darn  ", "Blast it"))
        self.prepare("FILTER WORDS.TXT")
        liners = ["clean %d" % n if n % 2 else ("`!DaRn %d" % n if n % 4 else "oh `@blast `#IT, %d" % n)
                  for n in range(1, DOORS + 1)]
        seen = self.doors_at_once(liners + ["darned is no word of the list", "classic"])
        for n, text in enumerate(seen, 1):
            refused = n <= DOORS and n % 2 == 0
            self.assertEqual("Sorry, that liner holds a word this wall does not take." in text, refused, n)
        wall = entries(self.read_file("LINERS.DAT"))
        stored = sorted(l for l, _ in wall if l.startswith("`@clean") or l in ("`@darned is no word of the list", "`@classic"))
        self.assertEqual(len(stored), DOORS // 2 + 2)
        kinds, lines = self.log_kinds()
        self.assertEqual(kinds.count("refused"), DOORS // 2)
        self.assertEqual(kinds.count("liner"), DOORS // 2 + 2)
        refusals = [l for l in lines if " refused " in l]
        self.assertTrue(any('reason="filtered word: DARN" text="DaRn 2"' in l for l in refusals), refusals)
        self.assertTrue(any('reason="filtered word: BLAST IT" text="oh blast IT, 4"' in l for l in refusals), refusals)

    def test_limit_beside_twenty_adding_doors(self):
        self.prepare("LIMIT 10")
        # Half of the callers added a liner two minutes ago on some node; one, an hour ago.
        stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(time.time() - 120))
        offset = time.strftime("%z")
        offset = offset[:3] + ":" + offset[3:]
        old = time.strftime("%Y-%m-%dT%H:%M:%S", time.localtime(time.time() - 3600)) + offset
        with open(os.path.join(self.dir, "MURVANE.LOG"), "w", encoding="utf-8") as f:
            for n in range(2, DOORS + 1, 2):
                f.write('%s%s node=9 caller="CALLER %d" liner slot=15 author="CALLER %d" text="x"\n'
                        % (stamp, offset, n, n))
            f.write('%s node=9 caller="CALLER 1" liner slot=15 author="CALLER 1" text="x"\n' % old)
            # A caller who calls himself after another cannot lift the other's limit.
            f.write('%s%s node=9 caller="A liner slot=15 author=\\"CALLER 3\\" text=" liner slot=15 '
                    'author="CALLER 5X" text="y"\n' % (stamp, offset))
        seen = self.doors_at_once(self.door_liners(DOORS))
        for n, text in enumerate(seen, 1):
            self.assertEqual("You have added a liner lately" in text, n % 2 == 0, (n, text[-300:]))
        wall = entries(self.read_file("LINERS.DAT"))
        self.assertEqual(sorted(l for l, _ in wall if l.startswith("`@liner of caller")),
                         sorted("`@liner of caller %d" % n for n in range(1, DOORS + 1, 2)))
        kinds, lines = self.log_kinds()
        self.assertEqual(kinds.count("refused"), DOORS // 2)
        self.assertTrue(all('reason="limit: one liner per 10 minutes"' in l for l in lines if " refused " in l))


if __name__ == "__main__":
    unittest.main()
