#!/usr/bin/python3
"""dBASE III, FoxPro and Visual FoxPro tables written by python3-dbf, one
for every language driver it writes, each with texts of the scripts its
code page holds, numbers, dates, logicals and memos; a few at 1 and 2,000
rows besides 200. Also tables that name no code page, of UTF-8 and of GBK
texts. What was written goes to expected.json beside them:

  {"tables": [{"name": ..., "ldid": ..., "rows": [[value, ...], ...]}]}

each value {"t": text}, {"i": integer}, {"n": number}, {"d": "yyyy-mm-dd"},
{"b": true/false} or null.

  make_dbf_corpus.py FOLDER
"""
import datetime
import json
import os
import sys
import warnings

warnings.simplefilter("ignore")
import dbf  # noqa: E402

WORDS = [
    # Latin, with the accented letters of each language (a word's accented
    # letters apart, as the languages write them)
    "Café", "José", "García", "Niño", "Zürich", "Crème brûlée", "Ça va", "Ångström", "São João",
    "Łódź", "Kraków", "Příliš žluťoučký kůň", "İstanbul Şişli", "Ağaç", "Bjørn Ødegård",
    "Þórður Guðjónsson", "Québec", "Rīga", "Šiauliai", "Kęstutis", "Mühlenstraße",
    # Cyrillic, Greek, Hebrew, Arabic, Thai
    "Иванов Иван", "Пётр Сидоров", "ООО Ромашка", "Παπαδόπουλος", "Αθήνα", "ΝΙΚΟΣ",
    "שלום עולם", "محمد علي", "สมชาย ใจดี", "กรุงเทพ",
    # Chinese (traditional and simplified), Japanese, Korean
    "陳大文", "台北市信義區", "黃小明", "北京华联", "郑伟", "张三", "山田太郎", "東京都港区",
    "カタカナ", "김철수", "서울특별시",
]

# Pages where a Chinese table was long written without its own: there a
# text is GBK where its GBK reading is sound, so only words whose bytes
# make no sound GBK go there (each accented letter beside plain ones).
CHINESE_DEFAULTS = {"cp437", "cp850", "cp1252"}


def words_of(codec):
    out = []
    for w in WORDS:
        try:
            b = w.encode(codec)
        except (UnicodeEncodeError, LookupError):
            continue
        # Big5's ETEN extensions (kana, Cyrillic: lead bytes C6 to C8),
        # which Windows's own code page 950 leaves to user-defined
        # characters and reads as private-use ones.
        if codec == "cp950" and any(0xC6 <= c.encode(codec)[0] <= 0xC8 for c in w if ord(c) >= 0x80):
            continue
        if codec in CHINESE_DEFAULTS and any(
                b[i] >= 0x80 and b[i + 1] >= 0x80 for i in range(len(b) - 1)):
            continue
        out.append(w)
    return out


def value(v):
    if v is None:
        return None
    if isinstance(v, bool):
        return {"b": v}
    if isinstance(v, int):
        return {"i": v}
    if isinstance(v, float):
        return {"n": v}
    if isinstance(v, datetime.date):
        return {"d": v.isoformat()}
    return {"t": v}


def write(folder, name, kind, codec, ldid, rows, words):
    memo = "M"
    spec = "NAME C(40); QTY N(9,0); AMT N(14,2); DAY D; OK L; NOTE %s" % memo
    t = dbf.Table(os.path.join(folder, name), spec, dbf_type=kind, codepage=codec)
    t.open(dbf.READ_WRITE)
    written = []
    for r in range(rows):
        word = words[r % len(words)] if words else "ABC"
        qty = (r * 7919) % 2000003 - 1000001
        amt = round(((r * 104729) % 10000000) / 100.0 - 50000, 2)
        day = datetime.date(1 + (r * 37) % 9999, 1 + r % 12, 1 + r % 28) if r % 11 else None
        ok = [True, False][r % 2]
        note = (" ".join(words[(r + k) % len(words)] for k in range(1 + r % 7)) if words else "x") if r % 5 else ""
        t.append((word, qty, amt, day, ok, note))
        written.append([value(word), value(qty), value(amt), value(day), value(ok),
                        value(note if note else None)])
    t.close()
    # The language driver byte itself, where several name one page.
    path = os.path.join(folder, name + ".dbf")
    with open(path, "r+b") as f:
        f.seek(29)
        f.write(bytes([ldid]))
    return {"name": name, "ldid": ldid, "kind": kind, "rows": written}


def main():
    folder = sys.argv[1]
    tables = []
    kinds = ["db3", "fp", "vfp"]
    n = 0
    for ldid, (codec, _) in sorted(dbf.code_pages.items()):
        if codec is None or codec == "ascii":
            continue
        words = words_of(codec)
        tables.append(write(folder, "t%02x" % ldid, kinds[n % 3], codec, ldid, 200, words))
        n += 1
    # Sizes of one row and of 2,000, in the pages Chinese bills use most.
    for codec, ldid in [("cp936", 0x7A), ("cp950", 0x78), ("cp932", 0x7B), ("cp1252", 0x03), ("cp1251", 0xC9)]:
        for rows, kind in [(1, "db3"), (2000, "vfp")]:
            tables.append(write(folder, "s%02x_%d" % (ldid, rows), kind, codec, ldid, rows, words_of(codec)))
    # No code page: UTF-8 texts of every script, and GBK ones.
    for rows in [1, 200, 2000]:
        tables.append(write(folder, "u_%d" % rows, "fp", "utf8", 0, rows, WORDS))
        tables.append(write(folder, "g_%d" % rows, "db3", "cp936", 0, rows, words_of("cp936")))
    with open(os.path.join(folder, "expected.json"), "w", encoding="utf-8") as f:
        json.dump({"tables": tables}, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
