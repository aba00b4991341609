"""The sysop's terminal as both programs meet it: the last screen stays, a terminal that
cannot show a screen, an unknown terminal type, small and resized windows, and keys."""
import os
import re
import signal
import subprocess
import time
import unittest

from door_files import default_settings
from harness import SOURCE, ProgramTest, program

F10 = "\x1b[21~"
HEADER = open(os.path.join(SOURCE, "demo", "HEADER.ANS"), "rb").read()
NOTICE = "Please make this window at least 80 x 25."


class TerminalTest(ProgramTest):
    def editor(self, **kw):
        t = self.start("kestrim", **kw)
        self.assertTrue(t.wait_for("Well?"), t.text())
        t.pump(0.1)
        return t

    def local_door(self, **kw):
        self.write_file("MURVANE.CFG", default_settings())
        self.write_file("MURVANE.DAT", "BBSTYPE LOCAL\r\n")
        self.write_file("HEADER.ANS", HEADER)
        t = self.start("murvane", **kw)
        self.assertTrue(t.wait_for("mething to Add?"), t.text())
        t.pump(0.2)
        return t

    def still_running(self, t, seconds=0.5):
        t.pump(seconds)
        return t.poll() is None


class LastScreen(TerminalTest):
    def test_the_editors_last_words_stay_with_the_cursor_below_them(self):
        for key, words in (("q", "Changes Saved."), ("x", "Changes Not Saved.")):
            with self.subTest(key=key):
                t = self.editor()
                t.send(key)
                self.assertEqual(t.wait_exit(), 0)
                self.assertEqual(t.row(1).rstrip(), words)
                self.assertTrue(t.left_below_last_screen(), (t.screen.cursor.x, t.screen.cursor.y))
                self.assertTrue(t.terminal_restored())

    def test_the_doors_last_screen_stays_with_the_cursor_below_it(self):
        t = self.local_door()
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)
        # The status line was the last row: the screen moved up one line for the cursor.
        self.assertEqual(t.row(4)[6:39], "Murvane 1.0 \u2248 Tobrell Productions")
        self.assertTrue(t.row(24).startswith("LOCAL "), t.text())
        self.assertEqual(t.screen.cursor.y, 24)
        self.assertTrue(t.left_below_last_screen())
        self.assertTrue(t.terminal_restored())


class FirstScreen(TerminalTest):
    def test_the_first_screen_is_the_same_on_every_description(self):
        # A shell's screen with its cursor on the last row goes; the descriptions clear
        # and place the cursor each their own way (screen without erasing in colour,
        # linux and vt100 without the alternate screen, vt100 without colours), and the
        # programs' first screens are the same. (ansi's margins are not the reading
        # terminal's.)
        shell = b"".join(b"$ earlier line %d\r\n" % n for n in range(30))
        programs = [("kestrim", "Well?", "x"), ("murvane", "mething to Add?", "\r")]
        for name, question, leave in programs:
            shown = {}
            for term in ("xterm-256color", "screen-256color", "vt100", "linux", "rxvt"):
                with self.subTest(program=name, term=term):
                    if name == "murvane":
                        self.write_file("MURVANE.CFG", default_settings())
                        self.write_file("MURVANE.DAT", "BBSTYPE LOCAL\r\n")
                        self.write_file("HEADER.ANS", HEADER)
                    t = self.start(name, env={"TERM": term})
                    t.stream.feed(shell)
                    self.assertTrue(t.wait_for(question), t.text())
                    t.pump(0.2)
                    # The status clock may tick between two runs' captures.
                    text = re.sub(r"\d+:\d\d(?= *$)", "m:ss", t.text(), flags=re.M)
                    shown[term] = (text, t.screen.cursor.x, t.screen.cursor.y)
                    self.assertNotIn("earlier line", t.text())
                    self.assertEqual(shown[term], shown["xterm-256color"])
                    t.send(leave)
                    self.assertEqual(t.wait_exit(10), 0)


