#!/usr/bin/env python3
"""Checks that the tree's quoted includes only run down the library's layers.

libkavelo is built in layers, one folder each (LAYERS below): a layer may include its own folder
and the layers named beside it, never one above or beside it. The build enforces the same rule by
putting only the allowed layers' folders on each layer's include path; this check also catches
what the build cannot:

  up:        an include that runs up a layer, or sideways (one backend including the other),
             also from the programs and the test double, which must keep to the C binding;
  loop:      modules (a header and the source of the same stem in the same folder) that include
             each other in a loop, across the whole tree, tests and bench too;
  no layer:  a source or header directly in libkavelo/ or in a folder that is no layer;
  ambiguous: a header name found in two of the library's folders, since headers there are
             included by bare name.

  size:      with --largest-share, a layer of the library holding more than that share of the
             library's lines.

Prints one line per finding, then a count line; exits 1 when there is any finding. With --draw it
prints the library's layers instead, as they are: floor by floor from the top, each layer with the
layers its files include (a layer stands above every layer it includes), as docs/design.md shows
them.
Usage: scripts/layer-check.py [--root DIR] [--largest-share FRACTION] [--draw]
"""

import argparse
import os
import re
import sys
from collections import defaultdict, deque

# Each layer's folder, and the layers it may include besides its own folder (subfolders belong
# to the folder's layer). A libkavelo layer is named by its folder inside libkavelo/.
LAYERS = {
    "overlay":            [],  # the C binding, uKavelo.h
    "libkavelo/model":    ["overlay"],
    "libkavelo/pictures": ["model", "overlay"],
    "libkavelo/raster":   [],
    "libkavelo/paint":    ["raster", "model", "overlay"],
    "libkavelo/scene":    ["paint", "raster", "model", "overlay"],
    "libkavelo/x11":      ["scene", "paint", "raster", "model", "overlay"],
    "libkavelo/wayland":  ["scene", "paint", "raster", "model", "overlay"],
    "libkavelo/store":    ["pictures", "model", "overlay"],
    "libkavelo/script":   ["store", "pictures", "model", "overlay"],
    "libkavelo/display":  ["x11", "wayland", "scene", "paint", "raster", "model", "overlay"],
    "libkavelo/api":      ["display", "script", "store", "pictures", "scene", "paint", "raster",
                           "x11", "wayland", "model", "overlay"],
    "shell":              ["overlay"],
    "demo":               ["overlay"],
    "examples":           ["overlay"],
    "tests/double":       ["overlay"],
}
# Anything else (tests, bench, python, ...) may include anything. A file in libkavelo/ outside
# the layer folders above belongs to no layer.
LIBRARY = "libkavelo"
# Bare header names are looked up in these folders (and their subfolders).
LIBRARY_FOLDERS = ["overlay", LIBRARY]

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
HEADER_SUFFIXES = (".h", ".hpp")
# The checker's own broken trees.
FIXTURES = "tests/layers"


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]+)"', re.MULTILINE)


def layer_name(folder):
    if folder.startswith(LIBRARY + "/"):
        return folder[len(LIBRARY) + 1:]
    return folder


FOLDER_OF_LAYER = {layer_name(folder): folder for folder in LAYERS}


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def layer_of(path):
    """The layer folder a file belongs to; "" for the free folders, None for no layer."""
    best = None
    for folder in LAYERS:
        if under(path, folder) and (best is None or len(folder) > len(best)):
            best = folder
    if best is not None:
        return best
    if under(path, LIBRARY):
        return None
    return ""


def free_name(path):
    """How a file of the free folders is named in a finding: its top folder."""
    return path.split("/", 1)[0] if "/" in path else "(top)"


def raw_prefix(text, i):
    """Whether the R at i starts a raw string literal (R"...", u8R"...", LR"...)."""
    j = i
    while j > 0 and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return text[j:i] in ("", "u8", "u", "U", "L")


