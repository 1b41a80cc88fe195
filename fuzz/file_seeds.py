"""Seeds of the fuzz targets that read files and device bytes: tables, memo
files, settings files, caliper bytes and pupil lists (make_seeds.py writes them).

Every starting input is made here from scratch: small, valid inputs of each kind the
program reads (so the fuzzer starts from the paths that matter) plus a few
near misses.
"""
import os
import struct
import sys


def cp(text):
    return text.encode("cp1251")


# --- tables ------------------------------------------------------------------

def dbase7_int(value):
    return struct.pack(">I", (value & 0xFFFFFFFF) ^ 0x80000000)


def level7_table(fields, records, memo=False):
    """fields: (name, type, length, decimals); records: lists of field bytes."""
    header_length = 68 + 48 * len(fields) + 1
    record_length = 1 + sum(f[2] for f in fields)
    h = bytearray(68)
    h[0] = 0x8C if memo else 0x04
    h[1:4] = bytes([124, 9, 2])
    h[4:8] = struct.pack("<I", len(records))
    h[8:10] = struct.pack("<H", header_length)
    h[10:12] = struct.pack("<H", record_length)
    h[29] = 0xC9
    for name, ftype, length, decimals in fields:
        d = bytearray(48)
        d[0:len(name)] = name.encode("ascii")
        d[32] = ord(ftype)
        d[33] = length
        d[34] = decimals
        h += d
    h += b"\r"
    for rec in records:
        h += b" " + b"".join(rec)
    h += b"\x1a"
    return bytes(h)


def foxpro_table(fields, records):
    header_length = 32 + 32 * len(fields) + 1 + 263
    record_length = 1 + sum(f[2] for f in fields)
    h = bytearray(32)
    h[0] = 0x02
    h[1:4] = bytes([124, 9, 2])
    h[4:8] = struct.pack("<I", len(records))
    h[8:10] = struct.pack("<H", header_length)
    h[10:12] = struct.pack("<H", record_length)
    h[29] = 0xC9
    offset = 1
    for name, ftype, length, decimals in fields:
        d = bytearray(32)
        d[0:len(name)] = name.encode("ascii")
        d[11] = ord(ftype)
        d[12:16] = struct.pack("<I", offset)
        d[16] = length
        d[17] = decimals
        h += d
        offset += length
    h += b"\r" + bytes(263)
    for rec in records:
        h += b" " + b"".join(rec)
    h += b"\x1a"
    return bytes(h)


