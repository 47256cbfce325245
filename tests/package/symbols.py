#!/usr/bin/env python3
"""Checks what the shared libraries export against the public headers, both ways.

    symbols.py PUBLIC_HEADER_DIR --shared LIB.so... --archives LIB.a...

Leaks: a dynamic symbol (objdump -T) outside namespace qlx (an instance of a Qt or standard
template), inside an anonymous namespace, of a name that no public header's code mentions (a
class of a private header, a helper of a source), or inside a class that the public headers only
declare (a pimpl such as TFormDocument::TImpl: its members and lambdas are the library's own).
Hidden interface: a symbol of the archives the shared libraries are linked from that belongs to
a name the public headers declare, defined out of line and yet hidden, which no program could
link (a public class whose first declaration was a private header's), unless it is of a class
they only declare. Each is listed; the exit status is 1 if there is any.
"""
import re
import subprocess
import sys
from pathlib import Path

# What the compiler writes before a symbol that belongs to a class rather than being its member.
PREFIXES = ("typeinfo name for ", "typeinfo for ", "vtable for ", "VTT for ", "guard variable for ",
            "non-virtual thunk to ", "virtual thunk to ", "covariant return thunk to ")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return re.sub(r'"(\\.|[^"\\])*"', '""', text)


def public_names(header_dir):
    """Every identifier the public headers' code uses, but not one they only befriend; and the
    classes they declare without ever defining them."""
    names, befriended, declared, defined = set(), set(), set(), set()
    for header in sorted(Path(header_dir).glob("*.h")):
        code = strip_comments(header.read_text())
        # friend class X; friend R F(...): the name befriended is the last one before ( or ;.
        for friend in re.findall(r"\bfriend\s+([^;{]*);", code):
            befriended.add(re.findall(r"\w+", friend.split("(")[0])[-1])
        code = re.sub(r"\bfriend\s+[^;{]*;", " ", code)
        names.update(re.findall(r"[A-Za-z_]\w*", code))
        declared.update(re.findall(r"\b(?:struct|class)\s+(\w+)\s*;", code))
        defined.update(re.findall(r"\b(?:struct|class)\s+(?:QLX_EXPORT\s+|\[\[[^\]]*\]\]\s*)*(\w+)\s*(?:<[^;{]*>\s*)?(?:final\s*)?[:{]", code))
    return names, befriended - names, declared - defined


def scopes(symbol):
    """The names a demangled symbol is nested in, outermost first: qlx::A::B::f(...)::{lambda}
    gives qlx, A, B, f (template arguments and parameters left out)."""
    for prefix in PREFIXES:
        if symbol.startswith(prefix):
            symbol = symbol[len(prefix):]
            break
    if symbol.startswith("construction vtable for "):
        symbol = symbol.split("-in-", 1)[-1]
    depth, top = 0, []
    for c in symbol:
        if c in "<(":
            if c == "(" and depth == 0:
                break
            depth += 1
        elif c in ">)":
            depth = max(depth - 1, 0)
        elif depth == 0:
            top.append(c)
    return [re.sub(r"\W.*", "", part) for part in "".join(top).split("::")]


def owner(symbol):
    """The name right below qlx:: that a demangled symbol belongs to, or None outside qlx."""
    for prefix in PREFIXES:
        if symbol.startswith(prefix):
            symbol = symbol[len(prefix):]
            break
    if symbol.startswith("construction vtable for "):
        symbol = symbol.split("-in-", 1)[-1]
    if not symbol.startswith("qlx::"):
        return None
    match = re.match(r"qlx::(\(anonymous namespace\)|[A-Za-z_]\w*)", symbol)
    return match.group(1) if match else None


def exported(library):
    out = subprocess.run(["objdump", "-T", "-C", library], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        match = re.match(r"^[0-9a-f]+ (.{7}) (\S+)\s+[0-9a-f]+\s+(?:\S+\s+)?(.*)$", line)
        if match and match.group(2) != "*UND*":
            yield match.group(3).strip()


def hidden_definitions(archive):
    """Global, non-weak, defined and hidden symbols of an archive's objects (readelf -s)."""
    out = subprocess.run(["readelf", "-sW", "-C", archive], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split(None, 7)
        if len(fields) == 8 and fields[4] == "GLOBAL" and fields[5] == "HIDDEN" and fields[6] != "UND" \
                and fields[3] in ("FUNC", "OBJECT"):
            yield fields[7]


def main(argv):
    if len(argv) < 4 or "--shared" not in argv or "--archives" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    header_dir = argv[1]
    shared = argv[argv.index("--shared") + 1:argv.index("--archives")]
    archives = argv[argv.index("--archives") + 1:]
    names, befriended, opaque = public_names(header_dir)

    leaks = []
    count = 0
    for library in shared:
        for symbol in exported(library):
            count += 1
            top = owner(symbol)
            if top is None:
                leaks.append((library, "outside namespace qlx", symbol))
            elif top == "(anonymous namespace)":
                leaks.append((library, "in an anonymous namespace", symbol))
            elif top not in names:
                why = "only befriended by a public class" if top in befriended else "no public header names it"
                leaks.append((library, f"{why} ({top})", symbol))
            elif inner := next((name for name in scopes(symbol)[1:] if name in opaque), None):
                leaks.append((library, f"inside {inner}, which the public headers only declare", symbol))
    hidden = []
    for archive in archives:
        for symbol in hidden_definitions(archive):
            top = owner(symbol)
            if top not in (None, "(anonymous namespace)") and top in names and "{lambda" not in symbol \
                    and not any(name in opaque for name in scopes(symbol)[1:]):
                hidden.append((archive, top, symbol))

    for library, why, symbol in leaks:
        print(f"leak: {Path(library).name}: {why}: {symbol}")
    for archive, top, symbol in sorted(set(hidden)):
        print(f"hidden: {Path(archive).name}: {top} is public, yet this is not exported: {symbol}")
    if count == 0:
        print("no exported symbols at all: not the libraries this checks", file=sys.stderr)
        return 1
    if leaks or hidden:
        print(f"{len(leaks)} internal symbols exported, {len(set(hidden))} symbols of the interface hidden")
        return 1
    print(f"{count} exported symbols, all of the public interface; nothing of it hidden")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
