#!/usr/bin/env python3
"""The import through orvanta-invoke against the file's own read+parse and Python's iterparse.

    bench/import_vs_parse.py [--build DIR] [--work DIR] [--runs N] [--no-iterparse] [--before N] FILE...

For every file, N rounds (3 by default), each of three steps one after another, so that the machine's
load is shared alike:

  read+parse  the file read and parsed as the preview and the import do it
              (nessus-bench-import --only read+parse: a child process, no database);
  import      orvanta-invoke started on a fresh data folder, the vault set up (create_bootstrap, which
              unlocks it), a client and an engagement made, then import_nessus_scan: the time from
              writing the import's request line to reading its answer. The size of the database is read
              right after the answer, while the program still runs: the file and its write-ahead log
              or rollback journal. With --before N, the file is imported N times first (untimed), so that
              the measured import goes into a database that holds other scans;
  iterparse   Python's xml.etree.ElementTree.iterparse over the same file, each ReportHost cleared at
              its end: the parse alone, nothing kept (left out with --no-iterparse).

Prints every round, then per file the minimum and median of each step, the ratio import / read+parse
of the medians, of the minimums and the median of each round's own ratio, and the same for the import
against iterparse.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

PASSWORD = "correct horse battery staple"


def read_and_parse(build, path):
    out = subprocess.run(
        [os.path.join(build, "bench", "nessus-bench-import"), "--only", "read+parse", path],
        check=True, capture_output=True, text=True).stdout
    match = re.search(r"read\+parse\s+([0-9.]+) s", out)
    if not match:
        sys.exit("nessus-bench-import said: " + out)
    return float(match.group(1))


def iterparse(path):
    started = time.perf_counter()
    for _, element in ElementTree.iterparse(path, events=("end",)):
        if element.tag == "ReportHost":
            element.clear()
    return time.perf_counter() - started


class Invoke:
    """One orvanta-invoke process over a data folder; one request at a time."""

    def __init__(self, build, home):
        self.process = subprocess.Popen(
            [os.path.join(build, "orvanta-invoke")], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env=dict(os.environ, XDG_DATA_HOME=home), text=True, bufsize=1)

    def call(self, command, **args):
        self.process.stdin.write(json.dumps({"cmd": command, "args": args}) + "\n")
        self.process.stdin.flush()
        answer = json.loads(self.process.stdout.readline())
        if "ok" not in answer:
            sys.exit(f"{command} failed: {answer}")
        return answer["ok"]

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def database_mib(home):
    folder = os.path.join(home, "orvanta-report")
    total = 0
    for name in ("orvanta.db", "orvanta.db-wal", "orvanta.db-journal"):
        try:
            total += os.path.getsize(os.path.join(folder, name))
        except FileNotFoundError:
            pass
    return total / (1 << 20)


def import_through_invoke(build, work, path, before):
    # Absolute: a relative XDG_DATA_HOME is ignored, and the program would use the user's own data
    # folder instead.
    home = tempfile.mkdtemp(prefix="orvanta-invoke-bench-", dir=os.path.abspath(work))
    try:
        tool = Invoke(build, home)
        tool.call("create_bootstrap", masterPassword=PASSWORD)
        client = tool.call("create_client", name="Bench client")
        engagement = tool.call("create_engagement", clientId=client, name="Bench engagement")
        for _ in range(before):
            tool.call("import_nessus_scan", engagementId=engagement, filePath=path)
        started = time.perf_counter()
        tool.call("import_nessus_scan", engagementId=engagement, filePath=path)
        seconds = time.perf_counter() - started
        size = database_mib(home)
        tool.close()
        return seconds, size
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build-bench"))
    parser.add_argument("--work", default=tempfile.gettempdir())
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--no-iterparse", action="store_true")
    parser.add_argument("--before", type=int, default=0)
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()

    for path in options.files:
        path = os.path.abspath(path)
        print(f"{path}: {os.path.getsize(path)} bytes", flush=True)
        parses, imports, sizes, iterparses = [], [], [], []
        for run in range(options.runs):
            load = os.getloadavg()[0]
            parses.append(read_and_parse(options.build, path))
            seconds, size = import_through_invoke(options.build, options.work, path, options.before)
            imports.append(seconds)
            sizes.append(size)
            line = (f"  run {run + 1}: read+parse {parses[-1]:.2f} s  import {seconds:.2f} s"
                    f" (database {size:.1f} MiB)")
            if not options.no_iterparse:
                iterparses.append(iterparse(path))
                line += f"  iterparse {iterparses[-1]:.2f} s"
            print(line + f"  [load {load:.1f}]", flush=True)

        def summary(name, values):
            return f"{name} min {min(values):.2f} s, median {statistics.median(values):.2f} s"

        print("  " + summary("read+parse", parses))
        print("  " + summary("import", imports) + f"; database {max(sizes):.1f} MiB at most")
        ratios = [i / p for i, p in zip(imports, parses)]
        print(f"  import / read+parse: {statistics.median(imports) / statistics.median(parses):.2f} "
              f"(medians), {min(imports) / min(parses):.2f} (minimums), "
              f"{statistics.median(ratios):.2f} (median of the rounds' own ratios)")
        if iterparses:
            print("  " + summary("iterparse", iterparses))
            ratios = [i / p for i, p in zip(imports, iterparses)]
            print(f"  import / iterparse: {statistics.median(imports) / statistics.median(iterparses):.2f} "
                  f"(medians), {min(imports) / min(iterparses):.2f} (minimums), "
                  f"{statistics.median(ratios):.2f} (median of the rounds' own ratios)")


if __name__ == "__main__":
    main()
