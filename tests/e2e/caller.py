"""What a remote caller's terminal receives, built from the door's output rules, so that
tests can compare the bytes on the line with what the door must send."""

FORE = [30, 34, 32, 36, 31, 35, 33, 37]
BACK = [40, 44, 42, 46, 41, 45, 43, 47]
# Prefix by class of the new colour (rows) and of the previous colour (columns):
# normal, bright, blinking, bright blinking.
PREFIX = [
    ["", "0;", "0;", "0;"],
    ["1;", "", "0;1;", "0;1;"],
    ["5;", "0;5;", "", "0;5;"],
    ["1;5;", "5;", "1;", ""],
]
CODES = {"1": 1, "2": 2, "3": 3, "4": 4, "5": 5, "6": 6, "7": 7, "8": 8, "9": 9, "0": 10,
         "!": 11, "@": 12, "#": 13, "$": 14, "%": 15, "^": 28, "&": 31}


class Caller:
    """The colours the caller's terminal is in, and the bytes that got it there."""

    def __init__(self, fore=7, back=0):
        self.fore, self.back = fore, back
        self.out = bytearray()

    def text(self, t):
        self.out += t.encode("latin-1") if isinstance(t, str) else t

    def foreground(self, c):
        if c > 31 or c == self.fore:
            return
        if c == 7 and self.back == 0:
            self.text("\x1b[0m")
        else:
            p = PREFIX[c // 8][self.fore // 8] + str(FORE[c % 8])
            if p.startswith("0;") and self.back != 0:
                p += ";" + str(BACK[self.back])
            self.text("\x1b[" + p + "m")
        self.fore = c

    def background(self, b):
        if b > 7 or b == self.back:
            return
        self.back = b
        self.text("\x1b[0m" if self.fore == 7 and b == 0 else "\x1b[%dm" % BACK[b])

    def colours(self, c, b):
        if c == self.fore and b == self.back:
            return
        if c == self.fore:
            return self.background(b)
        if b == self.back:
            return self.foreground(c)
        if c == 7 and b == 0:
            self.text("\x1b[0m")
        else:
            p = PREFIX[c // 8][self.fore // 8]
            if p.startswith("0;") and b == 0:
                self.text("\x1b[%s%dm" % (p, FORE[c % 8]))
            else:
                self.text("\x1b[%s%d;%dm" % (p, FORE[c % 8], BACK[b]))
        self.fore, self.back = c, b

    def move(self, column, row):
        self.text("\x1b[%d;%df" % (row, column))

    def coloured(self, t, blank_lines=0):
        i = 0
        while i < len(t):
            if t[i] == "`" and i + 1 < len(t) and t[i + 1] in CODES:
                self.foreground(CODES[t[i + 1]])
                i += 2
            else:
                self.text(t[i])
                i += 1
        if blank_lines:
            self.text(" ")
            self.text(" \r\n" * blank_lines)


def strip_codes(t):
    out, i = "", 0
    while i < len(t):
        if t[i] == "`":
            i += 2
        else:
            out += t[i]
            i += 1
    return out
