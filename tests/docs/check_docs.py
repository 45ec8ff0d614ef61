#!/usr/bin/env python3
"""Checks the facts that the Markdown documents state against the build.

A fact is checked where the document marks it with an HTML comment on the
line right before it (GitHub does not show the comment). The block a marker
is about is the fenced block that follows, or else the lines up to the next
blank line (a table, a list, a paragraph).

  <!-- exports: LIBRARY -->        the names the block states as exports
      (every VORNAX21... word of a fenced block; in text, each code span that
      is a name or a call, `VORNAX21_batch` or `VORNAX21_layout()`) are
      exactly the export list of LIBRARY (vornax21, vornax21_json).
  <!-- installed -->, <!-- installed: windows -->
      the files the block lists (the first code span of each table row or
      list item, the first word of each line of a fenced block; `*` matches
      any characters, a trailing / a whole folder) are exactly what
      `cmake --install` puts into a fresh prefix, in a build for Linux or for
      Windows; a build for the other is not asked. After the platform,
      `optional ITEM...` names listed items that a build may leave out (the
      jar of a build that found a JDK: `<!-- installed optional
      share/java/vornax21.jar -->`); listed, they need not be installed.
  <!-- excerpt: PATH -->           the fenced block's lines appear in PATH, in
      order and one after the other, except where a line of the block is
      `...`, which stands for any number of lines. PATH is from the root of
      the source tree; build/... is the build folder.
  <!-- names: PATH REGEX [PATH REGEX...] -->
      the names the block lists (as for installed) are exactly the first
      groups of REGEX's matches in PATH, together.
  <!-- output -->                  the block is what the last ```sh block
      before it prints (standard output and error as one stream), run from
      the root after the runnable blocks (<!-- runnable -->) before it.
  <!-- output: COMMAND -->         the block is what COMMAND prints, run by
      bash from the root, alone.
      In either, a line `...` stands for any number of lines and `...`
      within a line for any characters; trailing spaces do not count. After
      `output`, `needs PATH` checks the block only where PATH exists
      (`<!-- output needs build/bindings/java/vornax21.jar -->`).

Besides, every relative link of every document leads to a file that exists,
and a link to a heading (`README.md#python`) to a heading that exists.

The commands run in a scratch folder that holds a link to each entry of the
source tree's root, `build` leading to the build folder under test, so they
read the tree and the build as a reader's commands would and write beside
them (or into the build folder), never into the source tree. A document
that shows what its runnable blocks print has them run (only such a
document): they must be cheap and stay within the build folder.

  check_docs.py --source DIR --build DIR [--platform linux|windows]
                [--exports NAME=FILE]... [--libdir DIR] [FILE.md...]

Without files: every Markdown file git tracks in the source tree. Exit
status 0 when every fact holds, 1 when one does not (each is named with its
file and line), 2 when the check itself cannot run.
"""

from __future__ import annotations

import argparse
import fnmatch
import os
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

MARKER = re.compile(r"^\s*<!--\s*(runnable|output|exports|installed|excerpt|names)\b(.*?)-->\s*$")
FENCE = re.compile(r"^(\s*)```\s*([\w+-]*)\s*$")
CODE_SPAN = re.compile(r"`([^`\n]+)`")
EXPORT_SPAN = re.compile(r"^(VORNAX21\w*)(\(.*\))?$")
EXPORT_WORD = re.compile(r"\bVORNAX21\w*")
LINK = re.compile(r"(?<!\!)\[[^\]\n]*\]\(([^)\s]+)\)|!\[[^\]\n]*\]\(([^)\s]+)\)")
COMMAND_TIMEOUT = 120
SHOWN_LINES = 200  # of an output that differs from what a document shows


class Failure(Exception):
    """A fact that does not hold."""


@dataclass
class Block:
    """What a marker is about: a fenced block or a text block."""

    start: int  # line number (from 1) of the block's first line (the fence for a fenced block)
    lines: list[str]  # the content (without fences)
    fenced: bool
    language: str = ""


@dataclass
class Marker:
    line: int
    name: str
    argument: str
    block: Block | None


@dataclass
class Document:
    path: Path  # relative to the source root
    lines: list[str]
    markers: list[Marker] = field(default_factory=list)
    fenced: list[Block] = field(default_factory=list)  # every fenced block, in order


