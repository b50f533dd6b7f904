# SPDX-License-Identifier: MIT
"""A corpus of coded files for `kalvex identify`, made at test time.

Realistic small files of the kinds legacy data comes in (text in UTF-8,
UTF-16 and Windows-1252, CSV, JSON, XML, HTML, INI, PNG, ZIP, gzip, an SQLite
database, PDF, fixed-length binary records), each coded by the `kalvex` tool
under one of 64 candidate keys with DES, IDEA, AES or RC4, some RC4 text in
3 to 7 pieces (separate CodeRC4 calls), and the negatives: files coded under
keys that are not candidates, and random bytes.
"""
import csv
import configparser
import gzip
import io
import json
import os
import random
import sqlite3
import struct
import subprocess
import tempfile
import zipfile
import zlib

WORDS = ("account balance invoice customer order shipment warehouse ledger payment "
         "supplier contract quantity price total address region branch archive record "
         "report summary schedule delivery return credit debit transfer").split()
ACCENTED = "café naïve résumé Übergröße façade Ærø señor déjà-vu Zürich Straße".split()
GREEK = "αλφα βήτα γάμμα δέλτα λόγος".split()


def sentence(rng, words, n):
    return " ".join(rng.choice(words) for _ in range(n)).capitalize() + "."


def prose(rng, words, size):
    out = []
    while sum(len(s) + 1 for s in out) < size:
        out.append(sentence(rng, words, rng.randint(5, 14)))
        if rng.random() < 0.2:
            out.append("\n")
    return " ".join(out)


def people(rng, n):
    first = ["Anna", "Bernd", "Chloé", "Dmitri", "Eva", "François", "Günter", "Hana", "Ivo"]
    last = ["Müller", "Dupont", "Novák", "Smith", "García", "Rossi", "Nowak", "Jensen"]
    return [(i + 1, rng.choice(first), rng.choice(last), round(rng.uniform(10, 9999), 2),
             "2003-%02d-%02d" % (rng.randint(1, 12), rng.randint(1, 28))) for i in range(n)]


def make_plaintexts(rng):
    """{name: bytes}: one file of each kind."""
    files = {}
    files["letter-utf8.txt"] = prose(rng, WORDS + ACCENTED + GREEK, 2500).encode("utf-8")
    files["notes-utf16le-bom.txt"] = b"\xff\xfe" + prose(rng, WORDS + ACCENTED, 1200).encode("utf-16-le")
    files["notes-utf16be.txt"] = prose(rng, WORDS + ACCENTED, 900).encode("utf-16-be")
    files["memo-utf16le.txt"] = prose(rng, WORDS, 700).encode("utf-16-le")
    files["report-cp1252.txt"] = (prose(rng, WORDS + ACCENTED, 2000) + " Total: 12 €.").encode("cp1252")
    rows = io.StringIO()
    writer = csv.writer(rows)
    writer.writerow(["id", "first", "last", "amount", "date"])
    writer.writerows(people(rng, 60))
    files["customers.csv"] = rows.getvalue().encode("utf-8")
    files["orders.json"] = json.dumps(
        [{"order": i, "customer": p[1] + " " + p[2], "amount": p[3], "items": rng.randint(1, 9)}
         for i, p in enumerate(people(rng, 30))], indent=2, ensure_ascii=False).encode("utf-8")
    files["catalog.xml"] = ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalog>\n" + "".join(
        "  <item id=\"%d\"><name>%s</name><price>%.2f</price></item>\n"
        % (i, rng.choice(WORDS), rng.uniform(1, 500)) for i in range(40)) + "</catalog>\n").encode()
    files["index.html"] = ("<!DOCTYPE html>\n<html><head><title>Archive</title></head><body>\n" +
                           "".join("<p>%s</p>\n" % sentence(rng, WORDS, 9) for _ in range(25)) +
                           "</body></html>\n").encode()
    config = configparser.ConfigParser()
    for section in ("database", "server", "paths", "legacy"):
        config[section] = {w: str(rng.randint(1, 65535)) for w in rng.sample(WORDS, 6)}
    text = io.StringIO()
    config.write(text)
    files["settings.ini"] = text.getvalue().encode()
    files["picture.png"] = png(rng, 24, 16)
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", prose(rng, WORDS, 800))
        z.writestr("data/values.csv", files["customers.csv"])
    files["bundle.zip"] = archive.getvalue()
    files["log.gz"] = gzip.compress(prose(rng, WORDS, 3000).encode(), mtime=1041379200)
    files["ledger.sqlite"] = sqlite_file(rng)
    files["statement.pdf"] = pdf(rng)
    files["records.bin"] = b"".join(
        struct.pack("<IIq16sH6x", i, 1041379200 + 3600 * i + rng.randint(0, 3599),
                    rng.randint(-10**6, 10**7), rng.choice(WORDS).encode(), rng.randint(0, 7))
        for i in range(90))
    return files


