"""The wall shared between boards over FTN echomail, through Debian's real engines: a hub
and two boards on loopback, each with binkd and crashmail (ftn_net.py). A caller adds a
liner at one board's door; after one mail pass it is on the other board's wall."""
import fcntl
import json
import os
import socket
import struct
import subprocess
import time
import unittest

from door_files import crlf, default_settings, default_store, door_sys
from ftn_net import Network, ibol_text, missing_engines, packet
from harness import BUILD, ProgramTest, program

SHIM = os.path.join(BUILD, "libmurvane_store_faults.so")


def wall(door):
    out = subprocess.run([program("murvane"), "--print-wall=json"], cwd=door, stdout=subprocess.PIPE,
                         check=True).stdout
    return [(e["linerText"], e["authorText"]) for e in json.loads(out)]


def contents(*parts):
    with open(os.path.join(*parts), "rb") as f:
        return f.read()


def sources(door):
    path = os.path.join(door, "LINERS.SRC")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        return [line.split(b"\t") for line in f.read().splitlines()]


class InterBbs(ProgramTest):
    def setUp(self):
        super().setUp()
        why = missing_engines()
        if why:
            self.fail(why)
        self.net = Network(os.path.join(self.dir, "net"))
        self.net.__enter__()
        self.addCleanup(self.net.__exit__, None, None, None)

    def board_door(self, system, point, name, read="JAM", mode="BOTH"):
        door = os.path.join(self.dir, "door-%s-%d" % (system.name, point))
        os.makedirs(door)
        settings = bytearray(default_settings())
        settings[0] = 0  # the drop file lies in the door's directory
        with open(os.path.join(door, "MURVANE.CFG"), "wb") as f:
            f.write(bytes(settings))
        place = ("JAM " + system.jam("FSX_DAT") if read == "JAM"
                 else "PKT " + system.path("outbound", "%04x%04x.pnt" % (1, system.node)))
        control = crlf("BBSTYPE DOORSYS", "BBSNAME |09" + name, "IBBS " + mode,
                       "IBBSADDR %s.%d" % (system.address, point), "IBBSPOST " + system.path("door-post"),
                       "IBBSREAD " + place)
        with open(os.path.join(door, "MURVANE.DAT"), "w") as f:
            f.write(control)
        return door

    def caller_adds(self, door, caller, liner):
        """A caller on a socket answers the add question, types the liner and keeps it."""
        with open(os.path.join(door, "DOOR.SYS"), "w") as f:
            f.write(door_sys(caller))
        line, door_end = socket.socketpair()
        t = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()], cwd=door)
        door_end.close()
        received = bytearray()

        def until(needle):
            deadline = time.monotonic() + 20
            line.settimeout(0.05)
            while needle not in received and time.monotonic() < deadline:
                t.pump(0)
                try:
                    data = line.recv(65536)
                except socket.timeout:
                    continue
                if not data:
                    break
                received.extend(data)
            self.assertIn(needle, received)

        until(b"mething to Add")
        line.sendall(b"y")
        until(b"Peac")
        line.sendall(liner.encode("latin-1") + b"\r")
        until(b"a keeper")
        line.sendall(b"\r")
        self.assertEqual(t.wait_exit(15), 0)
        line.close()
        return t

    def door_verb(self, door, verb):
        return subprocess.run([program("murvane"), verb], cwd=door, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)

    def test_a_liner_reaches_the_other_board_and_comes_back_to_none_twice(self):
        door_a = self.board_door(self.net.a, 1, "Board A")
        door_b = self.board_door(self.net.b, 1, "Board B")
        self.caller_adds(door_a, "ANNA LEE", "Hello from A")
        self.assertEqual(len(os.listdir(self.net.a.path("door-post"))), 1)

        self.net.mail_pass()
        self.assertEqual(self.door_verb(door_b, "--ibbs-import").returncode, 0)
        self.assertEqual(wall(door_b)[-1], ("Hello from A", "ANNA LEE"))
        self.assertEqual(sources(door_b)[0][2], b"Board A")
        # Outside the door the entry says where it came from; the others say nothing new.
        entries = json.loads(self.door_verb(door_b, "--print-wall=json").stdout)
        self.assertEqual(entries[-1]["source"], "Board A")
        self.assertRegex(entries[-1]["date"], r"^20\d\d-\d\d-\d\d \d\d:\d\d$")
        self.assertNotIn("source", entries[0])
        self.assertIn(b"\x1b[0;31mANNA LEE (Board A)\r\n", self.door_verb(door_b, "--print-wall").stdout)
        listing = subprocess.run([program("kestrim"), "--list"], cwd=door_b, stdout=subprocess.PIPE,
                                 check=True).stdout.decode().splitlines()
        self.assertRegex(listing[-1], r"^15  Hello from A +ANNA LEE  \(Board A, 20\d\d-\d\d-\d\d \d\d:\d\d\)$")

        self.caller_adds(door_b, "BOB", "Hello from B")
        self.net.mail_pass()
        for door in (door_a, door_b):
            self.assertEqual(self.door_verb(door, "--ibbs-import").returncode, 0)
        self.assertEqual(wall(door_a)[-2:], [("Hello from A", "ANNA LEE"), ("Hello from B", "BOB")])
        self.assertEqual(wall(door_b)[-2:], [("Hello from A", "ANNA LEE"), ("Hello from B", "BOB")])

        # A second pass and a second import add nothing: the tossers' dupe check, the doors'
        # own MSGIDs and their record of what they merged.
        before = {door: contents(door, "LINERS.DAT") for door in (door_a, door_b)}
        self.net.mail_pass()
        for door in (door_a, door_b):
            self.assertEqual(self.door_verb(door, "--ibbs-import").returncode, 0)
            self.assertEqual(contents(door, "LINERS.DAT"), before[door])

    def test_a_door_that_reads_packets_gets_them_from_its_outbound(self):
        self.net.b.write_crashmail(extra_exports=["21:1/102.2"])
        door_a = self.board_door(self.net.a, 1, "Board A")
        door_p = self.board_door(self.net.b, 2, "Board B", read="PKT")
        self.caller_adds(door_a, "ANNA LEE", "Packets too")
        self.net.mail_pass()
        check = self.door_verb(door_p, "--ibbs-check")
        self.assertEqual(check.returncode, 0, check.stdout)
        self.assertIn(b"waiting:      1 posts", check.stdout)
        self.assertEqual(self.door_verb(door_p, "--ibbs-import").returncode, 0)
        self.assertEqual(wall(door_p)[-1], ("Packets too", "ANNA LEE"))
        self.assertEqual(os.listdir(self.net.b.path("outbound", "00010066.pnt")), [])
        self.assertEqual(os.listdir(self.net.b.path("packets")), [])

    def test_posts_as_other_boards_write_them(self):
        door_b = self.board_door(self.net.b, 1, "Board B")
        elsewhere = "21:1/103"
        texts = [
            ibol_text("FSX_DAT", elsewhere, 1, "Crlf", "Other", [b"with CR LF"], end=b"\r\n"),
            ibol_text("FSX_DAT", elsewhere, 2, "Wwiv", "Other", [b"after a control line"],
                      extra=b"\x04" + b"0R\r"),
            ibol_text("FSX_DAT", elsewhere, 3, "Several", "Other", [b"first part", b"second part"]),
            ibol_text("FSX_DAT", elsewhere, 4, "Long", "Other", [b"word " * 60]),
            ibol_text("FSX_DAT", elsewhere, 5, "Piped", "|12Red |14Board", [b"|10green |15white"]),
            ibol_text("FSX_DAT", elsewhere, 6, "Esc\x1b[5m", "Other", [b"a\x1b[2Jb\x07c"]),
            ibol_text("FSX_DAT", elsewhere, 7, "Nosource", None, [b"never shown"]),
            ibol_text("FSX_DAT", elsewhere, 8, "Utf", "Other", ["Caf\u00e9 \u20ac".encode()],
                      extra=b"\x01" b"CHRS: UTF-8 4\r"),
        ]
        messages = [(author, "IBBS1LINE", "InterBBS Oneliner", text)
                    for author, text in zip(["Crlf", "Wwiv", "Several", "Long", "Piped", "Esc", "Nosource", "Utf"], texts)]
        messages.insert(3, ("ibbslastcall", "ibbslastcall", "ibbslastcall-data",
                            b"AREA:FSX_DAT\r\x01MSGID: 21:1/103 00000099\rAuthor: x\rSource: y\rOneliner: z\r"))
        inbound = self.net.b.path("foreign")
        os.makedirs(inbound)
        with open(os.path.join(inbound, "00000001.pkt"), "wb") as f:
            f.write(packet((21, 1, 103, 0), (21, 1, 102, 0), messages))
        self.net.b.toss_dir(inbound)
        self.assertEqual(self.door_verb(door_b, "--ibbs-import").returncode, 0)
        shown = wall(door_b)[-7:]
        self.assertEqual(shown, [
            ("with CR LF", "Crlf"),
            ("after a control line", "Wwiv"),
            ("first part second part", "Several"),
            (("word " * 9).strip(), "Long"),
            ("green white", "Piped"),
            ("a[2Jbc", "Esc[5m"),
            ("Caf\u00e9", "Utf"),
        ])
        store = contents(door_b, "LINERS.DAT")
        self.assertEqual(len(store), 1005)
        self.assertNotIn(b"\x1b", store)
        self.assertIn(b"`0green `%white", store)
        self.assertEqual([s[2] for s in sources(door_b)][-3:], [b"Red Board", b"Other", b"Other"])

    def test_a_post_waits_while_the_post_directory_is_missing(self):
        door_a = self.board_door(self.net.a, 1, "Board A", mode="SEND")
        os.rmdir(self.net.a.path("door-post"))
        self.caller_adds(door_a, "ANNA LEE", "Kept anyway")
        self.assertEqual(wall(door_a)[-1], ("Kept anyway", "ANNA LEE"))
        self.assertEqual(len(os.listdir(os.path.join(door_a, "IBBSOUT"))), 1)
        self.assertIn(b"door-post", contents(door_a, "IBBS.ERR"))
        os.makedirs(self.net.a.path("door-post"))
        self.assertEqual(self.door_verb(door_a, "--ibbs-import").returncode, 0)
        self.assertEqual(os.listdir(os.path.join(door_a, "IBBSOUT")), [])
        self.assertEqual(len(os.listdir(self.net.a.path("door-post"))), 1)

    def test_a_post_waits_while_the_post_directory_is_full(self):
        door_a = self.board_door(self.net.a, 1, "Board A", mode="SEND")
        post = self.net.a.path("door-post")
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", post],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("no tmpfs can be mounted here (it needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", post])
        with open(os.path.join(post, "filler"), "wb") as f:
            try:
                f.write(bytes(64 * 1024))
                f.flush()
            except OSError:
                pass
        self.caller_adds(door_a, "ANNA LEE", "Kept on a full disk")
        self.assertEqual(wall(door_a)[-1], ("Kept on a full disk", "ANNA LEE"))
        self.assertEqual(len(os.listdir(os.path.join(door_a, "IBBSOUT"))), 1)
        self.assertIn(b"No space left", contents(door_a, "IBBS.ERR"))
        self.assertEqual([n for n in os.listdir(post) if n != "filler"], [])
        os.remove(os.path.join(post, "filler"))
        self.assertEqual(self.door_verb(door_a, "--ibbs-import").returncode, 0)
        self.assertEqual(os.listdir(os.path.join(door_a, "IBBSOUT")), [])
        self.assertEqual(len([n for n in os.listdir(post) if n.endswith(".pkt")]), 1)

    def test_a_base_the_tosser_holds_is_read_when_it_lets_go(self):
        door_a = self.board_door(self.net.a, 1, "Board A")
        door_b = self.board_door(self.net.b, 1, "Board B")
        self.caller_adds(door_a, "ANNA LEE", "Waited for")
        self.net.mail_pass()
        with open(self.net.b.jam("FSX_DAT") + ".jhr", "r+b") as base:
            fcntl.lockf(base, fcntl.LOCK_EX, 1, 0)
            busy = self.door_verb(door_b, "--ibbs-import")
        self.assertEqual(busy.returncode, 1)
        self.assertIn(b"busy", busy.stderr)
        self.assertNotIn(("Waited for", "ANNA LEE"), wall(door_b))
        self.assertEqual(self.door_verb(door_b, "--ibbs-import").returncode, 0)
        self.assertEqual(wall(door_b)[-1], ("Waited for", "ANNA LEE"))

    def test_damaged_bases_and_packets_are_skipped_with_a_message(self):
        door_b = self.board_door(self.net.b, 1, "Board B")
        # A base header, then a message header cut short: what a full disk leaves.
        base = self.net.b.jam("FSX_DAT")
        for extension, data in ((".jhr", b"JAM\0" + struct.pack("<5I", 0, 1, 1, 0, 1) + bytes(1000) + b"JAM\0\1\0"),
                                (".jdx", struct.pack("<II", 0, 1024)), (".jdt", b"")):
            with open(base + extension, "wb") as f:
                f.write(data)
        cut = self.door_verb(door_b, "--ibbs-import")
        self.assertEqual(cut.returncode, 1)
        self.assertIn(b"damaged", cut.stderr)

        door_p = self.board_door(self.net.b, 2, "Board B", read="PKT")
        outbox = self.net.b.path("outbound", "00010066.pnt")
        os.makedirs(outbox)
        whole = packet((21, 1, 103, 0), (21, 1, 102, 2), [
            ("X", "IBBS1LINE", "InterBBS Oneliner", ibol_text("FSX_DAT", "21:1/103", n, "X", "Other", [b"number %d" % n]))
            for n in (1, 2)])
        with open(os.path.join(outbox, "00000002.out"), "wb") as f:
            f.write(whole[:whole.rfind(b"number 2") + 3])
        result = self.door_verb(door_p, "--ibbs-import")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"ends early", result.stderr)
        self.assertEqual(wall(door_p)[-1], ("number 1", "X"))
        self.assertEqual(os.listdir(outbox), ["00000002.out.bad"])

    def test_a_merge_the_disk_cannot_take_is_tried_again(self):
        door_p = self.board_door(self.net.b, 2, "Board B", read="PKT")
        outbox = self.net.b.path("outbound", "00010066.pnt")
        os.makedirs(outbox)
        with open(os.path.join(outbox, "00000003.out"), "wb") as f:
            f.write(packet((21, 1, 103, 0), (21, 1, 102, 2), [
                ("X", "IBBS1LINE", "InterBBS Oneliner", ibol_text("FSX_DAT", "21:1/103", 7, "X", "Other", [b"kept back"]))]))
        with open(os.path.join(door_p, "LINERS.DAT"), "wb") as f:
            f.write(default_store())
        full = subprocess.run([program("murvane"), "--ibbs-import"], cwd=door_p, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60,
                              env=dict(os.environ, LD_PRELOAD=SHIM, MURVANE_FAULT_WRITE="LINERS.NEW",
                                       ASAN_OPTIONS="verify_asan_link_order=0"))
        self.assertEqual(full.returncode, 1)
        self.assertIn(b"LINERS.DAT could not be written (cannot write LINERS.NEW: No space left on device): "
                      b"nothing was merged, it is tried again next time", full.stderr)
        self.assertEqual(contents(door_p, "LINERS.DAT"), default_store())
        self.assertFalse(os.path.exists(os.path.join(door_p, "LINERS.NEW")))
        self.assertEqual(self.door_verb(door_p, "--ibbs-import").returncode, 0)
        self.assertEqual(wall(door_p)[-1], ("kept back", "X"))

    def test_a_backlog_of_ten_thousand_keeps_the_newest_fifteen(self):
        door_p = self.board_door(self.net.b, 2, "Board B", read="PKT")
        outbox = self.net.b.path("outbound", "00010066.pnt")
        os.makedirs(outbox)
        messages = [("X", "IBBS1LINE", "InterBBS Oneliner",
                     ibol_text("FSX_DAT", "21:1/103", n, "X", "Other", [b"post %d" % n])) for n in range(10000)]
        with open(os.path.join(outbox, "00000002.out"), "wb") as f:
            f.write(packet((21, 1, 103, 0), (21, 1, 102, 2), messages))
        self.assertEqual(self.door_verb(door_p, "--ibbs-import").returncode, 0)
        self.assertEqual(wall(door_p), [("post %d" % n, "X") for n in range(9985, 10000)])
        self.assertEqual(len(contents(door_p, "LINERS.DAT")), 1005)


if __name__ == "__main__":
    unittest.main()
