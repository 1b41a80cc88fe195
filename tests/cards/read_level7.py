#!/usr/bin/env python3
"""Reads a dBASE level-7 table with its DBT memo file, independently of the
program's table layer, and prints its records as JSON (one object per record,
deleted ones included, with "_deleted" and "_recno")."""
import json
import os
import struct
import sys


def read_memo(dbt, block):
    with open(dbt, 'rb') as f:
        head = f.read(512)
        block_size = struct.unpack('<H', head[20:22])[0] or 512
        f.seek(block * block_size)
        sig = f.read(8)
        if sig[:4] != b'\xff\xff\x08\x00':
            raise ValueError('bad memo block %d' % block)
        length = struct.unpack('<I', sig[4:8])[0] - 8
        return f.read(length).decode('cp1251')


def main(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[0] & 0x07 != 4:
        raise ValueError('not a level-7 table: version %#x' % data[0])
    count, header_len, record_len = struct.unpack('<IHH', data[4:12])
    fields = []
    pos = 68
    offset = 1
    while data[pos] != 0x0D:
        d = data[pos:pos + 48]
        name = d[:32].split(b'\0')[0].decode('ascii')
        fields.append((name, chr(d[32]), d[33], offset))
        offset += d[33]
        pos += 48
    if offset != record_len:
        raise ValueError('record length %d, fields give %d' % (record_len, offset))
    dbt = os.path.splitext(path)[0] + '.dbt'
    rows = []
    for n in range(count):
        rec = data[header_len + n * record_len:header_len + (n + 1) * record_len]
        row = {'_recno': n + 1, '_deleted': rec[0] == 0x2A}
        for name, kind, length, off in fields:
            raw = rec[off:off + length]
            if kind == 'I':
                value = None if raw == b'\0\0\0\0' else struct.unpack('>I', raw)[0] ^ 0x80000000
                if value is not None and value >= 0x80000000:
                    value -= 1 << 32
            elif kind == 'D':
                text = raw.decode('ascii').strip()
                value = '%s-%s-%s' % (text[:4], text[4:6], text[6:]) if text else None
            elif kind == 'M':
                text = raw.decode('ascii').strip()
                value = read_memo(dbt, int(text)) if text and int(text) else None
            else:
                value = raw.decode('cp1251').rstrip(' ')
            row[name] = value
        rows.append(row)
    json.dump(rows, sys.stdout, ensure_ascii=False)


if __name__ == '__main__':
    main(sys.argv[1])
