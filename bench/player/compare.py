#!/usr/bin/env python3
"""Times playing a 10 s 1280x720 30 fps clip through our player into an
offscreen view against cvlc decoding it without a picture, in one run, and
prints the CPU time ratio (goal: at most 1.25), the pictures shown, the time
from the open to the first picture (goal: at most 100 ms) and the seek
latency.

  ours  build/bench/tools/play-media --stats CLIP  (no audio device, the
        player's own video output, every picture painted into the view)
  peer  cvlc --intf dummy --vout=vdummy --aout=adummy --play-and-exit CLIP,
        run as the user "nobody" (it refuses root)

Usage: compare.py --tool build-bench/bench/tools/play-media [--runs N] [--cores 6,7]
With --cores both run on the same cores, one after the other, run by run.
Needs ffmpeg and vlc-bin (scripts/install-deps.sh installs them).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FRAMES = 300


def cpu_of(command, **kwargs):
    """Runs the command and answers (cpu seconds of it and its children, stdout)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, **kwargs)
    out = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{command[0]} failed with {process.returncode}")
    return usage.ru_utime + usage.ru_stime, out


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def peer_command(clip):
    command = ["cvlc", "--intf", "dummy", "--vout=vdummy", "--aout=adummy", "--play-and-exit", clip]
    if os.geteuid() == 0:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
    return command


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cores", help="CPU list both run on, as taskset takes it (e.g. 6,7)")
    args = parser.parse_args()
    pin = ["taskset", "-c", args.cores] if args.cores else []
    if not shutil.which("cvlc"):
        raise SystemExit("cvlc is missing (package vlc-bin)")

    work = tempfile.mkdtemp(prefix="player-bench-")
    os.chmod(work, 0o755)
    try:
        subprocess.run([os.path.join(ROOT, "scripts", "make-media-fixtures.sh"), "--bench", work], check=True)
        clip = os.path.join(work, "clip720.mkv")
        os.chmod(clip, 0o644)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        print(f"load average {load()}" + (f"; both pinned to cores {args.cores}" if args.cores else ""))
        ours, peers, shown, first = [], [], [], []
        for run in range(args.runs):
            cpu, out = cpu_of(pin + [args.tool, "--stats", clip], env=env)
            stats = re.search(r"stats first-picture (\d+) frames-decoded (\d+) frames-shown (\d+)", out)
            ours.append(cpu)
            first.append(int(stats.group(1)))
            shown.append(int(stats.group(3)))
            decoded = int(stats.group(2))
            peer, _ = cpu_of(pin + peer_command(clip))
            peers.append(peer)
            print(f"run {run + 1}: ours {cpu:.2f} s cpu, {decoded}/{FRAMES} pictures from the engine, "
                  f"{stats.group(3)} shown, "
                  f"first picture {stats.group(1)} ms; cvlc {peer:.2f} s cpu; ratio {cpu / peer:.2f}")
        _, out = cpu_of(pin + [args.tool, "--seek=2:7", clip], env=env)
        seek = re.search(r"^seek (\d+)$", out, re.M)
        ratio = statistics.median(ours) / statistics.median(peers)
        ratios = sorted(o / p for o, p in zip(ours, peers))
        print(f"median cpu: ours {statistics.median(ours):.2f} s, cvlc {statistics.median(peers):.2f} s, "
              f"ratio {ratio:.2f} (goal 1.25); run ratios {ratios[0]:.2f}..{ratios[-1]:.2f}, "
              f"median {statistics.median(ratios):.2f}; load average {load()}")
        print(f"pictures shown: {min(shown)}..{max(shown)} of {FRAMES}; first picture median "
              f"{statistics.median(first)} ms, {min(first)}..{max(first)} (goal 100); "
              f"seek 2 s -> 7 s: {seek.group(1) if seek else '?'} ms")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
