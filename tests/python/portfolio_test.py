# tarvo.portfolio on a real Dask cluster of this machine (worker processes on
# 127.0.0.1, no dashboard), against tarvo-cli batch: the same bytes, the same answer
# whatever the workers, blocks or lost workers. Without python3-distributed this file
# fails to import, and the run fails with it.
import json
import logging
import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pandas as pd
import pytest
from dask.distributed import Client, LocalCluster

import tarvo
from tarvo import portfolio

CLI = os.environ["TARVO_CLI"]

TARIFF = {"key": "benchmark_tariff", "dist": "normal", "sd": 5}
EPC = {"key": "epc_price_station", "dist": "triangular", "lo": -10, "mode": 0, "hi": 15}


def start_cluster(workers):
    # No dashboard; the scheduler's own small HTTP server (health checks) on a free loopback port.
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                           dashboard_address=None, silence_logs=logging.ERROR,
                           scheduler_kwargs={"dashboard": False, "dashboard_address": "127.0.0.1:0"})
    return cluster, Client(cluster)


@pytest.fixture(scope="module")
def two_workers():
    cluster, client = start_cluster(2)
    try:
        yield client
    finally:
        client.close()
        cluster.close()


def batch(path, *args):
    """tarvo-cli batch's output bytes and exit status."""
    r = subprocess.run([CLI, "batch", str(path), *args], capture_output=True)
    return r.stdout.decode("utf-8"), r.returncode


def write_jsonl(path, rows):
    with open(path, "w", encoding="utf-8") as f:
        for r in rows:
            f.write(json.dumps(r, ensure_ascii=False) + "\n")
    return path


# Good projects and the refusals a portfolio meets, each answered on its own row.
ROWS = [
    {"name": "north", "oper_period": 30, "benchmark_tariff": 0.38},
    {"cap_dc_mw": "150", "construct_period": "2"},
    {"name": "typo", "oper_perod": 25},             # an unknown key
    [1, 2],                                         # a row that is no dict
    {"name": 7, "debt_ratio": 250},                 # a value the form refuses
    {"name": "a, \"quoted\" name", "actual_gen_hours": 1700.5},
    {"oper_period": True},                          # neither text nor number
    {},
]


@pytest.mark.parametrize("where", ["in-process", "cluster"])
@pytest.mark.parametrize("fmt", ["csv", "jsonl"])
def test_rows_equal_the_batch_byte_for_byte(tmp_path, two_workers, where, fmt):
    want, status = batch(write_jsonl(tmp_path / "p.jsonl", ROWS), "--format", fmt)
    assert status == 1  # some refused
    client = two_workers if where == "cluster" else None
    df = portfolio.run(ROWS, client=client, block=3)
    assert portfolio.to_text(df, fmt) == want
    assert list(df["ok"]) == [True, True, False, False, False, True, False, True]
    assert df.loc[2, "field"] == "oper_perod" and "unknown form field" in df.loc[2, "error"]
    assert df.loc[3, "error"] == "line 4: not a JSON object of form values"
    assert list(df["name"][:4]) == ["north", "2", "typo", "4"]
    assert np.isnan(df.loc[2, "project_irr"]) and df.loc[0, "project_irr"] > 0


def test_a_data_frame_runs_as_the_same_csv(tmp_path, two_workers):
    # An empty cell keeps the field's default, in the CSV and in the DataFrame alike.
    csv = tmp_path / "p.csv"
    csv.write_text("name,oper_period,benchmark_tariff\nA,30,0.38\nB,,0.41\nC,x,\n", encoding="utf-8")
    frame = pd.DataFrame({"name": ["A", "B", "C"], "oper_period": [30, np.nan, "x"],
                          "benchmark_tariff": [0.38, 0.41, np.nan]})
    want, status = batch(csv)
    assert status == 1
    for client in (None, two_workers):
        assert portfolio.to_text(portfolio.run(frame, client=client, block=2)) == want


def varied(count):
    return [{"name": "p%d" % i, "oper_period": 20 + i % 11, "benchmark_tariff": round(0.30 + 0.002 * (i % 37), 4)}
            for i in range(count)]


def test_a_worker_killed_mid_run_costs_only_its_blocks(tmp_path, two_workers):
    client = two_workers
    rows = varied(240)
    # With risk columns every block takes long enough to be caught running.
    want, _ = batch(write_jsonl(tmp_path / "p.jsonl", rows), "--format", "csv", "--risk", "200")
    got = {}
    runner = threading.Thread(target=lambda: got.update(df=portfolio.run(rows, client=client, block=6, risk_runs=200)))
    pids = client.run(os.getpid)
    runner.start()

    def finished_blocks(dask_scheduler):
        return sum(ts.state == "memory" for ts in dask_scheduler.tasks.values())

    deadline = time.monotonic() + 120
    while client.run_on_scheduler(finished_blocks) < 2:
        assert time.monotonic() < deadline, "no block finished"
        time.sleep(0.02)
    assert runner.is_alive(), "the run ended before a worker could be lost"
    victim = sorted(pids.values())[0]
    os.kill(victim, signal.SIGKILL)
    runner.join(300)
    assert not runner.is_alive()
    assert portfolio.to_text(got["df"]) == want
    client.wait_for_workers(2, timeout=60)
    assert victim not in client.run(os.getpid).values()


