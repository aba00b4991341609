"""What the BBS hands the door that a hostile caller or a careless setup shaped: a caller's
name holding escape sequences, DOOR32.SYS handles that are no plain number, PORTn lines
out of range. Each is text, a message or an error on the sysop's screen and stderr, never
bytes sent on to callers, a wrong line or a silent end."""
import os
import subprocess
import tempfile
import unittest

from door_files import crlf, default_settings
from harness import ProgramTest, program
from hostile import HostileCaller


def door_sys(name):
    return crlf("COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", name, "TOWN", "555", "555",
                "PW", "0", "1", "01/01/99", "3600", "60", "GR")


class DropFileNames(HostileCaller):
    def test_escape_sequences_in_the_callers_name_reach_no_one(self):
        self.prepare(minutes=60, header=b"H")
        self.write_file("DOOR.SYS", door_sys("\x1b[2J \x1b[5m X\x07\x7f"))
        t = self.socket_door()
        got = bytearray()

        def until(needle):
            while needle not in got:
                data = self.read_some(t, 4096, timeout=5)
                self.assertTrue(data, bytes(got[-200:]))
                got.extend(data)

        until(b"mething to Add?")
        self.line.sendall(b"y")
        until(b"Your Peac")
        self.line.sendall(b"typed by a hostile caller\r")
        until(b"keeper")
        self.line.sendall(b"\r")
        code, _, _ = self.wait_exit_watching(t, 15)
        self.assertEqual(code, 0, t.text())
        store = self.read_file("LINERS.DAT")
        author = store[765 + 14 * 16:765 + 15 * 16]
        self.assertEqual(author[:author[0] + 1], b"\x0e`4.[2J .[5MX..")
        self.assertIn(".[2J .[5MX..", t.text())  # the sysop's status line
        self.assertNotIn(b"\x1b[2J \x1b[5m", bytes(t.raw))
        wall = subprocess.run([program("murvane"), "--print-wall=ansi"], cwd=self.dir,
                              capture_output=True, timeout=20)
        self.assertEqual(wall.returncode, 0)
        self.assertIn(b".[2J .[5MX..", wall.stdout)
        self.assertNotIn(b"\x1b[2J \x1b[5m", wall.stdout)
        self.assertNotIn(b"\x07", wall.stdout)
        # The next caller is shown the wall with the name as text.
        self.prepare(minutes=60, header=b"H")
        self.write_file("LINERS.DAT", store)
        self.line.close()
        t = self.socket_door()
        got = self.read_some(t, 1 << 20, timeout=5)
        self.assertIn(b".[2J .[5MX..", got)
        self.assertNotIn(b"\x1b[2J \x1b[5m", got)
        self.assertNotIn(b"\x07", got)
        self.line.close()


class DoorNumbers(ProgramTest):
    def door_with_stderr(self, control, drop_name=None, drop=None):
        settings = bytearray(default_settings())
        settings[0] = 0
        self.write_file("MURVANE.CFG", bytes(settings))
        self.write_file("MURVANE.DAT", control)
        if drop_name:
            self.write_file(drop_name, drop)
        err = tempfile.TemporaryFile()
        self.addCleanup(err.close)
        t = self.start("murvane", stderr=err.fileno())
        return t, err

    def test_a_door32_handle_that_is_no_plain_number_is_not_open(self):
        for handle in ("0x5", "5abc", "5.0", "2147483648"):
            with self.subTest(handle=handle):
                drop = crlf("2", handle, "38400", "Mystic 1.12", "1", "Real Name", "Alias", "10", "60",
                            "1", "1")
                t, err = self.door_with_stderr("BBSTYPE DOOR32\r\n", "DOOR32.SYS", drop)
                self.assertTrue(t.wait_for("DOOR32.SYS gives the caller's line as descriptor " + handle), t.text())
                self.assertEqual(t.wait_exit(15), 0)
                self.assertNotIn("mething to Add?", t.text())
                err.seek(0)
                self.assertIn(b"not open: give it with --com1=", err.read())

    def test_port_lines_out_of_range_are_an_invalid_parameter(self):
        for line, why in (("PORT1 FFFFFFFFFF 999", b"PORT1 FFFFFFFFFF: the address must be 0 to FFFF"),
                          ("PORT1 -3F8 -4", b"PORT1 -3F8: the address must be 0 to FFFF")):
            with self.subTest(line=line):
                t, err = self.door_with_stderr("BBSTYPE DOORSYS\r\n" + line + "\r\n", "DOOR.SYS",
                                               door_sys("ANNA LEE"))
                self.assertTrue(t.wait_for("ERROR: Invalid parameter"), t.text())
                self.assertEqual(t.wait_exit(15), 0)
                err.seek(0)
                said = err.read()
                self.assertIn(b"MURVANE.DAT: " + why, said)
                self.assertIn(b"ERROR: Invalid parameter", said)


if __name__ == "__main__":
    unittest.main()
