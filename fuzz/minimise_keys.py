#!/usr/bin/env python3
"""Shrinks a failing key script of the whole-editor fuzz test.

    fuzz/minimise_keys.py TESTS_BINARY SEED SCRIPT [PATTERN]

Runs the key script SCRIPT (the script runner's syntax) through the test
EditorFuzz.RandomKeysKeepEveryInvariant with QUORVANE_FUZZ_REPLAY, under the
settings of SEED, and removes keys for as long as the run still fails with
output that contains PATTERN (default: any failure, a crash included).
Prints the shortest script found and writes it to SCRIPT.min.
"""
import os
import re
import subprocess
import sys
import tempfile


def tokens_of(text):
    return re.findall(r"<[^>]*>|[^\n]", text)


def fails(binary, seed, tokens, pattern):
    with tempfile.NamedTemporaryFile("w", suffix=".keys", delete=False) as f:
        f.write("".join(tokens))
        name = f.name
    env = dict(os.environ, QUORVANE_FUZZ_REPLAY=name, QUORVANE_FUZZ_FIRST=str(seed),
               QUORVANE_FUZZ_HANG=os.environ.get("QUORVANE_FUZZ_HANG", "10"))
    try:
        run = subprocess.run([binary, "--gtest_filter=EditorFuzz.RandomKeysKeepEveryInvariant"],
                             env=env, capture_output=True, text=True, errors="replace", timeout=120)
        out = run.stdout + run.stderr
        failed = run.returncode != 0
    except subprocess.TimeoutExpired:
        out, failed = "timeout", True
    finally:
        os.unlink(name)
    return failed and (pattern is None or pattern in out)


def main():
    binary, seed, script = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    pattern = sys.argv[4] if len(sys.argv) > 4 else None
    tokens = tokens_of(open(script).read())
    if not fails(binary, seed, tokens, pattern):
        sys.exit("the script does not fail")
    chunk = len(tokens) // 2
    while chunk >= 1:
        i = 0
        removed = False
        while i < len(tokens):
            trial = tokens[:i] + tokens[i + chunk:]
            if trial and fails(binary, seed, trial, pattern):
                tokens = trial
                removed = True
            else:
                i += chunk
        if not removed:
            chunk //= 2
    text = "".join(tokens)
    open(script + ".min", "w").write(text + "\n")
    print(text)


if __name__ == "__main__":
    main()
