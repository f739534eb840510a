#!/usr/bin/env python3
"""Prints the half of the tests that recent changes touch most: a line each, the test's name and
the target that builds its program, separated by a tab.

    changed-tests.py BUILD_DIR [COMMITS]

A test's score is the number of files changed in the last COMMITS commits (40 by default)
under its own test folder or under the source folder it mirrors (tests/kevrin/http ->
kevrin/http), a change to a folder counting for the folders below it too. The half with the
highest scores is printed, ties by name.
"""
import json
import os
import subprocess
import sys


def main():
    build = os.path.abspath(sys.argv[1])
    commits = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    listing = subprocess.run(["ctest", "-N", "--show-only=json-v1"], cwd=build, capture_output=True,
                             text=True, check=True)
    tests = []
    for test in json.loads(listing.stdout).get("tests", []):
        program = next((part for part in test.get("command", []) if part.startswith(build + "/tests/")), None)
        if program:
            tests.append((test["name"], os.path.relpath(os.path.dirname(program), build), os.path.basename(program)))
    log = subprocess.run(["git", "log", "-n", str(commits), "--name-only", "--format="], cwd=root,
                         capture_output=True, text=True, check=True)
    changed = [line for line in log.stdout.splitlines() if line]

    def score(folder):
        source = folder[len("tests/"):]
        hits = 0
        for path in changed:
            for prefix in (folder, source):
                if path.startswith(prefix + "/") or prefix.startswith(os.path.dirname(path) + "/"):
                    hits += 1
                    break
        return hits

    ranked = sorted(tests, key=lambda test: (-score(test[1]), test[0]))
    for name, _, target in ranked[: (len(ranked) + 1) // 2]:
        print(f"{name}\t{target}")


if __name__ == "__main__":
    main()
