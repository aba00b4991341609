"""A network path of the test's own between a BBS and a caller, which the test can cut
without telling either end, as a dropped modem or a dead router does: two network
namespaces joined by a veth pair. The test process enters a namespace only to make a
socket or run ip there; sockets keep the namespace they were made in, so the door,
started in the machine's own namespace, is handed a socket from the BBS's."""
import ctypes
import os
import socket
import struct
import subprocess

CLONE_NEWNET = 0x40000000
BBS, CALLER = "10.31.0.1", "10.31.0.2"
# A hardware address no interface has: frames sent to it leave and are dropped unseen by
# the far end, so each side's TCP believes them sent and lost.
NOBODY = "02:00:00:00:31:99"

_libc = ctypes.CDLL(None, use_errno=True)


class Unavailable(Exception):
    pass


def _check(result, what):
    if result != 0:
        errno = ctypes.get_errno()
        raise Unavailable("%s: %s" % (what, os.strerror(errno)))


class Path:
    """The BBS's namespace and the caller's, each with one end of a veth pair."""

    def __init__(self):
        self.home = os.open("/proc/thread-self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
        self.bbs = self.caller = -1
        try:
            self.bbs = self._namespace()
            self.caller = self._namespace()
            self.ip(self.bbs, "link", "add", "murvane0", "type", "veth", "peer", "name", "murvane1",
                    "netns", "/proc/self/fd/%d" % self.caller)
            self.ip(self.bbs, "addr", "add", BBS + "/24", "dev", "murvane0")
            self.ip(self.bbs, "link", "set", "murvane0", "up")
            self.ip(self.caller, "addr", "add", CALLER + "/24", "dev", "murvane1")
            self.ip(self.caller, "link", "set", "murvane1", "up")
        except Unavailable:
            self.close()
            raise
        self.port = 2300

    def _namespace(self):
        _check(_libc.unshare(CLONE_NEWNET), "a network namespace (unshare)")
        fd = os.open("/proc/thread-self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
        self._enter(self.home)
        return fd

    def _enter(self, ns):
        _check(_libc.setns(ns, CLONE_NEWNET), "entering a network namespace (setns)")

    def ip(self, ns, *args):
        self._enter(ns)
        try:
            done = subprocess.run(["ip", *args], pass_fds=(self.bbs, self.caller), capture_output=True, text=True)
        except FileNotFoundError:
            raise Unavailable("iproute2's ip is not installed")
        finally:
            self._enter(self.home)
        if done.returncode != 0:
            raise Unavailable("ip %s: %s" % (" ".join(args), done.stderr.strip()))

    def connect(self):
        """A TCP connection across the path: (the BBS's end, the caller's end)."""
        self.port += 1
        self._enter(self.bbs)
        try:
            listener = socket.create_server((BBS, self.port))
        finally:
            self._enter(self.home)
        with listener:
            self._enter(self.caller)
            try:
                caller = socket.create_connection((BBS, self.port), timeout=5)
            finally:
                self._enter(self.home)
            bbs, _ = listener.accept()
        caller.settimeout(None)
        return bbs, caller

    def drop_towards_caller(self):
        """What the BBS's side sends from now on is lost on the way."""
        self.ip(self.bbs, "neigh", "replace", CALLER, "lladdr", NOBODY, "dev", "murvane0", "nud", "permanent")

    def drop_towards_bbs(self):
        """What the caller's side sends from now on is lost on the way."""
        self.ip(self.caller, "neigh", "replace", BBS, "lladdr", NOBODY, "dev", "murvane1", "nud", "permanent")

    def close(self):
        for fd in (self.bbs, self.caller, self.home):
            if fd >= 0:
                os.close(fd)
        self.bbs = self.caller = self.home = -1


def unacknowledged(sock):
    """Segments the socket has sent that the peer has not acknowledged (tcpi_unacked)."""
    info = sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 104)
    return struct.unpack_from("I", info, 24)[0]
