"""Portfolios of projects: batch runs and portfolio risk, in-process or on a Dask cluster.

    >>> from tarvo import portfolio
    >>> df = portfolio.run([{"name": "north", "oper_period": 30}, {"name": "south"}])
    >>> from dask.distributed import Client
    >>> df = portfolio.run(projects, client=Client("tcp://scheduler:8786"))

Every project is decoded and run as `tarvo-cli batch` runs it (the same decoding,
market inputs and engine, through the module), so the rows are the batch's rows. On a
cluster only plain texts and arrays cross the wire: blocks of projects as JSON lines go
out, columns of figures come back; each worker imports `tarvo` once. A worker lost
mid-run costs only its blocks, which the scheduler runs again elsewhere.

Portfolio risk draws the shared drivers once per draw for every project (draw r of the
tariff moves every project alike) and each project's own drivers from the seed and the
project's place, so the answer is the same on any number of workers and block sizes.

`python3 -m tarvo.portfolio INPUT --scheduler ADDRESS --out FILE` runs a batch input
(CSV or JSON lines, as `tarvo-cli batch` reads it) on an existing cluster.
"""

import json
import math
import numbers
import os
import sys
from collections.abc import Mapping

import numpy as np
import pandas as pd

import tarvo

__all__ = ["run", "risk", "to_text", "PortfolioRisk", "main"]

NAME = "name"


# ---- projects as JSON lines ----------------------------------------------------------


def is_missing(v):
    """A DataFrame's empty cell: NaN, None or pandas' NA (left at the field's default)."""
    if v is None or v is pd.NA or v is pd.NaT:
        return True
    return isinstance(v, float) and math.isnan(v)


def form_value(v):
    """A form value as JSON: texts and numbers as they are; anything else as a value the
    batch refuses by name (a bool, a list, an object)."""
    if isinstance(v, np.generic):
        v = v.item()
    if v is None or isinstance(v, (str, bool)):
        return v
    if isinstance(v, numbers.Integral):
        return int(v)
    if isinstance(v, numbers.Real):
        x = float(v)
        # JSON has no NaN or infinity: the text reaches the form, which refuses it by name.
        return x if math.isfinite(x) else repr(x)
    return []


def project_line(row, frame_row=False):
    """One project as the JSON line `tarvo-cli batch` would read for it."""
    if isinstance(row, pd.Series):
        row, frame_row = row.to_dict(), True
    if not isinstance(row, Mapping):
        # The batch's own refusal of a line that is not an object of form values.
        return "null"
    if not frame_row and type(row) is dict:
        # Most projects are plain texts and numbers, which JSON writes as they are.
        try:
            return json.dumps(row, ensure_ascii=False, allow_nan=False)
        except (TypeError, ValueError):
            pass
    items = {}
    for k, v in row.items():
        if frame_row and is_missing(v):
            continue
        items[k if isinstance(k, str) else str(k)] = form_value(v)
    return json.dumps(items, ensure_ascii=False, allow_nan=False)


def project_lines(projects):
    if isinstance(projects, pd.DataFrame):
        return [project_line(r, frame_row=True) for r in projects.to_dict("records")]
    if isinstance(projects, (str, bytes, Mapping)):
        raise TypeError("projects are an iterable of dicts of form values (or a DataFrame), not one " + type(projects).__name__)
    return [project_line(r) for r in projects]


def block_spans(count, block):
    if not isinstance(block, numbers.Integral) or isinstance(block, bool) or block < 1:
        raise ValueError("block must be a whole number from 1, not %r" % (block,))
    return [(start, min(count, start + block)) for start in range(0, count, block)]


def thread_count(jobs):
    if jobs is None:
        return os.cpu_count() or 1
    if not isinstance(jobs, numbers.Integral) or isinstance(jobs, bool) or not 1 <= jobs <= 1024:
        raise ValueError("jobs must be a whole number from 1 to 1024, not %r" % (jobs,))
    return int(jobs)


# ---- batch runs ----------------------------------------------------------------------


