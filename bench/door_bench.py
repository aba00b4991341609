"""Whole-process figures of the door, measured side by side in one run.

    /usr/bin/python3 bench/door_bench.py [build-dir [bench ...]]   (the names in BENCHES)

- start-up: a local session on a pty, from exec to the add question on the screen;
- idle: wake-ups per second and the share of one core (from /proc schedstat) while the
  door waits at the add question for 10 s (local, and remote with STATUS ON and STATUS OFF),
  beside a process that polls with a 10 ms time-out;
- echo: a caller's keystroke to its echo over a socket pair, median and 99th percentile,
  beside the same round trip through a plain echo loop;
- display: a 1 MiB ANSI header to a socket caller, headless and with the terminal backend
  on a pty, beside `cat` of the same file to the same reader and beside the floor loop
  (bench/uart_floor.cpp: the driver's port accesses on the bare UART and 8259 models);
- drivers: the same header through each driver, system calls per MiB and MB/s;
- instructions: instructions per displayed byte (callgrind) per driver, beside the floor loop;
- remote-startup: a remote start whose terminal answers RIP at once, beside the 250 ms wait;
- nodes: 50, 200 and 1000 idle remote nodes with STATUS ON, headless and on ptys, their CPU
  together and wake-ups each, beside as many C loops waking once a second
  (bench_clock_reference); MURVANE_BENCH_NODES=10,100 picks other counts, and
  MURVANE_BENCH_RELEASE=build-release/murvane runs as many nodes of that door beside them;
- hang-up: the caller closing the line while the door waits, to the door's end;
- memory: peak resident memory of a remote session;
- adds: 10, 50, 200 and 1000 remote doors confirming their liners at one moment, beside
  as many processes doing the same file work with a blocking lock (bench_lock_reference);
  MURVANE_BENCH_ADDS=10,50 picks other counts;
- lock-hold: the time the door holds the lock per add, beside the reference's sequences;
- flood: the share of a core a remote door uses while its caller sends at full speed
  (Ctrl-A at the add question with STATUS ON and OFF, letters past a full liner, telnet
  NOP), and the bytes per second it takes, beside bench_flood_reference taking a socket at
  the line's byte rate with a sleep between reads and `cat` draining one at full speed (what
  a door that takes all it is sent costs at the least); then the caller hangs up, to the
  door's end;
- header wait: a socket caller's door start to the add question, and the door's wake-ups
  in the start-up wait, for a terminal that answers the cursor query but not RIP (default
  CHARSET and AUTO) and one that answers RIP too, beside a terminal that answers nothing
  (the whole RIP wait, the reference); besides, each case's first run in a new directory
  (which also makes LINERS.DAT) and a cold run (the program's pages dropped from the cache),
  their wake-ups split into blocked and preempted, beside the cold run's page faults;
- late-replies: 1000 doors starting at once whose callers answer the RIP and cursor
  queries only after the start-up wait: how many took the reply as keys, beside the same
  doors with nothing sent late.
"""
import fcntl
import os
import pty
import select
import signal
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
os.environ.setdefault("MURVANE_BUILD", os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                                                      os.path.join(HERE, "..", "build")))
from door_files import crlf, default_settings  # noqa: E402
from harness import Terminal, program  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
PROMPT = b"mething to Add?"
# The liner's prompt, "Say Your Peace!:", is coloured in its middle.
LINER_PROMPT = b"y Your Peac"


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def proc_field(pid, table, key):
    """The number after `key` in /proc/<pid>/<table> (status, io), 0 when it is missing."""
    with open("/proc/%d/%s" % (pid, table)) as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def peak_rss_kib(pid):
    return proc_field(pid, "status", "VmHWM:")


def door_sys(minutes=60):
    lines = ["COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", "ANNA LEE", "TOWN",
             "555", "555", "PW", "0", "1", "01/01/99", str(minutes * 60), str(minutes), "GR"]
    return crlf(*lines)


class Directory:
    """A door directory of its own, made in the temporary directory or at `path`."""

    def __init__(self, control="BBSTYPE LOCAL", header=b"", path=None):
        self.path = path or tempfile.mkdtemp(prefix="murvane-bench-")
        self.put("MURVANE.CFG", self.settings())
        self.put("MURVANE.DAT", crlf(*control.split("\n")).encode())
        self.put("HEADER.ANS", header)
        self.put("DOOR.SYS", door_sys().encode())

    @staticmethod
    def settings():
        record = bytearray(default_settings())
        record[0] = 0  # drop file in the door's own directory
        return bytes(record)

    def put(self, name, data):
        with open(os.path.join(self.path, name), "wb") as f:
            f.write(data)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)

    @classmethod
    def seen_at(cls, path):
        """The same directory as another machine sees it, through its own mount."""
        view = cls.__new__(cls)
        view.path = path
        return view


