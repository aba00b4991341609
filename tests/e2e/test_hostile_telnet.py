"""Telnet callers who send what the door never agreed to: a COMPRESS2 stream with a
decompression bomb in it, and a flood of negotiation from a caller who reads none of the
answers. The door stays small and ends as it should."""
import socket
import threading
import time
import unittest
import zlib

from hostile import HostileCaller, peak_rss_kib, sanitized

IAC, SB, SE, DO = 255, 250, 240, 253
COMPRESS2 = 86
LIMIT_KIB = 10 * 1024 if not sanitized() else 1 << 30


def escaped(data):
    return data.replace(b"\xff", b"\xff\xff")


class HostileTelnet(HostileCaller):
    def test_a_compressed_caller_is_never_inflated(self):
        self.prepare(minutes=60, header=b"SMALL HEADER")
        t = self.socket_door(telnet=True, small_buffer=False)
        stop = threading.Event()

        def read_all():
            self.line.settimeout(0.05)
            while not stop.is_set():
                try:
                    if not self.line.recv(65536):
                        return
                except socket.timeout:
                    continue
                except OSError:
                    return

        reader = threading.Thread(target=read_all)
        reader.start()
        # 100 MB of zeros in about 100 KB on the wire, behind an unasked-for COMPRESS2.
        bomb = zlib.compress(bytes(100 * 1024 * 1024), 9)
        try:
            self.line.sendall(bytes([IAC, SB, COMPRESS2, IAC, SE]) + escaped(bomb))
        except OSError:
            pass
        # The door takes the stream for keys as it came (a byte of it may answer the add
        # question and end the session); then the caller hangs up.
        code, _, peak = self.wait_exit_watching(t, timeout=3, kill=False)
        stop.set()
        reader.join()
        self.line.close()
        if code is None:
            code, _, last_peak = self.wait_exit_watching(t, timeout=10)
            peak = max(peak, last_peak)
        self.assertEqual(code, 0, t.text())
        self.assertLess(peak, LIMIT_KIB)

    def test_a_negotiation_flood_nobody_reads_ends_the_session(self):
        # The door takes the flood at the line's speed and answers it at that speed: its
        # answers fill what the kernel holds for a caller who reads none (the door's end
        # of the pair sends into a small buffer), and a minute after the caller last took
        # a byte he counts as gone.
        self.prepare(minutes=60, header=b"SMALL HEADER")
        t = self.socket_door(telnet=True, door_send_buffer=4096)
        self.line.setblocking(False)
        flood = b"".join(bytes([IAC, DO, 100 + i % 100]) for i in range(20000))
        start = time.monotonic()
        peak = 0
        sent = 0
        while t.poll() is None and time.monotonic() - start < 90:
            try:
                sent += self.line.send(flood)
            except BlockingIOError:
                time.sleep(0.001)
            except OSError:
                break
            peak = max(peak, self.peak(t))
            t.pump(0)
        code, _, last_peak = self.wait_exit_watching(t, timeout=10)
        self.assertEqual(code, 0, t.text())
        self.assertIn("Carrier Dropped, returning to BBS.", t.text())
        self.assertLess(max(peak, last_peak), LIMIT_KIB)
        # Far more than the door answered into the buffers before it gave up on the caller.
        self.assertGreater(sent, 128 * 1024)

    def peak(self, t):
        return peak_rss_kib(t.pid)


if __name__ == "__main__":
    unittest.main()
