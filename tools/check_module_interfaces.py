#!/usr/bin/env python3
"""Checks that each module-interface accessor has one definition: the slot's.

  tools/check_module_interfaces.py [ROOT]   exit 0 when no file but the slots header declares or
                                            defines a getter or setter of the interface list, else 1
                                            with one line per offending declaration

The slots header generates inline GetNameInterface / SetNameInterface pairs from one list. A second
pair of the same names elsewhere (or a private pointer read through it) is a second definition of
one name that the linker does not catch, because one side is inline; a module published through
one pair is then never seen through the other.
"""
import os
import re
import sys

SLOTS_HEADER = "objects/interfaces/module_interfaces.h"
LIST_ENTRY = re.compile(r"^\s*X\((\w+),\s*\d+\)")
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".inl")
SKIPPED_FOLDERS = {"build", "third_party", ".git"}
# Words that may stand before a call at the start of a statement; a declaration has a type there.
NOT_TYPES = {"return", "else", "case", "co_return", "throw", "delete", "new", "goto", "do"}


def interface_names(root):
    names = []
    with open(os.path.join(root, SLOTS_HEADER), encoding="utf-8") as header:
        for line in header:
            match = LIST_ENTRY.match(line)
            if match:
                names.append(match.group(1))
    return names


def declaration_pattern(names):
    alternatives = "|".join(re.escape(name) for name in names)
    # A return type (with qualifiers, pointers or references) and then the accessor's name.
    return re.compile(
        r"^\s*(?:(?:inline|static|extern|constexpr)\s+)*([A-Za-z_][\w:]*)\s*[\*&]*\s*[\*&]*\s*"
        r"((?:Get|Set)(?:" + alternatives + r")Interface)\s*\(")


def offending_lines(root, pattern):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [name for name in subfolders if name not in SKIPPED_FOLDERS]
        for name in files:
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative == SLOTS_HEADER:
                continue
            with open(path, encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = pattern.match(line)
                    if match and match.group(1) not in NOT_TYPES:
                        yield f"{relative}:{number}: {match.group(2)} is declared outside {SLOTS_HEADER}"


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    names = interface_names(root)
    if not names:
        print(f"check_module_interfaces: no interface list found in {SLOTS_HEADER}")
        return 1
    problems = list(offending_lines(root, declaration_pattern(names)))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