def parse(path: Path, text: str) -> Document:
    doc = Document(path, text.splitlines())
    lines = doc.lines
    pending: tuple[int, str, str] | None = None
    i = 0
    while i < len(lines):
        line = lines[i]
        fence = FENCE.match(line)
        if fence:
            indent = len(fence.group(1))
            body, j = [], i + 1
            while j < len(lines) and not re.match(r"^\s*```\s*$", lines[j]):
                body.append(lines[j][indent:] if lines[j][:indent].strip() == "" else lines[j])
                j += 1
            if j == len(lines):
                raise Failure(f"{path}:{i + 1}: a fenced block that does not end")
            block = Block(i + 1, body, True, fence.group(2))
            doc.fenced.append(block)
            if pending:
                doc.markers.append(Marker(pending[0], pending[1], pending[2], block))
                pending = None
            i = j + 1
            continue
        if pending:
            if line.strip() == "" or MARKER.match(line):
                raise Failure(f"{path}:{pending[0]}: <!-- {pending[1]} --> is not right before what it is about")
            body, j = [], i
            while j < len(lines) and lines[j].strip() != "" and not FENCE.match(lines[j]):
                body.append(lines[j])
                j += 1
            doc.markers.append(Marker(pending[0], pending[1], pending[2], Block(i + 1, body, False)))
            pending = None
            i = j
            continue
        marker = MARKER.match(line)
        if marker:
            pending = (i + 1, marker.group(1), marker.group(2).strip())
        i += 1
    if pending:
        raise Failure(f"{path}:{pending[0]}: <!-- {pending[1]} --> is not right before what it is about")
    return doc


def without_code(lines: list[str]) -> list[tuple[int, str]]:
    """The document's lines outside fenced blocks, with code spans blanked."""
    out, inside = [], False
    for number, line in enumerate(lines, 1):
        if FENCE.match(line) or (inside and re.match(r"^\s*```\s*$", line)):
            inside = not inside
            continue
        if not inside:
            out.append((number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)))
    return out


