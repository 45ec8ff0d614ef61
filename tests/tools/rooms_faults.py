"""rooms.py finds each kind of fault in a small tree of rooms, and passes
the same tree without them.

    python3 rooms_faults.py
"""
import contextlib
import io
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rooms  # noqa: E402

README = """| room | target | what it holds | may use |
|---|---|---|---|
| `low/` | `t_low` | the bottom | `include/` |
| `mid/` | `t_mid` | the middle | `low/` |
| `cli/` | `t_cli` | the command | `low/`, `mid/` |
"""

# A tree that keeps every rule.
GOOD = {
    "low/a.hpp": '#include "vornax21.h"\n',
    "low/a.cpp": '#include "low/a.hpp"\n#include "low/b.hpp"\n',
    "low/b.hpp": "",
    "mid/m.hpp": '#include "low/a.hpp"\n',
    "mid/m.cpp": '#include "mid/m.hpp"\n',
    "cli/main.cpp": '#include "mid/m.hpp"\n#include "low/b.hpp"\n',
}
GOOD_LINKS = ["low:t_low:core", "mid:t_mid:t_low,nlohmann", "cli:t_cli:t_mid,t_low"]

# Each fault, what the tree gets for it and the words that name it.
FAULTS = [
    ("an include of a room not in the row", {"low/a.cpp": '#include "mid/m.hpp"\n'}, [],
     'tools/low/a.cpp:1: #include "mid/m.hpp": low/ may not use mid/'),
    ("an include of tools/cli/", {"mid/m.cpp": '#include "cli/options.hpp"\n', "cli/options.hpp": ""}, [],
     'tools/mid/m.cpp:1: #include "cli/options.hpp": nothing includes tools/cli/'),
    ("a header named without its folder", {"mid/m.cpp": '#include "a.hpp"\n'}, [],
     'tools/mid/m.cpp:1: #include "a.hpp": name it by its room ("low/a.hpp")'),
    ("a loop through a header", {"low/b.hpp": '#include "low/a.hpp"\n'}, [],
     "a loop among the files of tools/: low/b -> low/a -> low/b"),
    ("a folder with no row", {"extra/x.cpp": ""}, [], "tools/extra/ is no room of the table"),
    ("a link the row does not allow", {}, ["low:t_low:t_mid"], "t_low (tools/low/) links t_mid of mid/"),
]
# A table whose room uses a room below its own row.
UPSIDE_DOWN = README.replace("| the bottom | `include/` |", "| the bottom | `mid/` |")


def check(files, links, readme=README):
    with tempfile.TemporaryDirectory() as tools:
        with open(os.path.join(tools, "README.md"), "w") as f:
            f.write(readme)
        for path, text in files.items():
            os.makedirs(os.path.join(tools, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tools, path), "w") as f:
                f.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            status = rooms.main(tools, links)
        return status, out.getvalue()


def main():
    failed = []
    status, out = check(GOOD, GOOD_LINKS)
    if status != 0 or out:
        failed.append(f"the tree without faults: status {status}\n{out}")
    for name, change, links, words in FAULTS:
        links = [l for l in GOOD_LINKS if not any(l.split(":")[0] == n.split(":")[0] for n in links)] + links
        status, out = check({**GOOD, **change}, links)
        if status != 1 or words not in out:
            failed.append(f"{name}: status {status}, wanted a line with {words!r}, got:\n{out}")
    status, out = check(GOOD, GOOD_LINKS, UPSIDE_DOWN)
    if status != 1 or "low/ may use mid/, which is not a row above it" not in out:
        failed.append(f"a table upside down: status {status}\n{out}")
    for f in failed:
        print(f)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