def run_block(records, first, jobs, risk_runs, risk_seed, header, line_numbers):
    """One block on a worker: texts in, columns out (nothing of the module crosses)."""
    return tarvo.batch_rows(records, first, jobs, risk_runs, risk_seed, header, line_numbers)


def rows_frame(parts, risk):
    columns = tarvo.batch_columns(risk)
    names, ok, errors, fields, figures = [], [], [], [], []
    for n, o, f, e, fl in parts:
        names += n
        ok.append(o)
        figures.append(f)
        errors += e
        fields += fl
    figures = np.concatenate(figures) if figures else np.empty((0, len(columns)))
    df = pd.DataFrame(figures, columns=columns)
    df.insert(0, "ok", np.concatenate(ok) if ok else np.empty(0, dtype=bool))
    df.insert(0, NAME, pd.Series(names, dtype=object))
    df["error"] = pd.Series(errors, dtype=object)
    df["field"] = pd.Series(fields, dtype=object)
    return df


def run_records(records, client, block, jobs, risk_runs, risk_seed, header=None, line_numbers=None):
    spans = block_spans(len(records), block)
    if risk_runs:
        # The risk call's own range, checked before any block leaves.
        if not isinstance(risk_runs, numbers.Integral) or isinstance(risk_runs, bool) or not 100 <= risk_runs <= 100000:
            raise ValueError("risk_runs must be a whole number from 100 to 100,000, not %r" % (risk_runs,))
    risk_runs, risk_seed = int(risk_runs or 0), int(risk_seed)

    def numbers_of(a, b):
        return None if line_numbers is None else list(line_numbers[a:b])

    if client is None:
        jobs = thread_count(jobs)
        # One block at a time over every thread: the module lets go of the GIL.
        parts = [tarvo.batch_rows(records[a:b], a + 1, jobs, risk_runs, risk_seed, header, numbers_of(a, b))
                 for a, b in block_spans(len(records), max(block, 256 * jobs))]
        return rows_frame(parts, bool(risk_runs))
    # One thread per task: the workers' threads and processes are the cluster's parallelism.
    futures = [client.submit(run_block, records[a:b], a + 1, 1, risk_runs, risk_seed, header, numbers_of(a, b), pure=False)
               for a, b in spans]
    try:
        parts = client.gather(futures)
    finally:
        client.cancel(futures)
    return rows_frame(parts, bool(risk_runs))


def run(projects, client=None, block=256, *, jobs=None, risk_runs=0, risk_seed=1):
    """Runs every project as `tarvo-cli batch` does; a DataFrame of one row per project.

    `projects` is an iterable of dicts of form values (texts as the form sends them, or
    numbers), each with an optional "name", or a DataFrame (an empty cell keeps the
    field's default). The columns are the batch's: name (the project's number from 1
    when it has none), ok, every metric, error (the text the page would show) and field
    (the refused form key), in input order. A refused project (an unknown key, a value
    the form refuses, a row that is no dict) gets its error on its own row.

    Without `client` the projects run in this process on `jobs` threads (every core);
    with a dask.distributed Client, `block` projects to a task. `risk_runs` adds each
    project's risk columns (tarvo-cli batch --risk) with `risk_seed`.
    """
    return run_records(project_lines(projects), client, block, jobs, risk_runs, risk_seed)


def to_text(df, format="csv", header=True):
    """The DataFrame of `run` written as `tarvo-cli batch` writes it: the same bytes."""
    risk = "risk_failed" in df.columns
    columns = tarvo.batch_columns(risk)
    want = [NAME, "ok"] + columns + ["error", "field"]
    if list(df.columns) != want:
        raise ValueError("not a DataFrame of portfolio.run: its columns differ from the batch's")

    def texts(col):
        return [None if is_missing(v) else str(v) for v in df[col]]

    return tarvo.batch_text(
        [str(v) for v in df[NAME]], df["ok"].to_numpy(dtype=bool), df[columns].to_numpy(dtype=float),
        texts("error"), texts("field"), format, risk, header)