def strip_comments(text):
    """The text with its comments blanked (newlines kept), so commented includes don't count.
    String, character and raw string literals are skipped over, so that a "/*" in one does not
    start a comment."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            i = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append("".join("\n" if ch == "\n" else " " for ch in text[i:end]))
            i = end
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and raw_prefix(text, i):
            open_paren = text.find("(", i + 2)
            if open_paren < 0:
                out.append(text[i:])
                break
            closing = ")" + text[i + 2:open_paren] + '"'
            end = text.find(closing, open_paren)
            end = n if end < 0 else end + len(closing)
            out.append(text[i:end])
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            # An include's name is a quoted string too: keep literals as they are.
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def quoted_includes(full_path):
    with open(full_path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(strip_comments(f.read()))


def source_files(root):
    """Every source and header of the tree, as paths relative to root with "/" between."""
    found = []
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root).replace(os.sep, "/")
        relative = "" if relative == "." else relative + "/"
        subfolders[:] = sorted(
            name for name in subfolders
            if name != ".git" and not name.startswith("build")
            and relative + name != FIXTURES)
        found.extend(relative + name for name in sorted(files) if name.endswith(SOURCE_SUFFIXES))
    return found


class Tree:
    def __init__(self, root):
        self.root = root
        self.files = source_files(root)
        self.known = set(self.files)
        # Header names in the library's folders, and anywhere in the tree.
        self.library_headers = defaultdict(list)
        self.all_headers = defaultdict(list)
        for path in self.files:
            if not path.endswith(HEADER_SUFFIXES):
                continue
            name = path.rsplit("/", 1)[-1]
            self.all_headers[name].append(path)
            if any(under(path, folder) for folder in LIBRARY_FOLDERS):
                self.library_headers[name].append(path)

    def resolve(self, including, name):
        """The tree's file that `#include "name"` in `including` names, or None."""
        folder = including.rsplit("/", 1)[0] if "/" in including else ""
        for base in (folder, LIBRARY):
            candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
            if candidate in self.known:
                return candidate
        if "/" in name:
            return None
        # A bare name: the library's header of that name, else the only one in the tree (the
        # programs' and tests' own folders are on their include paths too). Ambiguous names
        # are reported on their own and resolve to nothing.
        for headers in (self.library_headers, self.all_headers):
            matches = headers.get(name, [])
            if matches:
                return matches[0] if len(matches) == 1 else None
        return None


def module_of(path):
    """A header and the source of the same stem in the same folder are one module."""
    return os.path.splitext(path)[0]


def strongly_connected(graph):
    """The graph's strongly connected components (Tarjan's, without recursion)."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = counter
                    counter += 1
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(sorted(graph[succ]))))
                    advanced = True
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(component)
    return components


def shortest_path(graph, members, start, goals):
    """The shortest path inside `members` from start to one of goals (start itself left out)."""
    previous = {start: None}
    queue = deque([start])
    while queue:
        node = queue.popleft()
        for succ in sorted(graph[node]):
            if succ not in members:
                continue
            if succ in goals:
                path = [succ]
                while node != start:
                    path.append(node)
                    node = previous[node]
                return path[::-1]
            if succ not in previous:
                previous[succ] = node
                queue.append(succ)
    return None


def loop_through(graph, component):
    """A walk from the component's first module through all its modules and back."""
    members = set(component)
    start = min(component)
    walk, left = [start], members - {start}
    while left:
        step = shortest_path(graph, members, walk[-1], left)
        walk.extend(step)
        left -= set(step)
    walk.extend(shortest_path(graph, members, walk[-1], {start}))
    return walk


