#!/usr/bin/env python3
"""Times the browser's download manager against curl, both fetching from nginx on 127.0.0.1, in one run.

  rate     a 1 GiB file: ours (download-url) against curl -o, MiB/s; goal ratio >= 0.9
  memory   resident memory growth of download-url over a 2 GiB download; goal < 20 MB
  timer    worst lateness of a 10 ms main-thread timer during those downloads; goal <= 20 ms
           (with the part of it the main thread spent waiting for a processor: machine load)

Usage: compare.py --tool build/bench/tools/download-url [--work DIR] [--runs N]
Needs curl and nginx (scripts/install-deps.sh installs them).
"""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "wifipage"))
from compare import free_port, make_file, start_nginx  # noqa: E402

GIB = 1024 ** 3


def run_ours(tool, work, url):
    """One fresh download with its own settings and documents folder; (seconds, lines)."""
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    env = dict(os.environ,
               HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               FOLIVANT_DOCUMENTS_DIR=os.path.join(home, "Documents"),
               FOLIVANT_DATA_DIR=os.path.join(home, "data"),
               QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    out = subprocess.run([tool, "--measure-timer", url], env=env, check=True, capture_output=True,
                         text=True).stdout
    seconds = time.monotonic() - start
    lines = out.splitlines()
    if not lines or not lines[0].startswith("finished\t"):
        raise RuntimeError(out)
    shutil.rmtree(home)
    return seconds, {line.split()[0]: line.split()[-1] for line in lines}


def run_curl(work, url):
    target = os.path.join(work, "curl.bin")
    start = time.monotonic()
    subprocess.run(["curl", "-sS", "-o", target, url], check=True)
    seconds = time.monotonic() - start
    os.remove(target)
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--runs", type=int, default=1)
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="downloads-bench-", dir=options.work)
    root = os.path.join(work, "root")
    os.makedirs(root)
    make_file(os.path.join(root, "big.bin"), GIB)
    make_file(os.path.join(root, "huge.bin"), 2 * GIB)
    port = free_port()
    nginx = start_nginx(work, root, port)
    try:
        url = f"http://127.0.0.1:{port}/big.bin"
        ours, curl, late = [], [], (0, 0)

        def worst(late, facts):
            return max(late, (int(facts["timer-late-max-ms"]), int(facts["timer-late-max-waiting-ms"])))

        for _ in range(options.runs):
            seconds, facts = run_ours(options.tool, work, url)
            ours.append(GIB / seconds / 1024 ** 2)
            late = worst(late, facts)
            curl.append(GIB / run_curl(work, url) / 1024 ** 2)
        seconds, facts = run_ours(options.tool, work, f"http://127.0.0.1:{port}/huge.bin")
        late = worst(late, facts)
        growth_mb = (int(facts["rss-max-kb"]) - int(facts["rss-start-kb"])) / 1024
    finally:
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work)
    rate, peer = max(ours), max(curl)
    print(f"1 GiB from nginx (MiB/s): ours {rate:.0f}, curl {peer:.0f}, ratio {rate / peer:.2f} (goal >= 0.9)")
    print(f"memory growth over 2 GiB: {growth_mb:.1f} MB (goal < 20)")
    print(f"main-thread 10 ms timer, worst lateness: {late[0]} ms (goal <= 20), "
          f"{late[1]} ms of it waiting for a processor; load average {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
