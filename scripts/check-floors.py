#!/usr/bin/env python3
"""Fails when an include points up the floors of the house, or folders include each other in a ring,
or when the floor table in README.md no longer shows the floors written here.

A folder may include its own files, folders on a lower floor, and folders on its own floor as long as
no ring forms (A includes B and B includes A, or a longer ring). Tests and benchmarks sit above
everything and are not checked. README.md shows the same floors as a table; `--table` prints the table
it must hold, so a change to either side is made by editing FLOORS and ROWS and pasting the printout.

    scripts/check-floors.py [repository root]
    scripts/check-floors.py --table
"""

import difflib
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

# The README's table, one row per line of it: the folders and what they hold. What a row may use is
# worked out from FLOORS, so the table cannot promise what the check does not hold.
ROWS = [
    (("resources", "platform"), "icons, help, catalogues; our layers over the Linux desktop (GIO, D-Bus, keyring, processes), the localizer, the error type"),
    (("core",), "file items, paths, names, sizes"),
    (("settings",), "the settings file, themes, shortcuts, history stores"),
    (("engine",), "jobs, protected copy and move, journal, vault, trash, rename"),
    (("connections",), "SFTP and FTP, the Connection Center"),
    (("archives",), "reading, listing and unpacking archives, archives as folders"),
    (("viewers", "hexeditor"), "viewer, editor, previews, hex editor"),
    (("search", "tools", "sync"), "search, duplicates, checksums; compare, properties, multi-rename; folder sync"),
    (("preferences",), "the settings window"),
    (("panels",), "the two file panels: listing, selection, columns, sorting"),
    (("sidebar", "basket"), "the sidebar and the basket"),
    (("commands",), "every command that acts on panels, the archive commands, the Recovery Center"),
    (("shell",), "the main window, start-up, menus; wires windows to models and installs hooks"),
    (("tests", "bench"), "tests mirroring the folders; Google Benchmark programs"),
]
FLOOR_NAMES = {0: "platform", 1: "core", 2: "settings", 3: "engine", 4: "the tools' floor", 5: "the panels' floor"}
TABLE_HEADER = "| folder | holds | may use |"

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


def may_use(folders):
    if folders[0] not in FLOORS:
        return "everything"
    floor = FLOORS[folders[0]]
    if floor == 0:
        return "nothing of ours"
    if floor == max(FLOORS.values()):
        return "everything"
    below = "platform" if floor == 1 else f"{FLOOR_NAMES[floor - 1]} and below"
    neighbours = [f for f, level in FLOORS.items() if level == floor and f not in folders]
    return f"the other folders of its floor, {below}" if neighbours else below


def table():
    lines = [TABLE_HEADER, "| --- | --- | --- |"]
    for folders, holds in ROWS:
        names = ", ".join(f"`{folder}/`" for folder in folders)
        lines.append(f"| {names} | {holds} | {may_use(folders)} |")
    return lines


def table_problems(root):
    problems = []
    shown = {}
    for folders, _ in ROWS:
        if len({FLOORS.get(folder) for folder in folders}) != 1:
            problems.append(f"scripts/check-floors.py: the row of {', '.join(folders)} joins folders of different floors")
        for folder in folders:
            shown[folder] = shown.get(folder, 0) + 1
    for folder in FLOORS:
        if shown.get(folder) != 1:
            problems.append(f"scripts/check-floors.py: {folder}/ must be in exactly one row of ROWS")
    readme = os.path.join(root, "README.md")
    with open(readme, encoding="utf-8") as text:
        lines = text.read().splitlines()
    if TABLE_HEADER not in lines:
        return problems + [f"README.md: no floor table (a line \"{TABLE_HEADER}\"); scripts/check-floors.py --table prints it"]
    start = lines.index(TABLE_HEADER)
    end = start
    while end < len(lines) and lines[end].startswith("|"):
        end += 1
    if lines[start:end] != table():
        diff = difflib.unified_diff(lines[start:end], table(), "README.md", "scripts/check-floors.py", lineterm="", n=0)
        problems.append(f"README.md:{start + 1}: the floor table differs from the floors the check holds; "
                        "paste the output of scripts/check-floors.py --table there\n" + "\n".join(diff))
    return problems


def main():
    if sys.argv[1:] == ["--table"]:
        print("\n".join(table()))
        return 0
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = table_problems(root)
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
