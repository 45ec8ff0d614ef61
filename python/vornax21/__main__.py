"""python -m vornax21 calc|explain REQUEST: one JSON request through the library.

calc prints the result exactly as `vornax21 calc --json` prints it, explain
the calculation sheet as `vornax21 explain --json` prints it: the request's
text goes to the library's JSON forms as it is, unparsed here. Exit status:
0 done, 1 the request was refused (the message names the field and the
reason), 2 the command could not run (usage, a --factor that is no factor,
an input that cannot be read, an output that cannot be written, no library).
"""
import argparse
import os
import signal
import sys
from typing import List, Optional, Tuple

from .errors import LibraryNotFound, RequestError
from .library import Library, load

PROGRAM = "vornax21"


class _Failed(Exception):
    """The command cannot run as asked (exit 2)."""


def _read(path: str) -> Tuple[bytes, str]:
    name = "stdin" if path == "-" else path
    try:
        if path == "-":
            return sys.stdin.buffer.read(), name
        with open(path, "rb") as f:
            return f.read(), name
    except OSError as e:
        raise _Failed(f"cannot read {name}: {e.strerror or e}") from None


def _write(data: bytes) -> None:
    out = sys.stdout.buffer
    try:
        out.write(data)
        out.flush()
    except BrokenPipeError:
        # The reader went away (| head): end quietly, by SIGPIPE, as a
        # program in a pipeline does.
        os.dup2(os.open(os.devnull, os.O_WRONLY), out.fileno())
        if hasattr(signal, "SIGPIPE"):
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)
            os.kill(os.getpid(), signal.SIGPIPE)
        sys.exit(1)
    except OSError as e:
        raise _Failed(f"cannot write standard output: {e.strerror or e}") from None


def _library() -> Library:
    try:
        return load()
    except LibraryNotFound as e:
        raise _Failed(str(e)) from None


def _refusal(e: RequestError) -> str:
    """The refusal as the command line words it: where a text stops being
    JSON first, then why; a text too long to read is no request at all."""
    if e.kind == "too_large":
        return e.detail
    place = f" at line {e.line}, column {e.column}"
    if e.line is not None and e.detail.endswith(place):
        return f"line {e.line}, column {e.column}: {e.detail[:-len(place)]}"
    return str(e)


def _answer(args: argparse.Namespace) -> int:
    text, name = _read(args.request)
    library = _library()
    if args.factor is not None:
        # A factor that is no factor is a usage error, as on the command line.
        try:
            library.adjustment_block(args.factor)
        except RequestError as e:
            raise _Failed(f"--factor: {e.detail}") from None
    try:
        answer = library.answer(args.command, text, args.factor, indent=True)
    except RequestError as e:
        print(f"{PROGRAM}: {name}: {_refusal(e)}", file=sys.stderr)
        return 1
    _write(answer)
    return 0


def _version() -> str:
    try:
        library = load()
    except LibraryNotFound as e:
        return f"{PROGRAM} (no library: {e})"
    return f"{PROGRAM} {library.version()} (rules {library.layout.calc_version_id}, library {library.path})"


class _Parser(argparse.ArgumentParser):
    def error(self, message: str):
        self.print_usage(sys.stderr)
        print(f"{PROGRAM}: {message}", file=sys.stderr)
        sys.exit(2)


def main(argv: Optional[List[str]] = None) -> int:
    """The command line; returns the exit status."""
    parser = _Parser(prog="python -m vornax21",
                     description="The vornax21 calculation through the library: calc and explain print "
                                 "what `vornax21 calc --json` and `vornax21 explain --json` print.")
    parser.add_argument("--version", action="store_true", help="print the library's version and path")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    for command, what in (("calc", "the result"), ("explain", "the calculation sheet")):
        sub = commands.add_parser(command, help=f"{what} of one JSON request, as JSON (what `vornax21 {command} "
                                                f"--json` prints)")
        sub.add_argument("request", metavar="REQUEST", help="request file, or - for stdin")
        sub.add_argument("--json", action="store_true", help="accepted for the command line's sake: the output is "
                                                             "always JSON")
        sub.add_argument("--factor", help="adjustment_factor for a request that gives none, e.g. 1.0000")
        sub.set_defaults(run=_answer)

    args = parser.parse_args(argv)
    if args.version:
        print(_version())
        return 0
    if args.command is None:
        parser.error("a command is required (calc or explain)")
    try:
        return args.run(args)
    except _Failed as e:
        print(f"{PROGRAM}: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
