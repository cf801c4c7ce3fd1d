#!/usr/bin/env python3
"""Compares the generated tables of the platform contract with the driver's
constants, or writes them in.

The document holds each table between "<!-- BEGIN GENERATED <name> -->" and
"<!-- END GENERATED <name> -->"; the tools print the same markers around the
tables they make from the driver's declarations (tools/platform_contract.cpp,
tools/board_contract.cpp).

  contract_regions.py check  <document> <tool>...   exit 1 and show the differences
  contract_regions.py update <document> <tool>...   write the tools' tables in
"""
import difflib
import re
import subprocess
import sys

REGION = re.compile(r"<!-- BEGIN GENERATED (?P<name>[^>]+?) -->\n(?P<body>.*?)<!-- END GENERATED (?P=name) -->\n",
                    re.DOTALL)


def regions(text, where):
    found = {}
    for match in REGION.finditer(text):
        if match["name"] in found:
            sys.exit(f"{where}: the table {match['name']} appears twice")
        found[match["name"]] = match["body"]
    return found


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("check", "update"):
        sys.exit(__doc__)
    mode, document, tools = sys.argv[1], sys.argv[2], sys.argv[3:]
    made = {}
    for tool in tools:
        for name, body in regions(subprocess.run([tool], check=True, capture_output=True, text=True).stdout,
                                  tool).items():
            if name in made:
                sys.exit(f"{tool}: the table {name} is made twice")
            made[name] = body
    with open(document, encoding="utf-8") as file:
        text = file.read()
    held = regions(text, document)

    missing = sorted(set(made) - set(held))
    stale = sorted(set(held) - set(made))
    if missing or stale:
        sys.exit(f"{document}: tables the tools make but the document lacks: {missing or 'none'}; "
                 f"tables no tool makes: {stale or 'none'}")
    if mode == "update":
        text = REGION.sub(lambda match: f"<!-- BEGIN GENERATED {match['name']} -->\n{made[match['name']]}"
                                        f"<!-- END GENERATED {match['name']} -->\n", text)
        with open(document, "w", encoding="utf-8") as file:
            file.write(text)
        return 0
    differing = [name for name in made if made[name] != held[name]]
    for name in differing:
        sys.stdout.writelines(difflib.unified_diff(held[name].splitlines(True), made[name].splitlines(True),
                                                   f"{document}: {name}", f"the driver's constants: {name}"))
    if differing:
        print(f"{len(differing)} table(s) differ from the driver's constants; "
              "rewrite them with the build target platform-contract")
        return 1
    print(f"{len(made)} tables match the driver's constants")
    return 0


if __name__ == "__main__":
    sys.exit(main())
