"""kestrim as the sysop runs it: on a pty of 80 x 25, its screen read back through pyte,
its two files checked byte for byte."""
import os
import subprocess
import unittest

from harness import ProgramTest, Screen, program

DEFAULT_DAT = b"BBSTYPE DORINFO1\r\nBBSNAME Tobrell Board\r\n;COMPORT 0\r\n"

# MURVANE.CFG offsets.
LINER_COLOUR, AUTHOR_COLOUR = 256, 257
ADD_X, ADD_Y, SAY_X, SAY_Y, OK_X, OK_Y = range(1026, 1032)
LINER_X, LINER_Y, AUTHOR_X, AUTHOR_Y = 1032, 1047, 1062, 1077

PC_COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3,
              "red": 4, "magenta": 5, "brown": 6, "white": 7}


class PcColourScreen(Screen):
    """A pyte screen whose bold flag means "bright": a plain foreground (30 to 37) turns
    it off again, as it does on a PC, so every cell reads back as one colour number."""

    def select_graphic_rendition(self, *attrs, **kwargs):
        super().select_graphic_rendition(*attrs, **kwargs)
        if any(30 <= a <= 37 for a in attrs) and 1 not in attrs:
            self.cursor.attrs = self.cursor.attrs._replace(bold=False)


def short_string(data, offset):
    return data[offset + 1:offset + 1 + data[offset]]


