#!/usr/bin/env python3
"""Times the browser's download manager against curl, both fetching from nginx on 127.0.0.1, in one run.

  rate     a 1 GiB file: ours (download-url) against curl -o, MiB/s; goal ratio >= 0.9
  cpu      processor time (user + system) per GiB of those downloads, ours against curl's;
           goal ratio <= 1.2. Each side's cost of starting and ending the program (the processor
           time of fetching a 1 KiB file the same way) is left out, as it is not spent per GiB;
           the whole processes' times are shown as well. Both run pinned to the same cores
           (--cores), nginx to others.
  memory   resident memory growth of download-url over a 2 GiB download; goal < 20 MB
  timer    worst lateness of a 10 ms main-thread timer during those downloads; goal <= 20 ms
           (with the part of it the main thread spent waiting for a processor: machine load)

Rates and processor times are the median of --runs runs, with their range;
ours and curl take turns. Processor time is counted for each client's
processes in a cgroup of their own (as root; as a user, from the finished
process's own accounting, which covers its threads). Exits 1 when a goal is
missed.

(--size-mib makes the 1 GiB file smaller, and the 2 GiB one twice that, to check the script quickly.)

Usage: compare.py --tool build/bench/tools/download-url [--work DIR] [--runs N] [--cores 2-3]
                  [--server-cores 4] [--size-mib N]
Needs curl and nginx (scripts/install-deps.sh installs them).
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "wifipage"))
sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
from compare import free_port, make_file, start_nginx  # noqa: E402
from peer_support import CpuGroup, Report, package_version  # noqa: E402

GIB = 1024 ** 3


def timed(command, **kwargs):
    """Runs a command to its end: (wall seconds, processor seconds, standard output)."""
    group = CpuGroup("client")
    start = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, preexec_fn=group.enter, **kwargs)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    seconds = time.monotonic() - start
    cpu = group.seconds() if group.path else usage.ru_utime + usage.ru_stime
    group.close()
    if process.returncode != 0:
        raise RuntimeError(f"{command[0]} exited {process.returncode}: {out}")
    return seconds, cpu, out


def run_ours(tool, work, url, pin):
    """One fresh download with its own settings and documents folder; (seconds, cpu seconds, lines)."""
    home = tempfile.mkdtemp(prefix="home-", dir=work)
    env = dict(os.environ,
               HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               FOLIVANT_DOCUMENTS_DIR=os.path.join(home, "Documents"),
               FOLIVANT_DATA_DIR=os.path.join(home, "data"),
               QT_QPA_PLATFORM="offscreen")
    seconds, cpu, out = timed(pin + [tool, "--measure-timer", url], env=env)
    lines = out.splitlines()
    if not lines or not lines[0].startswith("finished\t"):
        raise RuntimeError(out)
    shutil.rmtree(home)
    return seconds, cpu, {line.split()[0]: line.split()[-1] for line in lines}


def run_curl(work, url, pin):
    target = os.path.join(work, "curl.bin")
    seconds, cpu, _ = timed(pin + ["curl", "-sS", "-o", target, url])
    os.remove(target)
    return seconds, cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--cores", default="2-3", help="cores both clients run on (taskset -c)")
    parser.add_argument("--server-cores", default="4", help="cores nginx runs on")
    parser.add_argument("--size-mib", type=int, default=1024, help="size of the file fetched (default 1 GiB)")
    options = parser.parse_args()
    size = options.size_mib * 1024 ** 2
    moved = "1 GiB" if size == GIB else f"{options.size_mib} MiB"
    pin = ["taskset", "-c", options.cores]
    work = tempfile.mkdtemp(prefix="downloads-bench-", dir=options.work)
    root = os.path.join(work, "root")
    os.makedirs(root)
    make_file(os.path.join(root, "big.bin"), size)
    make_file(os.path.join(root, "huge.bin"), 2 * size)
    make_file(os.path.join(root, "tiny.bin"), 1024)
    port = free_port()
    nginx = start_nginx(work, root, port)
    subprocess.run(["taskset", "-a", "-p", "-c", options.server_cores, str(nginx.pid)], check=True,
                   stdout=subprocess.DEVNULL)
    try:
        url = f"http://127.0.0.1:{port}/big.bin"
        tiny = f"http://127.0.0.1:{port}/tiny.bin"
        ours, curl, late = [], [], (0, 0)
        ours_cpu, curl_cpu = [], []
        ours_start, curl_start = [], []

        def worst(late, facts):
            return max(late, (int(facts["timer-late-max-ms"]), int(facts["timer-late-max-waiting-ms"])))

        def one_of_ours():
            nonlocal late
            seconds, cpu, facts = run_ours(options.tool, work, url, pin)
            ours.append(size / seconds / 1024 ** 2)
            ours_cpu.append(cpu)
            late = worst(late, facts)

        def one_of_curl():
            seconds, cpu = run_curl(work, url, pin)
            curl.append(size / seconds / 1024 ** 2)
            curl_cpu.append(cpu)

        for run in range(options.runs):
            # The side right after a 1 GiB write pays for the system writing it back: take turns.
            for one in (one_of_ours, one_of_curl) if run % 2 == 0 else (one_of_curl, one_of_ours):
                one()
            ours_start.append(run_ours(options.tool, work, tiny, pin)[1])
            curl_start.append(run_curl(work, tiny, pin)[1])
        seconds, _, facts = run_ours(options.tool, work, f"http://127.0.0.1:{port}/huge.bin", pin)
        late = worst(late, facts)
        growth_mb = (int(facts["rss-max-kb"]) - int(facts["rss-start-kb"])) / 1024
    finally:
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work)
    median = statistics.median
    start, peer_start = median(ours_start), median(curl_start)
    transfer = [(cpu - start) * GIB / size for cpu in ours_cpu]
    peer_transfer = [(cpu - peer_start) * GIB / size for cpu in curl_cpu]
    probe = CpuGroup("probe")
    probe.close()
    accounting = probe.how if probe.path else (
        "each client's own accounting once it ended (wait4: every thread, and the children it waited for; "
        "no cgroup: this user may not make one here)")
    report = Report(f"curl {package_version('curl')}",
                    [f"both fetch a {moved} file from one nginx on 127.0.0.1 (nginx on cores {options.server_cores}),",
                     f"both clients pinned to cores {options.cores}; curl -o writes to the same disk",
                     f"processor time: {accounting}; {options.runs} runs, taking turns; load average "
                     f"{os.getloadavg()[0]:.1f}"])
    report.add(f"{moved} from nginx (MiB/s)", ours, curl, 0.9, higher_is_better=True)
    report.add("processor s per GiB, less start and end", transfer, peer_transfer, 1.2)
    report.add("processor s, whole process", ours_cpu, curl_cpu)
    report.add("processor s, starting and ending", ours_start, curl_start)
    report.add(f"memory growth over twice {moved} (MB)", [growth_mb], [], 20)
    report.add("10 ms timer, worst lateness (ms)", [late[0]], [], 20)
    report.add("  of it waiting for a processor (ms)", [late[1]], [])
    return report.finish()

if __name__ == "__main__":
    sys.exit(main())
