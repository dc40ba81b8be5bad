#!/usr/bin/env python3
"""Times the cloud clients against curl, both talking to the stand-in cloud service on 127.0.0.1, in one run.

For each service (Dropbox, SkyDrive, Box):
  down     a 1 GiB file: ours (cloud-client download, as the file pages fetch) against curl sending the
           same requests, MiB/s; goal ratio >= 0.9
  up       the same file uploaded as the upload panels do, against curl; goal ratio >= 0.9
  memory   resident memory growth of cloud-client over each transfer; goal < 20 MB
  timer    worst lateness of a 10 ms main-thread timer of cloud-client; goal <= 20 ms (with the part
           of it the main thread spent waiting for a processor: machine load)

Usage: compare.py --client build/bench/tools/cloud-client --server build/tests/fake-cloud-server
                  [--work DIR] [--size-mib N] [--runs N] [--services LIST]
Needs curl (scripts/install-deps.sh installs it).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

TOKEN = "bench-token"


def make_file(path, size):
    chunk = os.urandom(1024 * 1024)
    with open(path, "wb") as out:
        for _ in range(size // len(chunk)):
            out.write(chunk)


class Server:
    def __init__(self, binary, service, root):
        self.proc = subprocess.Popen([binary, "--service", service, "--root", root, "--token", TOKEN],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        self.base = "http://127.0.0.1:%s" % line[1]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def run_ours(client, service, base, args):
    env = dict(os.environ, FOLIVANT_CLOUD_TOKEN=TOKEN, FOLIVANT_CLOUD_CLIENT_ID="bench",
               FOLIVANT_CLOUD_CLIENT_SECRET="bench-secret", QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    done = subprocess.run([client, "--service", service, "--base", base, "--measure"] + args, env=env,
                          capture_output=True, text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(done.stderr)
    return seconds, figures_from(done.stderr), done.stdout


def figures_from(stderr):
    """The "name N" lines a tool prints with --measure."""
    figures = {}
    for line in stderr.splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[1].lstrip("-").isdigit():
            figures[parts[0]] = int(parts[1])
    return figures


def listing(client, service, base, folder):
    _, _, out = run_ours(client, service, base, ["list", folder])
    return {line.split("\t")[1]: line.split("\t")[2] for line in out.splitlines()}


def run_curl(args):
    start = time.monotonic()
    subprocess.run(["curl", "-sS", "-f", "-H", "Expect:", "-H", "Authorization: Bearer " + TOKEN] + args, check=True,
                   stdout=subprocess.DEVNULL)
    return time.monotonic() - start


def bench_service(args, service, work, size):
    root = os.path.join(work, service + "-root")
    os.makedirs(root)
    source = os.path.join(root, "big.bin")
    make_file(source, size)
    server = Server(args.server, service, root)
    base = server.base
    folder = {"dropbox": "/", "skydrive": "me/skydrive/my_documents", "box": "0"}[service]
    ids = listing(args.client, service, base, folder)
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    url = {"dropbox": base + "/1/files/dropbox/big.bin",
           "skydrive": base + "/" + ids["big.bin"] + "/content",
           "box": base + "/2.0/files/" + ids["big.bin"] + "/content"}[service]
    results = {"down": [], "up": []}
    try:
        # Down, ours and curl alternated, each going first every other run (the one
        # after a large write pays for the system writing it back).
        def down_ours():
            seconds, figures, _ = run_ours(args.client, service, base, ["download", folder, "big.bin", out])
            os.remove(os.path.join(out, "big.bin"))
            return seconds, figures

        def down_curl():
            target = os.path.join(out, "curl.bin")
            seconds = run_curl(["-L", "-o", target, url])
            os.remove(target)
            return seconds

        for run in range(args.runs):
            results["down"].append(alternated(run, down_ours, down_curl))

        # Up.
        upload = os.path.join(work, "up.bin")
        shutil.move(source, upload)
        stored = os.path.join(root, "up.bin")

        def up_ours():
            seconds, figures, _ = run_ours(args.client, service, base, ["upload", upload, folder])
            os.remove(stored)
            return seconds, figures

        def up_curl():
            if service == "dropbox":
                seconds = run_curl(["-T", upload, base + "/1/files_put/dropbox/up.bin?overwrite=false"])
            elif service == "skydrive":
                seconds = run_curl(["-T", upload, base + "/" + folder + "/files/up.bin?overwrite=true"])
            else:
                attributes = json.dumps({"name": "up.bin", "parent": {"id": "0"}})
                seconds = run_curl(["-F", "attributes=" + attributes, "-F", "file=@" + upload,
                                    base + "/2.0/files/content"])
            os.remove(stored)
            return seconds

        for run in range(args.runs):
            results["up"].append(alternated(run, up_ours, up_curl))
        os.remove(upload)
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    return {kind: summary(runs) for kind, runs in results.items()}


def alternated(run, ours, curl):
    """One run of each side, ours first on even runs: (our seconds, curl's seconds, our figures)."""
    if run % 2 == 0:
        seconds, figures = ours()
        return seconds, curl(), figures
    theirs = curl()
    seconds, figures = ours()
    return seconds, theirs, figures


def summary(runs):
    """The best time of each side; the worst memory growth and timer lateness of ours."""
    def growth(figures):
        return figures.get("rss-max-kb", 0) - figures.get("rss-start-kb", 0)

    worst = {"rss-start-kb": 0, "rss-max-kb": max(growth(f) for _, _, f in runs)}
    late = max(runs, key=lambda run: run[2].get("timer-late-max-ms", -1))[2]
    for key in ("timer-late-max-ms", "timer-late-max-waiting-ms"):
        worst[key] = late.get(key, -1)
    return min(o for o, _, _ in runs), min(t for _, t, _ in runs), worst


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--services", default="dropbox,skydrive,box")
    parser.add_argument("--runs", type=int, default=1, help="alternated runs of each side; the best counts")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="cloud-bench-", dir=args.work)
    size = args.size_mib * 1024 * 1024
    mib = size / (1024 * 1024)
    ok = True
    try:
        for service in args.services.split(","):
            for kind, (ours, theirs, figures) in bench_service(args, service, work, size).items():
                ratio = theirs / ours
                growth = (figures.get("rss-max-kb", 0) - figures.get("rss-start-kb", 0)) / 1024
                late = figures.get("timer-late-max-ms", -1)
                waiting = figures.get("timer-late-max-waiting-ms", -1)
                print("%-8s %-4s ours %7.1f MiB/s  curl %7.1f MiB/s  ratio %.2f  memory +%.1f MB  "
                      "timer late %d ms (%d waiting for a processor)"
                      % (service, kind, mib / ours, mib / theirs, ratio, growth, late, waiting))
                ok = ok and ratio >= 0.9 and growth < 20 and late <= 20
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("goals met" if ok else "goals not met", "(load average %.1f)" % os.getloadavg()[0])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
