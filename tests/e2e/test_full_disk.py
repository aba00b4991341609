"""A liner added on a full disk: the caller is told it was not stored, the log says why,
the wall stays byte for byte as it was with nothing left beside it, and once there is room
again the next add is stored. kestrim's --add and --clear likewise change all or nothing."""
import os
import re
import socket
import subprocess
import unittest

from door_files import crlf, default_settings, default_store, store_after_push
from harness import ByteStream, ProgramTest, Screen, program, receive_until

CURSOR_QUERY = b"\x1b[6n"
NOT_STORED = "Your liner could not be stored."


def door_sys(name):
    lines = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name, "TOWN", "555", "555", "PW", "0",
             "1", "01/01/99", "3600", "60", "GR"] + [""] * 16
    return crlf(*lines)


class CallerScreen:
    """The caller's terminal on the socket: a pyte screen of what came, which answers the
    cursor query so that the door starts at once."""

    def __init__(self, sock, door):
        self.sock, self.door = sock, door
        self.received = bytearray()
        self.screen = Screen(80, 25)
        self.stream = ByteStream(self.screen)
        self.answered = 0

    def until(self, needle, timeout=15.0):
        return receive_until(self.sock, self.received, needle.encode("latin-1"), self.door.pump,
                             timeout, on_data=self.take)

    def take(self, data):
        self.stream.feed(data)
        while self.received.count(CURSOR_QUERY) > self.answered:
            self.answered += 1
            self.sock.sendall(b"\x1b[%d;1R" % (self.screen.cursor.y + 1))

    def text(self):
        return "\n".join(self.screen.display)