def check(root, largest_share=None):
    tree = Tree(root)
    findings = []
    counts = defaultdict(int)

    for path in tree.files:
        if layer_of(path) is None:
            findings.append(f"no layer: {path} belongs to no layer")
            counts["no layer"] += 1
    for name, paths in sorted(tree.library_headers.items()):
        if len(paths) > 1:
            folders = " and ".join(p.rsplit("/", 1)[0] for p in paths)
            findings.append(f"ambiguous: {name} is in {folders}")
            counts["ambiguous"] += 1

    graph = defaultdict(set)
    includes = 0
    layer_lines = defaultdict(int)
    for path in tree.files:
        layer = layer_of(path)
        if layer and under(layer, LIBRARY):
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                layer_lines[layer] += sum(1 for _ in f)
    library_lines = sum(layer_lines.values())
    for layer, lines in sorted(layer_lines.items()):
        if largest_share is not None and lines > largest_share * library_lines:
            findings.append(f"size: {layer} holds {lines} of the library's {library_lines} lines "
                            f"(at most {largest_share:.0%})")
            counts["size"] += 1
    layer_includes = defaultdict(set)
    for path in tree.files:
        module = module_of(path)
        graph[module]  # every module is a node, also one that includes nothing
        source_layer = layer_of(path)
        for name in quoted_includes(os.path.join(root, path)):
            target = tree.resolve(path, name)
            if target is None:
                continue
            includes += 1
            if module_of(target) != module:
                graph[module].add(module_of(target))
            target_layer = layer_of(target)
            if not source_layer or target_layer is None or target_layer == source_layer:
                continue
            target_name = layer_name(target_layer) if target_layer else free_name(target)
            if target_layer:
                layer_includes[source_layer].add(target_layer)
            if target_name not in LAYERS[source_layer]:
                findings.append(f"up: {path} includes {target} "
                                f"({layer_name(source_layer)} may not include {target_name})")
                counts["up"] += 1

    loops = [c for c in strongly_connected(graph) if len(c) > 1]
    for walk in sorted(loop_through(graph, c) for c in loops):
        findings.append("loop: " + " -> ".join(walk))
    counts["loops"] = len(loops)

    summary = (f"layers: {includes} includes in {len(tree.files)} files, "
               f"{counts['up']} up a layer, {counts['loops']} "
               f"{'loop' if counts['loops'] == 1 else 'loops'}")
    if counts["no layer"]:
        summary += f", {counts['no layer']} in no layer"
    if counts["ambiguous"]:
        summary += f", {counts['ambiguous']} ambiguous"
    if counts["size"]:
        summary += f", {counts['size']} too large"
    return findings, summary, layer_includes


def drawing(layer_includes):
    """The library's layers floor by floor from the top, each with the layers it includes."""
    library = [f for f in LAYERS if under(f, LIBRARY)]
    floor = {}

    def floor_of(layer, seen=()):
        if layer not in floor:
            below = [t for t in layer_includes[layer] if t in library and t not in seen]
            floor[layer] = 1 + max((floor_of(t, seen + (layer,)) for t in below), default=0)
        return floor[layer]

    for layer in library:
        floor_of(layer)
    lines = []
    for level in sorted(set(floor.values()), reverse=True):
        for layer in sorted(l for l in library if floor[l] == level):
            below = sorted((t for t in layer_includes[layer] if t in library),
                           key=lambda t: (-floor[t], t))
            names = " ".join(layer_name(t) + "/" for t in below)
            binding = " + binding" if "overlay" in layer_includes[layer] else ""
            lines.append(f"{level}  {layer_name(layer) + '/':<10} -> {names or '-'}{binding}")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", 1)[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="the tree to check (default: this repository)")
    parser.add_argument("--largest-share", type=float, metavar="FRACTION",
                        help="the largest share of the library's lines one layer may hold")
    parser.add_argument("--draw", action="store_true",
                        help="print the library's layers floor by floor instead of the findings")
    arguments = parser.parse_args()
    root = arguments.root
    if not os.path.isdir(root):
        print(f"layer-check: no folder {root}", file=sys.stderr)
        return 2
    findings, summary, layer_includes = check(os.path.abspath(root), arguments.largest_share)
    if arguments.draw:
        print("\n".join(drawing(layer_includes)))
        return 0
    for line in findings:
        print(line)
    print(summary)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
