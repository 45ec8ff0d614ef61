"""python -m vornax21 calc REQUEST: one JSON request through the library.

Prints the result exactly as `vornax21 calc --json` prints it. Exit status:
0 done, 1 the request was refused (the message names the field and the
reason), 2 the command could not run (usage, an input that cannot be read,
an output that cannot be written, no library).

`explain` needs the calculation's trace, which the library does not export:
it is the command line's alone.
"""
import argparse
import json
import os
import signal
import sys
from typing import Any, List, Optional, Tuple

from .errors import LibraryNotFound, RequestError
from .library import load

PROGRAM = "vornax21"


class _Pairs(list):
    """An object's (name, value) pairs as parsed, before duplicates are looked for."""


def _no_constant(name: str):
    raise ValueError(f"{name} is not a JSON value")


def _objects(value: Any, path: str, field_level: bool = True) -> Any:
    """The parsed value with its objects as dicts; a name given twice in one
    object is refused, named by its path. The request and the table entries
    hold fields; a name given twice inside a field's value ({"raw": ...,
    "raw": ...}) blames the field."""
    if isinstance(value, _Pairs):
        out = {}
        for name, item in value:
            child = f"{path}.{name}" if path else name
            if name in out:
                if field_level:
                    raise RequestError(child, "given more than once", "duplicate_field")
                raise RequestError(path, f'"{name}" given more than once', "duplicate_field")
            out[name] = _objects(item, child, field_level=False)
        return out
    if isinstance(value, list):
        return [_objects(item, f"{path}[{k}]") for k, item in enumerate(value, start=1)]
    return value


def parse_request(text: bytes) -> Any:
    """A request from JSON text, as the command line reads it: UTF-8, no name
    twice in one object, no NaN or Infinity. Raises RequestError."""
    try:
        document = json.loads(text.decode("utf-8"), object_pairs_hook=_Pairs, parse_constant=_no_constant)
    except UnicodeDecodeError as e:
        raise RequestError(None, f"not valid UTF-8 at byte {e.start}", "bad_json") from None
    except json.JSONDecodeError as e:
        if not text.strip():
            raise RequestError(None, "no JSON value: the text is empty", "bad_json") from None
        raise RequestError(None, f"not valid JSON: {e.msg[:1].lower()}{e.msg[1:]} at line {e.lineno}, "
                                 f"column {e.colno}", "bad_json") from None
    except ValueError as e:
        raise RequestError(None, f"not valid JSON: {e}", "bad_json") from None
    return _objects(document, "")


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


def _calc(args: argparse.Namespace) -> int:
    text, name = _read(args.request)
    try:
        library = load()
    except LibraryNotFound as e:
        raise _Failed(str(e)) from None
    try:
        result = library.calculate(parse_request(text), args.factor, factor_name="--factor")
    except RequestError as e:
        print(f"{PROGRAM}: {name}: {e}", file=sys.stderr)
        return 1
    _write((json.dumps(result, indent=2, ensure_ascii=False) + "\n").encode("utf-8"))
    return 0


def _explain(args: argparse.Namespace) -> int:
    raise _Failed("explain needs the calculation's trace, which the library does not export; "
                  "use the vornax21 command line: vornax21 explain REQUEST")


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
                     description="The vornax21 calculation through the library: calc prints what "
                                 "`vornax21 calc --json` prints.")
    parser.add_argument("--version", action="store_true", help="print the library's version and path")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", parser_class=_Parser)
    calc = commands.add_parser("calc", help="calculate one JSON request and print the result as JSON")
    calc.add_argument("request", metavar="REQUEST", help="request file, or - for stdin")
    calc.add_argument("--json", action="store_true", help="accepted for the command line's sake: the result is "
                                                          "always JSON")
    calc.add_argument("--factor", help="adjustment_factor for a request that gives none, e.g. 1.0000")
    calc.set_defaults(run=_calc)
    explain = commands.add_parser("explain", help="not available from Python (the library exports no trace)")
    explain.add_argument("rest", nargs=argparse.REMAINDER, help=argparse.SUPPRESS)
    explain.set_defaults(run=_explain)

    args = parser.parse_args(argv)
    if args.version:
        print(_version())
        return 0
    if args.command is None:
        parser.error("a command is required (calc)")
    try:
        return args.run(args)
    except _Failed as e:
        print(f"{PROGRAM}: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
