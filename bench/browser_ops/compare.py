#!/usr/bin/env python3
"""Times the folder browser's copy, move and zip of ticked rows against the
shell's tools, alternated in one run, and prints the ratios (ours / peer;
lower is better) and, for each operation, the worst lateness of a 10 ms
main-thread timer (goal: at most 20 ms). Both run pinned to the same two
cores (--cores), as on a two-core machine, so the main thread's waiting for
a processor is waiting behind our own workers and counts as ours (the part
spent waiting is shown beside it; the load average tells how busy the rest
of the machine was). Figures are medians of the runs with their range; exits
1 when a goal is missed.

  copy   a ticked folder of N files (1-256 KiB) against `cp -r`
  move   N ticked files into a sibling folder against `mv -t`
  zip    N ticked files against `zip -q -r` (same deflate level, 6)
  sparse a ticked 300 MiB sparse file holding 4 KiB of data (a disk image
         made by `truncate`) against `cp`: the time and the space the copy
         takes (goal: at most 1.5 times cp's of each)

Ours is `browser_ops`, which shows the browser offscreen, ticks the rows and
presses the button; its time runs from the press to the end of the
operation (the peer's is the whole program's). The files are made once:
two thirds text-like, one third random bytes, sizes spread evenly.

Usage: compare.py --tool build-bench/bench/tools/browser_ops [--work DIR]
                  [--files N] [--runs N] [--only copy,move,zip,sparse] [--cores 0-1]
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import Report, package_version  # noqa: E402

KIB = 1024


def make_files(folder, count, seed=16):
    rng = random.Random(seed)
    words = [b"the", b"folder", b"quarterly", b"report", b"budget", b"north", b"notes", b"travel",
             b"invoice", b"summer", b"total", b"meeting", b"photo", b"cell", b"page", b"2013"]
    pool = bytearray()
    while len(pool) < 2 * 256 * KIB:
        pool += b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
    pool = bytes(pool)
    os.makedirs(folder)
    names = []
    for i in range(count):
        size = rng.randint(1 * KIB, 256 * KIB)
        if i % 3 == 2:
            data = rng.randbytes(size)
        else:
            start = rng.randrange(0, len(pool) - size)
            data = pool[start:start + size]
        name = "file%05d.dat" % i
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        names.append(name)
    return names


def run_ours(pin, tool, folder, operation, targets):
    """Runs the tool; answers (operation seconds, (lateness ms, of which waiting ms))."""
    out = subprocess.run(pin + [tool, folder, operation] + targets, check=True, capture_output=True, text=True).stdout
    fields = dict(line.split(" ", 1) for line in out.splitlines()
                  if line.startswith(("TIME ", "LATE ", "LATE-WAITING ")))
    alerts = [line for line in out.splitlines() if line.startswith("ALERT ")]
    if alerts:
        sys.exit("unexpected alerts: %s" % alerts)
    return float(fields["TIME"]) / 1000.0, (float(fields["LATE"]), float(fields["LATE-WAITING"]))


def run_peer(args, cwd):
    start = time.perf_counter()
    subprocess.run(args, check=True, cwd=cwd)
    return time.perf_counter() - start


def make_sparse(folder):
    """A 300 MiB file holding 4 KiB of data in its middle, the rest a hole."""
    os.makedirs(folder)
    path = os.path.join(folder, "disk.img")
    subprocess.run(["truncate", "-s", str(300 * 1024 * KIB), path], check=True)
    with open(path, "r+b") as f:
        f.seek(150 * 1024 * KIB)
        f.write(random.Random(61).randbytes(4 * KIB))
    return path


def used_kib(path):
    return os.stat(path).st_blocks * 512 / KIB


def drop(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work")
    parser.add_argument("--files", type=int, default=10000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", default="copy,move,zip,sparse", help="the operations to time, comma-separated")
    parser.add_argument("--cores", default="0-1", help="the cores both run on (taskset -c)")
    options = parser.parse_args()
    pin = ["taskset", "-c", options.cores]
    tool = os.path.abspath(options.tool)
    operations = [name for name in ("copy", "move", "zip", "sparse") if name in options.only.split(",")]
    if not operations:
        sys.exit("--only names none of copy, move, zip, sparse")

    work = tempfile.mkdtemp(prefix="browser-ops-", dir=options.work)
    missed = False
    try:
        root = os.path.join(work, "root")
        names = make_files(os.path.join(root, "Data"), options.files)
        # The same files loose in a folder of their own, beside the move target.
        loose = os.path.join(work, "loose")
        shutil.copytree(os.path.join(root, "Data"), loose)
        os.makedirs(os.path.join(loose, "dest"))
        sparse_folder = os.path.join(work, "sparse")
        sparse = make_sparse(sparse_folder)
        space = ([], [])  # KiB the sparse file's copy takes: ours, cp's
        subprocess.run(["sync"], check=True)

        times = {name: ([], []) for name in operations}
        lateness = {name: [] for name in operations}  # (ms late, of which waiting for a processor) per run
        for run in range(options.runs):
            ours_first = run % 2 == 0
            order = [True, False] if ours_first else [False, True]
            # copy: the ticked folder "Data" in place ("Data 1." for ours).
            for ours in (order if "copy" in operations else []):
                if ours:
                    seconds, late = run_ours(pin, tool, root, "copy", ["Data"])
                    drop(os.path.join(root, "Data 1."))
                    times["copy"][0].append(seconds)
                    lateness["copy"].append(late)
                else:
                    times["copy"][1].append(run_peer(pin + ["cp", "-r", "Data", "Data-peer"], root))
                    drop(os.path.join(root, "Data-peer"))
            # move: the loose files into "dest", and back untimed.
            for ours in (order if "move" in operations else []):
                if ours:
                    seconds, late = run_ours(pin, tool, loose, "move", [os.path.join(loose, "dest")] + names)
                    times["move"][0].append(seconds)
                    lateness["move"].append(late)
                else:
                    times["move"][1].append(run_peer(pin + ["mv", "-t", "dest"] + names, loose))
                for name in names:
                    os.rename(os.path.join(loose, "dest", name), os.path.join(loose, name))
            # zip: the loose files.
            for ours in (order if "zip" in operations else []):
                if ours:
                    seconds, late = run_ours(pin, tool, loose, "zip", names)
                    drop(os.path.join(loose, "Archive.zip"))
                    times["zip"][0].append(seconds)
                    lateness["zip"].append(late)
                else:
                    times["zip"][1].append(run_peer(pin + ["zip", "-q", "-r", os.path.join(work, "peer.zip")] + names,
                                                    loose))
                    drop(os.path.join(work, "peer.zip"))
            # sparse: the disk image in place, ours under the next free name.
            for ours in (order if "sparse" in operations else []):
                if ours:
                    seconds, late = run_ours(pin, tool, sparse_folder, "copy", ["disk.img"])
                    made = [name for name in os.listdir(sparse_folder) if name != "disk.img"]
                    if len(made) != 1:
                        sys.exit("the sparse copy made %s" % made)
                    copy = os.path.join(sparse_folder, made[0])
                    times["sparse"][0].append(seconds)
                    lateness["sparse"].append(late)
                else:
                    copy = os.path.join(sparse_folder, "disk-peer.img")
                    times["sparse"][1].append(run_peer(pin + ["cp", "disk.img", "disk-peer.img"], sparse_folder))
                if os.path.getsize(copy) != os.path.getsize(sparse):
                    sys.exit("the sparse copy has another size")
                space[0 if ours else 1].append(used_kib(copy))
                drop(copy)

        load = os.getloadavg()
        report = Report(f"coreutils {package_version('coreutils')} cp -r and mv -t, Info-ZIP zip "
                        f"{package_version('zip')} -q -r (level 6)",
                        [f"{options.files} files of 1-256 KiB; {options.runs} runs, taking turns; both on cores "
                         f"{options.cores}; load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}",
                         "sparse: a 300 MiB file holding 4 KiB, copied in place"])
        goals = {"copy": 0.9, "move": 0.9, "zip": 0.6, "sparse": 1.5}
        for name, (ours, peer) in times.items():
            report.add(f"{name} (s)", ours, peer, goals[name])
        if "sparse" in operations:
            report.add("sparse: space the copy takes (KiB)", space[0], space[1], 1.5)
        for name, late in lateness.items():
            report.add(f"{name}: timer lateness (ms)", [value for value, _ in late], [], 20, worst=True)
            report.add(f"{name}:   of it waiting for a processor (ms)", [waiting for _, waiting in late], [])
        missed = report.finish() != 0
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if missed:
        sys.exit(1)


if __name__ == "__main__":
    main()