class NoUsableTerminal(TerminalTest):
    def assert_stopped_without_files(self, code, message):
        self.assertEqual(code, 1)
        self.assertIn(b"kestrim: ", message)
        self.assertIn(b"ssh -t", message)
        self.assertEqual(os.listdir(self.dir), [])

    def test_the_editor_without_a_terminal_stops_at_once(self):
        keyboard, _ = os.openpty()
        cases = [("pipes, as ssh without -t gives", subprocess.PIPE, b"standard output is not a terminal"),
                 ("a keyboard but output to a pipe", keyboard, b"standard output is not a terminal"),
                 ("output to a terminal but no keyboard", subprocess.DEVNULL, b"standard input is not a terminal")]
        try:
            for name, stdin, why in cases:
                with self.subTest(name):
                    _, screen = os.openpty()
                    stdout = subprocess.PIPE if "output to a terminal" not in name else screen
                    done = subprocess.run([program("kestrim")], cwd=self.dir, stdin=stdin, stdout=stdout,
                                          stderr=subprocess.PIPE, env=dict(os.environ, TERM="xterm-256color"),
                                          timeout=2)
                    os.close(screen)
                    self.assert_stopped_without_files(done.returncode, done.stderr)
                    self.assertIn(why, done.stderr)
        finally:
            os.close(keyboard)

    def test_the_editor_on_a_dumb_terminal_stops_at_once(self):
        t = self.start("kestrim", env={"TERM": "dumb"})
        code = t.wait_exit(2)
        self.assert_stopped_without_files(code, bytes(t.raw))
        self.assertIn(b'the terminal type "dumb" cannot show a screen', bytes(t.raw))


class UnknownTerminalType(TerminalTest):
    def test_the_editor_draws_its_menu_and_says_so_after_the_end(self):
        t = self.editor(env={"TERM": "xterm-kitty"})
        self.assertEqual(t.row(1).strip(), "Murvane Config Editor")
        self.assertIn("[X] Quit Without Save", t.text())
        self.assertNotIn(b"xterm-kitty", bytes(t.raw))
        t.send("x")
        self.assertEqual(t.wait_exit(), 0)
        raw = bytes(t.raw)
        note = raw.find(b'kestrim: the terminal type "xterm-kitty" is not known on this machine')
        self.assertGreater(note, raw.find(b"Changes Not Saved."))
        self.assertTrue(t.terminal_restored())

    def test_the_doors_function_keys_work_on_the_basic_description(self):
        t = self.local_door(env={"TERM": "xterm-kitty"})
        self.assertTrue(t.row(25).startswith("LOCAL "), t.row(25))
        t.send(F10)
        self.assertEqual(t.wait_exit(10), 0)
        self.assertIn(b'murvane: the terminal type "xterm-kitty"', bytes(t.raw))


