#!/usr/bin/python3
"""Runs every test of make test and says what a person needs to read: a short progress
line, one line per failing test with its output, and one summary of the three runs that
ends in the line "N passed, N failed". The whole output of each run goes to a log under
<build>/test-logs/. The exit code is 1 when any test failed or a run found no tests.

    scripts/run_tests.py [--jobs N] BUILD SANITIZER_BUILD

The runs: ctest of BUILD (optimised), each unit-test program of BUILD once with its tests
shuffled (scripts/shuffle-tests.sh, the seed in the log), ctest of SANITIZER_BUILD.
"""
import argparse
import glob
import os
import pty
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
SHOWN_LINES = 60  # of a failing test's output; the log has all of it
PROGRESS = re.compile(rb"^\s*(\d+)/(\d+) Test\s+#\d+: ")


class Run:
    def __init__(self, name, log):
        self.name, self.log = name, log
        self.passed, self.failed, self.skipped = 0, [], 0  # failed: (test, output)


def progress(text, final=False):
    if sys.stdout.isatty():
        sys.stdout.write("\r\x1b[K" + text + ("\n" if final else ""))
    elif final:
        sys.stdout.write(text + "\n")
    sys.stdout.flush()


def lines_of(fd):
    """The lines read from fd until its end (a pseudo-terminal's end is EIO)."""
    pending = b""
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            break
        pending += chunk.replace(b"\r\n", b"\n")
        *whole, pending = pending.split(b"\n")
        for line in whole:
            yield line + b"\n"
    if pending:
        yield pending


def follow(argv, log, cwd=None, env=None, step=None):
    """Runs argv with its output in the log, calling step with each line as it comes. The
    output goes to a pseudo-terminal, since ctest holds its output back when it writes to
    a pipe; the tests themselves write to ctest's pipes, not to it."""
    leader, follower = pty.openpty()
    with open(log, "wb") as out:
        child = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=follower,
                                 stderr=follower)
        os.close(follower)
        for line in lines_of(leader):
            out.write(line)
            if step:
                step(line)
        os.close(leader)
        return child.wait()


def ctest(run, build, jobs):
    junit = os.path.join(os.path.dirname(run.log), run.name + ".xml")
    if os.path.exists(junit):
        os.remove(junit)

    def step(line):
        found = PROGRESS.match(line)
        if found:
            progress("%s: %s of %s tests" % (run.name, found.group(1).decode(), found.group(2).decode()))

    follow(["ctest", "-j", str(jobs), "--output-on-failure", "--output-junit", junit],
           run.log, cwd=build, step=step)
    if not os.path.exists(junit):
        run.failed.append(("ctest", "ctest wrote no results: see " + run.log))
        return
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        status = case.get("status", "")
        if status == "run":
            run.passed += 1
        elif status == "disabled":
            run.skipped += 1
        else:
            run.failed.append((case.get("name", "?"), case.findtext("system-out") or ""))


def gtest_results(directory):
    """(passed, skipped, failed) of the XML files the test programs wrote there."""
    passed, skipped, failed = 0, 0, []
    for report in sorted(glob.glob(os.path.join(directory, "*.xml"))):
        program = os.path.splitext(os.path.basename(report))[0]
        for case in ElementTree.parse(report).getroot().iter("testcase"):
            name = "%s %s.%s" % (program, case.get("classname", "?"), case.get("name", "?"))
            problems = [f.get("message", "") for f in case.findall("failure")]
            if problems:
                failed.append((name, "\n".join(problems)))
            elif case.get("result") == "skipped" or case.find("skipped") is not None:
                skipped += 1
            else:
                passed += 1
    return passed, skipped, failed


def shuffled(run, build):
    reports = os.path.join(os.path.dirname(run.log), "shuffled")
    os.makedirs(reports, exist_ok=True)
    for old in glob.glob(os.path.join(reports, "*.xml")):
        os.remove(old)
    env = dict(os.environ, GTEST_OUTPUT="xml:" + reports + "/")

    def step(line):
        if line.startswith(build.encode()) and b"--gtest_shuffle" in line:
            progress("%s: %s" % (run.name, os.path.basename(line.split()[0].decode())))

    code = follow(["bash", os.path.join(HERE, "shuffle-tests.sh"), build], run.log, env=env, step=step)
    run.passed, run.skipped, run.failed = gtest_results(reports)
    with open(run.log, "rb") as f:
        replays = [line.decode(errors="replace").strip() for line in f if line.startswith(b"FAILED in random order: ")]
    # A program that died before it wrote its report has no failing case of its own.
    if code != 0 and not run.failed:
        run.failed.append(("shuffled run", "\n".join(replays) or "see " + run.log))
    elif replays:
        run.failed = [(name, output + "\n" + "\n".join(replays)) for name, output in run.failed]


def shown(output):
    lines = output.rstrip("\n").splitlines()
    if len(lines) > SHOWN_LINES:
        lines = ["[... %d lines before these in the log]" % (len(lines) - SHOWN_LINES)] + lines[-SHOWN_LINES:]
    return "".join("    " + line + "\n" for line in lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("build")
    parser.add_argument("sanitizer_build")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    logs = os.path.join(build, "test-logs")
    os.makedirs(logs, exist_ok=True)

    runs = []
    for name, action in (("optimised", lambda run: ctest(run, build, options.jobs)),
                         ("shuffled", lambda run: shuffled(run, options.build)),
                         ("sanitizer", lambda run: ctest(run, os.path.abspath(options.sanitizer_build), options.jobs))):
        run = Run(name, os.path.join(logs, name + ".log"))
        progress("%s: starting" % name)
        action(run)
        if run.passed + len(run.failed) == 0:
            run.failed.append(("no tests", "the run found no tests: see " + run.log))
        progress("%s: %d passed, %d failed" % (name, run.passed, len(run.failed)), final=True)
        for test, output in run.failed:
            sys.stdout.write("FAILED %s: %s\n%s" % (name, test, shown(output)))
        sys.stdout.flush()
        runs.append(run)

    print()
    for run in runs:
        skipped = ", %d skipped" % run.skipped if run.skipped else ""
        print("%-10s %5d passed, %d failed%s   %s" % (run.name, run.passed, len(run.failed), skipped,
                                                     os.path.relpath(run.log)))
    passed = sum(run.passed for run in runs)
    failed = sum(len(run.failed) for run in runs)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
