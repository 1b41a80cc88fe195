#!/usr/bin/env python3
"""Writes the starting corpus of every fuzz target into OUTDIR/<target>/."""
import os
import sys

from file_seeds import all_seeds


def record(fields):
    """A record of the expression target's layout, delete flag first."""
    widths = [('IDX', 4), ('CHK', 1), ('FIO', 60), ('SEX', 1), ('BIRTHDAY', 8), ('ADDRESS', 80),
              ('SCHOOL', 6), ('PROZ', 18), ('INFO', 10), ('LASTLOG', 4)]
    out = b' '
    for name, width in widths:
        value = fields.get(name, b' ' * width)
        out += value[:width].ljust(width, b' ')
    return out


def expression_seeds():
    patient = record({'IDX': b'\x80\x00\x00\x0f', 'CHK': b'T', 'FIO': 'Иванова Анна'.encode('cp1251'),
                      'SEX': 'ж'.encode('cp1251'), 'BIRTHDAY': b'20050307',
                      'ADDRESS': 'ул. Школьная, 5'.encode('cp1251'), 'SCHOOL': b'    12',
                      'PROZ': b'       12.50000000'})
    empty = record({'IDX': b'\x00\x00\x00\x00'})
    texts = [
        "0",
        "(IDX=15)",
        "(SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))",
        "(SUBSTR(FIO,1,3)='Ива') and (SUBSTR(DTOS(BIRTHDAY),1,4)='2005') and ((SEX='ж') or (SEX='Ж'))",
        "(SUBSTR(FIO,1,6)='О''Рей')",
        "STR(SCHOOL,5)+STR(SCHOOL,2)+FIO+SUBSTR(FIO,1,40)",
        "STR(PROZ,10,3)",
        "SUBSTR(FIO,IDX,SCHOOL)",
        "DTOS(BIRTHDAY)",
        "CHK and LASTLOG+1=1 or INFO=''",
        "(((IDX=1)))",
    ]
    seeds = []
    for i, text in enumerate(texts):
        for flags, rec in ((0, patient), (1, empty), (3, patient), (4, patient)):
            seeds.append(bytes([flags]) + text.encode('cp1251') + b'\0' + rec)
    return seeds


def regex_seeds():
    pairs = [
        ('', 'ул. Мира'),
        ('шк', 'ул. Школьная, 5'),
        ('/шк\\s*5', 'ШК5'),
        ('/^[а-я]+$', 'ёлка'),
        ('/[А-я]\\d{2,3}', 'Ё12'),
        ('/(шк|гимн)\\.?\\s*№?\\s*\\d+', 'Гимн. № 3'),
        ('/', ''),
        ('/[а-я', 'а'),
        ('/\\Q[а-я]\\E', '[а-я]'),
    ]
    return [(text + '\n' + subject).encode('utf-8') for text, subject in pairs]


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_seeds.py OUTDIR')
    out = sys.argv[1]
    for target, seeds in (('expression', expression_seeds()), ('regex_ru', regex_seeds())):
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for i, sample in enumerate(seeds):
            with open(os.path.join(folder, 'start-%03d' % i), 'wb') as f:
                f.write(sample)
    for target, seeds in all_seeds().items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for name, sample in seeds.items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(sample)


if __name__ == '__main__':
    main()