def answers_equal(a, b):
    pd.testing.assert_frame_equal(a.projects, b.projects, check_exact=True)
    pd.testing.assert_frame_equal(a.draws, b.draws, check_exact=True)
    pd.testing.assert_frame_equal(a.cfads, b.cfads, check_exact=True)
    pd.testing.assert_frame_equal(a.correlation, b.correlation, check_exact=True)
    assert a.total_npv == b.total_npv and a.below_lockup == b.below_lockup
    assert (a.failed, a.included) == (b.failed, b.included)


def test_portfolio_risk_is_the_same_on_any_workers_and_blocks(two_workers):
    projects = varied(5) + [{"name": "late", "construct_period": 3, "oper_period": 30}]
    ask = dict(drivers=[EPC], shared=[TARIFF], runs=300, seed=11)
    first = portfolio.risk(projects, client=two_workers, block=1, **ask)
    assert first.included == 6 and first.failed == 0 and len(first.draws) == 300
    answers_equal(first, portfolio.risk(projects, client=two_workers, block=4, **ask))
    answers_equal(first, portfolio.risk(projects, jobs=3, **ask))
    cluster, client = start_cluster(1)
    try:
        answers_equal(first, portfolio.risk(projects, client=client, block=2, **ask))
    finally:
        client.close()
        cluster.close()
    # Another seed is another sample: the comparison above can tell answers apart.
    other = portfolio.risk(projects, jobs=3, **dict(ask, seed=12))
    assert not other.draws.equals(first.draws)
    # The totals are the projects' draws added up; CFADS spans every project's years.
    assert first.cfads.index[0] == 2027 - 3 and first.cfads.index[-1] == 2027 + 30 - 1


def test_each_projects_figures_are_its_risk_call(two_workers):
    # A project alone in a portfolio with only its own drivers is the risk call itself,
    # drawn from the project's own stream.
    # A low tariff puts the minimum DSCR about the lock-up level in a part of the draws.
    values = {"oper_period": 28, "benchmark_tariff": 0.32}
    got = portfolio.risk([values], drivers=[EPC], runs=400, seed=5, client=two_workers)
    reply = got.replies[0]
    assert reply["ok"] and reply["runs"] == 400
    assert got.total_npv["mean"] == pytest.approx(reply["stats"]["project_npv"]["mean"], rel=1e-12)
    assert got.projects.loc[0, "risk_project_npv_p50"] == reply["stats"]["project_npv"]["p50"]
    share = reply["prob"]["min_dscr_below_lockup"]
    assert 0.05 < share < 0.95 and got.below_lockup["mean"] == pytest.approx(share, rel=1e-12)
    plain = tarvo.call("risk", raw={"oper_period": "28", "benchmark_tariff": "0.32"}, runs=400, seed=5, drivers=[EPC])
    # Same drivers, another stream: close figures, not the same draws.
    assert reply["stats"]["project_npv"]["mean"] == pytest.approx(plain["stats"]["project_npv"]["mean"], rel=0.02)
    assert reply["stats"]["project_npv"]["p10"] != plain["stats"]["project_npv"]["p10"]


@pytest.mark.parametrize("shared, drivers, low, high", [
    pytest.param([TARIFF], [], 1 - 1e-12, 1 + 1e-12, id="shared tariff moves both alike"),
    pytest.param([], [TARIFF], -0.3, 0.3, id="own tariffs move apart"),
])
def test_shared_drivers_are_shared(two_workers, shared, drivers, low, high):
    twins = [{"name": "a", "oper_period": 25}, {"name": "b", "oper_period": 25}]
    got = portfolio.risk(twins, drivers=drivers, shared=shared, runs=500, seed=3, client=two_workers, block=1)
    assert got.included == 2
    assert low <= got.correlation.loc["a", "b"] <= high
    assert low <= got.mean_correlation <= high


def test_bad_projects_are_answered_per_row_in_a_risk_run(two_workers):
    projects = [{"name": "good"}, {"name": "typo", "tarif": 1}, "not a dict", {"name": "also good", "oper_period": 30}]
    got = portfolio.risk(projects, drivers=[], shared=[TARIFF], runs=200, seed=1, client=two_workers, block=2)
    assert list(got.projects["ok"]) == [True, False, False, True]
    assert got.projects.loc[1, "field"] == "tarif"
    assert got.projects.loc[2, "error"] == "line 3: not a JSON object of form values"
    assert got.included == 2 and np.isfinite(got.total_npv["p50"])
    alone = portfolio.risk([projects[0], projects[3]], drivers=[], shared=[TARIFF], runs=200, seed=1)
    # The refused rows are left out of the totals; the good ones keep their places' streams.
    assert got.total_npv["n"] == alone.total_npv["n"] == 200


