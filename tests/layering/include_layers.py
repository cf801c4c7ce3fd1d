#!/usr/bin/env python3
"""Holds the driver's #include graph to the order of its folders that the
README's "Layout" section draws as one line, lowest layer first:

    uefi <- core <- hw <- ...

A file may include its own folder and the folders to its left, nothing else:
no folder to its right, no folder outside the drawing (sim/, tools/, ...).
A subsystem's own module-wide values, <folder>/<folder>_state.h, are
included by its folder alone.

Usage: include_layers.py SOURCE_ROOT [README]   (README: SOURCE_ROOT/README.md)
"""

import pathlib
import re
import sys

LAYOUT_HEADING = re.compile(r"^## Layout\s*$")
NEXT_SECTION = re.compile(r"^## ")
DRAWING = re.compile(r"^\s*[a-z0-9_]+(\s*<-\s*[a-z0-9_]+)+\s*$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = {".h", ".cpp", ".inc"}


class LayoutError(Exception):
    pass


def layers_drawn(readme_text):
    """The folders of the Layout section's drawing, lowest first."""
    lines = readme_text.splitlines()
    start = next((i for i, line in enumerate(lines) if LAYOUT_HEADING.match(line)), None)
    if start is None:
        raise LayoutError('the README has no "## Layout" section')
    drawings = []
    for line in lines[start + 1:]:
        if NEXT_SECTION.match(line):
            break
        if DRAWING.match(line):
            drawings.append(line)
    if len(drawings) != 1:
        raise LayoutError(f"the Layout section draws {len(drawings)} orders of folders, not one")
    layers = [name.strip() for name in drawings[0].split("<-")]
    if len(set(layers)) != len(layers):
        raise LayoutError(f"a folder stands twice in the drawing: {drawings[0].strip()}")
    return layers


def violations(root, layers):
    """One text per include that runs against the drawing."""
    rank = {folder: i for i, folder in enumerate(layers)}
    found = []
    for folder in layers:
        if not (root / folder).is_dir():
            raise LayoutError(f"the drawing names {folder}/, which does not exist")
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            name = path.relative_to(root).as_posix()
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                target = included.split("/")[0] if "/" in included else None
                where = f"{name}:{number}: {folder}/ includes {included}"
                if target not in rank:
                    found.append(f"{where}, which is outside the drawing")
                elif rank[target] > rank[folder]:
                    found.append(f"{where}, a layer above it")
                elif target != folder and included == f"{target}/{target}_state.h":
                    found.append(f"{where}, the state of {target}/, which only {target}/ reaches")
    return found


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    readme = pathlib.Path(argv[2]) if len(argv) == 3 else root / "README.md"
    try:
        layers = layers_drawn(readme.read_text())
        found = violations(root, layers)
    except LayoutError as error:
        print(f"{readme}: {error}", file=sys.stderr)
        return 1
    for text in found:
        print(text)
    drawing = " <- ".join(layers)
    if found:
        print(f"{len(found)} includes against the layers {drawing}")
        return 1
    print(f"every include follows the layers {drawing}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
