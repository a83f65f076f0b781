#!/usr/bin/env python3
"""Generates a table of RFC 5322 address lists and Python's reading of each.

One line per case: hex(text) TAB features TAB accepted(0/1) TAB structure TAB flat.
The structure is G<hex name>[M<hex display>,<hex user>,<hex domain>;...]... with adjacent
ungrouped addresses merged into one unnamed group, as our address lists keep them.
Python's email.headerregistry is the reader (given the unfolded text, as it expects); a case
counts as accepted when it leaves no defect but notes on obsolete syntax or on encoded words. "flat" is
email.utils.getaddresses' list of (name, address) pairs, hex-encoded and joined by ";", for
accepted cases without groups or routes (it flattens groups and splits routes), else "-".
"""
import random
import sys
from email.headerregistry import HeaderRegistry
from email import errors, utils

NAMES = [
    ("", ""), ("John Smith", ""), ("Mary", ""), ("O'Brien Ltd", ""), ("A B C", ""),
    ('"Smith, John"', ""), ('"a\\"b"', ""), ('"Dr. Who"', ""),
    ("John (the boss) Smith", "comment"), ("Jay (x)", "comment"),
    ("John Q. Public", "obsphrase"),
    ("=?UTF-8?B?SsO2cmc=?=", "ew"), ("=?ISO-8859-1?Q?Andr=E9?= Pirard", "ew"),
    ("=?UTF-8?Q?J=C3=B6rg?= =?UTF-8?Q?_M?=", "ewpair"), ("=?KOI8-R?B?8NLJ18XU?=", "ew"),
    ("Dr =?UTF-8?Q?J=C3=B6rg?=", "ew"),
    ('"=?UTF-8?B?SsO2cmc=?="', "ewquoted"),
    ("J\u00f6rg", "raw8bit"),
]
LOCALS = [
    ("j", ""), ("john.smith", ""), ("first_last+tag", ""), ("a.b.c", ""), ("x!#$%&'*-/=?^_`{|}~", ""),
    ('"john smith"', "quotedlocal"), ('"a\\"b"', "quotedlocal"), ('"a".b', "obslocal"),
]
DOMAINS = [("x.org", ""), ("mail.example.com", ""), ("sub-d.example", ""), ("[192.0.2.1]", "literal")]
GROUP_NAMES = ["Team", "Undisclosed recipients", '"My Team"', "=?UTF-8?Q?Gr=C3=BCn?="]


# Features that make us reject the whole list come rarely, so that most lists get compared.
RARE = {"raw8bit", "obslocal"}


def pick(rng, table):
    weights = [0.15 if feature in RARE else 1.0 for _, feature in table]
    return rng.choices(table, weights)[0]


def mailbox(rng, features):
    name, f1 = pick(rng, NAMES)
    local, f2 = pick(rng, LOCALS)
    domain, f3 = pick(rng, DOMAINS)
    addr = local + "@" + domain
    form = rng.randrange(7)
    features.update(f for f in (f1, f2, f3) if f)
    if form <= 2 and name:
        return name + " <" + addr + ">"
    if form == 3:
        return "<" + addr + ">"
    if form == 4:
        features.add("comment")
        return addr + " (" + rng.choice(["home", "a (nested) one", "x\\)y"]) + ")"
    if form == 5:
        features.add("route")
        return (name + " " if name else "") + "<@relay.example,@r2.example:" + addr + ">"
    if form == 6 and name:
        features.add("folding")
        return name + "\r\n <" + addr + ">"
    return addr


def address(rng, features):
    kind = rng.randrange(10)
    if kind == 0:
        features.add("group")
        return rng.choice(GROUP_NAMES) + ":;"
    if kind == 1:
        features.add("group")
        members = ", ".join(mailbox(rng, features) for _ in range(rng.randrange(1, 4)))
        return rng.choice(GROUP_NAMES) + ": " + members + ";"
    return mailbox(rng, features)


def case(rng):
    features = set()
    items = [address(rng, features) for _ in range(rng.randrange(1, 5))]
    text = rng.choice([", ", ","]).join(items)
    extra = rng.randrange(20)
    if extra == 0:
        features.add("trailingcomma")
        text += ","
    elif extra == 1:
        features.add("obslist")
        text = ", " + text.replace(", ", ", , ", 1)
    return text, features


def hexed(text):
    return (text or "").encode("utf-8", "surrogateescape").hex()


def structure(groups):
    merged = []
    for group in groups:
        if group.display_name is None and merged and merged[-1][0] is None:
            merged[-1][1].extend(group.addresses)
        else:
            merged.append((group.display_name, list(group.addresses)))
    out = ""
    for name, addresses in merged:
        out += "G" + hexed(name) + "["
        for a in addresses:
            out += "M" + hexed(a.display_name) + "," + hexed(a.username) + "," + hexed(a.domain) + ";"
        out += "]"
    return out


def python_reading(text, features):
    unfolded = text.replace("\r\n", "")
    try:
        header = HeaderRegistry()("To", unfolded)
    except Exception:  # the peer gives up on some inputs
        return False, "", "-"
    # Notes on obsolete syntax and on encoded words it decoded all the same are no rejection.
    defects = [d for d in header.defects
               if not isinstance(d, errors.ObsoleteHeaderDefect) and "encoded" not in str(d)]
    flat = "-"
    if not defects and not features & {"group", "route"}:
        pairs = utils.getaddresses([unfolded])
        # getaddresses changed within Python 3.11's own releases (its parsing of quoted local
        # parts and odd brackets was made strict); only a reading on which it agrees with the
        # header registry's addresses is taken as the peer's, so the table does not depend on
        # which 3.11 the machine has.
        registry = [(a.display_name, a.addr_spec) for a in header.addresses]
        if len(pairs) == len(registry) and all(p[1] == r[1] for p, r in zip(pairs, registry)):
            flat = ";".join(hexed(name) + "," + hexed(addr) for name, addr in pairs)
    return not defects, structure(header.groups), flat


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 400
    rng = random.Random(5322)
    seen = set()
    while len(seen) < count:
        text, features = case(rng)
        if text in seen:
            continue
        seen.add(text)
        ok, struct, flat = python_reading(text, features)
        print("\t".join([hexed(text), ",".join(sorted(features)) or "-", "1" if ok else "0",
                         struct or "-", flat]))


if __name__ == "__main__":
    main()
