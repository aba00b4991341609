"""A small FTN network on loopback with Debian's engines: a hub and two boards, each with
its own binkd (binkp mailer) and crashmail (tosser), areas FSX_DAT, BAD and NETMAIL in JAM.
The boards link to the hub, which holds the echo's mail for them until they poll; a board's
door posts from a point of the board and hands its packets to the board's tosser."""
import os
import shutil
import signal
import socket
import subprocess
import time

ZONE = 21
HUB = "21:1/100"
HOSTS = {"hub": "127.0.0.2", "a": "127.0.0.3", "b": "127.0.0.4"}
NODES = {"hub": 100, "a": 101, "b": 102}
PASSWORD = "LINKPW"


def free_port(host):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def missing_engines():
    """Why this machine cannot run the network, or None."""
    for tool in ("binkd", "crashmail"):
        if shutil.which(tool) is None and not os.path.exists("/usr/sbin/" + tool):
            return tool + " is not installed (scripts/install-deps.sh installs it)"
    return None


def engine(name):
    return shutil.which(name) or "/usr/sbin/" + name


class System:
    """One system's directories and configuration files."""

    def __init__(self, root, name, port, links):
        self.name = name
        self.node = NODES[name]
        self.address = "%d:1/%d" % (ZONE, self.node)
        self.host = HOSTS[name]
        self.port = port
        self.dir = os.path.join(root, name)
        for sub in ("inbound", "outbound", "temp", "msg", "packets", "door-post", "door-read"):
            os.makedirs(self.path(sub), exist_ok=True)
        self.links = links  # name -> (address, host, port)
        self.write_binkd()
        self.write_crashmail()

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def jam(self, area):
        return self.path("msg", area)

    def write_binkd(self):
        lines = [
            "domain fidonet %s %d" % (self.path("outbound"), ZONE),
            "address %s@fidonet" % self.address,
            'sysname "%s"' % self.name,
            'sysop "Test"',
            'location "Loopback"',
            "nodeinfo 115200,TCP,BINKP",
            "log %s" % self.path("binkd.log"),
            "loglevel 4",
            "conlog 0",
            "listen %s:%d" % (self.host, self.port),
            "pid-file %s" % self.path("binkd.pid"),
            "inbound %s" % self.path("inbound"),
            "inbound-nonsecure %s" % self.path("inbound"),
            "temp-inbound %s" % self.path("temp"),
            "try 0",
        ]
        for address, host, port in self.links.values():
            lines.append("node %s@fidonet %s:%d %s" % (address, host, port, PASSWORD))
        with open(self.path("binkd.cfg"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def write_crashmail(self, extra_exports=()):
        me = self.address
        lines = [
            'SYSOP "Test"',
            'LOGFILE "%s"' % self.path("crashmail.log"),
            "LOGLEVEL 5",
            'DUPEFILE "%s" 200' % self.path("crashmail.dupes"),
            "DUPEMODE BAD",
            "DEFAULTZONE %d" % ZONE,
            'INBOUND "%s"' % self.path("inbound"),
            'OUTBOUND "%s"' % self.path("outbound"),
            'TEMPDIR "%s"' % self.path("temp"),
            'CREATEPKTDIR "%s"' % self.path("temp"),
            'PACKETDIR "%s"' % self.path("packets"),
            'STATSFILE "%s"' % self.path("crashmail.stats"),
            "AKA %s" % me,
            'DOMAIN "fsxNet"',
        ]
        for address, _host, _port in self.links.values():
            lines.append('NODE %s "" "%s" PACKNETMAIL' % (address, PASSWORD))
        for address in extra_exports:
            lines.append('NODE %s "" "" ' % address)
        lines += [
            'NETMAIL "NETMAIL" %s JAM "%s"' % (me, self.jam("NETMAIL")),
            'AREA "BAD" %s JAM "%s"' % (me, self.jam("BAD")),
            'AREA "FSX_DAT" %s JAM "%s"' % (me, self.jam("FSX_DAT")),
            "EXPORT " + " ".join([a for a, _h, _p in self.links.values()] + list(extra_exports)),
        ]
        with open(self.path("crashmail.prefs"), "w") as f:
            f.write("\n".join(lines) + "\n")

    def crashmail(self, *args):
        return subprocess.run([engine("crashmail"), "SETTINGS", self.path("crashmail.prefs")] + list(args),
                              cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=60, check=False)

    def toss(self):
        return self.crashmail("TOSS")

    def toss_dir(self, directory):
        return self.crashmail("TOSSDIR", directory, "NOSECURITY")

    def poll(self, address):
        return subprocess.run([engine("binkd"), "-p", "-P", address + "@fidonet", self.path("binkd.cfg")],
                              cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=60, check=False)


class Network:
    """`with Network(root) as net:` gives net.hub, net.a and net.b, the hub's binkd serving."""

    def __init__(self, root):
        self.root = root
        ports = {name: free_port(HOSTS[name]) for name in HOSTS}
        hub_links = {n: ("%d:1/%d" % (ZONE, NODES[n]), HOSTS[n], ports[n]) for n in ("a", "b")}
        self.hub = System(root, "hub", ports["hub"], hub_links)
        self.a = System(root, "a", ports["a"], {"hub": (HUB, HOSTS["hub"], ports["hub"])})
        self.b = System(root, "b", ports["b"], {"hub": (HUB, HOSTS["hub"], ports["hub"])})
        self.server = None

    def __enter__(self):
        self.server = subprocess.Popen([engine("binkd"), "-s", self.hub.path("binkd.cfg")],
                                       cwd=self.hub.dir, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection((self.hub.host, self.hub.port), timeout=0.5).close()
                break
            except OSError:
                time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        if self.server is not None:
            os.killpg(self.server.pid, signal.SIGTERM)
            try:
                self.server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.killpg(self.server.pid, signal.SIGKILL)
                self.server.wait()
        return False

    def mail_pass(self):
        """Boards toss their doors' posts and their inbound, poll the hub, the hub tosses,
        the boards poll and toss again."""
        for board in (self.a, self.b):
            board.toss_dir(board.path("door-post"))
            board.toss()
            board.poll(HUB)
        self.hub.toss()
        for board in (self.a, self.b):
            board.poll(HUB)
            board.toss()


def packet(origin, destination, messages, password=""):
    """A type 2+ packet as other boards' software writes it: messages are
    (from, to, subject, text) with the text's lines as the writer ends them."""
    import struct
    oz, on, onode, opoint = origin
    dz, dn, dnode, dpoint = destination
    now = time.gmtime()
    head = struct.pack("<13H", onode, dnode, now.tm_year, now.tm_mon - 1, now.tm_mday, now.tm_hour,
                       now.tm_min, now.tm_sec, 0, 2, on, dn, 0)[:24]
    head += bytes([0xFE, 1]) + password.encode()[:8].ljust(8, b"\0")
    head += struct.pack("<HHHHBBHHHHH", oz, dz, 0, 0x0100, 0, 0, 0x0001, oz, dz, opoint, dpoint)
    head += b"\0\0\0\0"
    assert len(head) == 58
    body = b""
    for sender, to, subject, text in messages:
        body += struct.pack("<7H", 2, onode, dnode, on, dn, 0, 0)
        body += time.strftime("%d %b %y  %H:%M:%S", now).encode().ljust(20, b"\0")[:20]
        body += to.encode("latin-1") + b"\0" + sender.encode("latin-1") + b"\0"
        body += subject.encode("latin-1") + b"\0" + text + b"\0"
    return head + body + b"\0\0"


def ibol_text(area, address, serial, author, source, liners, end=b"\r", extra=b""):
    lines = [b"AREA:" + area.encode(), b"\x01MSGID: " + ("%s %08x" % (address, serial)).encode(),
             b"\x01PID: Other 1.0"]
    text = b"".join(line + end for line in lines) + extra
    if author is not None:
        text += b"Author: " + author.encode("latin-1") + end
    if source is not None:
        text += b"Source: " + source.encode("latin-1") + end
    for liner in liners:
        text += b"Oneliner: " + liner + end
    text += b"--- Other" + end + b" * Origin: Elsewhere (" + address.encode() + b")" + end
    return text