@pytest.mark.parametrize("drivers, shared, arg", [
    ([], [], "drivers"),
    ([], [{"key": "benchmark_tariff", "dist": "normal", "sd": -1}], "shared[0].sd"),
    ([TARIFF], [TARIFF], "shared[0].key"),
    ([{"key": "no_such_field", "dist": "normal", "sd": 1}], [], "drivers[0].key"),
])
def test_refused_drivers_name_their_argument(drivers, shared, arg):
    got = portfolio.risk([{}], drivers=drivers, shared=shared, runs=100, seed=1)
    assert not got.projects.loc[0, "ok"] and got.included == 0
    assert got.replies[0]["arg"] == arg


def test_batch_risk_columns_are_the_risk_calls_figures(tmp_path):
    rows = [{"name": "x", "oper_period": 30}, {"name": "y", "bogus": 2}]
    text, status = batch(write_jsonl(tmp_path / "p.jsonl", rows), "--format", "jsonl", "--risk", "200", "--seed", "4")
    assert status == 1
    x, y = [json.loads(line) for line in text.splitlines()]
    reply = tarvo.call("risk", raw={"oper_period": "30"}, runs=200, seed=4, threads=1)
    for metric, stats in reply["stats"].items():
        for stat in ("mean", "sd", "p10", "p50", "p90"):
            assert x["risk_%s_%s" % (metric, stat)] == stats[stat], (metric, stat)
    assert x["risk_failed"] == reply["failed"]
    for chance, share in reply["prob"].items():
        assert x["risk_" + chance] == share
    assert x["ok"] and not y["ok"] and y["field"] == "bogus" and y["risk_project_npv_p50"] is None
    assert list(x)[-2:] == ["error", "field"]


@pytest.mark.parametrize("args, why", [
    (["--risk", "50"], "--risk must be a whole number from 100 to 100000"),
    (["--risk"], "--risk needs"),
    (["--seed", "3"], "--seed belongs to --risk"),
    (["--risk", "100", "--seed", "-1"], "--seed must be a whole number"),
])
def test_batch_refuses_bad_risk_options(tmp_path, args, why):
    r = subprocess.run([CLI, "batch", str(write_jsonl(tmp_path / "p.jsonl", [{}])), *args], capture_output=True, text=True)
    assert r.returncode == 2 and why in r.stderr and r.stdout == ""


def module_cli(*args):
    return subprocess.run([sys.executable, "-m", "tarvo.portfolio", *map(str, args)], capture_output=True, text=True)


def test_the_module_command_runs_a_batch_input_on_a_cluster(tmp_path, two_workers):
    address = two_workers.scheduler.address
    src = tmp_path / "p.csv"
    src.write_text("\ufeffname,oper_period,cap_dc_mw\r\nA,30,100\r\n\"B,\nC\",abc,\r\n\r\nD,,120\r\n", encoding="utf-8")
    want, status = batch(src)
    assert status == 1
    r = module_cli(src, "--scheduler", address, "--out", tmp_path / "out.csv", "--block", "1")
    assert r.returncode == 1, r.stderr
    assert (tmp_path / "out.csv").read_text(encoding="utf-8") == want
    assert not [p for p in os.listdir(tmp_path) if ".part-" in p]
    # JSON lines in, JSON lines out, every project run: status 0.
    good = write_jsonl(tmp_path / "g.jsonl", varied(3))
    want, _ = batch(good)
    r = module_cli(good, "--scheduler", address)
    assert r.returncode == 0 and r.stdout == want


@pytest.mark.parametrize("args, why", [
    ([], "no INPUT"),
    (["{input}", "--block", "0"], "--block must be a whole number"),
    (["{input}", "--format", "xml"], "--format must be csv or jsonl"),
    (["{input}", "--seed", "2"], "--seed belongs to --risk"),
    (["{bad}"], "unknown form field 'nope'"),
    (["{input}", "--out", "{folder}"], "cannot write"),
])
def test_the_module_command_refuses_what_batch_refuses(tmp_path, args, why):
    (tmp_path / "in.csv").write_text("oper_period\n30\n", encoding="utf-8")
    (tmp_path / "bad.csv").write_text("nope\n1\n", encoding="utf-8")
    (tmp_path / "dir").mkdir()
    names = {"input": tmp_path / "in.csv", "bad": tmp_path / "bad.csv", "folder": tmp_path / "dir"}
    r = module_cli(*[a.format(**names) for a in args])
    assert r.returncode == 2 and why in r.stderr, r.stderr
