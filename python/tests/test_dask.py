"""vornax21.dask on a LocalCluster of three worker processes: the parts are
what `vornax21 batch` writes, byte for byte, whatever the framing, the inputs
and the tasks; a worker killed during a run changes nothing; a file that is
not whole records is refused before any task runs; the summary is `batch
--summary`'s."""
import json
import os
import signal
import subprocess
import threading
import time

import pytest

import vornax21
import vornax21.dask
from distributed import Client, LocalCluster
from distributed.diagnostics.plugin import WorkerPlugin

pytestmark = [pytest.mark.dask, pytest.mark.cli]

FACTOR = "1.0370"


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=40) as cluster, Client(cluster) as c:
        yield c


@pytest.fixture(scope="module")
def records(conformance, layout):
    """The reference vectors' CalcRecords, as sent."""
    return [case[:layout.calc_size] for case, _ in conformance]


def framed(records, separator=b""):
    return b"".join(r + separator for r in records)


def cli_batch(cli, path, out, summary=None):
    args = [cli, "batch", str(path), str(out), "--factor", FACTOR, "-q"]
    if summary is not None:
        args += ["--summary", str(summary)]
    subprocess.run(args, check=True, capture_output=True)
    return json.loads(summary.read_text()) if summary is not None else None


def parts_of(output):
    names = sorted(os.listdir(output))
    return names, b"".join((output / n).read_bytes() for n in names if n.startswith("part-"))


def expected_output(cli, tmp_path, inputs):
    """What `vornax21 batch` writes for each input, one after the other, and its summaries."""
    outs, summaries = [], []
    for number, path in enumerate(inputs):
        out, summary = tmp_path / f"cli-{number}.out", tmp_path / f"cli-{number}.json"
        summaries.append(cli_batch(cli, path, out, summary))
        outs.append(out.read_bytes())
    return b"".join(outs), summaries


def test_the_parts_are_what_batch_writes(client, cli, records, tmp_path):
    inputs = [tmp_path / name for name in ("fixed.bin", "newline.bin", "empty.bin", "crlf.bin")]
    inputs[0].write_bytes(framed(records[:2345]))
    inputs[1].write_bytes(framed(records[2345:3579], b"\n"))
    inputs[2].write_bytes(b"")
    inputs[3].write_bytes(framed(records[3579:3879], b"\r\n"))
    output = tmp_path / "out"
    summary = vornax21.dask.batch([str(p) for p in inputs], str(output), factor=FACTOR, client=client,
                                  records_per_task=500)

    # 5 tasks for the fixed file (the last of 345), 3 for the newline one, none for the empty one, 1 for crlf.
    names, concatenated = parts_of(output)
    assert names == ["_SUCCESS.json"] + [f"part-{k:05d}.bin" for k in range(9)]
    expected, summaries = expected_output(cli, tmp_path, inputs)
    assert concatenated == expected
    assert [len((output / f"part-{k:05d}.bin").read_bytes()) for k in (4, 7)] == [345 * 500, 234 * 501]

    # The summary: batch --summary's figures per input, and over all the records.
    assert json.loads((output / "_SUCCESS.json").read_text()) == summary
    whole = tmp_path / "whole.bin"
    whole.write_bytes(framed(records[:3879]))
    overall = cli_batch(cli, whole, tmp_path / "whole.out", tmp_path / "whole.json")
    assert (summary.records, summary.return_codes, summary["errors"]) == \
        (overall["records"], overall["return_codes"], overall["errors"])
    assert list(summary)[:5] == list(overall)
    for item, path, by_cli in zip(summary.inputs, inputs, summaries):
        assert (item["input"], item["records"], item["return_codes"]) == (str(path), by_cli["records"],
                                                                          by_cli["return_codes"])
    assert [item["framing"] for item in summary.inputs] == ["fixed", "newline", "empty", "crlf"]

    # The results as a frame: the records of the command line's outputs, numbered on over the parts.
    frame = vornax21.dask.read_results(str(output))
    assert frame.npartitions == 9 and frame.known_divisions
    computed = frame.compute()
    pieces = [vornax21.read_results(tmp_path / f"cli-{n}.out") for n in (0, 1, 3)]
    import pandas
    local = pandas.concat(pieces)
    local.index = pandas.RangeIndex(1, len(local) + 1, name="record")
    pandas.testing.assert_frame_equal(computed, local)
    assert frame.loc[2346:2346, "total_amount"].compute().iloc[0] == local.loc[2346, "total_amount"]

    # A run over a complete output is refused; with overwrite=True the new run's parts replace the old.
    with pytest.raises(FileExistsError, match="holds a complete run"):
        vornax21.dask.batch(str(inputs[1]), str(output), factor=FACTOR, client=client)
    again = vornax21.dask.batch(str(inputs[1]), str(output), factor=FACTOR, client=client, overwrite=True)
    names, concatenated = parts_of(output)
    assert names == ["_SUCCESS.json", "part-00000.bin"]
    assert concatenated == expected_output(cli, tmp_path, inputs[1:2])[0] and again.records == 1234
    assert json.loads((output / "_SUCCESS.json").read_text()) == again


