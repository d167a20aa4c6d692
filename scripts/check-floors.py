#!/usr/bin/env python3
"""Fails when an include points up the floors of the house, or folders include each other in a ring.

The floors are those of shared/ARCHITECTURE.md: a folder may include its own files, folders on a lower
floor, and folders on its own floor as long as no ring forms (A includes B and B includes A, or a longer
ring). Tests and benchmarks sit above everything and are not checked.

    scripts/check-floors.py [repository root]
"""

import os
import re
import subprocess
import sys

# Lowest first. A new folder gets a row here; the check fails on a folder it does not know.
FLOORS = {
    "resources": 0,  # the compiled-in data: icons, sounds, help, legal texts
    "platform": 0,  # our layers in place of the desktop interfaces, and the error type
    "core": 1,  # the file model and the system services
    "settings": 2,  # settings, commands' names, themes, formatters, the history stores
    "engine": 3,  # jobs, the protected copy engine, the transfer queue
    "connections": 4,  # the tools of the subsystems, one floor
    "archives": 4,
    "viewers": 4,
    "hexeditor": 4,
    "search": 4,
    "tools": 4,
    "sync": 4,
    "preferences": 4,
    "panels": 5,  # the panels and what acts on them
    "sidebar": 5,
    "basket": 5,
    "commands": 5,
    "shell": 6,  # the composition root
}

UNCHECKED = {"tests", "bench", "po", "scripts", ".ci", "build"}
SOURCE_SUFFIXES = (".h", ".cpp", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/')


def tracked_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"], check=True, capture_output=True).stdout
        return [name for name in out.decode("utf-8", "surrogateescape").split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for folder, subfolders, files in os.walk(root):
            subfolders[:] = [s for s in subfolders if s not in {".git", "build"}]
            names += [os.path.relpath(os.path.join(folder, f), root) for f in files]
        return names


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = []
    edges = {}  # (from, to) -> first "file:line" that makes the arrow
    for name in sorted(tracked_files(root)):
        parts = name.split("/")
        if len(parts) < 2 or parts[0] in UNCHECKED or not name.endswith(SOURCE_SUFFIXES):
            continue
        folder = parts[0]
        if folder not in FLOORS:
            problems.append(f"{name}: the folder {folder}/ has no floor in scripts/check-floors.py")
            continue
        with open(os.path.join(root, name), encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match or match.group(1) == folder or match.group(1) not in FLOORS:
                    continue
                target = match.group(1)
                where = f"{name}:{number}"
                edges.setdefault((folder, target), where)
                if FLOORS[target] > FLOORS[folder]:
                    problems.append(f"{where}: {folder}/ includes {target}/, a floor above it")

    # Rings among folders (on one floor, since upward arrows are reported above).
    graph = {}
    for source, target in edges:
        graph.setdefault(source, set()).add(target)
    reported = set()
    for (source, target), where in sorted(edges.items()):
        if (target, source) in edges and (target, source) not in reported:
            reported.add((source, target))
            problems.append(f"{where} and {edges[(target, source)]}: {source}/ and {target}/ include each other")
    state = {}

    def visit(folder, path):
        state[folder] = "open"
        for target in sorted(graph.get(folder, ())):
            if state.get(target) == "open":
                ring = path[path.index(target):] + [target]
                if len(ring) > 3:  # pairs are reported above
                    problems.append("a ring of includes: " + " -> ".join(ring))
            elif target not in state:
                visit(target, path + [target])
        state[folder] = "done"

    for folder in sorted(graph):
        if folder not in state:
            visit(folder, [folder])

    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
