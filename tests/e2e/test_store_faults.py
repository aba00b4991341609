"""The door's liner store when the file system fails it: writes cut short, a full disk, a
quota, a failed sync, a file-size limit, locks refused and a lock kept by another program.
The store is whole before or whole after, never parts of both, and a liner that was not
stored is told to the caller."""
import fcntl
import os
import unittest

from door_files import default_settings, default_store, store_after_push
from harness import BUILD, ProgramTest, Terminal, program

SHIM = os.path.join(BUILD, "libmurvane_store_faults.so")


class StoreFaults(ProgramTest):
    def setUp(self):
        super().setUp()
        self.assertTrue(os.path.exists(SHIM), SHIM)
        self.write_file("MURVANE.CFG", default_settings())
        self.write_file("MURVANE.DAT", "BBSTYPE LOCAL\r\n")
        self.write_file("HEADER.ANS", "\x1b[2J")

    def door(self, argv=None, faults=None):
        env = {}
        if faults:
            env = dict(faults, LD_PRELOAD=SHIM, ASAN_OPTIONS="verify_asan_link_order=0")
        t = Terminal(argv or [program("murvane")], self.dir, env=env)
        self.terminals.append(t)
        return t

    def add(self, t, liner):
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        t.pump(0.2)
        t.send("y")
        self.assertTrue(t.wait_for("Say Your Peace!:"), t.text())
        t.send(liner + "\r")
        self.assertTrue(t.wait_for("it a keeper?"), t.text())
        t.send("\r")

    def look(self):
        """The wall as the next caller sees it, adding nothing."""
        t = self.door()
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        t.pump(0.2)
        wall = t.text()
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)
        return wall

    def log(self):
        with open(os.path.join(self.dir, "MURVANE.LOG"), encoding="utf-8") as f:
            return f.read()

    def test_a_journal_that_cannot_be_written_leaves_the_store_as_it_was_and_says_so(self):
        cases = [
            ("a write cut short", {"MURVANE_FAULT_WRITE": "LINERS.NEW", "MURVANE_FAULT_MODE": "short"},
             "cannot write LINERS.NEW: No space left on device"),
            ("a full disk", {"MURVANE_FAULT_WRITE": "LINERS.NEW"}, "cannot write LINERS.NEW: No space left on device"),
            ("a quota", {"MURVANE_FAULT_WRITE": "LINERS.NEW", "MURVANE_FAULT_ERRNO": "EDQUOT"},
             "cannot write LINERS.NEW: Disk quota exceeded"),
            ("a sync that fails", {"MURVANE_FAULT_SYNC": "LINERS.NEW", "MURVANE_FAULT_ERRNO": "EIO"},
             "cannot push to the disk LINERS.NEW: Input/output error"),
        ]
        for name, faults, reason in cases:
            with self.subTest(name):
                self.write_file("LINERS.DAT", default_store())
                self.write_file("MURVANE.LOG", "")
                t = self.door(faults=faults)
                self.add(t, "never stored")
                self.assertTrue(t.wait_for("Your liner could not be stored."), t.text())
                self.assertEqual(t.wait_exit(10), 0)
                self.assertNotIn("Runtime error", t.text())
                self.assertEqual(self.read_file("LINERS.DAT"), default_store())
                self.assertFalse(os.path.exists(os.path.join(self.dir, "LINERS.NEW")))
                self.assertIn('error text="The liner was not stored: %s; the wall is as it was."' % reason, self.log())
                self.assertIn('end reason="done"', self.log())

    def test_a_store_torn_in_its_rewrite_is_finished_by_the_next_door(self):
        # The journal is whole: the new wall stands, whoever locks the store next finishes it.
        cases = [
            ("a write cut short", {"MURVANE_FAULT_WRITE": "LINERS.DAT", "MURVANE_FAULT_MODE": "short"},
             "cannot write LINERS.DAT: No space left on device", True),
            ("a sync that fails", {"MURVANE_FAULT_SYNC": "LINERS.DAT", "MURVANE_FAULT_ERRNO": "EIO"},
             "cannot push to the disk LINERS.DAT: Input/output error", False),
        ]
        for name, faults, reason, torn in cases:
            with self.subTest(name):
                self.write_file("LINERS.DAT", default_store())
                self.write_file("MURVANE.LOG", "")
                t = self.door(faults=faults)
                self.add(t, "half written")
                self.assertEqual(t.wait_exit(10), 0)
                self.assertNotIn("could not be stored", t.text())
                self.assertNotIn("Runtime error", t.text())
                first = store_after_push("`@half written", "`4LOCAL")
                self.assertEqual(self.read_file("LINERS.DAT") != first, torn)
                self.assertTrue(os.path.exists(os.path.join(self.dir, "LINERS.NEW")))
                log = self.log()
                self.assertIn('error text="LINERS.DAT was left to finish (%s): LINERS.NEW holds the new wall' % reason, log)
                self.assertIn("liner slot=15", log)
                self.assertIn("half written", self.look().splitlines()[18])  # slot 15's row
                t = self.door()
                self.add(t, "after it")
                self.assertEqual(t.wait_exit(10), 0)
                self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@after it", "`4LOCAL", first))
                self.assertFalse(os.path.exists(os.path.join(self.dir, "LINERS.NEW")))

    def test_a_file_size_limit_is_a_write_error_not_a_signal(self):
        limited = ["/usr/bin/prlimit", "--fsize=512", program("murvane")]
        self.write_file("LINERS.DAT", default_store())
        t = self.door(limited)
        self.add(t, "too big")
        self.assertTrue(t.wait_for("Your liner could not be stored."), t.text())
        self.assertEqual(t.wait_exit(10), 0)
        self.assertEqual(self.read_file("LINERS.DAT"), default_store())
        self.assertFalse(os.path.exists(os.path.join(self.dir, "LINERS.NEW")))

        # The first door of a fresh directory under the limit makes no store at all,
        # neither an empty one nor half of one, and leaves nothing behind.
        os.remove(os.path.join(self.dir, "LINERS.DAT"))
        t = self.door(limited)
        self.assertEqual(t.wait_exit(10), 101)
        self.assertEqual(sorted(os.listdir(self.dir)), ["HEADER.ANS", "MURVANE.CFG", "MURVANE.DAT", "MURVANE.LOG"])
        self.assertIn("Zorp", self.look())
        self.assertEqual(self.read_file("LINERS.DAT"), default_store())

    def test_an_empty_store_is_the_missing_store(self):
        self.write_file("LINERS.DAT", b"")
        self.assertIn("Zorp", self.look())
        self.assertEqual(self.read_file("LINERS.DAT"), default_store())

    def test_empty_settings_are_missing_settings(self):
        self.write_file("MURVANE.CFG", b"")
        t = self.door()
        self.assertTrue(t.wait_for("Can't Find MURVANE.CFG! Run kestrim!"), t.text())
        self.assertEqual(t.wait_exit(10), 0)
        editor = Terminal([program("kestrim")], self.dir)
        self.terminals.append(editor)
        self.assertTrue(editor.wait_for("Well?"), editor.text())
        editor.send("x")
        self.assertEqual(editor.wait_exit(10), 0)
        self.assertEqual(self.read_file("MURVANE.CFG"), default_settings())

    def test_refused_locks_are_said_once_and_the_liner_is_stored(self):
        self.write_file("LINERS.DAT", default_store())
        t = self.door(faults={"MURVANE_FAULT_LOCKS": "1"})
        self.add(t, "no locks here")
        self.assertEqual(t.wait_exit(10), 0)
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@no locks here", "`4LOCAL"))
        self.assertEqual(bytes(t.raw).count(b"refuses locks"), 1, bytes(t.raw[-300:]))

    def test_a_lock_kept_by_another_program_ends_the_wait(self):
        self.write_file("LINERS.DAT", default_store())
        t = self.door()
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        with open(os.path.join(self.dir, "LINERS.DAT"), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            self.add(t, "kept out")
            self.assertTrue(t.wait_for("your liner was not stored", timeout=20), t.text())
            self.assertEqual(t.wait_exit(15), 0)
        self.assertEqual(self.read_file("LINERS.DAT"), default_store())


if __name__ == "__main__":
    unittest.main()