class FullDisk(ProgramTest):
    def setUp(self):
        super().setUp()
        self.mount = os.path.join(self.dir, "small")
        os.mkdir(self.mount)
        if os.geteuid() != 0 or subprocess.run(
                ["mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=32", "tmpfs", self.mount],
                capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here (needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", self.mount], capture_output=True)
        # The log lies on another disk, as a sysop's /var/log does, so it has room for the reason.
        self.log = os.path.join(self.dir, "MURVANE.LOG")
        settings = bytearray(default_settings())
        settings[0] = 0  # the drop file lies in the door's own directory
        self.put("MURVANE.CFG", bytes(settings))
        self.put("MURVANE.DAT", crlf("BBSTYPE DOORSYS", "LOG " + self.log))
        self.put("DOOR.SYS", door_sys("ANNA LEE"))
        self.put("HEADER.ANS", b"\x1b[2J\x1b[1;1HFULL DISK")
        self.old = store_after_push("`@already there", "`4BOB")
        self.put("LINERS.DAT", self.old)

    def put(self, name, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(os.path.join(self.mount, name), "wb") as f:
            f.write(data)

    def get(self, name):
        with open(os.path.join(self.mount, name), "rb") as f:
            return f.read()

    def log_lines(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log, encoding="utf-8") as f:
            return f.read().splitlines()

    def fill(self, pages, inodes):
        """Leaves that many free pages, and no free inode unless inodes."""
        vfs = os.statvfs(self.mount)
        with open(os.path.join(self.mount, "FILLER"), "wb") as f:
            f.write(bytes(max(vfs.f_bavail - pages, 0) * vfs.f_bsize))
        self.assertEqual(os.statvfs(self.mount).f_bavail, pages)
        if not inodes:
            n = 0
            while True:
                try:
                    open(os.path.join(self.mount, "INODE%d" % n), "wb").close()
                except OSError:
                    break
                n += 1
            self.assertEqual(os.statvfs(self.mount).f_favail, 0)

    def free(self):
        for name in os.listdir(self.mount):
            if name == "FILLER" or name.startswith("INODE"):
                os.remove(os.path.join(self.mount, name))

    def add(self, text, pages=None, inodes=True):
        """One caller adds text; the disk is filled (pages, inodes) while he types. Returns
        his screen, the door's stderr and its exit code."""
        bbs_end, door_end = socket.socketpair()
        self.addCleanup(bbs_end.close)
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        door = self.start("murvane", "--com1=fd:%d" % door_end.fileno(), pass_fds=[door_end.fileno()], stderr=w,
                          cwd=self.mount)
        os.close(w)
        door_end.close()
        caller = CallerScreen(bbs_end, door)
        self.assertTrue(caller.until("mething to Add?"), caller.text())
        bbs_end.sendall(b"y")
        self.assertTrue(caller.until("y Your Peac"), caller.text())
        bbs_end.sendall(text.encode("latin-1") + b"\r")
        self.assertTrue(caller.until("it a keeper?"), caller.text())
        if pages is not None:
            self.fill(pages, inodes)
        bbs_end.sendall(b"\r")
        caller.until("\x00never\x00", timeout=4)  # everything up to the end of the session
        code = door.wait_exit(10)
        err = b""
        while True:
            chunk = os.read(r, 65536)
            if not chunk:
                break
            err += chunk
        return caller, err.decode("latin-1"), code

    def test_an_add_that_finds_the_disk_full_is_told_and_the_next_one_is_stored(self):
        levels = [(0, True), (1, True), (2, True), (3, False)]  # free pages, and free inodes or none
        outcomes = set()
        for pages, inodes in levels:
            with self.subTest(free_pages=pages, free_inodes=inodes):
                self.put("LINERS.DAT", self.old)
                if os.path.exists(self.log):
                    os.remove(self.log)
                caller, err, code = self.add("on a full disk", pages, inodes)
                self.free()
                self.assertEqual(code, 0, caller.text())
                stored = self.get("LINERS.DAT") != self.old
                outcomes.add(stored)
                kinds = [re.match(r'\S+ node=\S+ caller="[^"]*" (\S+)', l).group(1) for l in self.log_lines()]
                if stored:
                    self.assertEqual(self.get("LINERS.DAT"), store_after_push("`@on a full disk", "`4ANNA LEE", self.old))
                    self.assertNotIn(NOT_STORED, caller.text())
                    self.assertEqual(kinds, ["start", "liner", "end"])
                else:
                    self.assertIn(NOT_STORED, caller.text())
                    self.assertEqual(self.get("LINERS.DAT"), self.old)
                    step = "write" if inodes else "create"
                    reason = ("The liner was not stored: cannot %s LINERS.NEW: No space left on device; "
                              "the wall is as it was." % step)
                    self.assertEqual(err, reason + "\n")
                    self.assertEqual(kinds, ["start", "error", "end"])
                    self.assertIn('error text="%s"' % reason, self.log_lines()[1])
                    self.assertTrue(self.log_lines()[2].endswith('end reason="done"'))
                    self.assertNotIn("Runtime error", caller.text())
                self.assertEqual(sorted(os.listdir(self.mount)),
                                 ["DOOR.SYS", "HEADER.ANS", "LINERS.DAT", "MURVANE.CFG", "MURVANE.DAT"])
                # With room again, the next caller's liner is stored.
                before = self.get("LINERS.DAT")
                caller, err, code = self.add("room again")
                self.assertEqual(code, 0, caller.text())
                self.assertEqual(self.get("LINERS.DAT"), store_after_push("`@room again", "`4ANNA LEE", before))
                self.assertEqual(err, "")
        self.assertEqual(outcomes, {False, True}, "the fill levels should have covered a failed add and an add")

    def kestrim(self, *args):
        return subprocess.run([program("kestrim"), *args], cwd=self.mount, capture_output=True, timeout=60)

    def test_kestrim_changes_all_of_the_wall_or_none_of_it_on_a_full_disk(self):
        cases = [
            ("--add", ["--add", "from the sysop"], "added", store_after_push("`@from the sysop", "`4SYSOP", self.old)),
            ("--clear", ["--clear"], "cleared", default_store()),
        ]
        for name, args, past, changed in cases:
            for pages, inodes in ((0, True), (3, False)):
                with self.subTest(verb=name, free_pages=pages, free_inodes=inodes):
                    self.put("LINERS.DAT", self.old)
                    self.fill(pages, inodes)
                    done = self.kestrim(*args)
                    self.free()
                    self.assertEqual(done.returncode, 1, done)
                    step = "write" if inodes else "create"
                    self.assertEqual(done.stderr.decode(),
                                     "kestrim: LINERS.DAT could not be written (cannot %s LINERS.NEW: No space left "
                                     "on device); nothing was %s\n" % (step, past))
                    self.assertEqual(done.stdout, b"")
                    self.assertEqual(self.get("LINERS.DAT"), self.old)
                    self.assertEqual(sorted(os.listdir(self.mount)),
                                     ["DOOR.SYS", "HEADER.ANS", "LINERS.DAT", "MURVANE.CFG", "MURVANE.DAT"])
                    # With room again it is done.
                    done = self.kestrim(*args)
                    self.assertEqual(done.returncode, 0, done)
                    self.assertEqual(self.get("LINERS.DAT"), changed)


if __name__ == "__main__":
    unittest.main()
