#!/usr/bin/python3
"""The programs' #include lines run one way. Every folder of the programs and the shared library is on a floor and
names headers of the floors below it only (FLOORS), and no units include each other in a circle of any length. A
unit is a header, its private header (foo_p.h) and its source file: foo.h, foo_p.h and foo.cpp are one.

    tst_includes.py --source DIR

Prints "FAIL: ..." for each folder off the floors, include up or across a floor, and circle, and exits 1; else exits
0.
"""

import argparse
import os
import re
import sys

# The source trees and the folders their #include lines are written from.
TREES = {
    "velmorwire": ["."],
    "platform": ["."],
    "velmor-warden": ["velmor-warden", "."],
    "velmor-console": ["velmor-console", "."],
}

# Each folder and the folders right below it; a folder may include those and everything below them. The build keeps
# the same floors (cmake/VelmorFloors.cmake): a folder's library links the libraries of the folders below it.
FLOORS = {
    "velmorwire": [],
    "platform": [],
    "platform/tools": ["platform"],
    "velmor-warden/base": ["velmorwire", "platform"],
    "velmor-warden/cabinet": ["velmor-warden/base"],
    "velmor-warden/dns": ["velmor-warden/base"],
    "velmor-warden/network": ["velmor-warden/base"],
    "velmor-warden/diagnostics": ["velmor-warden/cabinet", "velmor-warden/dns", "velmor-warden/network"],
    "velmor-warden/core": ["velmor-warden/diagnostics"],
    "velmor-console/model": ["velmorwire", "platform"],
    "velmor-console/filter": ["velmor-console/model"],
    "velmor-console/mainwindow": ["velmor-console/filter"],
    "velmor-console/app": ["velmor-console/mainwindow"],
}

# The pairs of units of one folder that are partners by their job, and so include each other:
# - the account client sends its calls through a request class of its own, and each request hands its answer back
#   to the client that made it;
# - the identification check is a part of the server, run on the server's private state (its running state and
#   settings), and the server creates and starts it;
# - the servers manager keeps the pool of TCP connections to the upstream servers and their query IDs, and each
#   connection takes its first ID from the manager and gives itself back to the pool when released.
PARTNERS = [
    ["velmor-warden/cabinet/legacycabinethttprequest", "velmor-warden/cabinet/legacyhttpcabinet"],
    ["velmor-warden/core/identification", "velmor-warden/core/server"],
    ["velmor-warden/dns/serversmanager", "velmor-warden/dns/tcpclienttransport"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root):
    for tree in TREES:
        for folder, _, names in os.walk(os.path.join(root, tree)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def unit(path):
    """foo.h, foo_p.h and foo.cpp are the unit foo."""
    stem = os.path.splitext(path)[0]
    return stem[: -len("_p")] if stem.endswith("_p") else stem


def unit_edges(root):
    """unit -> the units it includes, by the include paths the build gives each tree."""
    files = set(sources(root))
    edges = {}
    for path in files:
        tree = path.split(os.sep)[0]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            named = INCLUDE.findall(source.read())
        for name in named:
            candidates = [os.path.join(os.path.dirname(path), name)] + [os.path.join(d, name) for d in TREES[tree]]
            target = next((os.path.normpath(c) for c in candidates if os.path.normpath(c) in files), None)
            if target and unit(target) != unit(path):
                edges.setdefault(unit(path), set()).add(unit(target))
    return edges


def below(folder):
    """Every folder under the given one's floor."""
    found, todo = set(), list(FLOORS.get(folder, ()))
    while todo:
        lower = todo.pop()
        if lower not in found:
            found.add(lower)
            todo += FLOORS.get(lower, ())
    return found


def circles(edges):
    """The strongly connected parts of more than one node, each as its sorted nodes."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            part = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                part.append(member)
                if member == node:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    sys.setrecursionlimit(100000)
    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def failures(root):
    edges = unit_edges(root)
    found = []
    for folder in sorted({os.path.dirname(path) for path in sources(root)} - set(FLOORS)):
        found.append("a folder on no floor: " + folder)
    for source in sorted(edges):
        for target in sorted(edges[source]):
            folder, lower = os.path.dirname(source), os.path.dirname(target)
            if folder != lower and folder in FLOORS and lower not in below(folder):
                found.append("includes a folder that is not below its own: %s -> %s" % (source, target))
    for circle in circles(edges):
        if circle not in PARTNERS:
            found.append("include each other in a circle: " + ", ".join(circle))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    found = failures(args.source)
    for failure in found:
        print("FAIL: " + failure)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
