"""Debian's Chromium, headless, for pages the programs write: a screenshot of a page and
the page's DOM as the browser built it. Each run gets a new empty profile and stays off
the network."""
import os
import shutil
import subprocess
import tempfile

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--force-device-scale-factor=1"]


def chromium_path():
    """Chromium on the PATH (scripts/install-deps.sh installs it), or None."""
    return shutil.which("chromium") or shutil.which("chromium-browser")


def _run(page, *args, timeout=60):
    profile = tempfile.mkdtemp(prefix="murvane-chromium-")
    try:
        argv = [chromium_path(), *FLAGS, "--user-data-dir=" + profile]
        # Chromium's sandbox refuses to start as root.
        if os.geteuid() == 0:
            argv.append("--no-sandbox")
        argv += [*args, "file://" + os.path.abspath(page)]
        return subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout,
                              check=True)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def screenshot(page, png, width=900, height=420):
    """Draws the page file in a window of width x height pixels into png."""
    _run(page, "--window-size=%d,%d" % (width, height), "--screenshot=" + os.path.abspath(png))


def dump_dom(page):
    """The page's DOM after it loaded (its scripts, if any, run), serialised as HTML."""
    return _run(page, "--dump-dom").stdout.decode("utf-8")