def slug(heading: str) -> str:
    """The anchor GitHub gives a heading."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(lines: list[str]) -> set[str]:
    seen: dict[str, int] = {}
    out = set()
    inside = False
    for line in lines:
        if FENCE.match(line) or (inside and re.match(r"^\s*```\s*$", line)):
            inside = not inside
            continue
        heading = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if inside or not heading:
            continue
        base = slug(heading.group(1))
        count = seen.get(base, 0)
        seen[base] = count + 1
        out.add(base if count == 0 else f"{base}-{count}")
    return out


def listed_items(block: Block) -> list[str]:
    """The names a block lists: the first code span of each table row or
    list item, or the first word of each line of a fenced block."""
    if block.fenced:
        return [line.split()[0] for line in block.lines if line.strip()]
    items = []
    for line in block.lines:
        stripped = line.strip()
        if re.match(r"^\|?\s*:?-{3,}", stripped):
            continue  # a table's separator row
        if not (stripped.startswith("|") or re.match(r"^([-*+]|\d+\.)\s", stripped)):
            continue  # a list item's continuation, or prose
        span = CODE_SPAN.search(stripped)
        if span:
            items.append(span.group(1))
    return items


def match_lines(expected: list[str], actual: list[str], anchored: bool) -> str | None:
    """None when ACTUAL is what EXPECTED shows (`...` lines and `...` within
    lines as wildcards), else why not. Unanchored, EXPECTED may lie anywhere
    in ACTUAL (an excerpt)."""
    expected = [line.rstrip() for line in expected]
    actual = [line.rstrip() for line in actual]
    while actual and actual[-1] == "":
        actual.pop()
    while expected and expected[-1] == "":
        expected.pop()
    if not anchored:
        expected = ["..."] + expected + ["..."]
    segments: list[list[str]] = [[]]
    for line in expected:
        if line.strip() == "...":
            segments.append([])
        else:
            segments[-1].append(line)
    patterns = [[re.compile(".*?".join(re.escape(p) for p in line.split("...")) + r"\Z") for line in seg]
                for seg in segments]

    def fits(seg: list[re.Pattern[str]], at: int) -> bool:
        return at + len(seg) <= len(actual) and all(p.match(actual[at + k]) for k, p in enumerate(seg))

    position = 0
    last = len(patterns) - 1
    for index, seg in enumerate(patterns):
        lines_of = segments[index]
        if index == 0:
            if not fits(seg, 0):
                return first_difference(lines_of, actual, 0)
            position = len(seg)
            if last == 0 and position != len(actual):
                return f"it goes on after the last line shown: {actual[position]!r}" if position < len(actual) else None
            continue
        if index == last:
            at = len(actual) - len(seg)
            if at < position or not fits(seg, at):
                shown = lines_of[0] if lines_of else ""
                return f"its end is not what is shown from {shown!r} on"
            return None
        at = next((k for k in range(position, len(actual) - len(seg) + 1) if fits(seg, k)), None)
        if at is None:
            start = next((k for k in range(position, len(actual)) if seg[0].match(actual[k])), None)
            if start is None:
                return f"no line from line {position + 1} on is {lines_of[0]!r}"
            return first_difference(lines_of, actual, start)
        position = at + len(seg)
    return None


def first_difference(expected: list[str], actual: list[str], at: int) -> str:
    for k, line in enumerate(expected):
        got = actual[at + k] if at + k < len(actual) else None
        pattern = re.compile(".*?".join(re.escape(p) for p in line.split("...")) + r"\Z")
        if got is None or not pattern.match(got.rstrip()):
            return f"line {at + k + 1} is {got!r}, not {line!r}"
    return "it differs"


class Checker:
    def __init__(self, source: Path, build: Path, platform: str, exports: dict[str, Path], libdir: str,
                 scratch: Path):
        self.source = source
        self.build = build
        self.platform = platform
        self.exports = exports
        self.libdir = libdir.strip("/") or "lib"
        self.scratch = scratch
        self.failures: list[str] = []
        self.skipped: list[str] = []
        self._installed: list[str] | None = None
        self._sessions = 0

    # -- the files and the commands ---------------------------------------

    def resolve(self, name: str) -> Path:
        """A path as a document names it: from the root, build/ the build folder."""
        if name == "build" or name.startswith("build/"):
            return self.build / name[len("build/"):] if name != "build" else self.build
        return self.source / name

    def new_root(self) -> Path:
        """A scratch root: a link to each entry of the source root, build to the build folder."""
        self._sessions += 1
        root = self.scratch / f"root-{self._sessions}"
        root.mkdir(parents=True)
        for entry in self.source.iterdir():
            if entry.name in (".git", "build"):
                continue
            (root / entry.name).symlink_to(entry)
        (root / "build").symlink_to(self.build)
        return root

    def run(self, root: Path, script: str, where: str) -> str:
        environment = dict(os.environ, TERM="dumb")
        try:
            done = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", script], cwd=root, env=environment,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  timeout=COMMAND_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure(f"{where}: the commands did not end within {COMMAND_TIMEOUT} s")
        text = done.stdout.decode("utf-8", "replace")
        if done.returncode != 0:
            raise Failure(f"{where}: the commands failed (exit status {done.returncode}); they printed:\n{text}")
        return text

    def installed(self) -> list[str]:
        """Every file a fresh install of the build holds, from the prefix,
        the library folder shown as lib."""
        if self._installed is None:
            prefix = self.scratch / "prefix"
            done = subprocess.run(["cmake", "--install", str(self.build), "--prefix", str(prefix)],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if done.returncode != 0:
                raise SystemExit(f"check_docs: cmake --install {self.build} failed:\n{done.stdout.decode()}")
            files = []
            for path in sorted(prefix.rglob("*")):
                if path.is_dir() and not path.is_symlink():
                    continue
                relative = path.relative_to(prefix).as_posix()
                if relative.startswith(self.libdir + "/"):
                    relative = "lib/" + relative[len(self.libdir) + 1:]
                files.append(relative)
            self._installed = files
        return self._installed

    # -- the checks -------------------------------------------------------

    def check(self, doc: Document, others: dict[Path, Document]) -> None:
        self.check_links(doc, others)
        session: dict[str, object] = {}
        for marker in doc.markers:
            where = f"{doc.path}:{marker.line}"
            try:
                if marker.name == "exports":
                    self.check_exports(marker)
                elif marker.name == "installed":
                    self.check_installed(marker, where)
                elif marker.name == "excerpt":
                    self.check_excerpt(marker)
                elif marker.name == "names":
                    self.check_names(marker)
                elif marker.name == "output":
                    self.check_output(doc, marker, session, where)
                elif marker.name == "runnable" and not (marker.block.fenced and marker.block.language in
                                                        ("sh", "bash", "shell")):
                    raise Failure("<!-- runnable --> is not right before a ```sh block")
            except Failure as failure:
                text = str(failure)
                self.failures.append(text if text.startswith(str(doc.path)) else f"{where}: {text}")

    def check_links(self, doc: Document, others: dict[Path, Document]) -> None:
        for number, line in without_code(doc.lines):
            for match in LINK.finditer(line):
                target = match.group(1) or match.group(2)
                if re.match(r"^[a-zA-Z][\w+.-]*:", target):
                    continue  # https:, mailto: ...
                name, _, anchor = target.partition("#")
                path = Path(os.path.normpath(doc.path.parent / name)) if name else doc.path
                where = f"{doc.path}:{number}"
                if not (self.source / path).exists():
                    self.failures.append(f"{where}: the link {target} leads to {path}, which does not exist")
                    continue
                if anchor and path.suffix == ".md":
                    other = others.get(path)
                    if other is None:
                        other = parse(path, (self.source / path).read_text(encoding="utf-8"))
                    if anchor not in anchors(other.lines):
                        self.failures.append(f"{where}: the link {target}: {path} has no heading #{anchor}")

    def check_exports(self, marker: Marker) -> None:
        library = marker.argument.lstrip(":").strip()
        if library not in self.exports:
            raise Failure(f"no export list of '{library}' (known: {', '.join(sorted(self.exports)) or 'none'})")
        expected = {line.strip() for line in self.exports[library].read_text().splitlines()
                    if line.strip() and not line.startswith("#")}
        block = marker.block
        if block.fenced:
            stated = {word for line in block.lines for word in EXPORT_WORD.findall(line)}
        else:
            stated = {m.group(1) for line in block.lines for span in CODE_SPAN.findall(line)
                      if (m := EXPORT_SPAN.match(span))}
        if stated != expected:
            raise Failure(f"the exports of {library} stated here differ from its export list: "
                          + differences(stated, expected, "stated but not exported", "exported but not stated"))

    def check_installed(self, marker: Marker, where: str) -> None:
        words = marker.argument.lstrip(":").split()
        platform = words.pop(0) if words and words[0] in ("linux", "windows") else "linux"
        optional = words[1:] if words and words[0] == "optional" else []
        if words and not optional:
            raise Failure(f"installed: '{' '.join(words)}' is neither linux, windows nor optional ITEM...")
        if platform != self.platform:
            self.skipped.append(f"{where}: the files installed on {platform} (this is a build for {self.platform})")
            return
        items = listed_items(marker.block)
        if not items:
            raise Failure("installed: the block lists no file")
        files = self.installed()

        def covers(item: str, path: str) -> bool:
            if item.endswith("/"):
                return path.startswith(item)
            return fnmatch.fnmatchcase(path, item)

        unmatched = [item for item in items if not any(covers(item, path) for path in files)
                     and not any(fnmatch.fnmatchcase(item, name) for name in optional)]
        unlisted = [path for path in files if not any(covers(item, path) for item in items)]
        if unmatched or unlisted:
            raise Failure("the files listed here are not what is installed: "
                          + differences(set(unmatched), set(unlisted), "listed but not installed",
                                        "installed but not listed"))

    def check_excerpt(self, marker: Marker) -> None:
        if not marker.block.fenced:
            raise Failure("excerpt: not right before a fenced block")
        name = marker.argument.lstrip(":").strip()
        path = self.resolve(name)
        if not path.is_file():
            raise Failure(f"excerpt: no file {name} ({path})")
        why = match_lines(marker.block.lines, path.read_text(encoding="utf-8", errors="replace").splitlines(),
                          anchored=False)
        if why:
            raise Failure(f"the excerpt of {name} (line {marker.block.start}) is not in it: {why}")

    def check_names(self, marker: Marker) -> None:
        words = marker.argument.lstrip(":").split()
        if not words or len(words) % 2:
            raise Failure("names: give PATH REGEX pairs")
        expected: set[str] = set()
        for name, pattern in zip(words[0::2], words[1::2]):
            path = self.resolve(name)
            if not path.is_file():
                raise Failure(f"names: no file {name} ({path})")
            found = {m.group(1) for m in re.finditer(pattern, path.read_text(encoding="utf-8"))}
            if not found:
                raise Failure(f"names: /{pattern}/ finds nothing in {name}")
            expected |= found
        stated = set(listed_items(marker.block))
        if stated != expected:
            raise Failure("the names listed here differ from their source: "
                          + differences(stated, expected, "listed but not in the source", "in the source but not listed"))

    def check_output(self, doc: Document, marker: Marker, session: dict[str, object], where: str) -> None:
        argument = marker.argument
        needs = re.match(r"^needs\s+([^\s:]+)\s*", argument)
        if needs:
            argument = argument[needs.end():]
            if not self.resolve(needs.group(1)).exists():
                self.skipped.append(f"{where}: its output (no {needs.group(1)} in this build)")
                return
        if self.platform != "linux":
            self.skipped.append(f"{where}: its output (this is a build for {self.platform})")
            return
        if argument.startswith(":"):
            command = argument[1:].strip()
            if not command:
                raise Failure("output: no command after the colon")
            text = self.run(self.new_root(), command, where)
        elif argument:
            raise Failure(f"output: '{argument}' is neither 'needs PATH' nor ': COMMAND'")
        else:
            text = self.block_output(doc, marker, session, where)
        why = match_lines(marker.block.lines, text.splitlines(), anchored=True)
        if why:
            lines = text.splitlines()
            shown = "\n".join(lines[:SHOWN_LINES])
            more = f"\n... and {len(lines) - SHOWN_LINES} lines more" if len(lines) > SHOWN_LINES else ""
            raise Failure(f"the output shown (line {marker.block.start}) is not what the commands print: {why}."
                          f" They print:\n{shown}{more}")

    def block_output(self, doc: Document, marker: Marker, session: dict[str, object], where: str) -> str:
        """What the last ```sh block before MARKER prints, after the runnable
        blocks before it have run in the document's own scratch root."""
        shell = [b for b in doc.fenced if b.start < marker.line and b.language in ("sh", "bash", "shell")]
        if not shell:
            raise Failure("output: no ```sh block before it")
        target = shell[-1]
        runnable = [m.block for m in doc.markers if m.name == "runnable" and m.block.start <= target.start]
        if "root" not in session:
            session["root"] = self.new_root()
            session["done"] = {}
        root: Path = session["root"]  # type: ignore[assignment]
        done: dict[int, str] = session["done"]  # type: ignore[assignment]
        for block in runnable:
            if block.start not in done:
                done[block.start] = self.run(root, "\n".join(block.lines) + "\n", f"{doc.path}:{block.start}")
        if target.start not in done:
            done[target.start] = self.run(root, "\n".join(target.lines) + "\n", f"{doc.path}:{target.start}")
        return done[target.start]


