#!/usr/bin/env python3
"""The include checker on small trees: what it lets through, what it reports."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import include_layers  # noqa: E402

README = "# Board\n\n## Layout\n\n```\nuefi <- core <- s3\n```\n\n## Next\n\n```\ns3 <- core\n```\n"

# (what it shows, files of the tree, the reports expected: a text each holds)
CASES = [
    ("own folder and the layers to the left", {"s3/table.cpp": '#include "s3/table.h"\n#include "core/pool.h"\n'
                                               '#include "uefi/base.h"\n#include <stddef.h>\n',
                                               "s3/s3_state.h": '#include "uefi/base.h"\n',
                                               "s3/mirror.cpp": '#include "s3/s3_state.h"\n'}, []),
    ("a layer to the right", {"core/pool.cpp": '#include "core/pool.h"\n\n#include "s3/table.h"\n'},
     ["core/pool.cpp:3: core/ includes s3/table.h, a layer above it"]),
    ("a folder of the tree outside the drawing", {"uefi/base.h": '#  include "sim/notebook.h"\n'},
     ["uefi/base.h:1: uefi/ includes sim/notebook.h, which is outside the drawing"]),
    ("a path without a folder", {"core/sub/deep.h": '#include "pool.h"\n'},
     ["core/sub/deep.h:1: core/ includes pool.h, which is outside the drawing"]),
    ("another folder's state, even to the left", {"s3/table.cpp": '#include "core/core_state.h"\n'},
     ["s3/table.cpp:1: s3/ includes core/core_state.h, the state of core/"]),
]


def tree(files):
    directory = tempfile.TemporaryDirectory()
    root = pathlib.Path(directory.name)
    for folder in ("uefi", "core", "s3", "sim"):
        (root / folder).mkdir()
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    return directory, root


class IncludeLayers(unittest.TestCase):
    def test_the_drawing_is_the_one_line_of_arrows_in_the_layout_section(self):
        self.assertEqual(include_layers.layers_drawn(README), ["uefi", "core", "s3"])

    def test_a_layout_section_without_exactly_one_drawing_is_refused(self):
        for readme in ["# Board\n", "## Layout\n\nuefi/ core/\n", "## Layout\n\na <- b\nb <- c\n",
                       "## Layout\n\na <- b <- a\n"]:
            with self.subTest(readme=readme), self.assertRaises(include_layers.LayoutError):
                include_layers.layers_drawn(readme)

    def test_each_include_against_the_drawing_is_reported_with_its_line(self):
        for what, files, expected in CASES:
            with self.subTest(what):
                directory, root = tree(files)
                with directory:
                    found = include_layers.violations(root, ["uefi", "core", "s3"])
                self.assertEqual(len(found), len(expected), found)
                for text, report in zip(expected, found):
                    self.assertIn(text, report)

    def test_a_folder_drawn_but_missing_is_refused(self):
        directory, root = tree({})
        with directory, self.assertRaises(include_layers.LayoutError):
            include_layers.violations(root, ["uefi", "core", "boot"])


if __name__ == "__main__":
    unittest.main()