class KillOnce(WorkerPlugin):
    """Kills the first worker that starts a part (SIGKILL) as soon as the
    part is being written, or, if that was missed, once it is written and
    not yet reported: once per cluster."""

    name = "vornax21-kill-once"

    def __init__(self, marker: str, output: str):
        self.marker, self.output = marker, output

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing" or not str(key).startswith("vornax21-part-"):
            return
        try:
            os.close(os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
        except FileExistsError:
            return
        part = str(key)[len("vornax21-"):].rsplit("-", 1)[0]
        threading.Thread(target=self._kill_when_written, args=(part,), daemon=True).start()

    def _kill_when_written(self, part: str):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if os.path.isdir(self.output) and any(n == part or n.startswith(f".{part}.tmp-")
                                                  for n in os.listdir(self.output)):
                break
            time.sleep(0.0002)
        os.kill(os.getpid(), signal.SIGKILL)


def test_a_worker_killed_during_the_run_changes_nothing(client, cli, records, tmp_path):
    path = tmp_path / "records.bin"
    path.write_bytes(framed(records * 4, b"\n"))  # 40,000 records, 12 tasks
    marker = tmp_path / "killed"
    before = set(client.run(os.getpid).values())
    client.register_worker_plugin(KillOnce(str(marker), str(tmp_path / "out")))
    try:
        summary = vornax21.dask.batch(str(path), str(tmp_path / "out"), factor=FACTOR, client=client,
                                      records_per_task=3500)
    finally:
        client.unregister_worker_plugin(KillOnce.name)
    assert marker.exists()
    client.wait_for_workers(3)
    assert len(before - set(client.run(os.getpid).values())) == 1  # one worker died and was replaced
    names, concatenated = parts_of(tmp_path / "out")
    assert names == ["_SUCCESS.json"] + [f"part-{k:05d}.bin" for k in range(12)]  # no temporary left
    assert concatenated == expected_output(cli, tmp_path, [path])[0]
    assert summary.records == 40000


class CutOnce(WorkerPlugin):
    """Cuts a file short when the first part starts, once per cluster."""

    name = "vornax21-cut-once"

    def __init__(self, marker: str, path: str, size: int):
        self.marker, self.path, self.size = marker, path, size

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).startswith("vornax21-part-"):
            try:
                os.close(os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
            except FileExistsError:
                return
            os.truncate(self.path, self.size)


def test_a_file_that_changes_during_the_run_fails_it(client, records, tmp_path):
    path = tmp_path / "records.bin"
    path.write_bytes(framed(records[:5000]))
    client.register_worker_plugin(CutOnce(str(tmp_path / "cut"), str(path), 3500 * 500 + 100))
    try:
        with pytest.raises(vornax21.RecordsError) as refused:
            vornax21.dask.batch(str(path), str(tmp_path / "out"), factor=FACTOR, client=client,
                                records_per_task=1000)
    finally:
        client.unregister_worker_plugin(CutOnce.name)
    assert refused.value.detail.startswith(f"{path}: records ")
    assert "are no longer whole records of the fixed framing found when the run began: the file changed" in \
        refused.value.detail
    names = os.listdir(tmp_path / "out")
    assert "_SUCCESS.json" not in names and not [n for n in names if n.startswith(".")]


def test_a_file_cut_short_is_refused_before_any_task_runs(client, records, tmp_path):
    good, cut = tmp_path / "good.bin", tmp_path / "cut.bin"
    good.write_bytes(framed(records[:30], b"\n"))
    cut.write_bytes(framed(records[:30], b"\n")[:-200])
    output = tmp_path / "out"
    vornax21.dask.batch(str(good), str(output), factor=FACTOR, client=client)
    before = {name: (output / name).read_bytes() for name in os.listdir(output)}
    with pytest.raises(vornax21.RecordsError) as refused:
        vornax21.dask.batch([str(good), str(cut)], str(output), factor=FACTOR, client=client, overwrite=True)
    assert refused.value.detail == (
        f'{cut}: not a file of whole records: no framing fits at offset 14529: record 30 at offset 14529 is short: '
        f'301 of 501 bytes (500-byte records each followed by "\\n"); record 30 at offset 14500 is short: 330 of '
        f'500 bytes (500-byte records back to back); record 1 at offset 0 is not followed by "\\r\\n" (500-byte '
        f'records each followed by "\\r\\n")')
    # Nothing ran: the earlier run's parts and summary are as they were.
    assert {name: (output / name).read_bytes() for name in os.listdir(output)} == before


@pytest.mark.parametrize("arguments, error, message", [
    ({"factor": "1.00001"}, vornax21.RequestError, "adjustment_factor: more than 4 decimals"),
    ({"factor": FACTOR, "records_per_task": 0}, ValueError, "records_per_task must be a whole number of at least 1"),
    ({"factor": FACTOR, "framing": "lines"}, ValueError, "framing must be fixed, newline or crlf"),
    ({"factor": FACTOR, "framing": "crlf"}, vornax21.RecordsError, "the bytes are whole records of the newline "
                                                                   "framing: give framing='newline'"),
], ids=["factor", "records_per_task", "framing", "forced framing"])
def test_what_cannot_run_is_refused_before_any_task(client, records, tmp_path, arguments, error, message):
    path = tmp_path / "records.bin"
    path.write_bytes(framed(records[:3], b"\n"))
    with pytest.raises(error) as refused:
        vornax21.dask.batch(str(path), str(tmp_path / "out"), client=client, **arguments)
    assert message in str(refused.value)
    assert not (tmp_path / "out").exists()


def test_an_input_cannot_be_a_part_of_the_output(client, records, tmp_path):
    output = tmp_path / "out"
    output.mkdir()
    (output / "part-00000.bin").write_bytes(framed(records[:3]))
    with pytest.raises(ValueError, match="an input cannot be one of the output's own files"):
        vornax21.dask.batch(str(output / "part-00000.bin"), str(output), factor=FACTOR, client=client)