def differences(stated: set[str], expected: set[str], only_stated: str, only_expected: str) -> str:
    parts = []
    if stated - expected:
        parts.append(f"{only_stated}: {', '.join(sorted(stated - expected))}")
    if expected - stated:
        parts.append(f"{only_expected}: {', '.join(sorted(expected - stated))}")
    return "; ".join(parts)


def tracked_documents(source: Path) -> list[Path]:
    try:
        listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--", "*.md"], check=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
        return [Path(name) for name in listed.split("\0") if name]
    except (OSError, subprocess.CalledProcessError):
        return sorted(path.relative_to(source) for path in source.rglob("*.md")
                      if not any(part.startswith("build") or part == "node_modules" for part in path.parts))


def check_documents(checker: Checker, names: list[Path]) -> None:
    documents: dict[Path, Document] = {}
    for name in names:
        try:
            documents[name] = parse(name, (checker.source / name).read_text(encoding="utf-8"))
        except Failure as failure:
            checker.failures.append(str(failure))
        except OSError as error:
            raise SystemExit(f"check_docs: {name}: {error.strerror}")
    for document in documents.values():
        checker.check(document, documents)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--platform", choices=("linux", "windows"), default="linux")
    parser.add_argument("--exports", action="append", default=[], metavar="NAME=FILE")
    parser.add_argument("--libdir", default="lib", help="the install's library folder, shown as lib")
    parser.add_argument("files", nargs="*", type=Path)
    options = parser.parse_args(argv)
    exports = {}
    for item in options.exports:
        name, _, path = item.partition("=")
        exports[name] = Path(path)
    source, build = options.source.resolve(), options.build.resolve()
    names = options.files or tracked_documents(source)
    with tempfile.TemporaryDirectory(prefix="check-docs-") as scratch:
        checker = Checker(source, build, options.platform, exports, options.libdir, Path(scratch))
        check_documents(checker, names)
    for line in checker.skipped:
        print(f"not checked: {line}")
    for line in checker.failures:
        print(f"FAIL: {line}", file=sys.stderr)
    if checker.failures:
        return 1
    print(f"check_docs: the facts of {len(names)} documents hold")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