# ---- portfolio risk ------------------------------------------------------------------


def risk_block(records, first, options):
    return [tarvo.project_risk(line, first + i, options) for i, line in enumerate(records)]


def summary_frame(values_by_key, index_name):
    rows = {k: tarvo.summary(v) for k, v in values_by_key.items()}
    df = pd.DataFrame.from_dict(rows, orient="index", columns=["mean", "sd", "p10", "p50", "p90", "min", "max", "n"])
    df.index.name = index_name
    return df


class PortfolioRisk:
    """What a portfolio risk run found.

    - `projects`: one row per project: name, ok, the risk columns of `tarvo-cli batch
      --risk` (each metric's mean, sd, p10, p50, p90, the refused runs, the shares of
      runs below a DSCR of 1, the lock-up DSCR, the hurdle and an NPV of 0), error, field.
    - `replies`: each project's risk reply (as the risk call answers), in order.
    - `draws`: one row per draw: the portfolio's total project NPV and the share of its
      projects whose minimum DSCR is below their lock-up level; NaN for a draw in which
      a project's run was refused (counted in `failed`).
    - `total_npv`, `below_lockup`: their mean, sd, p10, p50, p90, min, max and n (P90 is
      the value exceeded in 90 % of the draws: `p10`).
    - `cfads`: the portfolio's total CFADS by calendar year, the same figures per year.
    - `correlation`: the projects' NPVs' correlation across the draws (project names on
      both axes); `mean_correlation` its mean off the diagonal: what the shared drivers
      tie together.
    Projects whose risk run failed are left out of the portfolio's figures (their row
    says why); `included` counts the others.
    """

    def __init__(self, **kw):
        self.__dict__.update(kw)

    def __repr__(self):
        return "<tarvo.portfolio.PortfolioRisk projects=%d included=%d runs=%d total_npv p50=%.6g>" % (
            len(self.projects), self.included, self.runs, self.total_npv["p50"])


def risk(projects, drivers, shared=(), runs=5000, seed=1, client=None, block=1, *, hurdle=None, jobs=None):
    """A portfolio risk run; a PortfolioRisk.

    `drivers` are each project's own risk drivers and `shared` the drivers every project
    shares (the risk call's form: {"key", "dist", "sd" | "lo", "mode", "hi"}, percentage
    changes of each project's own value); either list may be empty, not both. A shared
    driver is drawn once per draw for all projects, the others per project, from `seed`,
    the draw and the project's place: the same answer on any number of workers and any
    `block` (projects to a task). `hurdle` as the risk call's (each project's WACC when
    None). Without `client`, `jobs` threads of this process run the projects.
    """
    lines = project_lines(projects)
    options = {"drivers": list(drivers), "shared": list(shared), "runs": runs, "seed": seed, "threads": 1}
    if hurdle is not None:
        options["hurdle"] = hurdle
    options = json.dumps(options, ensure_ascii=False, allow_nan=False)
    spans = block_spans(len(lines), block)
    if client is None:
        from concurrent.futures import ThreadPoolExecutor

        with ThreadPoolExecutor(max_workers=thread_count(jobs)) as pool:
            results = pool.map(lambda s: risk_block(lines[s[0]:s[1]], s[0] + 1, options), spans)
            return gather_risk(results, runs, seed)
    futures = [client.submit(risk_block, lines[a:b], a + 1, options, pure=False) for a, b in spans]
    try:
        from dask.distributed import as_completed

        order = {f.key: i for i, f in enumerate(futures)}
        pending, ready = {}, [0]

        def in_order():
            # Sums over projects are made in the projects' order, whatever the arrival
            # order: a different order would change the totals' last bits.
            for f in as_completed(futures):
                pending[order[f.key]] = f.result()
                f.release()
                while ready[0] in pending:
                    yield pending.pop(ready[0])
                    ready[0] += 1

        return gather_risk(in_order(), runs, seed)
    finally:
        client.cancel(futures)


