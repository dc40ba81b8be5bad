#!/usr/bin/env python3
"""Times the cloud clients against curl, both talking to the stand-in cloud service on 127.0.0.1, in one run.

For each service (Dropbox, SkyDrive, Box):
  down     a 1 GiB file: ours (cloud-client download, as the file pages fetch) against curl sending the
           same requests, MiB/s; goal ratio >= 0.9 in every run
  up       the same file uploaded as the upload panels do, against curl; goal ratio >= 0.9 in every run
  memory   resident memory growth of cloud-client over each transfer; goal < 20 MB
  timer    worst lateness of a 10 ms main-thread timer of cloud-client; goal <= 20 ms (with the part
           of it the main thread spent waiting for a processor: machine load)

Each run times ours and curl back to back, the order alternating between runs (the side right after
a 1 GiB write pays for the system writing it back), and gives one ratio; every run's ratio is shown
with the spread and the load average. Before each direction's runs, --warmup untimed curl transfers
(default 1) let the system settle after the 1 GiB file was made, so the first timed run (ours) does
not pay for it. Times are the transfer's own: curl's time_total, and for ours
the time from asking for the file (or the upload) to its end, which cloud-client prints with
--measure; neither side's program start counts (ours, linked against the whole platform library,
takes some 30 ms to start, curl 5 ms), nor the listing ours makes to find the item. The whole
process's times are shown as well ("whole").

Unless --no-pin, the server runs on --server-cpus and both clients on --client-cpus (taskset), so the
server meets the same competition from either client.

Usage: compare.py --client build-bench/bench/tools/cloud-client --server build/tests/fake-cloud-server
                  [--work DIR] [--size-mib N] [--runs N] [--warmup N] [--services LIST] [--directions down,up]
                  [--server-cpus 0] [--client-cpus 1-3] [--no-pin]
Needs curl and taskset (scripts/install-deps.sh installs curl; taskset is in util-linux).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import make_file, package_version  # noqa: E402

TOKEN = "bench-token"


def pinned(cpus, command):
    return (["taskset", "-c", cpus] if cpus else []) + command


class Server:
    def __init__(self, binary, service, root, cpus):
        self.proc = subprocess.Popen(pinned(cpus, [binary, "--service", service, "--root", root, "--token", TOKEN]),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        self.base = "http://127.0.0.1:%s" % line[1]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def run_ours(args, service, base, command):
    """(transfer seconds, whole-process seconds, figures, standard output)."""
    env = dict(os.environ, FOLIVANT_CLOUD_TOKEN=TOKEN, FOLIVANT_CLOUD_CLIENT_ID="bench",
               FOLIVANT_CLOUD_CLIENT_SECRET="bench-secret", QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    done = subprocess.run(pinned(args.client_cpus, [args.client, "--service", service, "--base", base, "--measure"]
                                 + command), env=env, capture_output=True, text=True)
    whole = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(done.stderr)
    figures = figures_from(done.stderr)
    return figures.get("transfer-us", whole * 1e6) / 1e6, whole, figures, done.stdout


def figures_from(stderr):
    """The "name N" lines a tool prints with --measure."""
    figures = {}
    for line in stderr.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[1].lstrip("-").isdigit():
            figures[parts[0]] = int(parts[1])
    return figures


def listing(args, service, base, folder):
    _, _, _, out = run_ours(args, service, base, ["list", folder])
    return {line.split("\t")[1]: line.split("\t")[2] for line in out.splitlines()}


def run_curl(args, command):
    """(transfer seconds, whole-process seconds)."""
    start = time.monotonic()
    done = subprocess.run(pinned(args.client_cpus, ["curl", "-sS", "-f", "-H", "Expect:", "-H",
                                                    "Authorization: Bearer " + TOKEN, "-w", "%{time_total}"]
                                 + command), check=True, capture_output=True, text=True)
    whole = time.monotonic() - start
    return float(done.stdout.strip().splitlines()[-1]), whole


def bench_service(args, service, work, size):
    root = os.path.join(work, service + "-root")
    os.makedirs(root)
    source = os.path.join(root, "big.bin")
    make_file(source, size)
    server = Server(args.server, service, root, args.server_cpus)
    base = server.base
    folder = {"dropbox": "/", "skydrive": "me/skydrive/my_documents", "box": "0"}[service]
    ids = listing(args, service, base, folder)
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    url = {"dropbox": base + "/1/files/dropbox/big.bin",
           "skydrive": base + "/" + ids["big.bin"] + "/content",
           "box": base + "/2.0/files/" + ids["big.bin"] + "/content"}[service]
    results = {}
    directions = args.directions.split(",")
    try:
        def down_ours():
            seconds, whole, figures, _ = run_ours(args, service, base, ["download", folder, "big.bin", out])
            os.remove(os.path.join(out, "big.bin"))
            return seconds, whole, figures

        def down_curl():
            target = os.path.join(out, "curl.bin")
            seconds, whole = run_curl(args, ["-L", "-o", target, url])
            os.remove(target)
            return seconds, whole

        if "down" in directions:
            for _ in range(args.warmup):
                down_curl()
            results["down"] = [alternated(run, down_ours, down_curl) for run in range(args.runs)]

        upload = os.path.join(work, "up.bin")
        shutil.move(source, upload)
        stored = os.path.join(root, "up.bin")

        def up_ours():
            seconds, whole, figures, _ = run_ours(args, service, base, ["upload", upload, folder])
            os.remove(stored)
            return seconds, whole, figures

        def up_curl():
            answer = ["-o", os.devnull]
            if service == "dropbox":
                timed = run_curl(args, answer + ["-T", upload, base + "/1/files_put/dropbox/up.bin?overwrite=false"])
            elif service == "skydrive":
                timed = run_curl(args, answer + ["-T", upload, base + "/" + folder + "/files/up.bin?overwrite=true"])
            else:
                attributes = json.dumps({"name": "up.bin", "parent": {"id": "0"}})
                timed = run_curl(args, answer + ["-F", "attributes=" + attributes, "-F", "file=@" + upload,
                                                 base + "/2.0/files/content"])
            os.remove(stored)
            return timed

        if "up" in directions:
            for _ in range(args.warmup):
                up_curl()
            results["up"] = [alternated(run, up_ours, up_curl) for run in range(args.runs)]
        os.remove(upload)
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    return results


def alternated(run, ours, curl):
    """One run of each side, ours first on even runs."""
    load = os.getloadavg()[0]
    if run % 2 == 0:
        seconds, whole, figures = ours()
        theirs, theirs_whole = curl()
    else:
        theirs, theirs_whole = curl()
        seconds, whole, figures = ours()
    return {"ours": seconds, "curl": theirs, "ours-whole": whole, "curl-whole": theirs_whole,
            "figures": figures, "load": (load + os.getloadavg()[0]) / 2}


def growth_mb(figures):
    return (figures.get("rss-max-kb", 0) - figures.get("rss-start-kb", 0)) / 1024


def report(service, kind, runs, mib):
    ratios = [run["curl"] / run["ours"] for run in runs]
    whole = [run["curl-whole"] / run["ours-whole"] for run in runs]
    growth = max(growth_mb(run["figures"]) for run in runs)
    late = max(runs, key=lambda run: run["figures"].get("timer-late-max-ms", -1))["figures"]
    loads = [run["load"] for run in runs]
    print("%-8s %-4s ratio min %.2f median %.2f max %.2f  (runs %s)" % (
        service, kind, min(ratios), statistics.median(ratios), max(ratios), " ".join("%.2f" % r for r in ratios)))
    print("              ours median %6.1f MiB/s (%.1f-%.1f)  curl median %6.1f MiB/s (%.1f-%.1f)" % (
        statistics.median(mib / run["ours"] for run in runs), min(mib / run["ours"] for run in runs),
        max(mib / run["ours"] for run in runs), statistics.median(mib / run["curl"] for run in runs),
        min(mib / run["curl"] for run in runs), max(mib / run["curl"] for run in runs)))
    print("              whole-process ratio min %.2f median %.2f  memory +%.1f MB  timer late %d ms "
          "(%d waiting for a processor)  load %.1f-%.1f" % (
              min(whole), statistics.median(whole), growth, late.get("timer-late-max-ms", -1),
              late.get("timer-late-max-waiting-ms", -1), min(loads), max(loads)))
    sys.stdout.flush()
    return min(ratios) >= 0.9 and growth < 20 and late.get("timer-late-max-ms", -1) <= 20


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--services", default="dropbox,skydrive,box")
    parser.add_argument("--directions", default="down,up")
    parser.add_argument("--runs", type=int, default=5, help="alternated runs of each side")
    parser.add_argument("--warmup", type=int, default=1, help="untimed curl transfers before each direction's runs")
    parser.add_argument("--server-cpus", default="0")
    parser.add_argument("--client-cpus", default="1-3")
    parser.add_argument("--no-pin", action="store_true")
    args = parser.parse_args()
    if args.no_pin or not shutil.which("taskset"):
        args.server_cpus = args.client_cpus = None
    work = tempfile.mkdtemp(prefix="cloud-bench-", dir=args.work)
    size = args.size_mib * 1024 * 1024
    mib = size / (1024 * 1024)
    print("%d MiB, %d runs, server on cpus %s, clients on cpus %s (load average %.1f)" % (
        mib, args.runs, args.server_cpus or "any", args.client_cpus or "any", os.getloadavg()[0]))
    print("peer: curl %s, sending the requests ours sends to the same stand-in service, taking turns with ours"
          % package_version("curl"))
    print("goals: curl's time / ours >= 0.9 in every run (ratio), memory growth < 20 MB, "
          "main-thread timer late <= 20 ms")
    ok = True
    try:
        for service in args.services.split(","):
            for kind, runs in bench_service(args, service, work, size).items():
                ok = report(service, kind, runs, mib) and ok
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("goals met" if ok else "goals not met", "(load average %.1f)" % os.getloadavg()[0])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
