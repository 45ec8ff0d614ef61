#!/usr/bin/env python3
"""The documents' checker on pages made for it: each kind of fact once as it
holds and once as it has drifted, the drifts that the checks exist for (an
export left out, an installed file not listed, the copybook's picture
written another way, an output that is not the command's, a link that leads
nowhere). The pages lie in a copy of the source tree's root made of links,
so that they are checked as a tracked document is and the tree stays as it
was.

  checker_test.py PYTHON check_docs.py --source DIR --build DIR ... (docs.facts' command)
"""

from __future__ import annotations

import re
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

CHECK: list[str] = []


def option(name: str) -> list[str]:
    return [CHECK[i + 1] for i, word in enumerate(CHECK) if word == name]


def exports_of(library: str) -> list[str]:
    for item in option("--exports"):
        name, _, path = item.partition("=")
        if name == library:
            return [line for line in Path(path).read_text().split() if line]
    raise AssertionError(f"no export list of {library} in the command")


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.scratch = tempfile.TemporaryDirectory(prefix="checker-test-")
        cls.source = Path(option("--source")[0])
        cls.build = Path(option("--build")[0])
        cls.root = Path(cls.scratch.name) / "source"
        cls.root.mkdir()
        for entry in cls.source.iterdir():
            if entry.name not in (".git", "build", "cases"):
                (cls.root / entry.name).symlink_to(entry)
        (cls.root / "cases").mkdir()

    @classmethod
    def tearDownClass(cls) -> None:
        cls.scratch.cleanup()

    def check(self, name: str, page: str) -> subprocess.CompletedProcess[str]:
        path = self.root / "cases" / f"{name}.md"
        path.write_text(textwrap.dedent(page).lstrip())
        command = list(CHECK)
        command[command.index("--source") + 1] = str(self.root)
        return subprocess.run(command + [f"cases/{name}.md"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, timeout=300)

    def test_pages(self) -> None:
        library = exports_of("vornax21")
        listed = ", ".join(f"`{name}`" for name in library)
        copybook = (self.build / "include" / "VORNAX21.cpy").read_text().splitlines()
        weight = next(line for line in copybook if "CR-ENTRY-WEIGHT" in line)
        kinds = re.findall(r"K\((\w+),\s\"", (self.source / "include" / "vornax21_json.h").read_text())
        kind_rows = "\n".join(f"| `{kind}` | ... |" for kind in kinds)
        install = "- `bin/vornax21`\n- `include/`\n- `lib/`\n- `share/`"

        # (name, page, None when every fact holds, else what the failure says)
        cases = [
            ("exports", f"<!-- exports: vornax21 -->\nIt exports {listed}.\n", None),
            ("exports-left-out", f"<!-- exports: vornax21 -->\nIt exports {listed.rsplit(', ', 1)[0]}.\n",
             f"exported but not stated: {library[-1]}"),
            ("exports-extra", "<!-- exports: vornax21 -->\n```\n" + "\n".join(library + ["VORNAX21_free"]) + "\n```\n",
             "stated but not exported: VORNAX21_free"),
            ("installed", f"<!-- installed -->\n{install}\n", None),
            ("installed-not-listed", "<!-- installed -->\n| file | |\n|---|---|\n| `bin/vornax21` | |\n"
             "| `include/*` | |\n| `lib/` | |\n", "installed but not listed: share/"),
            ("installed-not-installed", f"<!-- installed -->\n{install}\n- `lib/libvornax21.so.2`\n",
             "listed but not installed: lib/libvornax21.so.2"),
            ("installed-optional", f"<!-- installed optional lib/libvornax21.so.2 -->\n{install}\n"
             "- `lib/libvornax21.so.2`\n", None),
            ("copybook", f"<!-- excerpt: build/include/VORNAX21.cpy -->\n```cobol\n...\n{weight}\n```\n", None),
            ("copybook-drifted", "<!-- excerpt: build/include/VORNAX21.cpy -->\n```cobol\n"
             + weight.replace("V9999", "V9(4)") + "\n```\n", "is not in it"),
            ("names", f"<!-- names: include/vornax21_json.h K\\((\\w+),\\s\" -->\n| kind | |\n|---|---|\n{kind_rows}\n",
             None),
            ("names-left-out", "<!-- names: include/vornax21_json.h K\\((\\w+),\\s\" -->\n"
             + "\n".join(kind_rows.splitlines()[1:]) + "\n", f"in the source but not listed: {kinds[0]}"),
            ("output", "<!-- output: build/tools/vornax21 --version -->\n```\nvornax21 ... (rules ...)\n```\n", None),
            ("output-other", "<!-- output: build/tools/vornax21 --version -->\n```\nvornax21 0.9.0\n```\n",
             "is not what the commands print"),
            ("output-of-blocks", """
                <!-- runnable -->
                ```sh
                mkdir -p build/checker-test && printf '%s\\n' one two three four > build/checker-test/lines
                ```
                <!-- runnable -->
                ```sh
                cat build/checker-test/lines
                ```
                <!-- output -->
                ```
                one
                ...
                four
                ```
                """, None),
            ("output-of-blocks-other", """
                <!-- runnable -->
                ```sh
                printf '%s\\n' one two three
                ```
                <!-- output -->
                ```
                one
                three
                ```
                """, "line 2 is 'two', not 'three'"),
            ("output-needs", "<!-- output needs build/no-such-file: false -->\n```\nnever\n```\n", None),
            ("link", "[the README](../README.md#python) and [the tools](../tools/README.md).\n", None),
            ("link-nowhere", "See [the guide](../docs/no-such-page.md).\n", "which does not exist"),
            ("link-no-heading", "See [Python](../README.md#no-such-heading).\n", "has no heading #no-such-heading"),
            ("marker-alone", "<!-- exports: vornax21 -->\n\nIt exports everything.\n", "is not right before"),
        ]
        for name, page, failure in cases:
            with self.subTest(name):
                done = self.check(name, page)
                if failure is None:
                    self.assertEqual(done.returncode, 0, done.stderr + done.stdout)
                else:
                    self.assertEqual(done.returncode, 1, done.stderr + done.stdout)
                    self.assertIn(failure, done.stderr)
                    self.assertIn(f"cases/{name}.md:", done.stderr)


if __name__ == "__main__":
    CHECK[:] = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=1)