def gather_risk(blocks, runs, seed):
    names, oks, figures, errors, fields, replies = [], [], [], [], [], []
    npvs, included_names = [], []
    total_npv = None
    cfads, first_year = None, None
    below = under = None
    for block in blocks:
        for name, reply_text, figs, years, npv, dscr, lockup, cf in block:
            reply = json.loads(reply_text)
            ok = bool(reply.get("ok"))
            names.append(name)
            oks.append(ok)
            figures.append(figs)
            errors.append(None if ok else reply.get("error", "refused"))
            fields.append(None if ok else reply.get("field"))
            replies.append(reply)
            if not ok:
                continue
            n = len(npv)
            if total_npv is None:
                total_npv = np.zeros(n)
                below = np.zeros(n, dtype=np.int64)
                under = np.zeros(n, dtype=np.int64)
            total_npv = total_npv + npv
            npvs.append(npv)
            included_names.append(name)
            has = np.isfinite(dscr) & np.isfinite(lockup)
            under += has
            below += has & (np.where(has, dscr, 0.0) < np.where(has, lockup, 0.0))
            if len(years):
                y0, y1 = int(years[0]), int(years[-1])
                if cfads is None:
                    cfads, first_year = np.zeros((n, y1 - y0 + 1)), y0
                lo, hi = min(first_year, y0), max(first_year + cfads.shape[1] - 1, y1)
                if (lo, hi) != (first_year, first_year + cfads.shape[1] - 1):
                    grown = np.zeros((n, hi - lo + 1))
                    grown[:, first_year - lo:first_year - lo + cfads.shape[1]] = cfads
                    cfads, first_year = grown, lo
                cfads[:, y0 - first_year:y1 - first_year + 1] += cf
    risk_columns = tarvo.batch_columns(True)[len(tarvo.batch_columns(False)):]
    projects = pd.DataFrame(np.array(figures).reshape(len(names), len(risk_columns)), columns=risk_columns)
    projects.insert(0, "ok", np.array(oks, dtype=bool))
    projects.insert(0, NAME, pd.Series(names, dtype=object))
    projects["error"] = pd.Series(errors, dtype=object)
    projects["field"] = pd.Series(fields, dtype=object)

    if total_npv is None:
        total_npv = np.full(runs, np.nan)
        share = np.full(runs, np.nan)
    else:
        with np.errstate(invalid="ignore", divide="ignore"):
            share = np.where(under > 0, below / np.maximum(under, 1), np.nan)
        share[~np.isfinite(total_npv)] = np.nan
    draws = pd.DataFrame({"total_npv": total_npv, "below_lockup": share})
    draws.index.name = "draw"
    failed = int(np.count_nonzero(~np.isfinite(total_npv))) if npvs else runs

    if cfads is not None:
        cfads[~np.isfinite(total_npv)] = np.nan
        cf = summary_frame({first_year + j: cfads[:, j] for j in range(cfads.shape[1])}, "year")
    else:
        cf = summary_frame({}, "year")

    good = np.isfinite(total_npv)
    if len(npvs) > 1 and good.sum() > 1:
        m = np.vstack(npvs)[:, good]
        with np.errstate(invalid="ignore", divide="ignore"):
            corr = np.corrcoef(m)
        correlation = pd.DataFrame(corr, index=included_names, columns=included_names)
        off = corr[~np.eye(len(npvs), dtype=bool)]
        mean_corr = float(np.mean(off))
    else:
        correlation = pd.DataFrame(np.ones((len(npvs), len(npvs))), index=included_names, columns=included_names)
        mean_corr = float("nan")

    return PortfolioRisk(
        projects=projects, replies=replies, draws=draws, runs=runs, seed=seed, failed=failed,
        included=len(npvs), total_npv=tarvo.summary(total_npv), below_lockup=tarvo.summary(share),
        cfads=cf, correlation=correlation, mean_correlation=mean_corr)


# ---- the command line ----------------------------------------------------------------

