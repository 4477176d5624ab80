#!/usr/bin/env python3
"""Checks the include structure of the sources against the folder layers:
a folder includes only itself and the folders below it, modules form no
include circle, only gui/ sees Elementary, only device/ PortAudio and JACK,
and only patch/ Eet. The name generator patch/gorlax_utils is a floor of its
own below the rest of patch/ (the recorder takes its names from it).

Usage: check_layers.py SOURCE_ROOT
"""
import os
import re
import sys

# Modules that form a floor of their own, apart from the rest of their folder.
OWN_FLOOR = {"patch/gorlax_utils": "names"}
# Floor (a folder, or one of OWN_FLOOR) -> the floors it may include besides itself.
ALLOWED = {
    "core": set(),
    "keyboard": set(),
    "media": {"core"},
    "scope": {"core"},
    "names": {"core"},
    "generators": {"core", "keyboard"},
    "record": {"core", "media", "names"},
    "patch": {"core", "keyboard", "names", "generators"},
    "engine": {"core", "keyboard", "scope", "media", "names", "generators", "record"},
    "terminal": {"core", "keyboard", "media", "names", "generators", "record", "patch", "engine"},
    "device": {"core", "record", "engine"},
    "gui": {"core", "keyboard", "scope", "media", "names", "generators", "record", "patch", "engine"},
    "app": {"core", "keyboard", "media", "names", "generators", "patch", "engine", "device", "gui", "terminal"},
    # The LV2 plugin: an outlet beside terminal/ and gui/. The plugin itself
    # stays below patch/; only its Turtle writer reads the factory patches.
    "lv2": {"core", "keyboard", "scope", "media", "names", "generators", "record", "engine", "patch"},
}
# System headers that only one floor may include.
OWN_LIBRARY = {"Elementary.h": "gui", "Evas.h": "gui", "Ecore.h": "gui", "Eet.h": "patch", "portaudio.h": "device",
               "jack.h": "device", "midiport.h": "device", "sndfile.h": "media", "resampler.h": "engine"}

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


def floor_of(module):
    return OWN_FLOOR.get(module, module.split("/", 1)[0])


def main():
    root = sys.argv[1]
    problems = []
    edges = {}
    for _, module, path in modules(root):
        floor = floor_of(module)
        edges.setdefault(module, set())
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for kind, target in INCLUDE.findall(text):
            rel = os.path.relpath(path, root)
            if kind == "<":
                owner = OWN_LIBRARY.get(os.path.basename(target))
                if owner and owner != floor:
                    problems.append(f"{rel}: <{target}> belongs to {owner}/")
                continue
            if target.split("/", 1)[0] not in ALLOWED:
                continue
            to_module = target.rsplit(".", 1)[0]
            to_floor = floor_of(to_module)
            if to_floor != floor and to_floor not in ALLOWED[floor]:
                problems.append(f"{rel}: includes {target}, a floor ({to_floor}) that {floor} must not use")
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
