"""Names under the door's and the editor's files that are no regular files (FIFOs, a link
to /dev/zero), journals left behind by a killed program over a backup the sysop restored:
no program hangs, none writes into what is not its file, a signal ends each at once."""
import os
import signal
import subprocess
import time
import unittest

from door_files import default_settings, default_store, store_after_push
from harness import BUILD, ProgramTest, Terminal, program

SHIM = os.path.join(BUILD, "libmurvane_store_faults.so")
BACKUP = store_after_push("`@from the sysop's backup", "`4Sysop")


class HostileFiles(ProgramTest):
    def setUp(self):
        super().setUp()
        self.fresh()

    def fresh(self):
        """The files of a local door and nothing else."""
        for f in os.listdir(self.dir):
            os.remove(self.path(f))
        self.write_file("MURVANE.CFG", default_settings())
        self.write_file("MURVANE.DAT", "BBSTYPE LOCAL\r\n")
        self.write_file("HEADER.ANS", "\x1b[2J")
        self.write_file("LINERS.DAT", default_store())

    def path(self, name):
        return os.path.join(self.dir, name)

    def program_on_pty(self, argv, env=None):
        t = Terminal(argv, self.dir, env=env)
        self.terminals.append(t)
        return t

    def door(self, faults=None):
        env = None
        if faults:
            env = dict(faults, LD_PRELOAD=SHIM, ASAN_OPTIONS="verify_asan_link_order=0")
        return self.program_on_pty([program("murvane")], env)

    def to_keeper(self, t, liner):
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        t.pump(0.2)
        t.send("y")
        self.assertTrue(t.wait_for("Say Your Peace!:"), t.text())
        t.send(liner + "\r")
        self.assertTrue(t.wait_for("it a keeper?"), t.text())

    def add(self, liner):
        t = self.door()
        self.to_keeper(t, liner)
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0, t.text())

    def ends_on_sigterm(self, t):
        t.pump(0.5)
        self.assertIsNone(t.poll(), "ended before the signal:\n" + t.text())
        start = time.monotonic()
        t.signal(signal.SIGTERM)
        code = t.wait_exit(5)
        self.assertLess(time.monotonic() - start, 1.0, t.text())
        return code

    def test_a_fifo_under_any_name_hangs_nothing(self):
        # Where the FIFO stands, what the program does before it is seen, and what it
        # ends with: a store or settings that are no file are a run-time error at once;
        # a journal that is no file is removed, and the add or the save goes through.
        cases = [
            ("LINERS.DAT", "door", "Runtime error 5: LINERS.DAT is no regular file"),
            ("MURVANE.CFG", "door", "Runtime error 5: MURVANE.CFG is no regular file"),
            ("MURVANE.DAT", "door", "Runtime error 103"),
            ("LINERS.NEW", "add", None),
            ("MURVANE.NEW", "kestrim", "Changes Saved."),
        ]
        for name, how, said in cases:
            with self.subTest(name=name):
                self.fresh()
                if os.path.exists(self.path(name)):
                    os.remove(self.path(name))
                os.mkfifo(self.path(name))
                if how == "door":
                    t = self.door()
                    self.assertTrue(t.wait_for(said), t.text())
                    self.assertNotEqual(t.wait_exit(10), None)
                elif how == "add":
                    t = self.door()
                    self.to_keeper(t, "past the fifo")
                    t.send("\r")
                    self.assertEqual(t.wait_exit(10), 0, t.text())
                    self.assertEqual(self.read_file("LINERS.DAT"),
                                     store_after_push("`@past the fifo", "`4LOCAL"))
                    self.assertFalse(os.path.lexists(self.path(name)))
                else:
                    t = self.program_on_pty([program("kestrim")])
                    self.assertTrue(t.wait_for("Well?"), t.text())
                    t.send("q")
                    self.assertTrue(t.wait_for(said), t.text())
                    self.assertEqual(t.wait_exit(10), 0)
                    self.assertFalse(os.path.lexists(self.path(name)))
                # The next program on the board is not held up either.
                rc = subprocess.run([program("murvane"), "--print-wall=utf8"], cwd=self.dir,
                                    capture_output=True, timeout=20).returncode
                self.assertEqual(rc, 1 if name == "LINERS.DAT" else 0)

    def test_a_signal_ends_the_door_waiting_on_a_fifo_drop_file_or_header(self):
        # The door waits for its caller with FIFOs under the names it reads on the way.
        for name in ("HEADER.ANS", "DOOR.SYS"):
            with self.subTest(name=name):
                self.fresh()
                if name == "DOOR.SYS":
                    self.write_file("MURVANE.DAT", "BBSTYPE DOORSYS\r\n")
                    settings = bytearray(default_settings())
                    settings[0] = 0
                    self.write_file("MURVANE.CFG", bytes(settings))
                    os.mkfifo(self.path("DOOR.SYS"))
                    t = self.door()
                    self.assertTrue(t.wait_for("Cannot load DOOR.SYS"), t.text())
                    self.assertEqual(t.wait_exit(15), 0)
                    continue
                os.remove(self.path(name))
                os.mkfifo(self.path(name))
                t = self.door()
                self.assertTrue(t.wait_for("mething to Add?"), t.text())
                self.assertEqual(self.ends_on_sigterm(t), 0)

    def test_a_store_swapped_for_a_link_to_dev_zero_is_no_stored_liner(self):
        t = self.door()
        self.to_keeper(t, "into the void")
        os.remove(self.path("LINERS.DAT"))
        os.symlink("/dev/zero", self.path("LINERS.DAT"))
        t.send("\r")
        self.assertTrue(t.wait_for("The wall cannot be written: your liner was not stored."), t.text())
        self.assertEqual(t.wait_exit(10), 0)
        self.assertIn(b"LINERS.DAT is no regular file: the liner was not stored.", bytes(t.raw))
        self.assertEqual(sorted(os.listdir(self.dir)), ["HEADER.ANS", "LINERS.DAT", "MURVANE.CFG", "MURVANE.DAT", "MURVANE.LOG"])

    def test_a_stale_journal_never_lands_on_a_restored_backup(self):
        # A door's rewrite is cut short (the store's write fails half-way) and leaves its
        # journal; the sysop then puts the backup back. The next add keeps the backup and sets the
        # journal aside.
        for restore in ("copied over", "renamed in"):
            with self.subTest(restore=restore):
                self.fresh()
                t = self.door(faults={"MURVANE_FAULT_WRITE": "LINERS.DAT", "MURVANE_FAULT_MODE": "short"})
                self.to_keeper(t, "cut short mid-add")
                t.send("\r")
                self.assertEqual(t.wait_exit(10), 0)
                journal = self.read_file("LINERS.NEW")
                if restore == "copied over":
                    with open(self.path("LINERS.DAT"), "r+b") as f:
                        f.write(BACKUP)
                else:
                    self.write_file("BACKUP.DAT", BACKUP)
                    os.rename(self.path("BACKUP.DAT"), self.path("LINERS.DAT"))
                t = self.door()
                self.to_keeper(t, "after the restore")
                t.send("\r")
                self.assertEqual(t.wait_exit(10), 0, t.text())
                self.assertIn(b"LINERS.NEW was written for another LINERS.DAT than the one there now: "
                              b"set aside as LINERS.REJ", bytes(t.raw))
                self.assertEqual(self.read_file("LINERS.DAT"),
                                 store_after_push("`@after the restore", "`4LOCAL", BACKUP))
                self.assertEqual(self.read_file("LINERS.REJ"), journal)
                self.assertFalse(os.path.exists(self.path("LINERS.NEW")))

    def test_a_stale_settings_journal_never_lands_on_restored_settings(self):
        self.fresh()
        t = self.program_on_pty([program("kestrim")],
                                env={"MURVANE_FAULT_WRITE": "MURVANE.CFG", "MURVANE_FAULT_MODE": "short",
                                     "LD_PRELOAD": SHIM, "ASAN_OPTIONS": "verify_asan_link_order=0"})
        self.assertTrue(t.wait_for("Well?"), t.text())
        t.send("i")
        self.assertTrue(t.wait_for("Well?"), t.text())
        t.pump(0.1)
        t.send("`4Changed? \r")
        self.assertTrue(t.wait_for("Well?"), t.text())
        t.pump(0.1)
        t.send("q")
        self.assertEqual(t.wait_exit(10), 101, t.text())
        self.assertTrue(os.path.exists(self.path("MURVANE.NEW")))
        restored = bytearray(default_settings())
        restored[1026] = 33
        with open(self.path("MURVANE.CFG"), "r+b") as f:
            f.write(restored)
        self.add("the door reads the settings")
        self.assertEqual(self.read_file("MURVANE.CFG"), bytes(restored))
        # The next save takes the journal up under its lock and sets it aside.
        t = self.program_on_pty([program("kestrim")])
        self.assertTrue(t.wait_for("Well?"), t.text())
        t.send("q")
        self.assertEqual(t.wait_exit(10), 0)
        self.assertEqual(self.read_file("MURVANE.CFG"), bytes(restored))
        self.assertTrue(os.path.exists(self.path("MURVANE.REJ")))
        self.assertFalse(os.path.exists(self.path("MURVANE.NEW")))


    def test_kestrim_saves_both_files_or_neither_on_a_nearly_full_disk(self):
        # A 64 KiB tmpfs filled to a few free pages: each save either writes both files
        # or leaves both as they were and says so; nothing is left beside them.
        mount = os.path.join(self.dir, "small")
        os.mkdir(mount)
        if os.geteuid() != 0 or subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", mount],
                                               capture_output=True).returncode != 0:
            self.skipTest("no tmpfs can be mounted here (needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", mount], capture_output=True)
        outcomes = set()
        for free in range(0, 4):
            with self.subTest(free_pages=free):
                for f in os.listdir(mount):
                    os.remove(os.path.join(mount, f))
                with open(os.path.join(mount, "MURVANE.CFG"), "wb") as f:
                    f.write(default_settings())
                with open(os.path.join(mount, "MURVANE.DAT"), "wb") as f:
                    f.write(b"BBSTYPE LOCAL\r\n")
                err = os.path.join(self.dir, "stderr")
                with open(err, "wb") as e:
                    t = Terminal([program("kestrim")], mount, stderr=e.fileno())
                self.terminals.append(t)
                self.assertTrue(t.wait_for("Well?"), t.text())
                t.send("i")
                self.assertTrue(t.wait_for("Well?"), t.text())
                t.pump(0.1)
                t.send("`4Changed? \r")
                self.assertTrue(t.wait_for("Well?"), t.text())
                t.pump(0.1)
                vfs = os.statvfs(mount)
                with open(os.path.join(mount, "FILLER"), "wb") as f:
                    f.write(bytes((vfs.f_bavail - free) * vfs.f_bsize))
                self.assertEqual(os.statvfs(mount).f_bavail, free)
                t.send("q")
                code = t.wait_exit(10)
                os.remove(os.path.join(mount, "FILLER"))
                with open(os.path.join(mount, "MURVANE.CFG"), "rb") as f:
                    cfg_saved = f.read() != default_settings()
                with open(os.path.join(mount, "MURVANE.DAT"), "rb") as f:
                    dat_saved = f.read() != b"BBSTYPE LOCAL\r\n"
                with open(err, "rb") as e:
                    said = e.read()
                self.assertEqual(cfg_saved, dat_saved, t.text())
                self.assertEqual(code == 0, cfg_saved, t.text())
                if not cfg_saved:
                    self.assertIn(b"Nothing was saved: MURVANE.CFG and MURVANE.DAT are as they were.", said)
                self.assertEqual(sorted(os.listdir(mount)), ["MURVANE.CFG", "MURVANE.DAT"])
                outcomes.add(cfg_saved)
        self.assertEqual(outcomes, {False, True}, "the free pages should have covered a failed save and a save")

if __name__ == "__main__":
    unittest.main()