def memo_file(texts, block=512):
    head = bytearray(block)
    blocks = [head]
    for t in texts:
        body = b"\xff\xff\x08\x00" + struct.pack("<I", len(t) + 8) + t
        size = -(-len(body) // block) * block
        blocks.append(body.ljust(size, b"\0"))
    data = b"".join(blocks)
    head[0:4] = struct.pack("<I", len(data) // block)
    head[8:16] = b"PEOPLE\0\0"
    head[20:22] = struct.pack("<H", block)
    return bytes(head) + data[block:]


def c(text, n):
    return cp(text).ljust(n, b" ")[:n]


def n(value, length, decimals=0):
    return (f"{value:.{decimals}f}" if decimals else str(value)).rjust(length).encode()


def memo_ref(block):
    return (str(block) if block else "").rjust(10).encode()


PEOPLE_FIELDS = [("IDX", "I", 4, 0), ("FIO", "C", 30, 0), ("BIRTHDAY", "D", 8, 0),
                 ("SEX", "C", 1, 0), ("WEIGHT", "N", 6, 1), ("OK", "L", 1, 0),
                 ("INFO", "M", 10, 0)]


def people_records(memo_blocks):
    names = ["Иванов Пётр", "Смирнова Анна", "Ёлкин Иван"]
    rows = []
    for i, name in enumerate(names):
        rows.append([dbase7_int(i + 1), c(name, 30), b"20110315", cp("м" if i % 2 == 0 else "ж"),
                     n(42.5 + i, 6, 1), b"T" if i else b"F", memo_ref(memo_blocks[i])])
    return rows


MEASURE_FIELDS = [("IDX", "N", 9, 0), ("DATE", "D", 8, 0), ("FOLD", "N", 4, 0),
                  ("RES", "C", 12, 0), ("PROZ", "F", 18, 8), ("OK", "L", 1, 0)]


def measure_records():
    return [[n(i, 9), b"20240902", n(10 + i, 4), c("норма", 12), n(21.5 + i, 18, 8), b"T"]
            for i in range(1, 4)]


def table_seeds():
    memos = [cp("Аллергия на пенициллин"), cp("ж" * 700), b""]
    dbt = memo_file(memos[:2])
    level7 = {
        "people_with_memo": level7_table(PEOPLE_FIELDS, people_records([1, 2, 0]), memo=True)
        + b"@@DBT@@" + dbt,
        "people_no_memo_file": level7_table(PEOPLE_FIELDS, people_records([0, 0, 0]), memo=True),
        "plain": level7_table([("NAME", "C", 10, 0), ("N", "N", 5, 2)],
                              [[c("a", 10), n(1.5, 5, 2)], [c("б", 10), b"*****"]]),
        "empty": level7_table([("NAME", "C", 10, 0)], []),
        "deleted": level7_table([("NAME", "C", 4, 0)], [[c("x", 4)]]).replace(b"\r x", b"\r*x"),
        "memo_far": level7_table(PEOPLE_FIELDS, people_records([9, 1, 0]), memo=True) + b"@@DBT@@" + dbt,
    }
    foxpro = {
        "measure": foxpro_table(MEASURE_FIELDS, measure_records()),
        "empty": foxpro_table(MEASURE_FIELDS, []),
        "ints": foxpro_table([("IDX", "I", 4, 0), ("NAME", "C", 8, 0)],
                             [[struct.pack("<i", -5), c("x", 8)], [struct.pack("<i", 7), c("y", 8)]]),
    }
    dbt_seeds = {
        "two_memos": struct.pack("<I", 2) + dbt,
        "extra_far": struct.pack("<I", 500) + dbt,
        "header_only": struct.pack("<I", 1) + memo_file([]),
        "small_blocks": struct.pack("<I", 3) + memo_file([b"abc", b"d" * 100], block=64),
    }
    return {"table_dbase7": level7, "table_foxpro": foxpro, "dbt_memo": dbt_seeds}


# --- text inputs -------------------------------------------------------------

def settings_seeds():
    return {
        "saved": cp("[Общие настройки]\r\nНаименование учреждения = Школа №5\r\n\r\n"
                    "[Порты устройств]\r\nКалипер = ttyUSB0\r\n"),
        "closed_port": cp("[Общие настройки]\r\nНаименование учреждения=Гимназия\r\n"
                          "[Порты устройств]\r\n#Калипер=COM1\r\n"),
        "odd_case": cp("[оБЩИЕ НАСТРОЙКИ]\nнАИМЕНОВАНИЕ УчреждениЯ =\tЛицей = филиал\t\n"),
        "empty": b"",
        "sections_only": cp("[Порты устройств]\r\n[Общие настройки]\r\n;comment\r\n"),
    }


def fold_seeds():
    return {
        "frames": bytes([3, 0x55, 0xAA, 0x00, 12, 0x55, 0xAA, 0x00, 17, 0x55]),
        "values_only": bytes([1, 5, 6, 7, 200, 255]),
        "framing_only": bytes([7]) + bytes([0x55, 0xAA, 0x00]) * 8,
    }


def csv_seeds():
    dates = "(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})\r\n(\\d{4})-(\\d{1,2})-(\\d{1,2})\r\n\r\n"
    full = ("F;I;O;SEX;BIRTHDAY;ADDRESS;INSURANCE;ID;ID_ISSUEDBY;ID_ISSUED\r\n" + dates)
    rows = ("Иванов;Пётр;Ильич;м;01.02.2014;\"Москва; ул. Ленина, 5\";1234;45 06;ОВД;2020-05-01\r\n"
            "Смирнова;Анна;;Ж;2013-11-30;\"многострочный\r\nадрес \"\"в кавычках\"\"\";;;;\r\n"
            ";;;;;;;;;\r\n")
    short = "FIO;SEX;BIRTHDAY;ADDRESS\r\n" + dates
    return {
        "full": cp(full) + b"@@CSV@@" + cp(rows),
        "fio": cp(short) + b"@@CSV@@" + cp("Ёлкин Иван;м;5.6.2012;дом\r\nбез даты;ж;;\r\n"),
        "bad_date": cp(short) + b"@@CSV@@" + cp("Кто-то;м;31.02.2012;\r\n"),
        "three_lines": cp("FIO;SEX;BIRTHDAY\r\n(\\d+)\r\n(\\d+)") + b"@@CSV@@" + cp("a;b;1\r\n"),
        "unclosed_quote": cp(short) + b"@@CSV@@" + cp("\"Незакрытая;м;01.01.2010\r\n"),
    }


def all_seeds():
    """{target: {input name: bytes}}"""
    sets = table_seeds()
    sets["settings_file"] = settings_seeds()
    sets["fold_decoder"] = fold_seeds()
    sets["csv_import"] = csv_seeds()
    return sets