class WindowSizes(TerminalTest):
    def test_the_editor_asks_for_a_larger_window_and_carries_on_when_it_has_it(self):
        t = self.start("kestrim", columns=70, rows=20)
        self.assertTrue(t.wait_for(NOTICE), t.text())
        self.assertNotIn("Well?", t.text())
        # Enlarged: the menu at once, no key needed.
        t.resize(80, 25)
        self.assertTrue(t.wait_for("Well?"), t.text())
        t.resize(70, 30)
        self.assertTrue(t.wait_for(NOTICE), t.text())
        self.assertIn("It is 70 x 30 now.", t.text())
        # A key typed meanwhile waits for the menu.
        t.send("m")
        self.assertTrue(self.still_running(t))
        self.assertNotIn("Change One?", t.text())
        t.resize(80, 25)
        self.assertTrue(t.wait_for("Change One?"), t.text())
        t.send("q")
        self.assertTrue(t.wait_for("Well?"), t.text())
        t.send("x")
        self.assertEqual(t.wait_exit(), 0)
        self.assertEqual(t.row(1).rstrip(), "Changes Not Saved.")

    def test_the_notice_lets_the_sysop_out_without_saving(self):
        """X, Q, Esc and Ctrl-C leave from the notice as X leaves the menu: exit code 0,
        nothing written, "Changes Not Saved." where it fits."""
        dat = b"BBSTYPE DOORSYS\r\nBBSNAME Mine\r\n"
        self.write_file("MURVANE.DAT", dat)
        self.write_file("MURVANE.CFG", default_settings())
        for key in ("x", "X", "q", "Q", "\x1b", "\x03"):
            with self.subTest(key=repr(key)):
                t = self.start("kestrim", columns=70, rows=20)
                self.assertTrue(t.wait_for(NOTICE), t.text())
                t.send("a" + key)  # a key that only waits, then one that leaves
                self.assertEqual(t.wait_exit(), 0, t.text())
                self.assertEqual(t.row(1).rstrip(), "Changes Not Saved.")
                self.assertTrue(t.terminal_restored())
                self.assertEqual(self.read_file("MURVANE.DAT"), dat)
                self.assertEqual(self.read_file("MURVANE.CFG"), default_settings())

    def test_80_by_24_is_enough_for_every_screen_of_the_editor(self):
        t = self.start("kestrim", rows=24)
        self.assertTrue(t.wait_for("Well?"), t.text())
        self.assertNotIn(NOTICE, t.text())
        self.assertEqual(t.row(1).strip(), "Murvane Config Editor")
        # The longest prompts and inputs of each screen, each answered in full.
        steps = [("a", "Which Drop File?"), ("q", "Well?"),
                 ("c", "What Comport?"), ("b", "Enter Comport Number:"), ("2\r", "IRQ Port Address"),
                 ("2F8\r", "Enter IRQ Number:"), ("3\r", "Well?"),
                 ("d", "Lock Port To?"), ("i", "Well?"),
                 ("e", "Liner Color Number"), ("9\r", "Well?"),
                 ("h", "X-Coord:"), ("80\r", "Y-Coord:"), ("24\r", "Well?"),
                 ("i", "Prompt:"), ("p" * 200 + "\r", "Well?"),
                 ("m", "Change One?"), ("o", "Liner #15 X-Coord:"), ("1\r", "Liner #15 Y-Coord:"),
                 ("2\r", "Author #15 X-Coord:"), ("3\r", "Author #15 Y-Coord:"), ("4\r", "Change One?"),
                 ("q", "Well?")]
        for keys, until in steps:
            t.send(keys)
            self.assertTrue(t.wait_for(until), (keys[:10], t.text()))
            t.pump(0.1)
            self.assertNotIn(NOTICE, t.text())
        t.send("q")
        self.assertEqual(t.wait_exit(), 0)
        self.assertIn("Changes Saved.", t.text())
        dat = self.read_file("MURVANE.DAT")
        self.assertIn(b"PORT2 2F8 3", dat)
        self.assertIn(b"LOCKBAUD 115200", dat)

    def test_the_doors_status_line_takes_the_last_row_there_is(self):
        t = self.local_door(rows=24)
        self.assertTrue(t.row(24).startswith("LOCAL "), t.text())
        self.assertEqual(t.row(24)[18:60], "Murvane 1.0 - Tobrell Productions - Node 1")
        self.assertIn("Something to Add? [N]: ", t.text())
        t.resize(80, 25)
        deadline = time.monotonic() + 5
        while not t.row(25).startswith("LOCAL ") and time.monotonic() < deadline:
            t.pump(0.05)
        self.assertTrue(t.row(25).startswith("LOCAL "), t.text())
        self.assertEqual(t.row(22)[6:29], "Something to Add? [N]: ")
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)


def seconds_left(t):
    """The status line's clock (minutes:seconds left) at the end of the last row."""
    minutes, seconds = t.row(25).split()[-1].split(":")
    return int(minutes) * 60 + int(seconds)


