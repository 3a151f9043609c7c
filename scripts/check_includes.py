#!/usr/bin/env python3
"""Refuse includes that point the wrong way between the project's folders.

A file may include its own folder and the folders its folder's arrow in
ARROWS lists (README's Layout section names the folders); a tests/ folder
counts as its folder and may also include testing/. Another folder's tests/
is never included: a helper that two suites share lives in testing/. Each library's
velmora_library(... DEPS ...) must name exactly its arrows. Prints one line
per fault and exits 1 when there is one.

    scripts/check_includes.py [ROOT]      check the tree at ROOT (default: this checkout)
    scripts/check_includes.py --self-test plant a wrong include in a scratch tree and
                                          check that it is refused, named by file, line and rule
"""

import os
import re
import subprocess
import sys
import tempfile

BELOW_TOOLS = ["model", "server", "streams", "transcode", "tv", "http", "media", "base"]

# folder -> the folders its files may include besides their own.
ARROWS = {
    "app": ["ui", "model", "server", "streams", "transcode", "tv", "http", "media", "base"],
    "handoff": ["media", "base"],
    "ui": ["model", "base"],
    "model": ["server", "streams", "transcode", "tv", "media", "base"],
    "server": ["http", "streams", "transcode", "media", "base"],
    "streams": ["transcode", "media", "base"],
    "transcode": ["media", "base"],
    "tv": ["http", "media", "base"],
    "http": ["base"],
    "media": ["base"],
    "base": [],
    "tools": BELOW_TOOLS,
    # The fakes and fixtures that several suites share.
    "testing": ["model", "server", "streams", "transcode", "tv", "http", "media", "base"],
    # Benchmarks and fuzz targets reach what they measure.
    "bench": BELOW_TOOLS + ["testing"],
    "fuzz": ["streams", "transcode", "tv", "http", "media", "base"],
}

# Folders that are one velmora_library each: their DEPS must equal their arrows.
LIBRARIES = ["ui", "model", "server", "streams", "transcode", "tv", "http", "media", "base"]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LIBRARY_CALL = re.compile(r"velmora_library\s*\(\s*velmora_(\w+)\s+DEPS\s+([^)]*)\)", re.S)


def arrow_text(folder):
    targets = ARROWS[folder]
    return f"{folder} \u2192 {', '.join(targets) if targets else '(system libraries only)'}"


def check_file(root, path, folder, in_tests):
    faults = []
    relative = os.path.relpath(path, root)
    allowed = set(ARROWS[folder]) | {folder}
    if in_tests:
        allowed.add("testing")
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, target = match.groups()
            if "/" not in target:
                continue  # a neighbour in the same folder or a system header
            parts = target.split("/")
            first = parts[0]
            if first not in ARROWS:
                continue
            if len(parts) > 2 and parts[1] == "tests" and first != folder:
                faults.append(f'{relative}:{number}: includes "{target}", another folder\'s tests; '
                              f"shared test helpers live in testing/")
                continue
            # <...> names a project file only when the tree has it.
            if bracket == "<" and not os.path.exists(os.path.join(root, target)):
                continue
            if first not in allowed:
                rule = arrow_text(folder) + (" (and testing, from tests/)" if in_tests else "")
                faults.append(f'{relative}:{number}: includes "{target}", but {rule}')
    return faults


def check_tree(root):
    faults = []
    for folder in ARROWS:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for directory, subfolders, files in os.walk(top):
            subfolders[:] = sorted(d for d in subfolders if d not in ("data", "corpus", "build"))
            in_tests = "tests" in os.path.relpath(directory, top).split(os.sep)
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    faults += check_file(root, os.path.join(directory, name), folder, in_tests)
    for folder in LIBRARIES:
        cmake = os.path.join(root, folder, "CMakeLists.txt")
        if not os.path.exists(cmake):
            continue
        with open(cmake, encoding="utf-8") as text:
            call = LIBRARY_CALL.search(text.read())
        if not call or call.group(1) != folder:
            faults.append(f"{folder}/CMakeLists.txt: no velmora_library(velmora_{folder} DEPS ...)")
            continue
        deps = {d[len("velmora_"):] for d in call.group(2).split() if d.startswith("velmora_") and d != "velmora_asio"}
        if deps != set(ARROWS[folder]):
            faults.append(
                f"{folder}/CMakeLists.txt: DEPS name {', '.join(sorted(deps)) or 'no folder'}, "
                f"but {arrow_text(folder)}"
            )
    return faults


def self_test(script):
    with tempfile.TemporaryDirectory() as root:
        def write(relative, text):
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(text)

        write("base/text.h", "#pragma once\n")
        write("media/rule.h", '#pragma once\n#include "base/text.h"\n')
        write("media/tests/rule_test.cpp", '#include "media/rule.h"\n#include "testing/files.h"\n')
        write("media/CMakeLists.txt", "velmora_library(velmora_media DEPS velmora_base)\n")

        def run():
            return subprocess.run([sys.executable, script, root], capture_output=True, text=True)

        clean = run()
        if clean.returncode != 0:
            print("a tree with only allowed includes was refused:\n" + clean.stdout)
            return 1
        write("media/planted.cpp", '#include "media/rule.h"\n\n#include "server/share_routes.h"\n')
        planted = run()
        expected = 'media/planted.cpp:3: includes "server/share_routes.h", but media \u2192 base'
        if planted.returncode != 1 or expected not in planted.stdout:
            print(f"the planted include was not refused as expected (exit {planted.returncode}):\n{planted.stdout}")
            return 1
        os.remove(os.path.join(root, "media/planted.cpp"))
        write("base/tests/helper.h", "#pragma once\n")
        write("media/tests/borrow_test.cpp", '#include "base/tests/helper.h"\n')
        borrowed = run()
        expected = 'media/tests/borrow_test.cpp:1: includes "base/tests/helper.h", another folder\'s tests'
        if borrowed.returncode != 1 or expected not in borrowed.stdout:
            print(f"an include of another folder's tests was not refused (exit {borrowed.returncode}):\n"
                  f"{borrowed.stdout}")
            return 1
        os.remove(os.path.join(root, "media/tests/borrow_test.cpp"))
        write("media/CMakeLists.txt", "velmora_library(velmora_media DEPS velmora_base velmora_http)\n")
        deps = run()
        if deps.returncode != 1 or "media/CMakeLists.txt: DEPS name base, http" not in deps.stdout:
            print(f"a DEPS list beyond the arrow was not refused (exit {deps.returncode}):\n{deps.stdout}")
            return 1
    print("the planted include, the borrowed tests/ helper and the extra dependency are refused")
    return 0


def main(arguments):
    script = os.path.abspath(__file__)
    if arguments[:1] == ["--self-test"]:
        return self_test(script)
    root = os.path.abspath(arguments[0]) if arguments else os.path.dirname(os.path.dirname(script))
    faults = check_tree(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
