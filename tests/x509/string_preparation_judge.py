#!/usr/bin/env python3
"""Judges the library's RFC 4518 caseIgnoreMatch preparation by Python's own Unicode data.

  string_preparation_judge.py sequences       prints the test strings, one a line, in hex
  string_preparation_judge.py check VERSION FILE

FILE holds lines "C <code point>|<kept>|<left out>" for each code point that the library's tables
(of Unicode VERSION) assign, and "S <code points>|<kept>|<left out>" for test strings, in hex: the
prepared value with the characters for which RFC 4518 defines no preparation (prohibited by section
2.4, or unassigned) kept as they stand, and with them left out. The judge maps as RFC 4518 section
2.2 says, then takes
unicodedata.normalize("NFKC", s.casefold()) twice from NFD: one pass leaves the capitals that only
NFKC brings out (U+2102, U+1D400, U+1D2C) in capitals, which RFC 3454 table B.2 folds by its
additions to the full case folding, and folding before the marks are in order keeps the order a
U+0345 was written in; a character kept as it stands has no decomposition nor case folding there.
Then section 2.6 removes insignificant spaces, where a SPACE followed by a combining mark is no
space. Its result, decomposed, must equal the library's.

The Unicode of this Python may be newer than the tables': code points are then compared only
where VERSION assigns them, since Unicode keeps the normalization and case folding of assigned
characters stable; that every one assigned in VERSION is assigned here is checked, and where the
versions are one, that the two assign the same code points.
"""
import random
import sys
import unicodedata

N = unicodedata.normalize


def undefined(ch):
    """Section 2.4, and unassigned: no preparation is defined."""
    return unicodedata.category(ch) in ("Cn", "Co", "Cs") or ch == "\uFFFD"


def maps_to(ch):
    """RFC 4518 section 2.2: "" (nothing), " " (SPACE) or the character."""
    c = ord(ch)
    category = unicodedata.category(ch)
    if c in (0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x85):
        return " "
    if category in ("Cc", "Cf") or c in (0x00AD, 0x1806, 0x034F, 0xFFFC):
        return ""
    if "VARIATION SELECTOR" in unicodedata.name(ch, ""):
        return ""
    if category in ("Zs", "Zl", "Zp"):
        return " "
    return ch


def remove_spaces(s):
    """Section 2.6: none at either end, one for each run inside; a SPACE before a mark stays."""
    out, pending = [], False
    for i, ch in enumerate(s):
        if ch == " " and (i + 1 == len(s) or not unicodedata.category(s[i + 1]).startswith("M")):
            pending = bool(out)
            continue
        if pending:
            out.append(" ")
        pending = False
        out.append(ch)
    return "".join(out)


def judge(text, keep_undefined):
    s = "".join(maps_to(ch) if not undefined(ch) else ch if keep_undefined else "" for ch in text)
    s = N("NFKC", N("NFKC", N("NFD", s).casefold()).casefold())
    return N("NFKD", remove_spaces(N("NFKD", s)))


def sequences():
    rng = random.Random(4518)
    assigned = [c for c in range(0x110000)
                if unicodedata.category(chr(c)) not in ("Cn", "Cs")]
    marks = [c for c in assigned if unicodedata.combining(chr(c))]
    out = []
    # Combining marks of different classes, in every order, on letters of several scripts.
    bases = "aAoOeEuUsSαΑωΩηΗιιуУиИaAхХ"
    fixed = [[0x0301, 0x0345], [0x0308, 0x0301, 0x0323], [0x031B, 0x0309, 0x0323],
             [0x0345, 0x0313, 0x0301], [0x0306, 0x0301, 0x0327], [0x0302, 0x0303, 0x0328]]
    for base in bases:
        for group in fixed:
            for _ in range(6):
                rng.shuffle(group)
                out.append([ord(base)] + group)
    for _ in range(20000):
        out.append([rng.choice(assigned)] + rng.sample(marks, rng.randint(1, 4)))
    # Hangul: syllables, their conjoining jamo, and compatibility jamo.
    for _ in range(3000):
        out.append([rng.randint(0xAC00, 0xD7A3) for _ in range(rng.randint(1, 3))])
        out.append([0x1100 + rng.randrange(19), 0x1161 + rng.randrange(21)] +
                   ([0x11A8 + rng.randrange(27)] if rng.random() < 0.5 else []))
        out.append([rng.randint(0x3131, 0x318E), rng.randint(0x1161, 0x1175)])
    # Ligatures, digraphs and other letters that fold or decompose to several.
    many = [c for c in assigned if len(N("NFKD", chr(c)).casefold()) > 1]
    for _ in range(10000):
        out.append([rng.choice(many) if rng.random() < 0.5 else rng.choice(assigned)
                    for _ in range(rng.randint(1, 5))])
    # Spaces and controls among letters, at either end and inside.
    spacing = [0x20, 0x09, 0xA0, 0x3000, 0x200B, 0xAD, 0x2028, 0x00A8, 0x1680, 0xFEFF, 0x85,
               0xB4, 0xFC5E, 0x309B, 0x0301, 0x093E, 0x0903]
    for _ in range(5000):
        out.append([rng.choice(spacing) if rng.random() < 0.5 else rng.randint(0x41, 0x7A)
                    for _ in range(rng.randint(1, 8))])
    # Characters with no preparation among letters, spaces and marks: private use, noncharacters,
    # U+FFFD and code points that no Unicode yet assigns.
    lone = [0xE000, 0xF8FF, 0xF0000, 0x10FFFD, 0xFDD0, 0xFFFE, 0x10FFFF, 0xFFFD, 0x2065, 0x0378]
    letters = [0x41, 0x61, 0x4B, 0xC5, 0x3A3, 0x20, 0x20, 0x0301, 0x0345, 0xFB00, 0xFF21, 0xAC00]
    for _ in range(3000):
        out.append([rng.choice(lone) if rng.random() < 0.3 else rng.choice(letters)
                    for _ in range(rng.randint(1, 8))])
    for sequence in out:
        print(" ".join(f"{c:X}" for c in sequence))


def parse(field):
    return "".join(chr(int(x, 16)) for x in field.split())


def check(version, path):
    same_version = version == unicodedata.unidata_version
    listed = set()
    mismatches = []
    count = 0
    for line in open(path, encoding="ascii"):
        kind, rest = line.rstrip("\n").split(" ", 1)
        given, kept, left_out = rest.split("|")
        text = parse(given)
        if kind == "C":
            listed.add(ord(text))
            if unicodedata.category(text) == "Cn":
                mismatches.append(f"U+{ord(text):04X} is assigned in {version} but not in "
                                  f"{unicodedata.unidata_version}")
                continue
        count += 1
        for keep, prepared in ((True, kept), (False, left_out)):
            expected = judge(text, keep)
            if parse(prepared) != expected:
                show = lambda s: " ".join(f"{ord(x):04X}" for x in s)
                mismatches.append(f"{given} ({'kept' if keep else 'left out'}): ours {prepared}, "
                                  f"expected {show(expected)}")
    if same_version:
        here = {c for c in range(0x110000) if unicodedata.category(chr(c)) != "Cn"}
        for c in sorted(here - listed)[:20]:
            mismatches.append(f"U+{c:04X} is assigned in {version} but the tables leave it out")
    print(f"{count} compared by Unicode {unicodedata.unidata_version} against tables of {version}; "
          f"{len(mismatches)} differ")
    for m in mismatches[:30]:
        print(m)
    return 1 if mismatches else 0


if __name__ == "__main__":
    if sys.argv[1] == "sequences":
        sequences()
    else:
        sys.exit(check(sys.argv[2], sys.argv[3]))