def png(rng, width, height):
    rows = b"".join(b"\0" + bytes((x * 10 + rng.randint(0, 3)) & 0xff for x in range(width * 3))
                    for _ in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def sqlite_file(rng):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "ledger.db")
        db = sqlite3.connect(path)
        db.execute("create table ledger (id integer primary key, account text, amount real)")
        db.executemany("insert into ledger values (?, ?, ?)",
                       [(i, rng.choice(WORDS), rng.uniform(-500, 500)) for i in range(120)])
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()


def pdf(rng):
    text = "BT /F1 11 Tf 40 750 Td (%s) Tj ET" % sentence(rng, WORDS, 8)
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               "<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body.encode())
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


def make_keys(rng, n=64):
    """Candidate keys: 8-byte, 16-byte and other lengths (RC4 takes any)."""
    lengths = [8] * 20 + [16] * 28 + [5, 7, 10, 12, 13, 20, 24, 32, 40, 1, 3, 64, 128, 256, 9, 17]
    rng.shuffle(lengths)
    return [bytes(rng.randrange(256) for _ in range(n)) for n in lengths[:n]]


def split_pieces(rng, size, count):
    """`count` piece lengths of at least 48 bytes adding up to `size`."""
    cuts = sorted(rng.sample(range(48, size - 48), count - 1))
    while any(b - a < 48 for a, b in zip([0] + cuts, cuts + [size])):
        cuts = sorted(rng.sample(range(48, size - 48), count - 1))
    return [b - a for a, b in zip([0] + cuts, cuts + [size])]


def encode(tool, cipher, key, data, pieces=None):
    """Codes with the key as the exports read it: DES its first 8 bytes, IDEA
    and AES their first 16 (the tool takes keys of the exact length)."""
    key = key[: {"des": 8, "idea": 16, "aes": 16}.get(cipher, len(key))]
    args = [tool, "encode", "--cipher", cipher, "--key", key.hex()]
    if pieces:
        args += ["--pieces", ",".join(map(str, pieces))]
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout


def build(tool, seed=23):
    """(keys, cases): every case a dict with name, data, and the truth
    (cipher, key index, pieces; cipher None for a negative)."""
    rng = random.Random(seed)
    keys = make_keys(rng)
    plaintexts = make_plaintexts(rng)
    by_length = {}
    for index, key in enumerate(keys):
        by_length.setdefault("block16" if len(key) >= 16 else "des" if len(key) >= 8 else "rc4",
                             []).append(index)
    cases = []
    ciphers = ["des", "idea", "aes", "rc4"]
    for n, (name, plain) in enumerate(sorted(plaintexts.items())):
        for c, cipher in enumerate(ciphers):
            if cipher == "des":
                index = rng.choice(by_length["des"] + by_length["block16"])
            elif cipher == "rc4":
                index = rng.randrange(len(keys))
            else:
                index = rng.choice(by_length["block16"])
            # Cut a few bytes now and then, so the block ciphers leave a tail.
            data = plain[: len(plain) - (n + c) % 11] if cipher != "rc4" else plain
            cases.append({"name": f"{name}.{cipher}", "plain": data, "cipher": cipher,
                          "key": index, "pieces": None,
                          "data": encode(tool, cipher, keys[index], data)})
    texts = [n for n in sorted(plaintexts) if n.endswith((".txt", ".csv", ".json", ".xml",
                                                          ".html", ".ini"))]
    for n, name in enumerate(texts):
        plain = plaintexts[name]
        pieces = split_pieces(rng, len(plain), 3 + n % 5)
        index = rng.randrange(len(keys))
        cases.append({"name": f"{name}.rc4-{len(pieces)}-pieces", "plain": plain, "cipher": "rc4",
                      "key": index, "pieces": pieces,
                      "data": encode(tool, "rc4", keys[index], plain, pieces)})
    # Negatives: coded under keys that are not candidates, and random bytes.
    for n, name in enumerate(sorted(plaintexts)[::2]):
        cipher = ciphers[n % 4]
        outsider = bytes(rng.randrange(256) for _ in range(16))
        cases.append({"name": f"{name}.{cipher}-outsider", "plain": plaintexts[name], "cipher": None,
                      "key": None, "pieces": None,
                      "data": encode(tool, cipher, outsider, plaintexts[name])})
    for size in (40, 333, 4096, 70001):
        cases.append({"name": f"random-{size}", "plain": None, "cipher": None, "key": None,
                      "pieces": None, "data": bytes(rng.randrange(256) for _ in range(size))})
    return keys, cases
