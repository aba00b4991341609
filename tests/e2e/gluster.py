"""One GlusterFS volume of our own on loopback, mounted twice by two FUSE clients: two
machines sharing one door directory. Its glusterd, brick and clients are started here and
ended here by their process ids, and its working directory, brick and mounts live in one
temporary directory that goes, whatever happens in between.

glusterd serves its management port (24007, which its brick processes dial) on
127.0.0.2 only, leaving a host's own glusterd on its usual address alone; two test runs at
once take turns (a lock file), as they would share that port."""
import fcntl
import glob
import os
import shutil
import signal
import subprocess
import tempfile
import time

ADDRESS = "127.0.0.2"
TURNS = "/tmp/murvane-gluster.lock"
BRICK_LOGS = "/var/log/glusterfs/bricks"


def unavailable():
    """Why this machine cannot run a volume of our own, or None."""
    if os.geteuid() != 0:
        return "glusterd and FUSE mounts need root"
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    return None


def _pid_in(path):
    try:
        with open(path) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def _end(pid, timeout=10.0):
    if not pid:
        return
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def _wait(condition, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError("GlusterFS: " + what + " did not happen within %d s" % timeout)


def _end_leftovers():
    """Ends the glusterd, bricks and clients of a run that was killed before it could end
    them itself (a test timed out), and removes its directory. Called holding the turn, so
    no live run owns what it finds."""
    for root in glob.glob(os.path.join(tempfile.gettempdir(), "murvane-gluster-*")):
        for mount in glob.glob(os.path.join(root, "machine*")):
            subprocess.run(["umount", "-l", mount], capture_output=True, timeout=60)
        for pid_file in (glob.glob(os.path.join(root, "client*.pid")) +
                         glob.glob(os.path.join(root, "run", "vols", "*", "*.pid")) +
                         [os.path.join(root, "glusterd.pid")]):
            _end(_pid_in(pid_file))
        brick_log = os.path.join(BRICK_LOGS, os.path.join(root, "brick").strip("/").replace("/", "-") + ".log")
        if os.path.exists(brick_log):
            os.remove(brick_log)
        shutil.rmtree(root, ignore_errors=True)


class Volume:
    """`with Volume() as v:` gives v.mounts, the two mount points of one volume."""

    def __init__(self, clients=2, options=(), mount_options=()):
        self.clients = clients
        self.options = options
        self.mount_options = mount_options
        self.root = None
        self.turn = None
        self.mounts = []
        self.client_pids = []
        self.bricks_before = set()

    def __enter__(self):
        self.turn = open(TURNS, "w")
        fcntl.lockf(self.turn, fcntl.LOCK_EX)
        _end_leftovers()
        try:
            self._start()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _path(self, *parts):
        return os.path.join(self.root, *parts)

    def _gluster(self, *args):
        return subprocess.run(["gluster", "--mode=script", "--glusterd-sock=" + self._path("glusterd.socket"),
                               "--log-file=" + self._path("log", "cli.log"), *args],
                              capture_output=True, text=True, timeout=60)

    def _start(self):
        self.root = tempfile.mkdtemp(prefix="murvane-gluster-")
        for d in ("work", "run", "log", "brick"):
            os.mkdir(self._path(d))
        self.name = "murvane%d" % os.getpid()
        self.bricks_before = set(glob.glob("/var/run/gluster/*.socket"))
        with open(self._path("glusterd.vol"), "w") as f:
            f.write("volume management\n"
                    "    type mgmt/glusterd\n"
                    "    option working-directory %s\n"
                    "    option run-directory %s\n"
                    "    option glusterd-sockfile %s\n"
                    "    option transport-type socket\n"
                    "    option transport.socket.bind-address %s\n"
                    "    option transport.socket.listen-port 24007\n"
                    "    option ping-timeout 0\n"
                    "    option event-threads 1\n"
                    "    option base-port 49400\n"
                    "    option max-port 49600\n"
                    "end-volume\n" % (self._path("work"), self._path("run"), self._path("glusterd.socket"),
                                      ADDRESS))
        subprocess.run(["glusterd", "-f", self._path("glusterd.vol"), "-p", self._path("glusterd.pid"),
                        "-l", self._path("log", "glusterd.log")], check=True, timeout=60)
        _wait(lambda: _pid_in(self._path("glusterd.pid")) and os.path.exists(self._path("glusterd.socket")),
              "glusterd's start")
        brick = "%s:%s" % (ADDRESS, self._path("brick"))
        steps = [("volume", "create", self.name, brick, "force")]
        steps += [("volume", "set", self.name, key, value) for key, value in self.options]
        steps.append(("volume", "start", self.name))
        for args in steps:
            done = self._gluster(*args)
            if done.returncode != 0:
                raise RuntimeError("gluster %s: %s%s" % (" ".join(args), done.stdout, done.stderr))
        for n in range(self.clients):
            mount = self._path("machine%d" % (n + 1))
            os.mkdir(mount)
            pid_file = self._path("client%d.pid" % (n + 1))
            subprocess.run(["glusterfs", *self.mount_options, "--volfile-server=" + ADDRESS, "--volfile-id=" + self.name,
                            "--log-file=" + self._path("log", "client%d.log" % (n + 1)),
                            "--pid-file=" + pid_file, mount], check=True, timeout=60)
            self.mounts.append(mount)
            _wait(lambda: os.path.ismount(mount), "the mount of " + mount)
            self.client_pids.append(_pid_in(pid_file))

    def _stop(self):
        for mount in self.mounts:
            subprocess.run(["umount", "-l", mount], capture_output=True, timeout=60)
        for pid in self.client_pids:
            _end(pid)
        if self.root:
            self._gluster("volume", "stop", self.name, "force")
            for pid_file in glob.glob(self._path("run", "vols", "*", "*.pid")):
                _end(_pid_in(pid_file))
            _end(_pid_in(self._path("glusterd.pid")))
            brick_log = os.path.join(BRICK_LOGS, self._path("brick").strip("/").replace("/", "-") + ".log")
            if os.path.exists(brick_log):
                os.remove(brick_log)
            for socket in set(glob.glob("/var/run/gluster/*.socket")) - self.bricks_before:
                os.remove(socket)
            shutil.rmtree(self.root, ignore_errors=True)
        if self.turn:
            self.turn.close()