USAGE = """usage: python3 -m tarvo.portfolio INPUT [--scheduler ADDRESS] [--out FILE] [--format csv|jsonl]
                                  [--block N] [--risk RUNS [--seed N]]
  Runs a batch input (CSV or JSON lines, as tarvo-cli batch reads it; - for standard
  input) on the Dask cluster whose scheduler is at ADDRESS (tcp://host:8786), or in this
  process without one, and writes the batch's output to FILE (standard output without).
  Exit 0 every project ran, 1 some were refused, 2 a bad command line, an unreadable
  input or an output that cannot be written."""


def usage_error(why):
    print("tarvo.portfolio: " + why, file=sys.stderr)
    print(USAGE, file=sys.stderr)
    return 2


def whole_option(name, text, lo, hi):
    try:
        v = int(text, 10)
    except ValueError:
        v = None
    if v is None or not lo <= v <= hi:
        raise ValueError("%s must be a whole number from %d to %d, not '%s'" % (name, lo, hi, text))
    return v


def main(argv=None):
    argv = sys.argv[1:] if argv is None else list(argv)
    opts = {"--scheduler": None, "--out": "-", "--format": None, "--block": "256", "--risk": None, "--seed": None}
    inputs = []
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in opts:
            if i + 1 >= len(argv):
                return usage_error(a + " needs a value")
            opts[a] = argv[i + 1]
            i += 2
            continue
        if a.startswith("--"):
            return usage_error("unknown option '%s'" % a)
        inputs.append(a)
        i += 1
    if len(inputs) != 1 or not inputs[0]:
        return usage_error("no INPUT" if not inputs else "more than one INPUT")
    if opts["--format"] not in (None, "csv", "jsonl"):
        return usage_error("--format must be csv or jsonl, not '%s'" % opts["--format"])
    try:
        block = whole_option("--block", opts["--block"], 1, 1000000)
        risk_runs = whole_option("--risk", opts["--risk"], 100, 100000) if opts["--risk"] is not None else 0
        if opts["--seed"] is not None and not risk_runs:
            return usage_error("--seed belongs to --risk")
        seed = whole_option("--seed", opts["--seed"], 0, 9007199254740991) if opts["--seed"] is not None else 1
    except ValueError as e:
        return usage_error(str(e))
    if opts["--out"] == "":
        return usage_error("--out needs a file name (or - for standard output)")

    try:
        header, records, line_numbers = tarvo.batch_read(inputs[0])
    except ValueError as e:
        print("tarvo.portfolio: %s" % e, file=sys.stderr)
        return 2
    out_format = opts["--format"] or ("csv" if header is not None else "jsonl")

    client = None
    if opts["--scheduler"]:
        from dask.distributed import Client

        try:
            client = Client(opts["--scheduler"], timeout="30s")
        except (OSError, TimeoutError) as e:
            print("tarvo.portfolio: cannot reach the scheduler at %s: %s" % (opts["--scheduler"], e), file=sys.stderr)
            return 2
    try:
        df = run_records(records, client, block, None, risk_runs, seed, header, line_numbers)
    finally:
        if client is not None:
            client.close()
    text = to_text(df, out_format)

    data = text.encode("utf-8", "surrogateescape")
    if opts["--out"] == "-":
        sys.stdout.buffer.write(data)
        sys.stdout.flush()
    else:
        # Written beside the destination and renamed over it, as tarvo-cli batch does.
        part = "%s.part-%d" % (opts["--out"], os.getpid())
        try:
            with open(part, "wb") as f:
                f.write(data)
            os.replace(part, opts["--out"])
        except OSError as e:
            try:
                os.remove(part)
            except OSError:
                pass
            print("tarvo.portfolio: cannot write %s: %s" % (opts["--out"], e.strerror), file=sys.stderr)
            return 2
    return 0 if bool(df["ok"].all()) else 1


if __name__ == "__main__":
    # Run through the imported module, not this __main__ copy: a cluster's workers find
    # the block functions under the name tarvo.portfolio.
    from tarvo import portfolio as imported

    sys.exit(imported.main())
