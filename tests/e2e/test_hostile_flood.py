"""Callers who send junk as fast as the line takes it: the door takes their bytes no faster
than the line's speed (the kernel holds the rest and slows the caller down), every byte in
its order, so a liner typed among the flood is stored as typed; and a flooding caller who
hangs up is gone at once, whatever he still had on the way."""
import socket
import threading
import unittest

from door_files import store_after_push
from harness import receive_until
from hostile import HostileCaller

# Ctrl-A (a key the door swallows) and telnet NOP (a command the line takes out).
JUNK = b"\x01\xff\xf1" * (32 * 1024 // 3)


class FloodingCaller(HostileCaller):
    def receive_until(self, t, needle, timeout=60.0):
        return receive_until(self.line, self.received, needle, t.pump, timeout, wait=0.05)

    def test_a_liner_typed_among_a_flood_is_stored_as_typed(self):
        # 115 200 bps: the line takes 11 520 bytes a second, so the 96 KiB of junk take
        # about eight seconds to come through.
        self.prepare(minutes=60, header=b"SMALL HEADER", control=("BBSTYPE DOORSYS", "LOCKBAUD 115200"))
        t = self.socket_door(telnet=True, small_buffer=False)
        self.received = bytearray()
        self.assertTrue(self.receive_until(t, b"mething to Add?"), t.text())
        self.line.sendall(JUNK + b"y")
        self.assertTrue(self.receive_until(t, b"y Your Peac"), t.text())
        self.line.sendall(b"Flood" + JUNK + b"ed out\r")
        self.assertTrue(self.receive_until(t, b"t a keeper?"), t.text())
        self.line.sendall(JUNK + b"\r")
        code, _, _ = self.wait_exit_watching(t, timeout=60)
        self.assertEqual(code, 0, t.text())
        self.assertEqual(self.read_file("LINERS.DAT"), store_after_push("`@Flooded out", "`4STALL ER"))

    def test_a_flooding_caller_who_hangs_up_is_gone_at_once(self):
        self.prepare(minutes=60, header=b"SMALL HEADER", control=("BBSTYPE DOORSYS", "STATUS OFF"))
        t = self.socket_door(small_buffer=False)
        self.received = bytearray()
        self.assertTrue(self.receive_until(t, b"mething to Add?"), t.text())
        stop = threading.Event()

        # Several MiB offered; the door takes 3 840 bytes a second of them.
        def flood():
            block = b"\x01" * 65536
            self.line.settimeout(0.05)
            for _ in range(64):
                while not stop.is_set():
                    try:
                        self.line.send(block)
                        break
                    except socket.timeout:
                        continue
                    except OSError:
                        return

        sender = threading.Thread(target=flood)
        sender.start()
        t.pump(2.0)
        self.assertIsNone(t.poll(), t.text())
        stop.set()
        sender.join()
        self.line.shutdown(socket.SHUT_RDWR)
        self.line.close()
        code, _, _ = self.wait_exit_watching(t, timeout=10)
        self.assertEqual(code, 0, t.text())
        self.assertIn("Carrier Dropped, returning to BBS.", t.text())


if __name__ == "__main__":
    unittest.main()
