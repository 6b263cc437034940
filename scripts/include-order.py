#!/usr/bin/env python3
"""Checks that every include in core/src and app/src follows the order of
folders that core/src/README.md and app/src/README.md write under
"## Dependency order", as one indented line:

    base → codec → geometry → enhance, watermark, masks, segment → batch → app/src

A folder may include from itself and from any folder of a step to its left;
folders of one step (written with commas) do not include each other. The
other layer appears in a layer's line as one name ("core/src", "app/src").
A file directly in a layer's folder (main.cpp) is a step of its own.

Prints each include that goes against the order and exits 1; exits 0 when
every include keeps to it. `--root DIR` checks another checkout.
"""
import argparse
import os
import re
import sys

LAYERS = ("core/src", "app/src")
SOURCE_SUFFIXES = (".hpp", ".cpp", ".inc", ".h", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def read_order(root, layer):
    """The steps of `layer`'s order: a list of sets of names."""
    readme = os.path.join(root, layer, "README.md")
    in_section = False
    with open(readme, encoding="utf-8") as text:
        for line in text:
            if line.startswith("#"):
                in_section = line.strip() == "## Dependency order"
            elif in_section and line.startswith("    ") and "→" in line:
                steps = [set(name.strip() for name in step.split(",")) for step in line.split("→")]
                if any("" in step for step in steps):
                    sys.exit(f"{readme}: an empty name in the order line: {line.strip()}")
                return steps
    sys.exit(f"{readme}: no order line (an indented 'a → b, c → d' line under '## Dependency order')")


def unit_of(root, path):
    """(layer, name) of a file inside a layer, or None outside both."""
    rel = os.path.relpath(path, root)
    for layer in LAYERS:
        if rel.startswith(layer + os.sep):
            inside = rel[len(layer) + 1:]
            return layer, inside.split(os.sep, 1)[0]
    return None


def resolve(root, including_file, quote, target):
    """The files an include can name: beside the including file first (quoted
    includes only), else under either layer's folder. Empty for a system or a
    generated header."""
    if quote == '"':
        beside = os.path.normpath(os.path.join(os.path.dirname(including_file), target))
        if os.path.isfile(beside):
            return [beside]
    return [os.path.join(root, layer, target) for layer in LAYERS
            if os.path.isfile(os.path.join(root, layer, target))]


def step_of(orders, layer, unit):
    """The index of the step that holds `unit` (layer, name) in `layer`'s order."""
    name = unit[1] if unit[0] == layer else unit[0]
    for index, step in enumerate(orders[layer]):
        if name in step:
            return index
    return None


def check_layer(root, orders, layer, faults):
    """Adds to `faults` what in `layer` goes against its order; returns the
    number of includes of our own files that were checked."""
    readme = f"{layer}/README.md"
    top = os.path.join(root, layer)
    names = sorted(entry for entry in os.listdir(top)
                   if os.path.isdir(os.path.join(top, entry)) or entry.endswith(SOURCE_SUFFIXES))
    other = [name for name in LAYERS if name != layer][0]
    for name in names:
        if step_of(orders, layer, (layer, name)) is None:
            faults.append(f"{layer}/{name}: not in the order of {readme}")
    for step in orders[layer]:
        for name in sorted(step - set(names) - {other}):
            faults.append(f"{readme}: {name} is in the order but not in {layer}")
    if step_of(orders, layer, (other, "")) is None:
        faults.append(f"{readme}: the order does not place {other}")

    checked = 0
    for folder, _, files in os.walk(top):
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, file_name)
            source = unit_of(root, path)
            from_step = step_of(orders, layer, source)
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quote, target = match.groups()
                    closing = '"' if quote == '"' else ">"
                    where = f"{os.path.relpath(path, root)}:{number}: #include {quote}{target}{closing}"
                    found = resolve(root, path, quote, target)
                    if len(found) > 1:
                        faults.append(f"{where} is found in both {' and '.join(LAYERS)}")
                        continue
                    if not found:
                        continue
                    checked += 1
                    included = unit_of(root, found[0])
                    if included is None or included == source:
                        continue
                    to_step = step_of(orders, layer, included)
                    if from_step is None or to_step is None or to_step < from_step:
                        continue  # a name missing from the order is reported above
                    shown = included[1] if included[0] == layer else included[0]
                    if to_step == from_step:
                        faults.append(f"{where}: {shown} and {source[1]} stand side by side in the order "
                                      f"of {readme}, so neither includes the other")
                    else:
                        faults.append(f"{where}: {shown} comes after {source[1]} in the order of {readme}")
    return checked


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    root = os.path.abspath(parser.parse_args().root)
    orders = {layer: read_order(root, layer) for layer in LAYERS}
    faults = []
    checked = sum(check_layer(root, orders, layer, faults) for layer in LAYERS)

    for fault in faults:
        print(fault)
    if faults:
        print(f"include order: {len(faults)} fault(s); the order is written in core/src/README.md and app/src/README.md")
        return 1
    print(f"include order: {checked} includes of core/src and app/src keep to the documented order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
