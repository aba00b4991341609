"""Builds the door's files as the record layouts give them, independent of the code."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "demo"))
from default_settings import default_settings  # noqa: E402,F401 (tests take it from here)

BANNER = "`8M`7u`%rvane 1.0 \xf7 Tobrell Productio`7n`8s"


def liner_store(liners, authors):
    """LINERS.DAT from 15 liners and 15 authors (texts as latin-1 byte strings)."""
    data = bytearray()
    for text in liners:
        b = text.encode("latin-1")
        data += bytes([len(b)]) + b + bytes(50 - len(b))
    for text in authors:
        b = text.encode("latin-1")
        data += bytes([len(b)]) + b + bytes(15 - len(b))
    assert len(data) == 1005
    return bytes(data)


def default_store():
    return liner_store([BANNER] + [" "] * 14, ["Zorp"] + [" "] * 14)


def store_after_push(liner, author, store=None):
    """A store (the default one) after one liner was added: each text moves into the field
    below, whose bytes behind the text stay; the new texts go into slot 15 the same way."""
    data = bytearray(store or default_store())
    for base, field in ((0, 51), (765, 16)):
        for slot in range(14):
            src, dst = base + (slot + 1) * field, base + slot * field
            n = data[src]
            data[dst:dst + n + 1] = data[src:src + n + 1]
    for base, field, text in ((0, 51, liner), (765, 16, author)):
        b = text.encode("latin-1")[:field - 1]
        dst = base + 14 * field
        data[dst:dst + len(b) + 1] = bytes([len(b)]) + b
    return bytes(data)


def crlf(*lines):
    return "".join(line + "\r\n" for line in lines)


def dorinfo(first, last, port="COM0", speed="0 BAUD,N,8,1", graphics="1", minutes="60"):
    return crlf("Murvane Test BBS", "SYSOP", "NAME", port, speed, "0", first, last,
                "CITY", graphics, "10", minutes)


def door_sys(name="ANNA LEE", minutes=60, node="1"):
    """DOOR.SYS for a caller on COM1 with ANSI graphics."""
    return crlf("COM1:", "38400", "8", node, "38400", "Y", "Y", "Y", "Y", name, "TOWN", "555", "555",
                "PW", "0", "1", "01/01/99", str(minutes * 60), str(minutes), "GR")
