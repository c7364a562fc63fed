#!/usr/bin/env python3
"""Builds pages.qrn, the golden database file, from the written description
of the page format and the page cipher (qn/dbfile/page.h, cipher.h), without
using the library.  The library's test writes the same three pages and must
produce these bytes exactly.

    python3 make_pages.py   # writes pages.qrn next to this script
"""
import os
import struct

PAGE = 4096
DATA = 3972
BUILT_IN_KEY = 0x5A3C96E1
CLOCK = bytes([12, 31, 99, 50, 59, 58, 23])  # 31 Dec 1999 23:58:59.50


def keystream(key, n):
    s = (key ^ 0x9E3779B9) & 0xFFFFFFFF
    if s == 0:
        s = 0x9E3779B9
    out = bytearray()
    while len(out) < n:
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        for j in range(4):
            k = (s >> (8 * j)) & 0xFF
            out.append(k if k else 0xA5)
    return out[:n]


def cipher(key, data):
    return bytes(a ^ b for a, b in zip(data, keystream(key, len(data))))


def stamp(page, run):
    page[3989:3996] = CLOCK
    page[3996:4000] = struct.pack('<i', run)


def trailer(page, next_page, owner, capacity, number, free_list, next_unused):
    struct.pack_into('<H', page, 3976, next_page)
    page[3978] = owner
    struct.pack_into('<HHHH', page, 3980, capacity, number, free_list, next_unused)


def page1():
    p = bytearray(PAGE)
    for i in range(DATA):
        p[i] = (i * 7 + 3) & 0xFF
    trailer(p, 0, 1, 993, 1, 0, 41)
    stamp(p, 0x01020304)
    return p


def page2():
    text = b'QUARN GOLDEN PAGE, ENCIPHERED ON DISK. '
    p = bytearray(PAGE)
    p[:DATA] = (text * (DATA // len(text) + 1))[:DATA]
    trailer(p, 3, 2, 993, 2, 17, 120)
    p[3988] = ord('E')
    stamp(p, -2)
    p[:DATA] = cipher(BUILT_IN_KEY, bytes(p[:DATA]))
    return p


def page3():
    # A new page of owner 2 as the library formats it, then written back.
    p = bytearray(PAGE)
    p[:4000] = b'\xdd' * 4000
    p[3976:] = bytes(PAGE - 3976)
    p[3992:3996] = CLOCK[3:7]
    trailer(p, 0, 2, 993, 3, 0, 1)
    stamp(p, 7)
    return p


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'pages.qrn'), 'wb') as f:
        f.write(page1() + page2() + page3())