class StatusClock(TerminalTest):
    def test_the_clock_ticks_in_its_colours_with_the_cursor_left_at_the_prompt(self):
        t = self.local_door()
        drawn = [(t.cell(c, 25).data, t.cell(c, 25).fg, t.cell(c, 25).bg) for c in range(1, 81)]
        cursor = (t.screen.cursor.x, t.screen.cursor.y)
        clocks = [seconds_left(t)]
        deadline = time.monotonic() + 10
        while len(clocks) < 4 and time.monotonic() < deadline:
            t.pump(0.1)
            if seconds_left(t) == clocks[-1]:
                continue
            clocks.append(seconds_left(t))
            self.assertEqual((t.screen.cursor.x, t.screen.cursor.y), cursor)
            for c in range(1, 81):
                cell = t.cell(c, 25)
                self.assertEqual((cell.fg, cell.bg), drawn[c - 1][1:], c)
                if c < 70:
                    self.assertEqual(cell.data, drawn[c - 1][0], c)
        self.assertEqual(len(clocks), 4, t.row(25))
        self.assertEqual(clocks, sorted(clocks, reverse=True))
        self.assertLessEqual(clocks[0] - clocks[-1], 5)
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)

    def test_a_stop_and_continue_draws_the_screen_again_with_the_clock_as_it_last_ticked(self):
        # A stop gives the terminal back; going on draws every row again. The door leads
        # its own session here, so the stop itself does not hold it.
        t = self.local_door()
        first = seconds_left(t)
        deadline = time.monotonic() + 10
        while seconds_left(t) > first - 3 and time.monotonic() < deadline:
            t.pump(0.1)
        before = seconds_left(t)
        self.assertLessEqual(before, first - 3)
        screen = t.text().split("\n")[:24]
        cursor = (t.screen.cursor.x, t.screen.cursor.y)
        raw = len(t.raw)
        t.signal(signal.SIGTSTP)
        t.pump(0.3)
        self.assertIn(b"mething to Add?", t.raw[raw:])
        self.assertEqual(t.text().split("\n")[:24], screen)
        self.assertEqual((t.screen.cursor.x, t.screen.cursor.y), cursor)
        self.assertTrue(t.row(25).startswith("LOCAL "), t.text())
        self.assertLessEqual(seconds_left(t), before)
        self.assertGreaterEqual(seconds_left(t), before - 2)
        t.send("\r")
        self.assertEqual(t.wait_exit(10), 0)

    def test_a_stop_under_a_shells_job_control_stops_the_door_and_fg_draws_it_again(self):
        self.write_file("MURVANE.CFG", default_settings())
        self.write_file("MURVANE.DAT", "BBSTYPE LOCAL\r\n")
        self.write_file("HEADER.ANS", HEADER)
        shell = self.start("/bin/bash", "--norc", "--noprofile", "-i", env={"PS1": "$ "})
        self.assertTrue(shell.wait_for("$ "), shell.text())
        shell.send(program("murvane") + "\r")
        self.assertTrue(shell.wait_for("mething to Add?"), shell.text())
        with open("/proc/%d/task/%d/children" % (shell.pid, shell.pid)) as f:
            door = int(f.read().split()[0])
        before = seconds_left(shell)
        os.kill(door, signal.SIGTSTP)
        self.assertTrue(shell.wait_for("Stopped"), shell.text())
        with open("/proc/%d/stat" % door) as f:
            self.assertEqual(f.read().rsplit(")", 1)[1].split()[0], "T")
        shell.send("fg\r")
        deadline = time.monotonic() + 5
        while not (shell.row(25).startswith("LOCAL ") and "Stopped" not in shell.text()) and \
                time.monotonic() < deadline:
            shell.pump(0.05)
        self.assertTrue(shell.row(25).startswith("LOCAL "), shell.text())
        self.assertNotIn("Stopped", shell.text())
        self.assertEqual(shell.row(22)[6:29], "Something to Add? [N]: ")
        self.assertLessEqual(seconds_left(shell), before)
        shell.send("\r")
        self.assertTrue(shell.wait_for("$ "), shell.text())


class DirectCells(TerminalTest):
    def test_cells_written_directly_stay_right_when_ncurses_draws_over_them_again(self):
        # The clock's cells go out directly; ncurses, drawing the row the next time, must
        # know that the terminal shows them, or it leaves out what it thinks is there.
        t = self.start("terminal_probe")
        self.assertTrue(t.wait_for("AAAA"), t.text())
        raw = len(t.raw)
        t.send("b")
        self.assertTrue(t.wait_for("BBBB"), t.text())
        self.assertNotIn(b"status", t.raw[raw:])
        t.send("a")
        deadline = time.monotonic() + 5
        while not t.row(1).startswith("a") and time.monotonic() < deadline:
            t.pump(0.05)
        t.pump(0.2)
        self.assertEqual(t.row(25)[69:73], "AAAA", t.text())
        self.assertEqual(t.cell(70, 25).bg, "blue")
        t.send("q")
        self.assertEqual(t.wait_exit(), 0)


class Keys(TerminalTest):
    def test_nul_and_alt_keys_are_not_taken_as_letters(self):
        # X quits the editor's main menu; each case types something and then, unless it
        # quit by itself, X.
        cases = [("Ctrl-Space, then X", b"\x00x", True),
                 ("Alt+X", b"\x1bx", False),
                 ("Alt+Shift+X", b"\x1bX", False)]
        for name, typed, quits in cases:
            with self.subTest(name):
                t = self.editor()
                t.send(typed)
                if not quits:
                    self.assertTrue(self.still_running(t))
                    self.assertNotIn("Changes Not Saved.", t.text())
                    self.assertIn("Well?", t.text())
                    t.send("x")
                self.assertEqual(t.wait_exit(), 0)
                self.assertEqual(t.row(1).rstrip(), "Changes Not Saved.")


if __name__ == "__main__":
    unittest.main()
