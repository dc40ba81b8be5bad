#!/usr/bin/env python3
"""Times playing a 10 s 1280x720 30 fps clip through our player into an
offscreen view against ffmpeg decoding it into 32-bit RGB pictures, as our
player's output converts them, in one run, and prints the CPU time ratio
(goal: at most 1.25), the pictures shown, the time
from the open to the first picture (goal: at most 100 ms) after the engine's
warm-up, as in the application, and without it, the warm-up's own processor
time and the memory it leaves, and the seek latency; then the resident
memory over a loop of plays, each by a new player as the player's screen makes
them (goal: flat after the first plays, which load the engine's modules).

  ours  build/bench/tools/play-media --stats [--no-warm-up] CLIP  (no audio
        device, the player's own video output, every picture painted into
        the view); the CPU time compared is that of the run without the
        warm-up, the playback alone
  peer  ffmpeg -i CLIP -an -f rawvideo -pix_fmt bgra -y /dev/null: every
        picture decoded and converted to RGB, no picture shown
  also  cvlc --intf dummy --vout=vdummy --aout=adummy --play-and-exit CLIP
        (run as "nobody" when root, as it refuses root), which converts no
        picture: shown for reference, without a goal

Ours and the peers take turns (the peers first in odd runs); figures are
medians with their range. Exits 1 when a goal is missed.

  memory  build/bench/tools/play-media --plays=N [--sound] movie.mkv (3 s with
        sound); --sound sends it to the engine's own choice of output, as in
        the application (on a machine with no sound device, none)

Usage: compare.py --tool build-bench/bench/tools/play-media [--runs N] [--cores 6,7] [--only memory]
With --cores both run on the same cores, one after the other, run by run.
Needs ffmpeg and vlc-bin (scripts/install-deps.sh installs them).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import Report, closed_to_others, package_version  # noqa: E402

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


def ffmpeg_command(clip):
    return ["ffmpeg", "-v", "error", "-nostdin", "-i", clip, "-an", "-f", "rawvideo", "-pix_fmt", "bgra", "-y",
            "/dev/null"]


def cvlc_command(clip):
    command = ["cvlc", "--intf", "dummy", "--vout=vdummy", "--aout=adummy", "--play-and-exit", clip]
    if os.geteuid() == 0:
        command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + command
    return command


PLAYS = 20
WARM_PLAYS = 4


def memory_over_plays(tool, work, env):
    """Prints the resident memory after the warm plays and its growth a play after them."""
    clip = os.path.join(work, "movie.mkv")
    for extra, name in (([], "sound discarded"), (["--sound"], "engine's own output")):
        _, out = cpu_of([tool, f"--plays={PLAYS}"] + extra + [clip], env=env)
        rss = [int(m.group(2)) for m in re.finditer(r"^play (\d+) rss (\d+)$", out, re.M)]
        if len(rss) != PLAYS:
            raise SystemExit(f"expected {PLAYS} plays, read {len(rss)}")
        # The slope of a straight line through the plays after the warm ones:
        # one play's reading moves by a few hundred KiB either way.
        later = list(enumerate(rss))[WARM_PLAYS - 1:]
        mean_x = statistics.mean(x for x, _ in later)
        mean_y = statistics.mean(y for _, y in later)
        growth = (sum((x - mean_x) * (y - mean_y) for x, y in later)
                  / sum((x - mean_x) ** 2 for x, _ in later))
        print(f"memory, {name}: {rss[0] / 1024:.1f} MiB after play 1, {rss[WARM_PLAYS - 1] / 1024:.1f} MiB "
              f"after play {WARM_PLAYS}, {rss[-1] / 1024:.1f} MiB after play {PLAYS}: "
              f"{growth:.1f} KiB a play after the first {WARM_PLAYS} (goal: about 0)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--cores", help="CPU list both run on, as taskset takes it (e.g. 6,7)")
    parser.add_argument("--only", choices=["memory"], help="run only the loop of plays")
    args = parser.parse_args()
    pin = ["taskset", "-c", args.cores] if args.cores else []
    if not shutil.which("cvlc"):
        raise SystemExit("cvlc is missing (package vlc-bin)")

    work = tempfile.mkdtemp(prefix="player-bench-")
    status = 1
    os.chmod(work, 0o755)
    try:
        subprocess.run([os.path.join(ROOT, "scripts", "make-media-fixtures.sh"), "--bench", work], check=True)
        clip = os.path.join(work, "clip720.mkv")
        os.chmod(clip, 0o644)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        if args.only == "memory":
            memory_over_plays(args.tool, work, env)
            return 0
        ours, peers, vlcs, shown, first, first_cpu, cold, warm_cpu, warm_kib = [], [], [], [], [], [], [], [], []
        # As root, cvlc runs as "nobody", who must reach the clip.
        closed = closed_to_others(os.path.dirname(work)) if os.geteuid() == 0 else None
        if closed:
            print(f"cvlc (the reference without a goal) not run: it refuses root, and nobody may not enter {closed} "
                  "(set TMPDIR to a folder every account may enter, such as /tmp)")
        for run in range(args.runs):
            # The peers go first in odd runs, so that a change in the machine's load meets both.
            if run % 2:
                peers.append(cpu_of(pin + ffmpeg_command(clip))[0])
                if not closed:
                    vlcs.append(cpu_of(pin + cvlc_command(clip))[0])
            _, out = cpu_of(pin + [args.tool, "--stats", clip], env=env)
            stats = re.search(r"stats first-picture (\d+) ", out)
            warm_up = re.search(r"^warm-up (\d+) cpu (\d+) rss-added (-?\d+)$", out, re.M)
            first.append(int(stats.group(1)))
            first_cpu.append(int(re.search(r"^first-picture cpu (\d+)$", out, re.M).group(1)))
            warm_cpu.append(int(warm_up.group(2)))
            warm_kib.append(int(warm_up.group(3)) / 1024)
            cpu, out = cpu_of(pin + [args.tool, "--stats", "--no-warm-up", clip], env=env)
            stats = re.search(r"stats first-picture (\d+) frames-decoded (\d+) frames-shown (\d+)", out)
            ours.append(cpu)
            cold.append(int(stats.group(1)))
            shown.append(int(stats.group(3)))
            if run % 2 == 0:
                peers.append(cpu_of(pin + ffmpeg_command(clip))[0])
                if not closed:
                    vlcs.append(cpu_of(pin + cvlc_command(clip))[0])
        _, out = cpu_of(pin + [args.tool, "--seek=2:7", clip], env=env)
        seek = re.search(r"^seek (\d+)$", out, re.M)
        report = Report(f"ffmpeg {package_version('ffmpeg')}",
                        [f"a 10 s 1280x720 30 fps clip; {args.runs} runs, taking turns"
                         + (f"; all pinned to cores {args.cores}" if args.cores else "") + f"; load average {load()}",
                         f"cvlc {package_version('vlc-bin')} without a picture output for reference"])
        report.add("playback, processor s (ffmpeg to RGB)", ours, peers, 1.25)
        if vlcs:
            report.add("playback, processor s (cvlc, no pictures)", ours, vlcs)
        report.add(f"pictures shown of {FRAMES}", shown, [])
        report.add("first picture after the warm-up (ms)", first, [], 100)
        report.add("  processor ms until then, all threads", first_cpu, [])
        report.add("first picture without it (ms)", cold, [])
        report.add("warm-up, processor ms", warm_cpu, [])
        report.add("warm-up, memory left (MiB)", warm_kib, [])
        if seek:
            report.add("seek 2 s -> 7 s (ms)", [int(seek.group(1))], [])
        status = report.finish()
        memory_over_plays(args.tool, work, env)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
