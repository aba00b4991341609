"""Nodes on two machines sharing one door directory: one GlusterFS volume mounted twice,
each mount standing for a machine with its own cache. Doors add at the same moment
through both; kestrim saves through one while doors add through the other."""
import fcntl
import os
import shutil
import signal
import unittest

import gluster
from door_files import crlf, default_settings, default_store
from harness import ProgramTest, Terminal, program

DOORS = 14


def liner_of(machine, door):
    return "machine %d door %02d" % (machine, door)


def wall_liners(store):
    """The texts of the 15 liner slots."""
    return [store[51 * k + 1:51 * k + 1 + store[51 * k]].decode("latin-1") for k in range(15)]


class SeveralMachines(ProgramTest):
    """One volume for the class; each test works in a fresh directory of its own on it."""

    @classmethod
    def setUpClass(cls):
        cls.volume = None
        if gluster.unavailable():
            return
        cls.volume = gluster.Volume()
        cls.volume.__enter__()

    @classmethod
    def tearDownClass(cls):
        if cls.volume:
            cls.volume.__exit__(None, None, None)

    def setUp(self):
        super().setUp()
        reason = gluster.unavailable()
        if reason:
            self.skipTest(reason)
        for tool in ("glusterd", "glusterfs", "gluster"):
            self.assertIsNotNone(shutil.which(tool), tool + " is missing: scripts/install-deps.sh installs it")
        os.mkdir(os.path.join(self.volume.mounts[0], self._testMethodName))
        self.machines = [os.path.join(mount, self._testMethodName) for mount in self.volume.mounts]

    def put(self, name, data):
        with open(os.path.join(self.machines[0], name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("latin-1"))

    def get(self, name):
        with open(os.path.join(self.machines[1], name), "rb") as f:
            return f.read()

    def prepare(self, store=None):
        self.put("MURVANE.CFG", default_settings())
        self.put("MURVANE.DAT", crlf("BBSTYPE LOCAL"))
        self.put("HEADER.ANS", "\x1b[2J")
        if store is not None:
            self.put("LINERS.DAT", store)

    def door(self, machine):
        t = Terminal([program("murvane")], self.machines[machine])
        self.terminals.append(t)
        return t

    def add_at_once(self, doors):
        """Brings every door to its keeper question, then confirms them all at once."""
        for machine, t in doors:
            self.assertTrue(t.wait_for("mething to Add?", timeout=60), t.text())
        for machine, t in doors:
            t.pump(0.05)
            t.send("y")
        for n, (machine, t) in enumerate(doors):
            self.assertTrue(t.wait_for("Say Your Peace!:", timeout=30), t.text())
            t.send(liner_of(machine + 1, n + 1) + "\r")
        for machine, t in doors:
            self.assertTrue(t.wait_for("it a keeper?", timeout=30), t.text())
        for machine, t in doors:
            t.send("\r")
        for machine, t in doors:
            self.assertEqual(t.wait_exit(60), 0, t.text())
            self.assertNotIn("Runtime error", t.text())
            self.assertNotIn("not stored", t.text())

    def expected(self):
        return sorted("`@" + liner_of(n % 2 + 1, n + 1) for n in range(DOORS))

    def doors_on_both_machines(self):
        return [(n % 2, self.door(n % 2)) for n in range(DOORS)]

    def test_doors_on_two_machines_keep_every_liner_of_an_existing_store(self):
        self.prepare(default_store())
        self.add_at_once(self.doors_on_both_machines())
        liners = wall_liners(self.get("LINERS.DAT"))
        self.assertEqual(sorted(liners[1:]), self.expected())

    def test_doors_on_two_machines_start_a_fresh_directory_together(self):
        self.prepare()
        doors = self.doors_on_both_machines()
        for _, t in doors:
            self.assertTrue(t.wait_for("mething to Add?", timeout=60), t.text())
            self.assertIn("Zorp", t.text())
        self.add_at_once(doors)
        store = self.get("LINERS.DAT")
        self.assertEqual(len(store), 1005)
        self.assertEqual(sorted(wall_liners(store)[1:]), self.expected())
        self.assertEqual(sorted(os.listdir(self.machines[1])), ["HEADER.ANS", "LINERS.DAT", "MURVANE.CFG", "MURVANE.DAT", "MURVANE.LOG"])

    def test_a_hang_up_ends_a_door_waiting_for_the_other_machines_lock(self):
        # The other machine keeps the wall locked past the patience: the door must end on
        # the signal, in order, not at the patience's end with the busy message.
        for sig in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig):
                self.prepare(default_store())
                t = self.door(1)
                self.assertTrue(t.wait_for("mething to Add?", timeout=60), t.text())
                t.send("y")
                self.assertTrue(t.wait_for("Say Your Peace!:", timeout=30), t.text())
                t.send(liner_of(2, 1) + "\r")
                self.assertTrue(t.wait_for("it a keeper?", timeout=30), t.text())
                with open(os.path.join(self.machines[0], "LINERS.DAT"), "r+b") as held:
                    fcntl.lockf(held, fcntl.LOCK_EX)
                    t.send("\r")
                    t.pump(1.0)  # into the wait
                    t.signal(sig)
                    self.assertEqual(t.wait_exit(5), 0, t.text())
                    fcntl.lockf(held, fcntl.LOCK_UN)
                self.assertNotIn("not stored", t.text())
                self.assertTrue(t.terminal_restored())
                self.assertEqual(self.get("LINERS.DAT"), default_store())

    def test_kestrim_saves_on_one_machine_while_doors_add_on_the_other(self):
        self.prepare(default_store())
        doors = [(1, self.door(1)) for _ in range(DOORS // 2)]
        for _, t in doors:
            self.assertTrue(t.wait_for("mething to Add?", timeout=60), t.text())
        editor = Terminal([program("kestrim")], self.machines[0])
        self.terminals.append(editor)
        self.assertTrue(editor.wait_for("Well?", timeout=30), editor.text())
        editor.send("e")
        self.assertTrue(editor.wait_for("Liner Color Number"), editor.text())
        editor.send("15\r")
        self.assertTrue(editor.wait_for("Well?"), editor.text())
        for _, t in doors:
            t.send("y")
        for n, (_, t) in enumerate(doors):
            self.assertTrue(t.wait_for("Say Your Peace!:", timeout=30), t.text())
            t.send(liner_of(2, n + 1) + "\r")
        for _, t in doors:
            self.assertTrue(t.wait_for("it a keeper?", timeout=30), t.text())
        editor.send("q")
        for _, t in doors:
            t.send("\r")
        self.assertEqual(editor.wait_exit(30), 0)
        for _, t in doors:
            self.assertEqual(t.wait_exit(60), 0, t.text())
            self.assertNotIn("Runtime error", t.text())
        # The doors started before the save used the old colour; every liner is kept.
        liners = wall_liners(self.get("LINERS.DAT"))
        self.assertEqual(sorted(liners[-len(doors):]), sorted("`@" + liner_of(2, n + 1) for n in range(len(doors))))
        settings = bytearray(default_settings())
        settings[256] = 15
        self.assertEqual(self.get("MURVANE.CFG"), bytes(settings))
        # The next door on the other machine reads the new settings.
        late = self.door(1)
        self.add_at_once([(1, late)])
        self.assertEqual(wall_liners(self.get("LINERS.DAT"))[-1], "`%" + liner_of(2, 1))


if __name__ == "__main__":
    unittest.main()
