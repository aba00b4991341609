"""The README's try-it recipe, run as it stands there: kestrim's fresh settings, then one
session for a telnet client on loopback with no BBS and no drop file."""
import os
import re
import socket
import time
import unittest

from harness import SOURCE, ProgramTest

IAC = 255


def recipe():
    """The commands of the README's "Trying the door" block."""
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    block = text.split("## Trying the door", 1)[1].split("\n\n")[2]
    return [re.sub(r"\s+#.*", "", line.strip()) for line in block.splitlines()]


def free_port(wanted):
    """The README's port, or another when something on this machine holds it."""
    for port in (wanted, 0):
        s = socket.socket()
        try:
            s.bind(("127.0.0.1", port))
            return s.getsockname()[1]
        except OSError:
            continue
        finally:
            s.close()


class TryIt(ProgramTest):
    def test_the_readme_recipe_gives_a_telnet_caller_the_wall(self):
        commands = recipe()
        self.assertEqual(commands[1], "kestrim")
        door_args = commands[2].rstrip(" &").split()
        self.assertEqual(door_args, ["murvane", "/L", "--com1=listen:2323"])
        self.assertEqual(commands[3], "telnet 127.0.0.1 2323")
        port = free_port(2323)
        door_args[2] = "--com1=listen:%d" % port

        editor = self.start("kestrim")
        self.assertTrue(editor.wait_for("Well?"), editor.text())
        editor.send("q")
        self.assertEqual(editor.wait_exit(), 0)

        door = self.start(*door_args)
        self.assertTrue(door.wait_for("2323" if port == 2323 else str(port)), door.text())
        caller = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.addCleanup(caller.close)
        seen = bytearray()

        def until(needle, timeout=20.0):
            deadline = time.monotonic() + timeout
            caller.settimeout(0.05)
            while needle not in seen and time.monotonic() < deadline:
                door.pump(0)
                try:
                    chunk = caller.recv(65536)
                except socket.timeout:
                    continue
                if not chunk:
                    break
                seen.extend(chunk)
            return needle in seen

        self.assertTrue(until(b"mething to Add?"), bytes(seen[-300:]))
        self.assertIn(bytes([IAC]), seen)  # the door speaks telnet to the client
        caller.sendall(b"y")
        self.assertTrue(until(b"y Your Peac"))
        caller.sendall(b"tried it\r\n")
        self.assertTrue(until(b"it a keeper?"))
        caller.sendall(b"\r\n")
        self.assertEqual(door.wait_exit(10), 0, door.text())
        store = self.read_file("LINERS.DAT")
        self.assertEqual(store[14 * 51 + 1:14 * 51 + 1 + store[14 * 51]], b"`@tried it")
        self.assertEqual(store[765 + 14 * 16 + 1:765 + 14 * 16 + 1 + store[765 + 14 * 16]], b"`4LOCAL")


if __name__ == "__main__":
    unittest.main()
