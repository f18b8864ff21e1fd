# The Python module against tarvo-cli, the other host of the same Api: the same
# figures, the same refusals, and threads that do not disturb each other.
import json
import math
import os
import subprocess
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


def test_every_function_and_member_says_what_it_does():
    for name in ("defaults", "schema", "compute", "call", "export", "Error", "Result"):
        assert getattr(tarvo, name).__doc__, name
    for name in ("metrics", "series", "scalars", "reply", "table", "values", "n", "t", "a", "years"):
        assert getattr(tarvo.Result, name).__doc__, name
    assert tarvo.__doc__
