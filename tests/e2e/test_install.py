"""The programs installed as Linux software: make install with PREFIX and DESTDIR, make
uninstall, the manual pages against the programs' --help and the door's keys and kinds,
the Debian package that make deb builds, and the release build they take by default."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import BUILD, SOURCE, program

PAGES = {"murvane": "murvane.1", "kestrim": "kestrim.1"}


def run(*argv, **kw):
    return subprocess.run(list(argv), capture_output=True, timeout=600, **kw)


def make(*targets):
    done = run("make", "-s", "-C", SOURCE, *targets, "BUILD=" + os.path.abspath(BUILD))
    if done.returncode != 0:
        raise AssertionError("make %s failed:\n%s%s" % (" ".join(targets), done.stdout.decode(),
                                                        done.stderr.decode()))
    return done


def rendered(page):
    """The manual page as man shows it, as plain text."""
    done = run("man", "-l", page, env=dict(os.environ, MANWIDTH="100", MAN_KEEP_FORMATTING="", PAGER="cat"))
    if done.returncode != 0:
        raise AssertionError("man -l %s: %s" % (page, done.stderr.decode()))
    return re.sub(r".\x08", "", done.stdout.decode())


def files_under(top):
    found = set()
    for root, _, names in os.walk(top):
        for n in names:
            found.add(os.path.relpath(os.path.join(root, n), top))
    return found


# The README goes with the pictures it shows and the documents it links to.
INSTALLED = {
    "bin/murvane", "bin/kestrim",
    "share/man/man1/murvane.1.gz", "share/man/man1/kestrim.1.gz",
    "share/murvane/HEADER.ANS",
    "share/doc/murvane/README.md",
    "share/doc/murvane/copyright", "share/doc/murvane/changelog.gz",
} | {"share/doc/murvane/docs/" + n for n in os.listdir(os.path.join(SOURCE, "docs")) if n.endswith((".png", ".md"))}


class Install(unittest.TestCase):
    def setUp(self):
        self.stage = tempfile.mkdtemp(prefix="murvane-stage-")

    def tearDown(self):
        shutil.rmtree(self.stage, ignore_errors=True)

    def test_make_install_with_prefix_and_destdir_and_make_uninstall(self):
        make("install", "DESTDIR=" + self.stage, "PREFIX=/usr")
        usr = os.path.join(self.stage, "usr")
        self.assertEqual(files_under(usr), INSTALLED)
        self.assertLessEqual({"share/doc/murvane/docs/wall.png", "share/doc/murvane/docs/kestrim.png"}, INSTALLED)
        with open(os.path.join(usr, "share", "doc", "murvane", "README.md")) as f:
            readme = f.read()
        pictures = re.findall(r"!\[[^]]*\]\(([^)]+)\)", readme)
        documents = re.findall(r"\]\((docs/[^)#]+\.md)\)", readme)
        self.assertIn("docs/DEVELOPING.md", documents)
        for linked in pictures + documents:
            self.assertIn("share/doc/murvane/" + linked, INSTALLED)
        for name in ("murvane", "kestrim"):
            done = run(os.path.join(usr, "bin", name), "--version")
            self.assertEqual((done.returncode, done.stdout), (0, name.encode() + b" 1.0\n"))
            text = rendered(os.path.join(usr, "share", "man", "man1", PAGES[name] + ".gz"))
            self.assertIn("SYNOPSIS", text)
        with open(os.path.join(SOURCE, "demo", "HEADER.ANS"), "rb") as f:
            header = f.read()
        with open(os.path.join(usr, "share", "murvane", "HEADER.ANS"), "rb") as f:
            self.assertEqual(f.read(), header)

        make("uninstall", "DESTDIR=" + self.stage)
        # The directories the install made go as well, up to the stage itself.
        self.assertEqual(os.listdir(self.stage), [])

    def test_the_default_prefix_is_usr_local(self):
        # A directory that was there before, holding another program's page, stays with
        # it; those the install made go, the second install's included.
        other = os.path.join(self.stage, "usr", "local", "share", "man", "man1", "other.1.gz")
        os.makedirs(os.path.dirname(other))
        with open(other, "wb") as f:
            f.write(b"other")
        make("install", "DESTDIR=" + self.stage)
        make("install", "DESTDIR=" + self.stage)
        self.assertEqual(files_under(os.path.join(self.stage, "usr", "local")),
                         INSTALLED | {"share/man/man1/other.1.gz"})
        make("uninstall", "DESTDIR=" + self.stage)
        self.assertEqual(files_under(self.stage), {"usr/local/share/man/man1/other.1.gz"})
        dirs = {os.path.relpath(root, self.stage) for root, _, _ in os.walk(self.stage)}
        self.assertEqual(dirs, {".", "usr", "usr/local", "usr/local/share", "usr/local/share/man",
                                "usr/local/share/man/man1"})


class ManualPages(unittest.TestCase):
    def page(self, name):
        return os.path.join(SOURCE, "man", PAGES[name])

    def test_pages_are_clean_and_have_every_section(self):
        sections = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS",
                    "DIAGNOSTICS", "ENVIRONMENT", "EXAMPLES", "SEE ALSO"]
        for name in PAGES:
            with self.subTest(name):
                lint = run("mandoc", "-T", "lint", "-W", "warning", self.page(name))
                self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, b""))
                text = rendered(self.page(name))
                headings = [line for line in text.splitlines() if line and not line[0].isspace()]
                for section in sections:
                    self.assertIn(section, headings)
        door = rendered(self.page("murvane"))
        examples = door[door.index("\nEXAMPLES"):]
        for bbs in ("Synchronet", "ENiGMA\u00bd", "Mystic"):
            self.assertIn(bbs, examples)

    def test_help_names_the_manual_page_and_the_exit_codes(self):
        for name in PAGES:
            with self.subTest(name):
                done = run(program(name), "--help")
                self.assertEqual(done.returncode, 0)
                self.assertIn(("%s(1)" % name).encode(), done.stdout)
                self.assertIn(b"Exit codes: 0 ", done.stdout)

    def test_pages_name_every_option_of_the_help(self):
        for name in PAGES:
            with self.subTest(name):
                usage = run(program(name), "--help").stdout.decode()
                text = rendered(self.page(name))
                words = set(re.findall(r"(?<![\w/<])/[A-Z]\b|--[a-z][a-z0-9-]*", usage))
                words |= set(re.findall(r"\b(?:stdio|fd:|tcp:|listen:)", usage))
                self.assertTrue(words)
                for word in sorted(words):
                    self.assertIn(word, text)

    def test_the_door_page_names_every_control_key_and_drop_file_kind(self):
        with open(os.path.join(SOURCE, "door", "config", "control_file.cpp")) as f:
            keys = set(re.findall(r'key == "([A-Z0-9]+)"', f.read())) | {"PORT1"}
        with open(os.path.join(SOURCE, "common", "drop_kinds.h")) as f:
            kinds = set(re.findall(r'\.keyword = "([A-Z0-9]+)"', f.read()))
        self.assertIn("BBSTYPE", keys)
        self.assertIn("DOORSYS", kinds)
        text = rendered(self.page("murvane"))
        control = text[text.index("\nCONTROL FILE"):text.index("\nDROP FILES")]
        drop = text[text.index("\nDROP FILES"):text.index("\nTHE SYSOP'S KEYS")]
        for key in sorted(keys):
            self.assertRegex(control.replace("PORTn", "PORT1"), r"\b%s\b" % key)
        for kind in sorted(kinds):
            self.assertRegex(drop, r"\b%s\b" % kind)


class DebianPackage(unittest.TestCase):
    def test_make_deb_gives_a_package_with_the_programs_and_their_pages(self):
        for old in glob.glob(os.path.join(BUILD, "packages", "murvane_*.deb")):
            os.remove(old)
        make("deb")
        packages = glob.glob(os.path.join(BUILD, "packages", "murvane_1.0_*.deb"))
        self.assertEqual(len(packages), 1, packages)
        listing = run("dpkg-deb", "-c", packages[0]).stdout.decode()
        files = {line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d")}
        self.assertEqual(files, {"/usr/" + f for f in INSTALLED})
        fields = run("dpkg-deb", "-f", packages[0], "Package", "Version", "Depends").stdout.decode()
        self.assertIn("Package: murvane\n", fields)
        self.assertIn("Version: 1.0\n", fields)
        for library in ("libncursesw6", "libtelnet2"):
            self.assertIn(library, fields)
        self.assertLintianFindsNothing(packages[0])

    def assertLintianFindsNothing(self, package):
        """Debian's own checks, informational and pedantic ones shown: no error and no
        warning. Skipped where lintian is not installed (scripts/install-deps.sh brings it)."""
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        done = run("lintian", "-I", "--pedantic", package)
        findings = [line for line in done.stdout.decode().splitlines() if line[:3] in ("E: ", "W: ")]
        self.assertEqual(findings, [], done.stdout.decode())


def sanitizer_build():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        return "MURVANE_SANITIZE:BOOL=ON" in f.read()


class ReleaseBuild(unittest.TestCase):
    def test_make_release_runs_the_door_and_builds_it_again_from_that_run(self):
        # Made from the sources alone, whichever build runs the tests: once is enough.
        if sanitizer_build():
            self.skipTest("the optimised build's tests make it")
        out = tempfile.mkdtemp(prefix="murvane-release-")
        try:
            done = subprocess.run(["make", "-s", "-C", SOURCE, "release", "BUILD=" + out, "JOBS=4"],
                                  capture_output=True, timeout=1800)
            self.assertEqual(done.returncode, 0, done.stdout.decode()[-3000:] + done.stderr.decode()[-3000:])
            self.assertTrue(glob.glob(os.path.join(out, "profile", "*.gcda")))
            with open(os.path.join(out, "CMakeCache.txt")) as f:
                self.assertIn("MURVANE_PROFILE:STRING=use", f.read())
            for name in PAGES:
                shown = run(os.path.join(out, name), "--help")
                self.assertEqual(shown.returncode, 0, shown.stderr.decode())
                self.assertIn(b"Usage", shown.stdout + shown.stderr)
        finally:
            shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
