"""Writes the default settings record MURVANE.CFG (1092 bytes), as kestrim creates it."""
import sys


def short_string(text, capacity):
    data = text.encode("cp437")
    return bytes([len(data)]) + data + bytes(capacity - len(data))


def default_settings():
    record = bytearray()
    record += short_string("c:\\bbs", 255)
    record += bytes([12, 4])
    record += short_string("`8S`7o`%mething to Add? `8[`%N`8]: ", 255)
    record += short_string("`8S`7a`%y Your Peac`7e`8!:`% ", 255)
    record += short_string("`8I`7s `%it a keeper? `8[`%Y`8]: ", 255)
    record += bytes([7, 22, 7, 22, 7, 23])
    record += bytes([7] * 15)
    record += bytes(range(5, 20))
    record += bytes([60] * 15)
    record += bytes(range(5, 20))
    assert len(record) == 1092
    return bytes(record)


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(default_settings())
