#!/usr/bin/env python3
"""Builds the expected dumps of the database files that creating the test
masters must give (created-<fixture>-<file>.hex), from the written layout
of the directory page, the new page and the index root alone, without the
library.  create_test.cpp creates the same masters and compares its files
with these dumps.

    python3 make_created.py           # checks the dumps next to this script
    python3 make_created.py --write   # writes them

Bytes 3989-3999 of every page (the write stamp) are masked as "..".
"""
import os
import struct
import sys

# The page size and the page cipher are the ones the page-format builder
# beside this file writes.
from make_pages import PAGE, cipher

KEY = 0x5A3C96E1


def dba_key(key):
    return (((key << 16) | (key >> 16)) & 0xFFFFFFFF) ^ 0x0DBA5EED


CLOCK = bytes([12, 31, 99, 50, 59, 58, 23])

# The masters of create_test.cpp: segments (name, parent, type, data
# length, file, enciphered), fields (name, segment, storage type, length,
# indexed), files, primary file, DBA password.
FIXTURES = {
    'one': ([('CARS', 0, 1, 20, 1, False)], [('MODEL', 1, 6, 20, False)], ['ONESEG'], 1, ''),
    'three': ([('REGION', 0, 1, 12, 1, False), ('CAR', 1, 2, 24, 1, False), ('DEALER', 1, 1, 16, 1, False)],
              [('REGION', 1, 6, 12, True), ('MODEL', 2, 6, 20, False), ('PRICE', 2, 1, 4, False),
               ('DNAME', 3, 6, 16, False)],
              ['THREESEG'], 1, ''),
    'cipher': ([('VAULT', 0, 1, 8, 2, False), ('ITEM', 1, 1, 8, 2, True)],
               [('VKEY', 1, 1, 4, False), ('ITEXT', 2, 6, 8, False)],
               ['UNUSED', 'SECRET'], 2, 'OPENUP'),
    'twofile': ([('ORDER', 0, 1, 16, 1, False), ('LINE', 1, 1, 12, 2, False)],
                [('ONUM', 1, 1, 4, True), ('LTEXT', 2, 6, 12, False)],
                ['MAINF', 'SIDEF'], 1, ''),
}


def pad(text, n):
    return text.encode().ljust(n, b' ')[:n]


def new_page(number, owner, mark):
    """A page as the pool makes it: 0xDD in 0-3999, the trailer from 3976."""
    p = bytearray(PAGE)
    p[0:4000] = b'\xdd' * 4000
    p[3976:4004] = bytes(28)
    p[3992:3996] = CLOCK[3:7]
    p[3978] = owner
    struct.pack_into('<HHHH', p, 3980, 993, number, 0, 1)
    if mark:
        p[3988] = ord('E')
    return p


def index_root(key_type, k):
    """An empty root leaf: marker, type, K, E, M, the split size, one
    low-key entry."""
    node = bytearray(3970)
    e = (k + 4 + 3) // 4 * 4
    m = 3950 // e
    struct.pack_into('<HHHHHHHHHH', node, 0, 0xFF00, key_type, 0, 0, k, e, m, (m - 1) * e, e, 0)
    low = bytearray(k)
    if key_type == 1:
        low[-1] = 0x80
    elif key_type in (2, 3, 4, 5):
        low = bytearray(b'\xff' * k)
    node[20:20 + k] = low
    return node