class RemoteDoor:
    """The door on a socket pair as COM1; the bench is the caller."""

    def __init__(self, directory, headless=True, wrapper=(), door=None, wiring=""):
        self.caller, door_end = socket.socketpair()
        args = list(wrapper) + [door or program("murvane"), "--com1=fd:%d%s" % (door_end.fileno(), wiring)]
        if headless:
            self.proc = subprocess.Popen(args, cwd=directory.path, pass_fds=[door_end.fileno()],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
            self.terminal = None
        else:
            self.terminal = Terminal(args, directory.path, pass_fds=[door_end.fileno()])
            self.proc = None
        door_end.close()
        self.received = bytearray()

    @property
    def pid(self):
        return self.proc.pid if self.proc else self.terminal.pid

    def read_until(self, needle, timeout=30.0, answer_rip=True):
        # Only what arrived since the last look is searched (with an overlap for a needle
        # split between reads), so a long transfer costs the reader little.
        deadline = time.monotonic() + timeout
        self.caller.settimeout(0.05)
        searched = 0
        found = needle in self.received
        while not found and time.monotonic() < deadline:
            if self.terminal:
                self.terminal.pump(0)
            try:
                data = self.caller.recv(1 << 20)
            except socket.timeout:
                continue
            if not data:
                break
            self.received += data
            found = self.received.find(needle, searched) >= 0
            searched = max(0, len(self.received) - len(needle) + 1)
            if answer_rip and b"\x1b[!" in data:
                self.caller.sendall(b"RIPSCRIP015400")
                answer_rip = False
        return found

    def answer_until(self, mark, answers, poll, deadline):
        """Reads until mark has come (or the monotonic deadline has passed), each read
        waiting poll seconds at most, as a terminal that sends answers[query] once for
        each query the door has sent."""
        self.caller.settimeout(poll)
        answered = dict.fromkeys(answers, 0)
        while mark not in self.received and time.monotonic() < deadline:
            try:
                data = self.caller.recv(65536)
            except socket.timeout:
                continue
            if not data:
                break
            self.received += data
            for query, answer in answers.items():
                while self.received.count(query) > answered[query]:
                    answered[query] += 1
                    self.caller.sendall(answer)

    def close(self):
        self.caller.close()
        if self.proc:
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        else:
            self.terminal.wait_exit(10)


def time_to_prompt(argv, cwd):
    """Seconds from the program's start on a pty to the add question, then Enter."""
    # The pty is read raw: feeding the screen emulator as the bytes come would count the
    # reader's parsing, which grows with what the program draws, against it.
    start = time.monotonic()
    t = Terminal(argv, cwd)
    while PROMPT not in t.raw.replace(b"\x1b", b"") and time.monotonic() - start < 10:
        if not select.select([t.fd], [], [], 0.5)[0]:
            continue
        try:
            data = os.read(t.fd, 65536)
        except OSError:
            break
        if not data:
            break
        t.raw += data
    elapsed = time.monotonic() - start
    t.send("\r")
    t.wait_exit(10)
    return elapsed


def bench_startup(runs=30):
    d = Directory(header=open(os.path.join(HERE, "..", "demo", "HEADER.ANS"), "rb").read())

    def until_prompt(argv):
        return time_to_prompt(argv, d.path)

    until_prompt([program("murvane")])  # the first run creates LINERS.DAT
    # The reference: a program that only prints the question and waits for Enter, on the
    # same pty harness (spawn, pty and reading), run in turn with the door so that the
    # machine's load falls on both alike.
    times, plain = [], []
    for _ in range(runs):
        times.append(until_prompt([program("murvane")]))
        plain.append(until_prompt(["/bin/sh", "-c", "printf 'Something to Add?'; read x"]))
    d.remove()
    print("start-up to the add question, local: median %.1f ms, max %.1f ms "
          "(a shell printing the question: median %.1f ms)"
          % (statistics.median(times) * 1000, max(times) * 1000, statistics.median(plain) * 1000))


def bench_startup_remote(runs=10):
    """A remote start on a socket pair whose terminal answers the RIP query at once (and not
    the cursor query): from the door's start to the clear before the header, beside the
    250 ms the start-up waited for the answer when it read it in passes (222 ms, then 14
    passes of 2 ms); the wait now ends at the full reply."""
    d = Directory(control="BBSTYPE DOORSYS", header=b"HEADER MARK")
    times = []
    for _ in range(runs):
        start = time.monotonic()
        door = RemoteDoor(d)
        door.answer_until(b"\x1b[2J", {b"\x1b[!": b"RIPSCRIP015400"}, 0.001, start + 10)
        times.append(time.monotonic() - start)
        door.caller.sendall(b"\r")
        door.close()
    d.remove()
    print("start-up to the header, remote, the terminal answers RIP at once: median %.1f ms, max %.1f ms "
          "(the wait when it read in passes: 250 ms)" % (statistics.median(times) * 1000, max(times) * 1000))


def schedstat(pid):
    """CPU nanoseconds and the number of times the process was put on a CPU: each time is
    a wake-up (or a preemption, which an idle door does not suffer)."""
    with open("/proc/%d/schedstat" % pid) as f:
        run_ns, _, timeslices = f.read().split()
    return int(run_ns), int(timeslices)


def idle_door(control, remote):
    d = Directory(control=control)
    if remote:
        door = RemoteDoor(d)
        door.read_until(PROMPT)
        return d, door, door.pid
    t = Terminal([program("murvane")], d.path)
    t.wait_for("mething to Add?")
    return d, t, t.pid


def end_idle_door(d, door, remote):
    if remote:
        door.caller.sendall(b"\r")
        door.close()
    else:
        door.send("\r")
        door.wait_exit(10)
    d.remove()


def bench_idle_cpu(seconds=10.0):
    # The reference: a process that sleeps in poll() with a 10 ms time-out, as the door's
    # idle wait did, measured the same way in the same run.
    ticker = subprocess.Popen([sys.executable, "-c",
                               "import select\nwhile True: select.select([], [], [], 0.01)"])
    for name, control, remote in (("local, STATUS ON", "BBSTYPE LOCAL", False),
                                  ("remote, STATUS ON", "BBSTYPE DOORSYS\nSTATUS ON", True),
                                  ("remote, STATUS OFF", "BBSTYPE DOORSYS\nSTATUS OFF", True)):
        d, door, pid = idle_door(control, remote)
        time.sleep(0.5)
        before, wakes_before = schedstat(pid)
        ref_before, ref_wakes_before = schedstat(ticker.pid)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if remote:
                door.read_until(b"\0never", timeout=0.2, answer_rip=False)
            else:
                door.pump(0.2)
        used, wakes = schedstat(pid)
        ref_used, ref_wakes = schedstat(ticker.pid)
        print("waiting at the add question (%s): %.1f wake-ups/s, %.4f %% of one core "
              "(a 10 ms poll loop: %.1f wake-ups/s, %.3f %%)"
              % (name, (wakes - wakes_before) / seconds, 100 * (used - before) / 1e9 / seconds,
                 (ref_wakes - ref_wakes_before) / seconds, 100 * (ref_used - ref_before) / 1e9 / seconds))
        end_idle_door(d, door, remote)
    ticker.kill()
    ticker.wait()


def raise_descriptor_limit():
    import resource
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


class Drain:
    """Reads every node's socket and pty as the bytes come, with poll() (select() stops
    at descriptor 1024), so that no node waits for its reader: what arrives on a socket is
    kept to look for the add question, what a pty shows is dropped."""

    def __init__(self):
        self.poller = select.poll()
        self.owners = {}

    def add(self, fd, keep):
        self.owners[fd] = keep
        self.poller.register(fd, select.POLLIN)

    def run(self, seconds):
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            for fd, _ in self.poller.poll(left * 1000):
                try:
                    data = os.read(fd, 65536)
                except OSError:
                    data = b""
                if not data:
                    self.poller.unregister(fd)
                    continue
                if self.owners[fd] is not None:
                    self.owners[fd] += data

    def close(self, fd):
        if fd in self.owners:
            try:
                self.poller.unregister(fd)
            except KeyError:
                pass
            del self.owners[fd]


class IdleNode:
    """A remote node with STATUS ON, headless or with its terminal backend on a pty."""

    def __init__(self, directory, drain, on_pty, door=None):
        self.caller, door_end = socket.socketpair()
        args = [door or program("murvane"), "--com1=fd:%d" % door_end.fileno()]
        self.pty = None
        if on_pty:
            self.pid, self.pty = spawn_on_pty(args, directory.path, [door_end.fileno()])
        else:
            self.pid = subprocess.Popen(args, cwd=directory.path, pass_fds=[door_end.fileno()],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL).pid
        door_end.close()
        self.received = bytearray()
        drain.add(self.caller.fileno(), self.received)
        if self.pty is not None:
            drain.add(self.pty, None)

    def end(self, drain):
        drain.close(self.caller.fileno())
        try:
            self.caller.sendall(b"\r")
        except OSError:
            pass
        self.caller.close()


class ClockLoop:
    """bench_clock_reference, headless (stdin a pipe, output dropped) or on a pty writing its
    clock there every second."""

    def __init__(self, drain, on_pty):
        binary = os.path.join(os.environ["MURVANE_BUILD"], "bench", "bench_clock_reference")
        self.pty = self.stdin = None
        if on_pty:
            self.pid, self.pty = spawn_on_pty([binary, "write"], "/", [])
            drain.add(self.pty, None)
        else:
            read_end, self.stdin = os.pipe()
            self.pid = subprocess.Popen([binary], stdin=read_end, stdout=subprocess.DEVNULL).pid
            os.close(read_end)

    def end(self, drain):
        if self.stdin is not None:
            os.close(self.stdin)
        else:
            os.kill(self.pid, signal.SIGTERM)


def spawn_on_pty(args, cwd, pass_fds):
    """The program on a new pty of 80 x 25 (xterm-256color): its pid and the pty."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            for k in pass_fds:
                os.set_inheritable(k, True)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
            env = dict(os.environ, TERM="xterm-256color")
            env.pop("MURVANE_BUILD", None)
            os.execve(args[0], args, env)
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def reap(pids, timeout=30.0):
    deadline = time.monotonic() + timeout
    left = set(pids)
    while left and time.monotonic() < deadline:
        for pid in list(left):
            try:
                done, _ = os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                done = pid
            if done:
                left.discard(pid)
        time.sleep(0.05)
    for pid in left:
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass


def share_and_wakes(pids, before, seconds):
    """The share of one core the processes used together since `before`, and their
    wake-ups per second each."""
    after = [schedstat(pid) for pid in pids]
    used = sum(a[0] - b[0] for a, b in zip(after, before))
    wakes = sum(a[1] - b[1] for a, b in zip(after, before))
    return 100 * used / 1e9 / seconds, wakes / seconds / max(len(pids), 1)


def bench_idle_nodes(counts=(50, 200, 1000), seconds=10.0):
    """N remote nodes waiting at the add question with STATUS ON, headless and each with
    its terminal backend on a pty, beside N bench_clock_reference loops measured in the
    same ten seconds (on ptys: each writing its clock there once a second). With
    MURVANE_BENCH_RELEASE, N nodes of that door too, in the same ten seconds."""
    raise_descriptor_limit()
    counts = [int(c) for c in os.environ.get("MURVANE_BENCH_NODES", "").split(",") if c] or counts
    doors = [("", None)]
    if os.environ.get("MURVANE_BENCH_RELEASE"):
        doors.append(("release build: ", os.path.abspath(os.environ["MURVANE_BENCH_RELEASE"])))
    for count in counts:
        for on_pty in (False, True):
            d = Directory(control="BBSTYPE DOORSYS\nSTATUS ON")
            first = RemoteDoor(d)  # creates LINERS.DAT, so the nodes only read it
            first.read_until(PROMPT)
            first.caller.sendall(b"\r")
            first.close()
            drain = Drain()
            groups = []
            for _, door in doors:
                nodes = []
                # Started in groups, so that a thousand start-ups do not crowd the RIP
                # wait of each other; no RIP answer (read this late, it would reach the
                # add question as keys).
                for _ in range(0, count, 50):
                    nodes += [IdleNode(d, drain, on_pty, door) for _ in range(min(50, count - len(nodes)))]
                    drain.run(0.3)
                groups.append(nodes)
            everyone = [n for nodes in groups for n in nodes]
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and not all(PROMPT in n.received for n in everyone):
                drain.run(0.5)
            waiting = [[n.pid for n in nodes if PROMPT in n.received] for nodes in groups]
            loops = [ClockLoop(drain, on_pty) for _ in range(count)]
            drain.run(2.0)
            loop_pids = [loop.pid for loop in loops]
            nodes_before = [[schedstat(pid) for pid in pids] for pids in waiting]
            loops_before = [schedstat(pid) for pid in loop_pids]
            drain.run(seconds)
            loop_share, loop_wakes = share_and_wakes(loop_pids, loops_before, seconds)
            for (name, _), pids, before in zip(doors, waiting, nodes_before):
                share, wakes = share_and_wakes(pids, before, seconds)
                print("%s%d idle remote nodes, STATUS ON, %s (%d at the add question): %.2f %% of one "
                      "core together, %.2f wake-ups/s each (%d C clock loops%s: %.2f %%, %.2f wake-ups/s "
                      "each; ratio %.2f)"
                      % (name, count, "on ptys" if on_pty else "headless", len(pids), share, wakes, count,
                         " writing to ptys" if on_pty else "", loop_share, loop_wakes,
                         share / loop_share if loop_share else float("nan")))
            for n in everyone:
                n.end(drain)
            for loop in loops:
                loop.end(drain)
            drain.run(1.0)
            reap([n.pid for n in everyone] + loop_pids)
            for n in everyone + loops:
                if n.pty is not None:
                    os.close(n.pty)
            d.remove()


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


ECHO_LOOP = """
import os
while True:
    d = os.read(0, 64)
    if not d:
        break
    os.write(1, d)
"""


def round_trips(sock, count=500):
    times = []
    sock.settimeout(5)
    for i in range(count):
        ch = bytes([ord("a") + i % 26])
        start = time.perf_counter()
        sock.sendall(ch)
        got = b""
        while ch not in got:
            got += sock.recv(64)
        times.append(time.perf_counter() - start)
    return times


def bench_echo():
    d = Directory(control="BBSTYPE DOORSYS")
    door = RemoteDoor(d)
    door.read_until(PROMPT)
    door.caller.sendall(b"y")
    door.read_until(b"Peac")
    time.sleep(0.2)
    door.caller.setblocking(True)
    # 50 characters fit the liner; after that keys are ignored without echo, so type and
    # rub out in turns.
    times = []
    for _ in range(10):
        times += round_trips(door.caller, 40)
        for _ in range(40):
            door.caller.sendall(b"\b")
        time.sleep(0.05)
        door.caller.settimeout(0.2)
        try:
            while door.caller.recv(65536):
                pass
        except socket.timeout:
            pass
    door.caller.sendall(b"\r")  # the line is empty again: the door ends without storing
    door.close()
    d.remove()

    a, b = socket.socketpair()
    echo = subprocess.Popen([sys.executable, "-c", ECHO_LOOP], stdin=b, stdout=b)
    b.close()
    plain = round_trips(a, 400)
    a.close()
    echo.wait(5)
    print("keystroke to echo over a socket pair: door median %.3f ms, p99 %.3f ms; "
          "plain echo loop median %.3f ms, p99 %.3f ms"
          % (statistics.median(times) * 1000, percentile(times, 99) * 1000,
             statistics.median(plain) * 1000, percentile(plain, 99) * 1000))


def ansi_mebibyte():
    row = "".join("\x1b[%d;%dm%s" % (30 + i % 8, 40 + (i // 8) % 8, chr(0xb0 + i % 3)) for i in range(20))
    line = (row + "\r\n").encode("latin-1")
    data = line * (1048576 // len(line) + 1)
    return data[:1048576].replace(b"\x1a", b" ")


def display_rate(data, headless, control="BBSTYPE DOORSYS"):
    d = Directory(control=control, header=data)
    door = RemoteDoor(d, headless=headless)
    # The header begins after the RIP answer, the environment report and the clear.
    door.read_until(b"\x1b[2J", timeout=10, answer_rip=True)
    start_len = len(door.received)
    start = time.monotonic()
    door.read_until(PROMPT, timeout=120, answer_rip=False)
    elapsed = time.monotonic() - start
    door.caller.sendall(b"\r")
    door.close()
    d.remove()
    return (len(door.received) - start_len) / elapsed / 1e6


def bench_display(runs=5):
    data = ansi_mebibyte()
    results = {}
    # A shared machine makes single runs swing widely: the median of several is reported.
    for name, headless in (("headless", True), ("terminal backend on a pty", False)):
        results[name] = statistics.median(display_rate(data, headless) for _ in range(runs))

    cat = cat_rate(data)
    floor = subprocess.run([os.path.join(os.environ["MURVANE_BUILD"], "bench", "bench_uart_floor"), "8"],
                           capture_output=True, text=True, check=True).stdout
    floor_rate = float(floor.split("MB/s")[0].split()[-1])
    for name, rate in results.items():
        print("1 MiB ANSI header to a socket caller, %s: median %.1f MB/s (cat: %.1f MB/s, ratio %.2f; "
              "the floor loop: %.1f MB/s)" % (name, rate, cat, rate / cat, floor_rate))


def cat_rate(data):
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        a, b = socket.socketpair()
        start = time.monotonic()
        cat = subprocess.Popen(["cat", f.name], stdout=b)
        b.close()
        got = 0
        while True:
            chunk = a.recv(1 << 20)
            if not chunk:
                break
            got += len(chunk)
        elapsed = time.monotonic() - start
        cat.wait()
        a.close()
        return got / elapsed / 1e6


def header_cost(control, data, timeout, total_of, wrapper_for):
    """What showing `data` as the header costs by a wrapper's count: a whole run with it
    minus a run with an empty header, so that start-up is left out. wrapper_for(path)
    gives the wrapper that writes its count to path; total_of(path) reads it."""
    d = Directory(control=control, header=data)
    totals = []
    for header in (data, b""):
        d.put("HEADER.ANS", header)
        out = os.path.join(d.path, "count.out")
        door = RemoteDoor(d, wrapper=wrapper_for(out))
        door.read_until(PROMPT, timeout=timeout)
        door.caller.sendall(b"\r")
        door.close()
        totals.append(total_of(out))
    d.remove()
    return totals[0] - totals[1]


DRIVERS = (("built-in", ""), ("FOSSIL", "\nFOSSIL"), ("DigiBoard", "\nDIGI"))


def bench_drivers(runs=3):
    """The 1 MiB header through each driver: system calls per MiB (perf stat, counted
    the whole run with the header minus a run with an empty one, so start-up is left out) and
    MB/s, headless, beside `cat` to the same reader."""
    data = ansi_mebibyte()
    counts = {}
    for name, extra in DRIVERS:
        # Counted by the kernel's tracepoint: strace would slow every call down and so
        # change how the door batches.
        counts[name] = header_cost(
            "BBSTYPE DOORSYS" + extra, data, 120, syscall_total,
            lambda out: ["perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter", "-o", out])
    rates = {}
    for name, extra in DRIVERS:
        rates[name] = statistics.median(display_rate(data, True, "BBSTYPE DOORSYS" + extra) for _ in range(runs))
    cat = cat_rate(data)
    for name, _ in DRIVERS:
        print("1 MiB ANSI header, %s driver: %d system calls per MiB, median %.1f MB/s headless "
              "(cat: %.1f MB/s)" % (name, counts[name], rates[name], cat))


def bench_instructions(size=256 * 1024):
    """Instructions per displayed byte (callgrind), headless, per driver: a run with a
    header of `size` bytes minus a run with an empty one, divided by the size."""
    data = ansi_mebibyte()[:size]
    for name, extra in DRIVERS:
        total = header_cost("BBSTYPE DOORSYS" + extra, data, 600, callgrind_total,
                            lambda out: ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out])
        print("instructions per displayed byte, %s driver, headless: %.0f" % (name, total / size))
    # The reference: the floor loop of bench/uart_floor.cpp, 2 MiB minus 1 MiB.
    floor = os.path.join(os.environ["MURVANE_BUILD"], "bench", "bench_uart_floor")
    totals = []
    for megabytes in (2, 1):
        with tempfile.TemporaryDirectory() as scratch:
            out = os.path.join(scratch, "callgrind.out")
            subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, floor, str(megabytes)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            totals.append(callgrind_total(out))
    print("instructions per byte of the floor loop (the driver's 11 port accesses on the bare UART "
          "and 8259 models): %.0f" % ((totals[0] - totals[1]) / 1048576))


def callgrind_total(path):
    with open(path) as f:
        for line in f:
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    return 0


def syscall_total(path):
    with open(path) as f:
        for line in f:
            fields = line.split(",")
            if len(fields) > 2 and fields[2].startswith("raw_syscalls:sys_enter"):
                return int(fields[0])
    return 0


def bench_hangup(runs=10):
    d = Directory(control="BBSTYPE DOORSYS")
    times = []
    for _ in range(runs):
        door = RemoteDoor(d)
        door.read_until(PROMPT)
        start = time.monotonic()
        door.caller.close()
        door.proc.wait(10)
        times.append(time.monotonic() - start)
    d.remove()
    print("caller hangs up at the add question to the door's end: median %.1f ms, max %.1f ms"
          % (statistics.median(times) * 1000, max(times) * 1000))


def bench_memory():
    d = Directory(control="BBSTYPE DOORSYS",
                  header=open(os.path.join(HERE, "..", "demo", "HEADER.ANS"), "rb").read())
    door = RemoteDoor(d)
    door.read_until(PROMPT)
    print("peak resident memory of a remote session: %d KiB" % peak_rss_kib(door.pid))
    door.caller.sendall(b"\r")
    door.close()
    d.remove()


def switches_and_faults(pid):
    """Voluntary context switches (the process blocked: a wait, or a page of the program
    still being read from the disk), involuntary ones (preempted by another process), and
    page faults: major (the fault read the page) and minor (the page was in memory, or
    being read by the read-ahead of an earlier fault)."""
    with open("/proc/%d/status" % pid) as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    with open("/proc/%d/stat" % pid) as f:
        stat = f.read().rsplit(")", 1)[1].split()
    return (int(fields["voluntary_ctxt_switches"]), int(fields["nonvoluntary_ctxt_switches"]), int(stat[9]),
            int(stat[7]))


def drop_cached_program():
    """Drops the door program's pages from the page cache (those no running process maps),
    so that the next start reads them from the disk: a cold start."""
    fd = os.open(program("murvane"), os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)


def header_wait(directory, answer):
    """Seconds from the door's start on the socket to the add question, and the door's
    wake-ups from the RIP query to the header (the start-up wait), with that window's
    voluntary and involuntary switches and major page faults. answer: "cursor" (the
    terminal answers each cursor query), "rip" (the RIP query and the cursor query) or ""."""
    mark = b"\x1b[2JHEADER MARK"
    start = time.monotonic()
    door = RemoteDoor(directory)
    door.caller.settimeout(0.005)
    queries = 0
    at_query = None
    window = None
    while PROMPT not in door.received and time.monotonic() - start < 10:
        try:
            data = door.caller.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        door.received += data
        if at_query is None and b"\x1b[!" in door.received:
            at_query = (schedstat(door.pid)[1],) + switches_and_faults(door.pid)
        if window is None and mark in door.received and at_query is not None:
            now = (schedstat(door.pid)[1],) + switches_and_faults(door.pid)
            window = tuple(b - a for a, b in zip(at_query, now))
        while answer and door.received.count(b"\x1b[6n") > queries:
            queries += 1
            if answer == "rip" and queries == door.received.count(b"\x1b[!"):
                door.caller.sendall(b"RIPSCRIP015400")
            door.caller.sendall(b"\x1b[1;2R")
    elapsed = time.monotonic() - start
    door.caller.sendall(b"\r")
    door.close()
    return elapsed, window or (0, 0, 0, 0, 0)


def bench_header_wait(runs=7):
    cases = (("default CHARSET, the terminal answers the cursor query, not RIP", "", "cursor"),
             ("CHARSET AUTO, the terminal answers the cursor query, not RIP", "CHARSET AUTO", "cursor"),
             ("default CHARSET, the terminal answers RIP and the cursor query", "", "rip"),
             ("reference: default CHARSET, the terminal answers nothing (the whole RIP wait)", "", ""),
             ("CHARSET AUTO, the terminal answers nothing", "CHARSET AUTO", ""))
    figures = []
    for name, line, answer in cases:
        d = Directory(control="BBSTYPE DOORSYS" + ("\n" + line if line else ""), header=b"HEADER MARK")
        # The first run of a directory also creates LINERS.DAT (its syncs block), right
        # after the header, which the window's end may take in.
        fresh = header_wait(d, answer)
        drop_cached_program()
        cold = header_wait(d, answer)
        results = [header_wait(d, answer) for _ in range(runs)]
        d.remove()
        times = [r[0] for r in results]
        wakes = [r[1][0] for r in results]
        warm_minor = statistics.median(r[1][4] for r in results)
        figures.append((name, statistics.median(times), max(times), statistics.median(wakes), max(wakes), cold,
                        warm_minor, fresh))
    for name, median, worst, wakes, most, cold, warm_minor, fresh in figures:
        print("door start to the add question, %s: median %.0f ms, max %.0f ms; wake-ups in the start-up wait: "
              "median %d, max %d; the cold start (the program's pages dropped from the cache first): %.0f ms, "
              "%d wake-ups (%d blocked, %d preempted; %d major and %d minor page faults; a warm run: %d minor); "
              "the first run in a new directory, LINERS.DAT made: %d wake-ups (%d blocked, %d preempted)"
              % (name, median * 1000, worst * 1000, wakes, most, cold[0] * 1000, cold[1][0], cold[1][1],
                 cold[1][2], cold[1][3], cold[1][4], warm_minor, fresh[1][0], fresh[1][1], fresh[1][2]))


LATE_REPLY = b"RIPSCRIP015400\x1b[1;2R"


def late_replies_at_once(count, late):
    """`count` doors start at one moment on socket pairs; no caller answers within the
    start-up wait. With late, each sends the RIP reply and a cursor report once the add
    question has come (so after the wait). Returns how many doors ended before the caller
    answered the question (a reply taken as the answer), how many ended with an error
    afterwards, the seconds to the last add question, and how many never asked it."""
    d = Directory(control="BBSTYPE DOORSYS")
    first = RemoteDoor(d)  # creates LINERS.DAT
    first.read_until(PROMPT, answer_rip=False)
    first.caller.sendall(b"\r")
    first.close()
    start = time.monotonic()
    doors = [RemoteDoor(d) for _ in range(count)]
    by_fd = {door.caller.fileno(): door for door in doors}
    poller = select.poll()
    for fd in by_fd:
        poller.register(fd, select.POLLIN)
    asked = set()
    last_asked = start
    deadline = start + 120
    settle = None
    while time.monotonic() < deadline and (settle is None or time.monotonic() < settle):
        for fd, _ in poller.poll(50):
            door = by_fd[fd]
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if not data:
                poller.unregister(fd)
                continue
            door.received += data
            if fd not in asked and PROMPT in door.received:
                asked.add(fd)
                last_asked = time.monotonic()
                if late:
                    door.caller.sendall(LATE_REPLY)
        if settle is None and len(asked) == count:
            settle = time.monotonic() + 1.0  # time for every door to take the reply up
    ended_early = sum(1 for door in doors if door.proc.poll() is not None)
    for door in doors:
        if door.proc.poll() is None:
            try:
                door.caller.sendall(b"\r")
            except OSError:
                pass
    failed = 0
    for door in doors:
        door.caller.close()
        try:
            failed += door.proc.wait(60) != 0
        except subprocess.TimeoutExpired:
            door.proc.kill()
            failed += 1
    d.remove()
    return ended_early, failed, last_asked - start, count - len(asked)


def bench_late_replies(count=1000):
    """1000 doors starting at once, their callers answering the RIP and cursor queries
    only after the start-up wait: how many took the late reply as keys (the answer to the
    add question, which ends the session), beside the same doors whose callers send
    nothing late (the reference: none ends by itself). MURVANE_BENCH_LATE=100 picks
    another count."""
    raise_descriptor_limit()
    count = int(os.environ.get("MURVANE_BENCH_LATE", count))
    figures = [(late, late_replies_at_once(count, late)) for late in (True, False)]
    for late, (early, failed, seconds, unasked) in figures:
        print("%d doors starting at once, %s: %d ended before the caller answered the add question, %d ended "
              "with an error, %d never asked it; the last asked %.1f s after the start"
              % (count, "each caller answering RIP and the cursor query after the wait" if late else
                 "reference: nothing sent late", early, failed, unasked, seconds))


def reference_adds(build, directory, count, sequence, others=()):
    """bench_lock_reference: count, total seconds, median and 90th percentile lock hold.
    `others` are the same directory through other mounts; the processes take turns."""
    out = subprocess.run([os.path.join(build, "bench", "bench_lock_reference"), directory, str(count), sequence,
                          *others], capture_output=True, text=True, check=True).stdout.split()
    return int(out[0]), float(out[1]), float(out[2]), float(out[3])


def children_cpu_seconds():
    """User and system time of every child ended and waited for so far (their children
    included)."""
    import resource
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def store_of(directory):
    with open(os.path.join(directory.path, "LINERS.DAT"), "rb") as f:
        return f.read()


def local_place():
    """A new directory on this machine: its path as each machine sees it (one machine)."""
    return [tempfile.mkdtemp(prefix="murvane-bench-")]


def adds_at_once(build, count, place=local_place, binary=None):
    """One run: `count` doors confirm at one moment, then the reference does as many adds.
    Seconds, CPU seconds per add, busy and failed doors; the reference's count stored,
    seconds and CPU seconds per add. Each comes in a new directory from `place`, the doors
    and the reference's processes shared out in turn between the machines that see it;
    `binary` is the door to run (the build's by default)."""
    paths = place()
    d = Directory(control="BBSTYPE DOORSYS", path=paths[0])
    machines = [d] + [Directory.seen_at(path) for path in paths[1:]]
    first = RemoteDoor(d, door=binary)  # creates LINERS.DAT
    first.read_until(PROMPT, answer_rip=False)
    first.caller.sendall(b"\r")
    first.close()
    doors = [RemoteDoor(machines[n % len(machines)], door=binary) for n in range(count)]
    for n, door in enumerate(doors):
        to_liner(door, b"bench door %04d" % n)
    cpu_before = sum(schedstat(door.pid)[0] for door in doors) / 1e9
    children_before = children_cpu_seconds()
    start = time.monotonic()
    for door in doors:
        door.caller.sendall(b"\r")
    for door in doors:
        door.proc.wait(120)
    seconds = time.monotonic() - start
    # What the doors spent from the confirmation to their end, on all cores.
    cpu_per_add = (children_cpu_seconds() - children_before - cpu_before) / count
    busy = 0
    for door in doors:
        door.read_until(b"\0never", timeout=0.01, answer_rip=False)
        busy += b"not stored" in door.received
        door.caller.close()
    failed = sum(1 for door in doors if door.proc.returncode != 0)
    wall = store_of(d)
    d.remove()
    ref_paths = place()
    ref = Directory(path=ref_paths[0])
    ref.put("LINERS.DAT", wall)
    children_before = children_cpu_seconds()
    stored, ref_seconds, _, _ = reference_adds(build, ref.path, count, "door", ref_paths[1:])
    ref_cpu_per_add = (children_cpu_seconds() - children_before) / count
    ref.remove()
    return seconds, cpu_per_add, busy, failed, stored, ref_seconds, ref_cpu_per_add


def bench_adds(counts=(10, 50, 200, 1000), runs=3):
    """N remote doors at the keeper question confirm at one moment: the time to the last
    door's end, the CPU they spent per add, and how many were told the wall was busy;
    beside N processes doing the same file work with a blocking lock (bench_lock_reference)
    in the same kind of directory, right after. A shared machine makes single runs swing
    widely: the median of `runs` runs is reported, each run's ratio after it."""
    raise_descriptor_limit()
    build = os.environ["MURVANE_BUILD"]
    counts = [int(c) for c in os.environ.get("MURVANE_BENCH_ADDS", "").split(",") if c] or counts
    for count in counts:
        results = [adds_at_once(build, count) for _ in range(runs)]
        seconds, cpu, _, _, _, ref_seconds, ref_cpu = (statistics.median(r[i] for r in results) for i in range(7))
        busy = sum(r[2] for r in results)
        failed = sum(r[3] for r in results)
        stored = min(r[4] for r in results)
        print("%d doors adding at once: median %.3f s (%.0f adds/s), %.2f ms of CPU per add, %d of %d told the "
              "wall is busy, %d ended with an error (a blocking-lock C reference, same syncs: %d of %d stored, "
              "median %.3f s, %.0f adds/s, %.2f ms of CPU per add); ratio of the medians %.2f, of each run %s"
              % (count, seconds, count / seconds, 1000 * cpu, busy, count * runs, failed, stored, count,
                 ref_seconds, count / ref_seconds, 1000 * ref_cpu, seconds / ref_seconds,
                 " ".join("%.2f" % (r[0] / r[5]) for r in results)))


def lock_holds(build, adds=20, place=local_place, binary=None):
    """The door's lock hold per add, one door at a time, in a new directory from `place`
    (its first path), with `binary` (the build's door by default): the median and the 90th
    percentile in seconds, and the wall it left."""
    d = Directory(control="BBSTYPE DOORSYS", path=place()[0])
    times = os.path.join(d.path, "lock-times")
    shim = {"LD_PRELOAD": os.path.join(build, "bench", "libbench_lock_timer.so"), "MURVANE_LOCK_TIMES": times}
    saved = {k: os.environ.get(k) for k in shim}
    os.environ.update(shim)
    try:
        for n in range(adds + 1):
            if n == 1 and os.path.exists(times):
                os.remove(times)  # the first made the files
            add_one_liner(RemoteDoor(d, door=binary), b"hold %02d" % n)
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v
    with open(times) as f:
        holds = [float(line) for line in f if line.strip()]
    wall = store_of(d)
    d.remove()
    return statistics.median(holds), percentile(holds, 90), wall


def reference_holds(build, wall, adds=20, place=local_place, sequences=("door",)):
    """The reference's median lock hold per add for each sequence, one process at a time, on
    `wall` in a new directory from `place`."""
    figures = []
    for sequence in sequences:
        ref = Directory(path=place()[0])
        ref.put("LINERS.DAT", wall)
        holds_ref = [reference_adds(build, ref.path, 1, sequence)[2] for _ in range(adds)]
        ref.remove()
        figures.append(statistics.median(holds_ref))
    return figures


def bench_lock_hold(adds=20):
    """The time the door holds the write lock of LINERS.DAT per add, timed from inside the
    door by a preloaded shim (bench/lock_timer.cpp: from the lock's grant to its release,
    with nothing stopped, as a tracer would), beside the reference's sequences of syncs
    measured in the same run, one process at a time. MURVANE_BENCH_BEFORE=path/to/murvane
    measures an older door too, in the same run."""
    build = os.environ["MURVANE_BUILD"]
    median, p90, wall = lock_holds(build, adds)
    figures = reference_holds(build, wall, adds, sequences=("door", "lean", "old"))
    print("lock held per add: median %.2f ms, 90th percentile %.2f ms over %d adds (the reference, one process "
          "at a time: the door's syncs %.2f ms, two fdatasync and no directory sync %.2f ms, three fsync %.2f ms)"
          % (1000 * median, 1000 * p90, adds, 1000 * figures[0], 1000 * figures[1], 1000 * figures[2]))
    before = os.environ.get("MURVANE_BENCH_BEFORE")
    if before:
        median, p90, _ = lock_holds(build, adds, binary=before)
        print("lock held per add, the door before: median %.2f ms, 90th percentile %.2f ms"
              % (1000 * median, 1000 * p90))


def add_one_liner(door, text):
    """One caller adds `text` and confirms it; the door ends."""
    to_liner(door, text)
    door.caller.sendall(b"\r")
    door.close()


def to_liner(door, text):
    """The caller answers the add question, types `text` and waits at the keeper question."""
    assert door.read_until(PROMPT, timeout=120, answer_rip=False)
    door.caller.sendall(b"y")
    assert door.read_until(LINER_PROMPT, timeout=60, answer_rip=False)
    door.caller.sendall(text + b"\r")
    assert door.read_until(b"keeper?", timeout=60, answer_rip=False)


class Flooder:
    """Sends `unit` over sock as fast as it takes it until stopped, and drains whatever comes
    back, each in a thread of its own."""

    def __init__(self, sock, unit):
        self.sock, self.stop = sock, threading.Event()
        block = unit * (65536 // len(unit))
        sock.settimeout(0.05)

        def send():
            while not self.stop.is_set():
                try:
                    sock.send(block)
                except socket.timeout:
                    continue
                except OSError:
                    return

        def drain():
            while not self.stop.is_set():
                try:
                    if not sock.recv(1 << 16):
                        return
                except socket.timeout:
                    continue
                except OSError:
                    return

        self.threads = [threading.Thread(target=send), threading.Thread(target=drain)]
        for t in self.threads:
            t.start()

    def end(self):
        self.stop.set()
        for t in self.threads:
            t.join()


def bytes_read(pid):
    return proc_field(pid, "io", "rchar:")


def flood_share(pid, sock, unit, seconds):
    """The share of one core pid used, and the bytes per second it read, while sock was
    flooded with `unit` for `seconds` (after a second to settle, the kernel's buffers full)."""
    flooder = Flooder(sock, unit)
    time.sleep(1.0)
    before, _ = schedstat(pid)
    read_before = bytes_read(pid)
    time.sleep(seconds)
    used, _ = schedstat(pid)
    taken = bytes_read(pid) - read_before
    flooder.end()
    return 100 * (used - before) / 1e9 / seconds, taken / seconds


IAC_NOP = b"\xff\xf1"


def bench_flood(seconds=5.0):
    # The drop file gives 38400 bps (3840 bytes a second); LOCKBAUD 115200 is the fastest
    # line, and the speed of one that gives none.
    cases = (("Ctrl-A at the add question, STATUS ON", "STATUS ON", "", None, b"\x01", 3840),
             ("Ctrl-A at the add question, STATUS OFF", "STATUS OFF", "", None, b"\x01", 3840),
             ("letters past a full liner, STATUS OFF", "STATUS OFF", "", b"x" * 60, b"x", 3840),
             ("telnet NOP at the add question, STATUS OFF", "STATUS OFF", ",telnet", None, IAC_NOP, 3840),
             ("Ctrl-A at the add question, STATUS OFF, LOCKBAUD 115200", "STATUS OFF\nLOCKBAUD 115200", "",
              None, b"\x01", 11520))
    for name, status, wiring, liner, unit, line_rate in cases:
        d = Directory(control="BBSTYPE DOORSYS\n" + status)
        door = RemoteDoor(d, wiring=wiring)
        door.read_until(PROMPT)
        if liner is not None:
            door.caller.sendall(b"y")
            door.read_until(LINER_PROMPT, answer_rip=False)
            door.caller.sendall(liner)
            time.sleep(0.3)
        share, rate = flood_share(door.pid, door.caller, unit, seconds)
        # The caller hangs up with the kernel's buffers full of his flood.
        start = time.monotonic()
        door.caller.close()
        try:
            door.proc.wait(30)
            ended = "%.0f ms" % ((time.monotonic() - start) * 1000)
        except subprocess.TimeoutExpired:
            door.proc.kill()
            ended = "not within 30 s"
        d.remove()

        a, b = socket.socketpair()
        reference = subprocess.Popen([os.path.join(os.environ["MURVANE_BUILD"], "bench", "bench_flood_reference"),
                                      str(line_rate)], stdin=b)
        b.close()
        ref_share, ref_rate = flood_share(reference.pid, a, unit, seconds)
        a.close()
        reference.terminate()  # its EOF lies behind the flood still buffered
        reference.wait(10)

        a, b = socket.socketpair()
        cat = subprocess.Popen(["cat"], stdin=b, stdout=subprocess.DEVNULL)
        b.close()
        cat_share, cat_rate = flood_share(cat.pid, a, unit, seconds)
        a.close()
        cat.wait(10)
        print("input flood, %s: the door %.2f %% of one core, %.0f bytes/s taken, hang-up to its end %s "
              "(bench_flood_reference at %d bytes/s: %.2f %%, %.0f bytes/s; cat at full speed: %.1f %%, %.0f bytes/s)"
              % (name, share, rate, ended, line_rate, ref_share, ref_rate, cat_share, cat_rate))


BENCHES = {"startup": bench_startup, "remote-startup": bench_startup_remote, "idle": bench_idle_cpu, "nodes": bench_idle_nodes, "echo": bench_echo,
           "drivers": bench_drivers, "instructions": bench_instructions, "display": bench_display, "hangup": bench_hangup, "memory": bench_memory, "header": bench_header_wait,
           "adds": bench_adds, "lock-hold": bench_lock_hold, "late-replies": bench_late_replies, "flood": bench_flood}

if __name__ == "__main__":
    chosen = sys.argv[2:] or list(BENCHES)
    for name in chosen:
        BENCHES[name]()
