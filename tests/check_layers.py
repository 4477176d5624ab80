#!/usr/bin/env python3
"""Checks the include structure of the sources against the folder layers:
a folder includes only itself and the folders below it, modules form no
include circle, and only gui/ sees Elementary, only device/ PortAudio and
JACK.

Usage: check_layers.py SOURCE_ROOT
"""
import os
import re
import sys

# Folder -> the folders it may include besides itself.
ALLOWED = {
    "core": set(),
    "keyboard": set(),
    "scope": {"core"},
    "patch": {"core"},
    "generators": {"core", "keyboard"},
    "record": {"core", "patch"},
    "engine": {"core", "keyboard", "scope", "patch", "generators", "record"},
    "terminal": {"core", "keyboard", "generators", "record", "engine"},
    "device": {"core", "record", "engine"},
    "gui": {"core", "keyboard", "scope", "patch", "generators", "record", "engine"},
    "app": {"core", "engine", "device", "gui", "terminal"},
}
# System headers that only one folder may include.
OWN_LIBRARY = {"Elementary.h": "gui", "Evas.h": "gui", "Ecore.h": "gui", "Eet.h": "gui", "portaudio.h": "device",
               "jack.h": "device", "midiport.h": "device"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def modules(root):
    """Every source file of the layered folders: (folder, module, path)."""
    for folder in ALLOWED:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for name in sorted(os.listdir(top)):
            if name.endswith((".h", ".cpp")):
                yield folder, folder + "/" + name.rsplit(".", 1)[0], os.path.join(top, name)


def main():
    root = sys.argv[1]
    problems = []
    edges = {}
    for folder, module, path in modules(root):
        edges.setdefault(module, set())
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for kind, target in INCLUDE.findall(text):
            rel = os.path.relpath(path, root)
            if kind == "<":
                owner = OWN_LIBRARY.get(os.path.basename(target))
                if owner and owner != folder:
                    problems.append(f"{rel}: <{target}> belongs to {owner}/")
                continue
            to_folder = target.split("/", 1)[0]
            if to_folder not in ALLOWED:
                continue
            if to_folder != folder and to_folder not in ALLOWED[folder]:
                problems.append(f"{rel}: includes {target}, a folder that {folder}/ must not use")
            to_module = target.rsplit(".", 1)[0]
            if to_module != module:
                edges[module].add(to_module)

    # Circles between modules (a module is a header with its source file).
    state = {}

    def visit(m, stack):
        state[m] = 1
        stack.append(m)
        for n in sorted(edges.get(m, ())):
            if state.get(n) == 1:
                problems.append("include circle: " + " -> ".join(stack[stack.index(n):] + [n]))
            elif n not in state:
                visit(n, stack)
        stack.pop()
        state[m] = 2

    for m in sorted(edges):
        if m not in state:
            visit(m, [])

    if not edges:
        problems.append(f"no sources found under {root}")
    for p in problems:
        print(p)
    print(f"{len(edges)} modules checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