def build(name):
    segs, fields, files, primary, password = FIXTURES[name]
    S = len(segs)
    indexes = [f for f in fields if f[4] and segs[f[1] - 1][2] <= 4]
    I = sum(1 for f in fields if f[4])
    K = S + I
    Z = 20 * (S + I) + 186
    N = (4003 - Z) // 4 - 1

    # Directory entries, in order: segments, then indexes; each entry's
    # file and its ordinal there (the page promised).
    entries = []
    ordinal = {}
    for s, (sname, parent, stype, dlen, sfile, _) in enumerate(segs, 1):
        children = [c for c, g in enumerate(segs, 1) if g[1] == s]
        w9 = len(children) + 2 - (1 if s == 1 else 0)
        w6 = w9 + (dlen + 3) // 4
        ordinal[sfile] = ordinal.get(sfile, 0) + 1
        entries.append(dict(file=sfile, page=ordinal[sfile], name=pad(sname, 8), w6=w6, parent=parent, w9=w9,
                            segment=s))
    for fname, fseg, ftype, flen, _ in indexes:
        f = segs[fseg - 1][4]
        ordinal[f] = ordinal.get(f, 0) + 1
        entries.append(dict(file=f, page=ordinal[f], name=pad(fname, 12), type=ftype, length=flen))

    first_segment = {}
    for s, g in enumerate(segs, 1):
        first_segment.setdefault(g[4], s)

    out = {}
    for f, first in first_segment.items():
        pages = {}
        d = bytearray(PAGE)
        d[0:4000] = b'\xdd' * 4000
        d[4000 - Z:4000] = bytes(Z)
        d[3992:3996] = CLOCK[3:7]
        struct.pack_into('<H', d, 3986, 1)
        struct.pack_into('<H', d, 3982, 1)
        d[3978] = first
        d[3979] = first
        struct.pack_into('<H', d, 3980, N)
        struct.pack_into('<HH', d, 3972, 0, 4 << 10)
        for j, e in enumerate(entries, 1):
            at = 3970 - 20 * j
            # Pages allocated so far count in this file's own directory only.
            count = 1 if e['page'] == 1 else 0
            if e['file'] == f and e['page'] != 1:
                count = 1
            if 'w6' in e:
                struct.pack_into('<HH', d, at, e['page'], e['page'])
                d[at + 4:at + 12] = e['name']
                struct.pack_into('<HHHH', d, at + 12, e['w6'], e['parent'], count, e['w9'])
            else:
                struct.pack_into('<HH', d, at, e['page'], e['page'])
                d[at + 4:at + 16] = e['name']
                struct.pack_into('<HH', d, at + 16, count, 0)
        struct.pack_into('<H', d, 3970, K)
        struct.pack_into('<H', d, 3950 - 20 * K, S)
        if password:
            plain = cipher(dba_key(KEY), cipher(dba_key(KEY), pad(password, 8)))
            d[4 * (N + 1):4 * (N + 1) + 8] = cipher(KEY, plain)
        if segs[first - 1][5]:
            d[3988] = ord('E')
        pages[1] = d
        for j, e in enumerate(entries, 1):
            if e['file'] != f or e['page'] == 1:
                continue
            mark = 'w6' in e and segs[e['segment'] - 1][5]
            p = new_page(e['page'], j, mark)
            if 'w6' not in e:
                p[0:3970] = index_root(e['type'], e['length'])
            pages[e['page']] = p
        image = bytearray()
        for n in sorted(pages):
            p = pages[n]
            if p[3988] == ord('E') and f != 1:
                p = bytearray(cipher(KEY, bytes(p[:3972]))) + p[3972:]
            image += p
        out[files[f - 1].lower()] = bytes(image)
    return out


def dump(data):
    lines = []
    previous = None
    starred = False
    for at in range(0, len(data), 16):
        cells = []
        for i in range(at, min(at + 16, len(data))):
            cells.append(' ..' if 3989 <= i % PAGE <= 3999 else ' %02x' % data[i])
        line = ''.join(cells)
        if line == previous and at % PAGE != 0:
            if not starred:
                lines.append('*')
            starred = True
            continue
        lines.append('%05x:%s' % (at, line))
        previous = line
        starred = False
    return '\n'.join(lines) + '\n'


if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    write = '--write' in sys.argv
    bad = 0
    for fixture in FIXTURES:
        for file, data in build(fixture).items():
            path = os.path.join(here, 'created-%s-%s.hex' % (fixture, file))
            text = dump(data)
            if write:
                with open(path, 'w') as f:
                    f.write(text)
            elif not os.path.exists(path) or open(path).read() != text:
                print('differs:', path)
                bad += 1
    sys.exit(1 if bad else 0)
