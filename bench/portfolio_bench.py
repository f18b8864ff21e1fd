"""Portfolio runs on a local Dask cluster against the same runs in this process.

    PYTHONPATH=build/python python3 bench/portfolio_bench.py [--reps N] [--quick]

Prints one line per figure, "NAME VALUE" (nanoseconds of wall time, or KiB), for
scripts/bench's table:

- PORTFOLIO_Run10kThreads4: 10,000 projects (the whole default form each) in this
  process on 4 threads; PORTFOLIO_Run10kCluster4: the same on a local cluster of 4
  worker processes of one thread each (the goal: within 1.5 × the former);
- PORTFOLIO_Risk200x10k: 200 projects × 10,000 draws of a shared tariff driver and
  each project's own EPC price, on every core of this process (the goal: 10 s);
  PORTFOLIO_Risk200x10kCluster: the same on a local cluster of one worker per core;
- PORTFOLIO_WorkerPeakKiB_Run, _Risk: the largest peak resident set of a worker
  process of each cluster after its runs (the goal: 300 MB).

Medians of --reps runs, after one unmeasured run that lets every worker import the
module. Everything stays on 127.0.0.1; the clusters are closed before the end.
"""

import argparse
import logging
import os
import statistics
import sys
import time

from dask.distributed import Client, LocalCluster

import tarvo
from tarvo import portfolio

TARIFF = {"key": "benchmark_tariff", "dist": "normal", "sd": 5}
EPC = {"key": "epc_price_station", "dist": "normal", "sd": 5}


def cluster(workers):
    c = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                     dashboard_address=None, silence_logs=logging.ERROR,
                     scheduler_kwargs={"dashboard": False, "dashboard_address": "127.0.0.1:0"})
    return c, Client(c)


def median_ns(fn, reps):
    fn()
    times = []
    for _ in range(reps):
        t = time.perf_counter_ns()
        fn()
        times.append(time.perf_counter_ns() - t)
    return statistics.median(times)


def own_peak_kib():
    # VmHWM, not getrusage's ru_maxrss: a worker process is forked from this one before
    # its exec, and ru_maxrss keeps the larger figure of the process it was forked from.
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def worker_peak_kib(client):
    return max(client.run(own_peak_kib).values())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--quick", action="store_true", help="a tenth of the sizes, to try the program")
    a = ap.parse_args()
    scale = 10 if a.quick else 1
    projects = [tarvo.defaults() for _ in range(10000 // scale)]
    risk_projects = [tarvo.defaults() for _ in range(200 // scale)]
    draws = 10000 // scale

    def risk(client=None):
        return portfolio.risk(risk_projects, drivers=[EPC], shared=[TARIFF], runs=draws, seed=1, client=client)

    print("PORTFOLIO_Run10kThreads4", median_ns(lambda: portfolio.run(projects, jobs=4), a.reps), flush=True)
    c, client = cluster(4)
    try:
        print("PORTFOLIO_Run10kCluster4", median_ns(lambda: portfolio.run(projects, client=client), a.reps), flush=True)
        print("PORTFOLIO_WorkerPeakKiB_Run", worker_peak_kib(client), flush=True)
    finally:
        client.close()
        c.close()
    print("PORTFOLIO_Risk200x10k", median_ns(risk, max(1, a.reps // 2)), flush=True)
    c, client = cluster(os.cpu_count() or 1)
    try:
        print("PORTFOLIO_Risk200x10kCluster", median_ns(lambda: risk(client), max(1, a.reps // 2)), flush=True)
        print("PORTFOLIO_WorkerPeakKiB_Risk", worker_peak_kib(client), flush=True)
    finally:
        client.close()
        c.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
