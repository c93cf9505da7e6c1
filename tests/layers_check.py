#!/usr/bin/env python3
"""Checks every quoted #include of the product folders against the layer
order stated in docs/ARCHITECTURE.md.

The statement is the fenced block tagged `layers` there:

    order: system vm text ...          the folders, bottom up
    SOURCES -> HEADERS                 includes that go upward on purpose

A SOURCE is a folder name (every file in it) or a file path; a HEADER is a
header path.  An include of a folder further up the order that no rule
allows fails the check, and so does a rule source that allows nothing (the
statement lists exactly the deliberate ones).  A quoted include that names
no product folder fails too.  Run from the source directory, or give it as
the only argument.  Exit status 0 when the tree agrees, 1 otherwise.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def read_statement(path):
    """The order and the rules [(line number, sources, headers)]."""
    text = open(path, encoding="utf-8").read().splitlines()
    order, rules, inside, found = None, [], False, False
    for number, line in enumerate(text, 1):
        stripped = line.strip()
        if not inside:
            if stripped == "```layers":
                inside = found = True
            continue
        if stripped == "```":
            inside = False
            continue
        if not stripped or stripped.startswith("#"):
            continue
        if stripped.startswith("order:"):
            order = stripped[len("order:"):].split()
        elif "->" in stripped:
            left, right = stripped.split("->", 1)
            rules.append((number, left.split(), right.split()))
        else:
            raise SystemExit(f"{path}:{number}: not understood: {stripped}")
    if not found or order is None:
        raise SystemExit(f"{path}: no ```layers block with an order: line")
    return order, rules


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    order, rules = read_statement(os.path.join(root, "docs", "ARCHITECTURE.md"))
    rank = {folder: i for i, folder in enumerate(order)}
    failures = []
    used = set()  # (rule line, source) pairs that allowed an include
    upward = 0

    for folder in order:
        directory = os.path.join(root, folder)
        if not os.path.isdir(directory):
            failures.append(f"the order names {folder}/, which does not exist")
            continue
        for name in sorted(os.listdir(directory)):
            if not name.endswith((".cc", ".hh")):
                continue
            source = f"{folder}/{name}"
            with open(os.path.join(directory, name), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    target = header.split("/", 1)[0] if "/" in header else None
                    if target not in rank:
                        failures.append(f"{source}:{number}: includes \"{header}\", which names no folder of the order")
                        continue
                    if rank[target] <= rank[folder]:
                        continue
                    upward += 1
                    allowed = False
                    for rule_line, sources, headers in rules:
                        if header not in headers:
                            continue
                        for s in sources:
                            if s == folder or s == source:
                                used.add((rule_line, s))
                                allowed = True
                    if not allowed:
                        failures.append(
                            f"{source}:{number}: includes \"{header}\" from a layer above ({target}/ over {folder}/)"
                            " and docs/ARCHITECTURE.md does not list it; go through a hook or the dispatcher's table")

    for rule_line, sources, headers in rules:
        for s in sources:
            if (rule_line, s) not in used:
                failures.append(f"docs/ARCHITECTURE.md:{rule_line}: {s} -> {' '.join(headers)} allows no include"
                                " that exists; take it out of the statement")

    for failure in failures:
        print(failure)
    print(f"{upward} upward includes, all listed" if not failures else f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
