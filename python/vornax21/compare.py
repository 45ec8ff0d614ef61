"""A parallel run from Python: the comparison of two result files.

    report = vornax21.compare("old.bin", "new.bin", tolerance={"total_amount": "0.01"})
    report["differing"], report["amounts"]["total_amount"]["sum"]

compare() runs the command line's `vornax21 compare --json`, so that there
is one comparison, the command line's.
"""
import decimal
import json
import os
import re
import shutil
import subprocess
from typing import Any, Dict, List, Optional, Union

from .library import decimal_text

CLI_VARIABLE = "VORNAX21_CLI"

# The keywords of compare() and the command line's options they become.
_VALUE_OPTIONS = {"html": "--html", "examples": "--examples", "framing": "--framing", "differences": "--differences",
                  "factor": "--factor", "max_differing": "--max-differing"}
_FLAG_OPTIONS = {"explain": "--explain", "tolerance": "--tolerance"}
_KEYWORDS = {option: keyword for keyword, option in {**_VALUE_OPTIONS, **_FLAG_OPTIONS}.items()}
_OPTION_NAME = re.compile(r"(?<![\w-])(" + "|".join(re.escape(o) for o in sorted(_KEYWORDS, key=len, reverse=True))
                          + r")(?![\w-])")
# What the command line puts before and after its messages.
_PREFIX = re.compile(r"^vornax21(?: compare)?: ")
_HELP_LINE = re.compile(r"^Run '.*--help'")


class CompareError(RuntimeError):
    """The files could not be compared (exit status 2 of the command line):
    a file that cannot be read or is not whole records, an option the
    command line refuses; or the command gave no report. `detail` is the
    reason in compare()'s terms (keywords, not the command line's options),
    naming the file and the offset or the keyword; `status` is the command's
    exit status."""

    def __init__(self, detail: str, status: int):
        super().__init__(detail)
        self.detail = detail
        self.status = status


def _command_line(cli: Optional[str]) -> str:
    path = cli or os.environ.get(CLI_VARIABLE) or shutil.which("vornax21")
    if not path:
        raise FileNotFoundError(f"no vornax21 command line: put it on PATH, name it in ${CLI_VARIABLE} or pass cli=")
    return path


def _tolerances(tolerance: Union[None, str, Dict[str, Any], List[str]]) -> List[str]:
    if tolerance is None:
        return []
    if isinstance(tolerance, str):
        tolerance = [tolerance]
    if isinstance(tolerance, dict):
        tolerance = [f"{name}={_decimal_text(amount)}" for name, amount in tolerance.items()]
    return [f"--tolerance={item}" for item in tolerance]


def _decimal_text(value: Any) -> str:
    if isinstance(value, float):
        raise TypeError("give amounts as strings or Decimal, not float")
    if isinstance(value, decimal.Decimal):
        return decimal_text(value)
    return str(value)


def _in_our_terms(message: str) -> str:
    """The command line's message with its option names as compare()'s
    keywords, without its program name and its pointer to --help."""
    lines = [_PREFIX.sub("", line) for line in message.splitlines() if not _HELP_LINE.match(line)]
    return _OPTION_NAME.sub(lambda m: _KEYWORDS[m.group(1)], "\n".join(lines).strip())


def compare(expected: Union[str, os.PathLike], actual: Union[str, os.PathLike], *, cli: Optional[str] = None,
            tolerance: Union[None, str, Dict[str, Any], List[str]] = None, explain: bool = False,
            **options: Any) -> Dict[str, Any]:
    """Compares two result files of the same requests with `vornax21 compare
    --json` and returns its report as a dict with the keys tools/README.md
    documents (records, identical, differing, inputs_differ,
    within_tolerance, extra_expected, extra_actual, fields, return_codes,
    amounts, examples; decimals as strings, counts as ints), whether the
    files agree or not.

    Options, as the command line's: tolerance ({"total_amount": "0.01"}, or
    "FIELD=AMOUNT" strings), examples, framing, html (a path), differences (a
    path), explain=True with factor, max_differing. `cli` names the command
    line (default: $VORNAX21_CLI, else vornax21 on PATH).

    Raises CompareError when the files cannot be compared or the command
    gives no report, TypeError for a keyword compare() does not know."""
    unknown = set(options) - set(_VALUE_OPTIONS)
    if unknown:
        raise TypeError(f"compare() got unknown options: {', '.join(sorted(unknown))}")
    command = _command_line(cli)
    args = [command, "compare", "--json"] + _tolerances(tolerance)
    if explain:
        args.append("--explain")
    for name, value in options.items():
        if value is None:
            continue
        text = _decimal_text(value) if name == "factor" else os.fspath(value) if isinstance(value, os.PathLike) \
            else str(value)
        # One argument each, so that a value beginning with "-" is a value.
        args.append(f"{_VALUE_OPTIONS[name]}={text}")
    # The paths after "--", so that a name beginning with "-" is a path.
    args += ["--", os.fspath(expected), os.fspath(actual)]
    run = subprocess.run(args, capture_output=True, check=False)
    if run.returncode not in (0, 1):
        message = _in_our_terms(run.stderr.decode("utf-8", "replace"))
        raise CompareError(message or f"{command} compare ended with status {run.returncode}", run.returncode)
    try:
        report = json.loads(run.stdout)
    except ValueError as e:
        shown = "nothing" if not run.stdout.strip() else f"no JSON ({e})"
        raise CompareError(f"{command} gave no report: it printed {shown} and ended with status {run.returncode}",
                           run.returncode) from None
    if not isinstance(report, dict):
        raise CompareError(f"{command} gave no report: it printed a JSON {type(report).__name__}", run.returncode)
    return report
