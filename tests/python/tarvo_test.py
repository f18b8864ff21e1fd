# The Python module against tarvo-cli, the other host of the same Api: the same
# figures, the same refusals, and threads that do not disturb each other.
import json
import math
import os
import subprocess
import sys
import threading
import zipfile

import numpy as np
import pytest

import tarvo

CLI = os.environ["TARVO_CLI"]

# The same projects twice: engine values for `tarvo-cli model`, form values for the module.
PROJECTS = [
    pytest.param({}, {}, id="default"),
    pytest.param({"oper_period": 30, "benchmark_tariff": 0.38}, {"oper_period": 30, "benchmark_tariff": 0.38}, id="tariff"),
    pytest.param(
        {"construct_period": 3, "oper_period": 35, "actual_gen_hours": 1700, "cap_dc_mw": 150},
        {"construct_period": "3", "oper_period": "35", "actual_gen_hours": "1700", "cap_dc_mw": "150"},
        id="long",
    ),
]


def model(overrides):
    args = [CLI, "model"] + ([json.dumps(overrides)] if overrides else [])
    return json.loads(subprocess.run(args, check=True, capture_output=True, text=True).stdout)


def cli_call(name, args):
    out = subprocess.run([CLI, "call", name, json.dumps(args, ensure_ascii=False)], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def same(a, b):
    """Equal to the last bit; `tarvo-cli model` writes NaN as the text "nan"."""
    if isinstance(b, str):
        return math.isnan(a) if b == "nan" else a == float(b)
    return (math.isnan(a) and math.isnan(b)) or a == b


@pytest.mark.parametrize("overrides, form", PROJECTS)
def test_figures_equal_the_model_command(overrides, form):
    want = model(overrides)
    r = tarvo.compute(**form)
    assert list(r.metrics) == list(want["metrics"])
    for name, value in want["metrics"].items():
        assert same(r.metrics[name], value), name
    assert r.n == want["n"] and r.t == want["t"] and r.a == want["a"]
    assert list(r.years) == want["yr"]
    for name, series in r.series.items():
        assert isinstance(series, np.ndarray) and series.dtype == np.float64, name
        assert series.shape == (want["n"],), name
        assert all(same(x, y) for x, y in zip(series, want[name])), name
    for name, value in r.scalars.items():
        assert same(value, want[name]), name
    # Every member of the model result is there, once, as a series or a scalar.
    members = [k for k in want if k not in ("p", "yr", "n", "t", "a", "last", "ytot", "is_constr", "is_op", "k", "metrics")]
    assert sorted(members) == sorted(list(r.series) + list(r.scalars))


def test_periods_equal_the_model_command():
    want = model({"debt_periods": 4, "dsra_months": 6})["periods"]
    r = tarvo.compute(debt_periods="每季度", dsra_months=6)
    assert list(r.periods) == list(want)
    for name, row in r.periods.items():
        assert isinstance(row, np.ndarray) and row.shape == (len(want["year"]),), name
        assert all(same(x, y) for x, y in zip(row, want[name])), name
    # One period a year: the periods are the years.
    annual = tarvo.compute()
    assert list(annual.periods["year"]) == list(annual.years)
    with pytest.raises(ValueError):
        r.periods["interest"][0] = 0.0


def test_arrays_are_read_only_and_results_independent():
    r = tarvo.compute()
    with pytest.raises(ValueError):
        r.series["revenue"][0] = 0.0
    r.metrics["project_irr"] = 1.0
    assert r.metrics["project_irr"] != 1.0
    r.reply["tables"].clear()
    assert r.reply["tables"]


def test_numbers_are_sent_as_the_form_writes_them():
    as_text = tarvo.compute(oper_period="30", benchmark_tariff="0.38", debt_ratio="65").metrics
    for changes in (
        {"oper_period": 30, "benchmark_tariff": 0.38, "debt_ratio": 65},
        {"oper_period": np.int64(30), "benchmark_tariff": np.float64(0.38), "debt_ratio": 65.0},
    ):
        got = tarvo.compute(**changes).metrics
        assert all(same(got[k], v) for k, v in as_text.items()), changes


def test_values_with_changes_on_top():
    d = tarvo.defaults()
    assert isinstance(d, dict) and all(isinstance(v, str) for v in d.values())
    base = tarvo.compute(d).metrics
    longer = tarvo.compute(d, oper_period=30)
    assert longer.values["oper_period"] == "30"
    again = tarvo.compute(dict(d, oper_period="30")).metrics
    assert list(longer.metrics) == list(again) and all(same(longer.metrics[k], v) for k, v in again.items())
    # None keeps the default, whatever `values` said.
    assert tarvo.compute(dict(d, oper_period="30"), oper_period=None).metrics["total_revenue"] == base["total_revenue"]


REFUSED = [
    pytest.param({"oper_period": "x"}, "oper_period", id="not a number"),
    pytest.param({"debt_ratio": 150}, "debt_ratio", id="out of bounds"),
    pytest.param({"gen_type": "煤电"}, "gen_type", id="not an option"),
    # Figures that gave confident nonsense, a loan outliving the plant, a code outside
    # its list and a fraction of a whole number: refused as every other host refuses them.
    pytest.param({"epc_price_station": 1e308}, "epc_price_station", id="EPC 1e308"),
    pytest.param({"benchmark_tariff": 1e20}, "benchmark_tariff", id="tariff 1e20"),
    pytest.param({"debt_rate": 500}, "debt_rate", id="debt rate 500 %"),
    pytest.param({"debt_rate": -10}, "debt_rate", id="debt rate -10 %"),
    pytest.param({"dsra_months": -6}, "dsra_months", id="negative reserve"),
    pytest.param({"debt_tenor": 26}, "debt_tenor", id="tenor beyond operation"),
    pytest.param({"repay_method": 7}, "repay_method", id="code outside its list"),
    pytest.param({"oper_period": 25.5}, "oper_period", id="fraction of a year"),
]


@pytest.mark.parametrize("changes, field", REFUSED)
def test_refusals_carry_the_pages_text_and_the_field(changes, field):
    with pytest.raises(tarvo.Error) as e:
        tarvo.compute(**changes)
    page = cli_call("compute", {"raw": {k: str(v) for k, v in changes.items()}})
    assert page["ok"] is False
    assert str(e.value) == page["error"]
    assert e.value.field == field == page.get("field")
    assert isinstance(e.value, ValueError)


@pytest.mark.parametrize(
    "changes, field, text",
    [
        pytest.param({"oper_perod": 30}, "oper_perod", "unknown form field 'oper_perod'", id="unknown key"),
        pytest.param({"oper_period": [30]}, "oper_period", "must be a text or a number, not list", id="a list"),
        pytest.param({"oper_period": True}, "oper_period", "must be a text or a number, not bool", id="a bool"),
        pytest.param({"benchmark_tariff": float("nan")}, "benchmark_tariff", "not a finite number", id="nan"),
    ],
)
def test_values_the_form_cannot_hold_are_refused_by_name(changes, field, text):
    with pytest.raises(tarvo.Error) as e:
        tarvo.compute(**changes)
    assert e.value.field == field
    assert text in str(e.value)


@pytest.mark.parametrize("values", ["oper_period=30", ["oper_period", "30"], 30])
def test_values_that_are_no_mapping_are_a_type_error(values):
    with pytest.raises(TypeError, match="dict of form key"):
        tarvo.compute(values)


def test_two_threads_computing_at_once_get_their_own_results():
    projects = [{}, {"oper_period": "30", "debt_ratio": "60"}, {"gen_type": "风电", "actual_gen_hours": "2600"}]
    want = [tarvo.compute(p).metrics for p in projects]
    want_reply = tarvo.compute(projects[1]).reply
    del want_reply["elapsed"]
    faults = []

    def work(offset):
        for i in range(30):
            k = (i + offset) % len(projects)
            r = tarvo.compute(projects[k])
            if r.metrics != pytest.approx(want[k], nan_ok=True, rel=0, abs=0):
                faults.append((offset, k))
            if i % 10 == 1 and k == 1:
                reply = r.reply
                del reply["elapsed"]
                if reply != want_reply:
                    faults.append((offset, "reply"))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert faults == []


def test_reply_and_tables_as_the_page_gets_them():
    d = tarvo.defaults()
    r = tarvo.compute(d)
    page = cli_call("compute", {"raw": d})
    reply = r.reply
    for x in (reply, page):
        x.pop("elapsed")
    assert reply == page
    assert r.table("损益表") == reply["tables"]["损益表"]
    assert r.table("P&L Statement") == reply["tables"]["损益表"]
    assert r.table("损益表")["rows"][0]["cells"]
    with pytest.raises(KeyError, match="损益表"):
        r.table("no such table")


def test_call_answers_any_page_call_and_raises_on_failure():
    schema = tarvo.schema()
    assert [f["key"] for g in schema["groups"] for f in g["fields"]][:2] == ["scenario", "project_name"]
    rows = tarvo.call("scenarios", raw=tarvo.defaults())["rows"]
    assert len(rows) > 1
    with pytest.raises(tarvo.Error) as e:
        tarvo.call("compute", raw={"oper_period": "x"})
    assert e.value.field == "oper_period"
    for name in ("no_such_call", "quit"):
        with pytest.raises(tarvo.Error):
            tarvo.call(name)
    with pytest.raises(TypeError):
        tarvo.call("compute", raw=object())


def test_export_writes_the_workbook(tmp_path):
    reply = tarvo.export(tmp_path / "all", tarvo.defaults(), lang="en", tables=["损益表", "资产负债表"])
    written = reply["path"]
    assert written.endswith("all.xlsx")
    with zipfile.ZipFile(written) as z:
        sheets = [n for n in z.namelist() if n.startswith("xl/worksheets/sheet")]
    assert len(sheets) == 2
    with pytest.raises(tarvo.Error, match="未知表格"):
        tarvo.export(tmp_path / "bad.xlsx", tables=["no such sheet"])
    with pytest.raises(tarvo.Error) as e:
        tarvo.export(tmp_path / "bad.xlsx", {"debt_ratio": "150"})
    assert e.value.field == "debt_ratio"
    assert not (tmp_path / "bad.xlsx").exists()


def test_export_in_one_language_alone(tmp_path):
    reply = tarvo.export(tmp_path / "ru", tarvo.defaults(), lang="mono", langs=["ru"], tables=["资金来源与运用"])
    assert reply["lang"] == "mono"
    with zipfile.ZipFile(reply["path"]) as z:
        strings = z.read("xl/sharedStrings.xml").decode("utf-8")
    assert "Сумма" in strings
    assert not any("\u4e00" <= ch <= "\u9fff" for ch in strings)
    with pytest.raises(tarvo.Error, match="langs"):
        tarvo.export(tmp_path / "none.xlsx", lang="mono")
    assert not (tmp_path / "none.xlsx").exists()


def test_every_function_and_member_says_what_it_does():
    for name in ("defaults", "schema", "compute", "call", "export", "Error", "Result"):
        assert getattr(tarvo, name).__doc__, name
    for name in ("metrics", "series", "scalars", "reply", "table", "values", "n", "t", "a", "years"):
        assert getattr(tarvo.Result, name).__doc__, name
    assert tarvo.__doc__


# ---- conversions: numpy, paths, names ---------------------------------------------------

NUMPY_ALIKE = [
    pytest.param({"oper_period": np.int64(30)}, {"oper_period": 30}, id="numpy int"),
    pytest.param({"benchmark_tariff": np.float64(0.38)}, {"benchmark_tariff": 0.38}, id="numpy float64"),
    pytest.param({"benchmark_tariff": np.float32(0.38)}, {"benchmark_tariff": "0.38"}, id="numpy float32, as it prints"),
    pytest.param({"oper_period": np.array(30)}, {"oper_period": 30}, id="0-d array"),
]


@pytest.mark.parametrize("numpy_values, plain", NUMPY_ALIKE)
def test_numpy_scalars_are_the_numbers_they_hold(numpy_values, plain):
    got = tarvo.compute(**numpy_values)
    want = tarvo.compute(**plain)
    assert got.values == want.values
    assert got.metrics["project_irr"] == want.metrics["project_irr"]


def test_numpy_arrays_are_the_lists_they_hold():
    raw = tarvo.defaults()
    steps = [-10.0, 0.0, 10.0]
    for given in (np.array(steps), np.array(steps, dtype=np.float32), tuple(np.array(steps))):
        assert tarvo.call("sensitivity", raw=raw, drivers=np.array(["benchmark_tariff"]), steps=given) == tarvo.call(
            "sensitivity", raw=raw, drivers=["benchmark_tariff"], steps=steps
        )
    rows = {"key": "oper_period", "values": np.arange(20, 26, 5)}
    cols = {"key": "debt_ratio", "values": np.array([60, 70])}
    assert tarvo.call("data_table", raw=raw, metric="project_irr", rows=rows, cols=cols) == tarvo.call(
        "data_table", raw=raw, metric="project_irr", rows={"key": "oper_period", "values": [20, 25]},
        cols={"key": "debt_ratio", "values": [60, 70]}
    )


@pytest.mark.parametrize(
    "changes, text",
    [
        pytest.param({"oper_period": np.bool_(True)}, "must be a text or a number, not bool", id="numpy bool"),
        pytest.param({"oper_period": np.array([30, 31])}, "must be a text or a number, not ndarray", id="an array"),
        pytest.param({"benchmark_tariff": np.float32("nan")}, "not a finite number", id="numpy nan"),
        pytest.param({"project_name": "\ud800"}, "'project_name' holds a text that is not valid Unicode", id="lone surrogate"),
    ],
)
def test_numpy_and_text_values_the_form_cannot_hold(changes, text):
    with pytest.raises(tarvo.Error) as e:
        tarvo.compute(**changes)
    assert e.value.field == next(iter(changes))
    assert text in str(e.value)


# Each conversion failure says which argument it is in.
@pytest.mark.parametrize(
    "make, kind, text",
    [
        pytest.param(lambda: tarvo.call("compute", raw={"oper_period": object()}), TypeError, "'oper_period' cannot be sent: object", id="value"),
        pytest.param(lambda: tarvo.call("sensitivity", steps=[1, object()]), TypeError, "'steps' cannot be sent", id="list item"),
        pytest.param(lambda: tarvo.call("compute", raw={1: "2"}), TypeError, "'raw' has a key that is not a text", id="key"),
        pytest.param(lambda: tarvo.call("compute", raw={"k%d" % i: 0 for i in range(5000)}), ValueError,
                     "'raw' has more than 4096 members", id="members"),
        pytest.param(lambda: tarvo.call("compute", raw="x\ud800"), ValueError, "'raw' holds a text that is not valid Unicode", id="text"),
        pytest.param(lambda: tarvo.compute(5), TypeError, "'values' is a int: form values are a dict", id="values"),
        pytest.param(lambda: tarvo.compute({2: "x"}), TypeError, "'values' has a key that is not a text", id="values key"),
        pytest.param(lambda: tarvo.export("x.xlsx", lang=5), TypeError, "'lang' must be a text", id="lang"),
        pytest.param(lambda: tarvo.export("x.xlsx", tables=[object()]), TypeError, "'tables' cannot be sent", id="tables"),
        pytest.param(lambda: tarvo.export(5), TypeError, "'path' must be a str, bytes or os.PathLike, not int", id="path"),
        pytest.param(lambda: tarvo.export(""), tarvo.Error, "'path' is empty", id="empty path"),
        pytest.param(lambda: tarvo.export(b""), tarvo.Error, "'path' is empty", id="empty bytes path"),
        pytest.param(lambda: tarvo.export("a\0b.xlsx"), tarvo.Error, "'path' holds a NUL character", id="NUL"),
    ],
)
def test_conversion_errors_name_the_argument(make, kind, text):
    with pytest.raises(kind) as e:
        make()
    assert text in str(e.value)


def test_paths_are_file_system_names(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    undecodable = os.fsdecode(b"\xff")
    for given, written in [(b"30", "30.xlsx"), (tmp_path / "p", "p.xlsx"), (os.fsencode(tmp_path) + b"/\xff", undecodable + ".xlsx")]:
        reply = tarvo.export(given, tables=["核心指标"])
        assert os.path.basename(reply["path"]) == written
        assert (tmp_path / written).is_file()
    assert not (tmp_path / "b'30'.xlsx").exists()


def test_a_call_with_an_argument_called_name():
    # `preset` takes the preset's name: call's own first parameter must not catch it.
    assert tarvo.call("preset", name="海上风电") == cli_call("preset", {"name": "海上风电"})
    with pytest.raises(TypeError):
        tarvo.call()


# A call waiting on the network (an exchange-rate service that accepts and never
# answers, for the fetch's 6 s) ends at Ctrl-C, not once the run is over.
INTERRUPTED = r"""
import os, signal, socket, sys, threading, time
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
os.environ["TARVO_FX_URL"] = "https://127.0.0.1:%d/v6/latest/USD" % server.getsockname()[1]
import tarvo
threading.Timer(0.5, lambda: os.kill(os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    tarvo.call("fx_rate", force=True)
    print("finished", time.monotonic() - start)
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start)
"""


def test_ctrl_c_interrupts_a_call():
    out = subprocess.run([sys.executable, "-c", INTERRUPTED], capture_output=True, text=True, timeout=120, env=os.environ)
    word, seconds = out.stdout.split()
    assert word == "interrupted", out.stdout + out.stderr
    assert float(seconds) < 3, "the call ran on after Ctrl-C: " + seconds


def solar_year(peak):
    return [round(peak * math.sin(math.pi * (h % 24 - 6 + 0.5) / 12), 4) if 6 <= h % 24 < 18 else 0.0 for h in range(8760)]


def test_an_hourly_profile_as_a_list_runs_and_dispatches():
    profile = solar_year(0.9)
    r = tarvo.compute(profile=profile, storage_rte="90")
    # The profile's first year is the plant's hours; its excess above the AC limit is stored or curtailed.
    assert r.series["e_planned"][r.t] == pytest.approx(sum(profile), rel=1e-12)
    assert r.series["e_stored"][r.t] > 0
    d = tarvo.call("dispatch", raw={"profile": np.array(profile).tolist()}, year=2)
    assert d["ok"] and d["year"] == 2 and len(d["soc"]) == 8760
    with pytest.raises(tarvo.Error) as e:
        tarvo.compute(profile=[0.1, 0.2])
    assert e.value.field == "profile"
