#!/usr/bin/env python3
"""Draws the house from the #include lines and fails when it is not sound.

Every module of ORLENTIS_ALL_MODULES in the top CMakeLists.txt is a node;
`#include "Module/..."` (a public header) is an edge to that module, any other
quoted include stays in the including module. The check fails when
  - the module graph has a cycle (then no module may stand on a floor of its
    own), or
  - inside any module, its folders (the files of `include/<Module>/sub/`
    count as `sub/`) include each other in a cycle, or
  - product code includes a private header (one beside the sources, not
    under `include/<Module>/`) of another folder of its module, the module's
    root folder counting as one: what a folder offers the others is a public
    header, `include/<Module>/sub/Header.h`, or
  - product code includes a header of a module's tests or testing helpers, or
  - a platform's folder of a module (x11/, wayland/: one back-end each) is
    included by another module, by the other platform's folder, or by more
    than one product file of the module outside them (the one that picks the
    back-end of the running session), or
  - test code includes what only another module's tests/ folder holds:
    helpers that several modules' tests share live in that module's
    testing/ library, included as "Module/testing/Header.h".
Test code (tests/, testing/) is left out of the graph: a module's tests may
use lower modules' fixtures. It prints each module's floor (0 = includes no
other module) and what it includes, and the folders of each module whose
folders include one another, lowest first, so the picture can be read.

Usage: scripts/check-layers.py [--quiet]
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
PLATFORM_FOLDERS = ("x11", "wayland")


def modules():
    text = open(os.path.join(ROOT, "CMakeLists.txt")).read()
    block = re.search(r"set\(ORLENTIS_ALL_MODULES(.*?)\)", text, re.S).group(1)
    return block.split()


def sources():
    out = subprocess.check_output(["git", "-C", ROOT, "ls-files", "*.h", "*.cpp", "*.c"], text=True)
    return out.split()


def folder_of(module, path):
    """The folder of a module's file, `.` for its root; public headers count
    as the folder they mirror."""
    rel = path[len(module) + 1:]
    prefix = "include/%s/" % module
    if rel.startswith(prefix):
        rel = rel[len(prefix):]
    return os.path.dirname(rel) or "."


def include_roots(names):
    """The folders a quoted include may be found under: each module's own
    folder (its tests reach its private headers), its public and testing
    headers, its tests, the shared test mains, and the checkout itself."""
    roots = [""]
    for m in names:
        roots += [m, "%s/include" % m, "%s/testing/include" % m, "%s/tests" % m]
    return roots + ["testsupport/include"]


def tests_of_another_module(module, path, target, roots, module_names):
    """The file of another module's tests/ folder that `target`, included by
    the test file `path` of `module`, can only be, or None when it is found
    anywhere else (or nowhere: generated files)."""
    places = [os.path.normpath(os.path.join(os.path.dirname(path), target))]
    places += [os.path.normpath(os.path.join(root, target)) for root in roots]
    found = [p for p in dict.fromkeys(places) if os.path.isfile(os.path.join(ROOT, p))]
    others = []
    for place in found:
        parts = place.split("/")
        if len(parts) > 2 and parts[0] in module_names and parts[0] != module and parts[1] == "tests":
            others.append(place)
        else:
            return None
    return others[0] if others else None


def find_cycle(graph):
    """One cycle of the directed graph as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def floors(graph):
    memo = {}

    def floor(node, seen=()):
        if node not in memo:
            memo[node] = 1 + max((floor(n) for n in graph.get(node, ())), default=-1)
        return memo[node]

    return {node: floor(node) for node in graph}


def main():
    quiet = "--quiet" in sys.argv
    names = modules()
    module_graph = {m: set() for m in names}
    folder_graphs = {m: {} for m in names}
    roots = include_roots(names)
    problems = []
    platform_users = {m: set() for m in names}
    for path in sources():
        module = path.split("/", 1)[0]
        if module not in module_graph:
            continue
        parts = path.split("/")
        text = open(os.path.join(ROOT, path), errors="replace").read()
        if "tests" in parts or "testing" in parts:
            for target in INCLUDE.findall(text):
                other = tests_of_another_module(module, path, target, roots, module_graph)
                if other:
                    problems.append("%s includes %s of another module's tests (share it through that module's testing/)"
                                    % (path, other))
            continue
        for target in INCLUDE.findall(text):
            head = target.split("/", 1)[0]
            if head in module_graph and "/" in target:
                if "/testing/" in target:
                    problems.append("%s includes the test helper %s" % (path, target))
                if head != module:
                    module_graph[module].add(head)
                    if target.split("/")[1] in PLATFORM_FOLDERS:
                        problems.append("%s includes %s, one platform's back-end of another module (ask that module's "
                                        "interface instead)" % (path, target))
                    continue
                target_path = "%s/include/%s" % (module, target)
            else:
                here = os.path.join(os.path.dirname(path), target)
                target_path = here if os.path.exists(os.path.join(ROOT, here)) else "%s/%s" % (module, target)
            if not os.path.isfile(os.path.join(ROOT, target_path)):
                continue  # made by the build (moc files, the lazy libraries' stubs), in no folder of ours
            target_path = os.path.normpath(target_path)
            a, b = folder_of(module, path), folder_of(module, target_path)
            if a != b and not target_path.startswith("%s/include/" % module):
                problems.append("%s includes %s, a private header of another folder (make it a public header, %s)"
                                % (path, target_path, "%s/include/%s/%s" % (module, module,
                                                                             target_path[len(module) + 1:])))
            if b in PLATFORM_FOLDERS and a != b:
                if a in PLATFORM_FOLDERS:
                    problems.append("%s includes %s: one platform's folder includes another's" % (path, target_path))
                else:
                    platform_users[module].add(path)
            if a != b:
                folder_graphs[module].setdefault(a, set()).add(b)
                folder_graphs[module].setdefault(b, set())

    for module, users in platform_users.items():
        if len(users) > 1:
            problems.append("%s names its platforms' folders in more than one place: %s (only the file that picks the "
                            "back-end may)" % (module, ", ".join(sorted(users))))
    cycle = find_cycle(module_graph)
    if cycle:
        problems.append("modules include each other in a cycle: " + " -> ".join(cycle))
    else:
        levels = floors(module_graph)
        if not quiet:
            for m in sorted(names, key=lambda m: (levels[m], names.index(m))):
                print("floor %d  %-17s -> %s" % (levels[m], m, ", ".join(sorted(module_graph[m])) or "-"))
    for module, graph in folder_graphs.items():
        cycle = find_cycle(graph)
        if cycle:
            problems.append("%s's folders include each other in a cycle: %s" % (module, " -> ".join(cycle)))
        elif not quiet and graph:
            levels = floors(graph)
            order = sorted(graph, key=lambda f: (levels[f], f))
            print("%s folders, lowest first: %s" % (module, ", ".join("%s (%d)" % (f, levels[f]) for f in order)))
    for problem in problems:
        print("error: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
