#!/usr/bin/env python3
"""Checks that the libraries form a stack: each folder includes and links only
folders below it.

The stack, from the bottom up (each entry may use only the entries before it):
platform, base, geo, vector, compression, core, filter, formats, layers, input,
raster, output, toolsupport, frontend, and on top the programs
tools/sylvagrid and tools/drapehue side by side: each program is ranked on its
own, and neither may use the other. Looked at:
  - every '#include "FOLDER/..."' in the .hpp/.cpp/.h/.c files of a stack
    folder (a program's folder is tools/NAME); a quoted include without a
    folder names a file of the including folder itself;
  - the libraries a folder's CMakeLists.txt links: the dependencies of
    quorvane_library(NAME DEPS...) and the stack names among the arguments of
    target_link_libraries(...);
  - in the top-level CMakeLists.txt: target_link_libraries(LIB ...) of a
    stack library (a back-link), and QUORVANE_SUBSYSTEMS in stack order.
tests/ is not part of the stack. Prints one line per violation and exits
with 1 when there is any.

  scripts/check_layering.py [SOURCE_ROOT]
"""
import os
import re
import sys

STACK = ["platform", "base", "geo", "vector", "compression", "core", "filter", "formats", "layers",
         "input", "raster", "output", "toolsupport", "frontend"]
# the programs: one rank above the libraries, each on its own
TOOLS = ["tools/sylvagrid", "tools/drapehue"]
RANK = {name: i for i, name in enumerate(STACK)}
RANK.update({name: len(STACK) for name in TOOLS})
# libraries named in CMake that are not named after their folder
TARGET_FOLDER = {"frontend_ui": "frontend", "canopy": "tools/sylvagrid", "canopygui": "tools/sylvagrid",
                 "sylvagrid": "tools/sylvagrid", "drape": "tools/drapehue", "drapegui": "tools/drapehue",
                 "drapehue": "tools/drapehue"}
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".c")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
LIBRARY = re.compile(r'quorvane_library\s*\(([^)]*)\)', re.S)
LINK = re.compile(r'target_link_libraries\s*\(([^)]*)\)', re.S)


def strip_cmake_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def check_use(problems, where, folder, used, what):
    """Records a problem when `folder` uses `used`, which is not below it."""
    used = TARGET_FOLDER.get(used, used)
    if used not in RANK or used == folder:
        return
    if RANK[used] > RANK[folder]:
        problems.append("%s: %s '%s' from a higher layer (%s sits below %s)" % (where, what, used, folder, used))
    elif RANK[used] == RANK[folder]:
        problems.append("%s: %s '%s', a program of its own (%s and %s sit side by side)" % (where, what, used, folder, used))


def check_sources(root, folder, directory, problems):
    for dirpath, dirnames, filenames in os.walk(directory):
        dirnames.sort()
        for name in sorted(filenames):
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, root)
            if name == "CMakeLists.txt":
                check_cmake(root, folder, path, rel, problems)
                continue
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    # "lasindex.hpp": a file next to the including one
                    head = target.split("/", 1)[0] if "/" in target else folder
                    if head == "tools" and target.count("/") >= 2:
                        head = "/".join(target.split("/")[:2])
                    check_use(problems, "%s:%d" % (rel, number), folder, head, 'includes "%s":' % target)


def check_cmake(root, folder, path, rel, problems):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_cmake_comments(f.read())
    for m in LIBRARY.finditer(text):
        words = m.group(1).split()
        if not words:
            continue
        for dep in words[1:]:
            check_use(problems, rel, folder, dep, "links")
    for m in LINK.finditer(text):
        for dep in m.group(1).split()[1:]:
            check_use(problems, rel, folder, dep, "links")


SUBSYSTEMS = re.compile(r'set\s*\(\s*QUORVANE_SUBSYSTEMS([^)]*)\)', re.S)


def check_top_level(root, problems):
    path = os.path.join(root, "CMakeLists.txt")
    if not os.path.isfile(path):
        return
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip_cmake_comments(f.read())
    for m in LINK.finditer(text):
        words = m.group(1).split()
        if words and words[0] in RANK:
            problems.append("CMakeLists.txt: target_link_libraries(%s ...) at the top level; a library "
                            "links its dependencies in its own folder" % words[0])
    m = SUBSYSTEMS.search(text)
    if m:
        listed = [w for w in m.group(1).split() if w in RANK]
        if listed != sorted(listed, key=lambda w: RANK[w]):
            problems.append("CMakeLists.txt: QUORVANE_SUBSYSTEMS is not in stack order: " + " ".join(listed))


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    problems = []
    check_top_level(root, problems)
    for folder in STACK + TOOLS:
        directory = os.path.join(root, folder)
        if os.path.isdir(directory):
            check_sources(root, folder, directory, problems)
    for p in problems:
        print("layering: " + p)
    if problems:
        print("layering: %d include(s) or link(s) run against the stack %s < {%s}" %
              (len(problems), " < ".join(STACK), ", ".join(TOOLS)))
        return 1
    print("layering: every folder uses only folders below it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