class KestrimTest(ProgramTest):

    def editor(self):
        t = self.start("kestrim", screen_class=PcColourScreen)
        self.assertTrue(t.wait_for("Well?"), t.text())
        t.pump(0.1)
        return t

    def keys(self, t, keys, until):
        t.send(keys)
        self.assertTrue(t.wait_for(until), t.text())
        t.pump(0.1)

    def colour(self, t, column, row):
        c = t.cell(column, row)
        return PC_COLOURS[c.fg] + (8 if c.bold else 0)

    def row_of(self, t, needle):
        for n in range(1, 26):
            if needle in t.row(n):
                return n
        self.fail(f"{needle!r} not on the screen:\n{t.text()}")

    def menu_value(self, t, label):
        row = t.row(self.row_of(t, label))
        return row[row.index(label) + len(label):].rstrip()

    def save(self, t):
        t.send("q")
        self.assertEqual(t.wait_exit(), 0)
        self.assertIn(b"Changes Saved.", bytes(t.raw))
        self.assertTrue(t.terminal_restored())

    def test_first_start_creates_both_files_and_shows_the_defaults(self):
        t = self.editor()
        self.assertEqual(self.read_file("MURVANE.DAT"), DEFAULT_DAT)
        cfg = self.read_file("MURVANE.CFG")
        self.assertEqual(len(cfg), 1092)
        self.assertEqual((cfg[LINER_COLOUR], cfg[AUTHOR_COLOUR]), (12, 4))

        self.assertEqual(t.row(1), " " * 29 + "Murvane Config Editor" + " " * 30)
        self.assertEqual(self.colour(t, 30, 1), 15)
        self.assertEqual(self.menu_value(t, "Drop File Type: "), "DORINFO1.DEF")
        self.assertEqual(self.menu_value(t, "Path to Drop Files: "), "c:\\bbs")
        self.assertEqual(self.menu_value(t, "Comport: "), "Read From Drop File")
        self.assertEqual(self.menu_value(t, "Locked Port Speed: "), "Not Locked!")
        for label, colour in (("Liner Base Color: ", 12), ("Author Base Color: ", 4)):
            row = self.row_of(t, label)
            start = t.row(row).index(label) + len(label) + 1
            self.assertEqual(self.menu_value(t, label), "\u2588\u2588")
            self.assertEqual([self.colour(t, c, row) for c in (start, start + 1)], [colour] * 2)

        # The prompts with their codes in effect: "`8S`7o`%mething", "`8S`7a`%y", "`8I`7s `%it".
        for label, text, colours in (
                ('"Add a Line?" Prompt: ', "Something to Add? [N]:", [8, 7, 15]),
                ('"Type Your Liner:" Prompt: ', "Say Your Peace!:", [8, 7, 15]),
                ('"Is This OK?" Prompt: ', "Is it a keeper? [Y]:", [8, 7, 7, 15])):
            row = self.row_of(t, label)
            start = t.row(row).index(label) + len(label) + 1
            self.assertEqual(self.menu_value(t, label), text)
            self.assertEqual([self.colour(t, start + i, row) for i in range(len(colours))], colours)
        self.assertEqual(self.menu_value(t, "Coordinates for Add Prompt: "), "7, 22")
        self.assertEqual(self.menu_value(t, "Coordinates for Say Prompt: "), "7, 22")
        self.assertEqual(self.menu_value(t, "Coordinates for OK Prompt: "), "7, 23")

        row = self.row_of(t, "[A] Drop File Type:")
        self.assertEqual([self.colour(t, c, row) for c in (1, 2, 3, 5)], [8, 15, 8, 7])
        t.send("x")
        self.assertEqual(t.wait_exit(), 0)

    def test_quit_without_save_leaves_both_files_as_they_were(self):
        t = self.editor()
        dat, cfg = self.read_file("MURVANE.DAT"), self.read_file("MURVANE.CFG")
        self.keys(t, "b", "Path to Drop Files:")
        self.keys(t, "c:\\elsewhere\r", "Well?")
        self.keys(t, "e", "Liner Color Number")
        self.keys(t, "9\r", "Well?")
        self.keys(t, "d", "Lock Port To?")
        self.keys(t, "f", "Well?")
        self.assertEqual(self.menu_value(t, "Locked Port Speed: "), "38400")
        t.send("X")
        self.assertEqual(t.wait_exit(), 0)
        self.assertIn(b"Changes Not Saved.", bytes(t.raw))
        self.assertTrue(t.terminal_restored())
        self.assertEqual(self.read_file("MURVANE.DAT"), dat)
        self.assertEqual(self.read_file("MURVANE.CFG"), cfg)

    def test_save_writes_every_change(self):
        t = self.editor()
        self.keys(t, "a", "Which Drop File?")
        self.keys(t, "i", "Well?")
        self.assertEqual(self.menu_value(t, "Drop File Type: "), "CHAIN.TXT")
        self.keys(t, "g", '"Add a line" Prompt:')
        self.keys(t, "`4Add one? \r", "Well?")
        self.keys(t, "d", "Lock Port To?")
        self.keys(t, "i", "Well?")
        self.keys(t, "c", "What Comport?")
        self.keys(t, "a", "Enter Comport Number:")
        self.keys(t, "2\r", "Well?")
        self.assertEqual(self.menu_value(t, "Comport: "), "2")
        self.keys(t, "j", '"Enter Liner" X-Coord:')
        self.keys(t, "12\r", '"Enter Liner" Y-Coord:')
        self.keys(t, "9\r", "Well?")
        self.save(t)
        self.assertEqual(self.read_file("MURVANE.DAT"),
                         b"BBSTYPE WWIV\r\nBBSNAME Tobrell Board\r\nLOCKBAUD 115200\r\nCOMPORT 2\r\n")
        cfg = self.read_file("MURVANE.CFG")
        self.assertEqual(len(cfg), 1092)
        self.assertEqual(short_string(cfg, 258), b"`4Add one? ")
        self.assertEqual((cfg[SAY_X], cfg[SAY_Y]), (12, 9))

    def test_door32_follows_the_other_kinds_on_the_drop_file_menu(self):
        self.write_file("MURVANE.DAT", "BBSTYPE DORINFO1\r\nALIAS\r\n")
        t = self.editor()
        self.keys(t, "a", "Which Drop File?")
        rows = [t.row(n).rstrip() for n in range(1, 26)]
        local = rows.index("[L] Local (No Dropfile)")
        self.assertEqual(rows[local + 1], "[M] Mystic/Synchronet/ENiGMA/etc (DOOR32.SYS)")
        self.keys(t, "m", "Well?")
        self.assertEqual(self.menu_value(t, "Drop File Type: "), "DOOR32.SYS")
        self.save(t)
        self.assertEqual(self.read_file("MURVANE.DAT"),
                         b"BBSTYPE DOOR32\r\nBBSNAME Tobrell Board\r\n;COMPORT 0\r\nALIAS\r\n")

    def test_a_door_started_after_the_save_reads_what_the_editor_wrote(self):
        t = self.editor()
        self.keys(t, "a", "Which Drop File?")
        self.keys(t, "l", "Well?")
        self.keys(t, "g", '"Add a line" Prompt:')
        self.keys(t, "`4Add one? \r", "Well?")
        self.keys(t, "j", '"Enter Liner" X-Coord:')
        self.keys(t, "12\r", '"Enter Liner" Y-Coord:')
        self.keys(t, "9\r", "Well?")
        self.save(t)
        door = self.start("murvane")
        self.assertTrue(door.wait_for("Add one?"), door.text())
        self.assertEqual(door.row(22)[6:15], "Add one? ")
        self.assertTrue(door.row(25).startswith("LOCAL"), door.row(25))
        door.send("y")
        self.assertTrue(door.wait_for("Say Your Peace!:"), door.text())
        self.assertEqual(door.row(9)[11:27], "Say Your Peace!:")
        door.send("\r")
        self.assertEqual(door.wait_exit(), 0)

    def test_colour_values(self):
        t = self.editor()
        for typed in ("0", "16", "a"):
            self.keys(t, "e", "Liner Color Number")
            self.keys(t, typed + "\r", "Well?")
        row = self.row_of(t, "Liner Base Color: ")
        self.assertEqual(self.colour(t, 24, row), 12)
        self.keys(t, "f", "Author Color Number")
        self.keys(t, "15\r", "Well?")
        row = self.row_of(t, "Author Base Color: ")
        self.assertEqual(self.colour(t, 25, row), 15)
        self.save(t)
        cfg = self.read_file("MURVANE.CFG")
        self.assertEqual((cfg[LINER_COLOUR], cfg[AUTHOR_COLOUR]), (12, 15))

    def test_drop_file_path_gets_capitals_and_one_backslash(self):
        t = self.editor()
        self.keys(t, "b", "Path to Drop Files:")
        self.keys(t, "c:\\doors\\bbs\r", "Well?")
        self.assertEqual(self.menu_value(t, "Path to Drop Files: "), "C:\\DOORS\\BBS\\")
        self.keys(t, "b", "Path to Drop Files:")
        self.keys(t, "\r", "Well?")
        self.assertEqual(self.menu_value(t, "Path to Drop Files: "), "C:\\DOORS\\BBS\\")
        self.keys(t, "b", "Path to Drop Files:")
        self.keys(t, "d:\\node1\\\r", "Well?")
        self.assertEqual(self.menu_value(t, "Path to Drop Files: "), "D:\\NODE1\\")
        self.save(t)
        self.assertEqual(short_string(self.read_file("MURVANE.CFG"), 0), b"D:\\NODE1\\")

    def test_positions_take_column_80_and_refuse_row_25(self):
        t = self.editor()
        for key, x_prompt, y_prompt in (("h", '"Add a Line" X-Coord:', '"Add a Line" Y-Coord:'),
                                        ("l", '"Is this OK?" X-Coord:', '"Is this OK?" Y-Coord:')):
            self.keys(t, key, x_prompt)
            self.keys(t, "80\r", y_prompt)
            self.keys(t, "25\r", "Well?")
        self.keys(t, "j", '"Enter Liner" X-Coord:')
        self.keys(t, "81\r", '"Enter Liner" Y-Coord:')
        self.keys(t, "24\r", "Well?")
        self.assertEqual(self.menu_value(t, "Coordinates for Add Prompt: "), "80, 22")
        self.assertEqual(self.menu_value(t, "Coordinates for Say Prompt: "), "7, 24")
        self.assertEqual(self.menu_value(t, "Coordinates for OK Prompt: "), "80, 23")
        self.save(t)
        cfg = self.read_file("MURVANE.CFG")
        self.assertEqual(list(cfg[ADD_X:OK_Y + 1]), [80, 22, 7, 24, 80, 23])

    def test_comport_menu(self):
        t = self.editor()
        self.keys(t, "c", "What Comport?")
        self.keys(t, "b", "Enter Comport Number:")
        self.keys(t, "3\r", "Enter IRQ Port Address")
        self.keys(t, "\r", "Well?")
        self.assertEqual(self.menu_value(t, "Comport: "), "Read From Drop File")
        self.keys(t, "c", "What Comport?")
        self.keys(t, "b", "Enter Comport Number:")
        self.assertEqual(t.screen.cursor.y + 1, 9)
        self.keys(t, "3\r", "Enter IRQ Port Address (Eg: 03F8):")
        self.keys(t, "02e8\r", "Enter IRQ Number:")
        self.assertEqual(t.screen.cursor.y + 1, 11)
        self.keys(t, "5\r", "Well?")
        self.assertEqual(self.menu_value(t, "Comport: "), "PORT3 02E8 5")
        self.save(t)
        self.assertEqual(self.read_file("MURVANE.DAT"),
                         b"BBSTYPE DORINFO1\r\nBBSNAME Tobrell Board\r\nPORT3 02E8 5\r\n")

    def test_speed_menu_not_locked(self):
        t = self.editor()
        self.keys(t, "d", "Lock Port To?")
        self.keys(t, "c", "Well?")
        self.assertEqual(self.menu_value(t, "Locked Port Speed: "), "9600")
        self.keys(t, "d", "Lock Port To?")
        self.keys(t, "a", "Well?")
        self.assertEqual(self.menu_value(t, "Locked Port Speed: "), "Not Locked!")
        self.save(t)
        self.assertEqual(self.read_file("MURVANE.DAT"), DEFAULT_DAT)

    def test_liner_locations_screen(self):
        t = self.editor()
        self.keys(t, "m", "Change One?")
        self.assertIn("[A] Liner #1 X/Y Coords: 7/5    Author #1 X/Y Coords: 60/5", t.row(1))
        self.assertIn("[O] Liner #15 X/Y Coords: 7/19    Author #15 X/Y Coords: 60/19", t.row(15))
        # P is past slot 15 and a digit is no slot: the screen is only drawn again (the
        # terminal then receives nothing new), and nothing is asked.
        screen = t.text()
        t.send("p5")
        t.pump(0.3)
        self.assertEqual(t.text(), screen)
        self.keys(t, "o", "Liner #15 X-Coord:")
        self.keys(t, "10\r", "Liner #15 Y-Coord:")
        self.keys(t, "25\r", "Author #15 X-Coord:")
        self.keys(t, "80\r", "Author #15 Y-Coord:")
        self.keys(t, "21\r", "Change One?")
        self.assertIn("[O] Liner #15 X/Y Coords: 10/19    Author #15 X/Y Coords: 80/21", t.row(15))
        self.keys(t, "\r", "Well?")
        self.save(t)
        cfg = self.read_file("MURVANE.CFG")
        self.assertEqual((cfg[LINER_X + 14], cfg[LINER_Y + 14], cfg[AUTHOR_X + 14], cfg[AUTHOR_Y + 14]),
                         (10, 19, 80, 21))
        self.assertEqual(cfg[LINER_X:LINER_X + 14], bytes([7] * 14))

    def test_existing_control_file_reads_back_and_keeps_the_sysops_lines(self):
        sysop = b"STATUS OFF\r\nMAXTIME 30\r\nFOSSIL\r\n; node 2 uses COM2\r\n"
        self.write_file("MURVANE.DAT",
                        b"bbstype wwiv\r\nLOCKBAUD  19200\r\nPORT2 02F8 3\r\n" + sysop)
        t = self.editor()
        # The key in lower case is the door's BBSTYPE all the same.
        self.assertEqual(self.menu_value(t, "Drop File Type: "), "CHAIN.TXT")
        self.assertEqual(self.menu_value(t, "Locked Port Speed: "), " 19200")
        self.assertEqual(self.menu_value(t, "Comport: "), "PORT2 02F8 3")
        self.save(t)
        saved = self.read_file("MURVANE.DAT")
        self.assertEqual(saved, b"BBSTYPE WWIV\r\nBBSNAME Tobrell Board\r\nLOCKBAUD  19200\r\n"
                                b"PORT2 02F8 3\r\n" + sysop)
        self.save(self.editor())
        self.assertEqual(self.read_file("MURVANE.DAT"), saved)

    def test_more_settings_page_writes_the_keys_the_main_menu_has_no_room_for(self):
        sysop = b"STATUS OFF\r\nUNKNOWN KEY kept\r\n"
        self.write_file("MURVANE.DAT", b"BBSTYPE DOORSYS\r\nBBSNAME Old Name\r\nLIMIT 9\r\n" + sysop)
        t = self.editor()
        self.assertIn("[N] More Settings", t.text())
        self.keys(t, "n", "Change One?")
        for label, value in (("Board Name: ", "Old Name"), ("Character Set: ", "CP437"), ("Log: ", "MURVANE.LOG"),
                             ("Idle Time-Out (seconds, 0 none): ", "300"), ("Word List: ", "None"),
                             ("One Liner Per Author In (minutes, 0 none): ", "9")):
            self.assertEqual(self.menu_value(t, label), value)
        for keys in ("a", "The Quillmarsh BBS\r", "b", "c", "c", "logs/door.log\r", "d", "12x\r", "d", "120\r",
                     "e", "WORDS.TXT\r", "f", "-\r"):
            t.send(keys)
            t.pump(0.1)
        self.assertTrue(t.wait_for("Word List: WORDS.TXT"), t.text())
        self.assertEqual(self.menu_value(t, "Character Set: "), "AUTO")
        self.assertEqual(self.menu_value(t, "Idle Time-Out (seconds, 0 none): "), "120")  # 12x is no number
        self.assertEqual(self.menu_value(t, "One Liner Per Author In (minutes, 0 none): "), "0")
        self.keys(t, "q", "Well?")
        self.save(t)
        self.assertEqual(self.read_file("MURVANE.DAT"),
                         b"BBSTYPE DOORSYS\r\nBBSNAME The Quillmarsh BBS\r\n;COMPORT 0\r\nCHARSET AUTO\r\n"
                         b"LOG logs/door.log\r\nINACTIVITY 120\r\nFILTER WORDS.TXT\r\n" + sysop)

    def test_interbbs_page_writes_the_sharing_settings_and_never_shows_the_password(self):
        sysop = b"STATUS OFF\r\n"
        self.write_file("MURVANE.DAT", b"BBSTYPE DOORSYS\r\nBBSNAME Board\r\nIBBSPASSWORD OLDPW\r\n" + sysop)
        t = self.editor()
        self.keys(t, "n", "Change One?")
        self.assertEqual(self.menu_value(t, "InterBBS Settings: "), "OFF")
        self.keys(t, "i", "InterBBS Settings")
        for label, value in (("Share The Wall: ", "OFF"), ("Post From Address: ", "None"), ("Echo: ", "FSX_DAT"),
                             ("Post Directory: ", "None"), ("Packet Password: ", "(set)"), ("Read From: ", "None")):
            self.assertEqual(self.menu_value(t, label), value)
        self.assertNotIn("OLDPW", t.text())
        for keys in ("a", "c", "b", "21:1/101.1\r", "d", "/var/spool/ftn/in\r", "e", "NEWPW\r",
                     "f", "a", "/var/spool/ftn/msg/FSX_DAT\r"):
            t.send(keys)
            t.pump(0.1)
        self.assertTrue(t.wait_for("Read From: JAM /var/spool/ftn/msg/FSX_DAT"), t.text())
        self.assertEqual(self.menu_value(t, "Share The Wall: "), "BOTH")
        self.assertEqual(self.menu_value(t, "Packet Password: "), "(set)")
        self.keys(t, "q", "Change One?")
        self.assertEqual(self.menu_value(t, "InterBBS Settings: "), "BOTH")
        self.keys(t, "q", "Well?")
        self.save(t)
        self.assertEqual(self.read_file("MURVANE.DAT"),
                         b"BBSTYPE DOORSYS\r\nBBSNAME Board\r\n;COMPORT 0\r\nIBBS BOTH\r\nIBBSADDR 21:1/101.1\r\n"
                         b"IBBSPOST /var/spool/ftn/in\r\nIBBSPASSWORD NEWPW\r\nIBBSREAD JAM /var/spool/ftn/msg/FSX_DAT\r\n"
                         + sysop)

    def test_help_and_version(self):
        for option, text in (("--help", b"MURVANE.DAT"), ("--version", b"kestrim")):
            done = subprocess.run([program("kestrim"), option], cwd=self.dir,
                                  capture_output=True, timeout=10)
            self.assertEqual(done.returncode, 0)
            self.assertIn(text, done.stdout)
        self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    unittest.main()
