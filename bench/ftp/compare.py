#!/usr/bin/env python3
"""Times the FTP server against vsftpd on 127.0.0.1, in one run, with curl as
the client of both, and prints the ratios (ours / vsftpd; higher is better
for speeds, lower for times).

  retr      a 1 GiB download (MiB/s, and processor seconds per GiB)
  stor      a 1 GiB upload (MiB/s, and processor seconds per GiB)
  overwrite a 1 GiB upload over an existing 1 GiB file (MiB/s)
  mirror    lftp's "mirror -R" of 500 files of 4 KiB into a new folder (s)
  list      LIST of a folder of 10,000 entries (s per listing, one session each)
  lists     20 LISTs of that folder in one session (s per listing)
  floor     the least a durable writer needs for the STOR and the mirror, on
            the same disk with no server: the 1 GiB written and flushed;
            the folder made, then each of the 500 files written to a
            temporary, flushed, renamed and its folder flushed (every upload
            of ours is on the disk before it takes its name; vsftpd flushes
            nothing). Ours is shown against it in a second table.
  memory    resident memory growth of our server during a 2 GiB download
  timer     worst lateness of a 10 ms timer on our serving thread during a
            1 GiB download, a 1 GiB upload and a LIST of 100,000 entries
(--size-mib makes the 1 GiB files smaller, and the 2 GiB one twice that, to
check the script quickly.)

Ours, vsftpd and the floor take turns in each run, in the opposite order
in every other run; each figure is printed as the median and range of the
runs. --work on a tmpfs (/dev/shm) shows the servers' own cost, since
flushes cost nothing there. Processor time is counted for each server's
processes in a cgroup of their own (as root; as a user, from process times).
Exits 1 when a goal is missed.

Usage: compare.py --tool build-bench/bench/tools/serve-ftp [--work DIR] [--runs N] [--size-mib N]
Needs curl, lftp and vsftpd (scripts/install-deps.sh installs them; vsftpd runs in
the foreground with a private configuration, its service left down; as a
user it serves on its unprivileged port with that user's rights).
"""
import argparse
import ftplib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import (GIB, CpuGroup, Report, cpu_list, curl_speed, free_port, load_average,  # noqa: E402
                          make_file, package_version, rss_growth_mib, stop_ours, wait_listening)


def start_ours(tool, root, port, measure_timer=False, group=None):
    args = [tool, "--root", root, "--address", "127.0.0.1", "--port", str(port), "--stdin"]
    if measure_timer:
        args.append("--measure-timer")
    process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               preexec_fn=group.enter if group else None)
    process.stdout.readline()  # "listening on <port>"
    if group:
        group.watch(process.pid)
    return process


def start_vsftpd(work, root, port, group=None):
    empty = os.path.join(work, "vsftpd-empty")
    os.makedirs(empty, exist_ok=True)
    conf = os.path.join(work, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write(f"""listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port={port}
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root={root}
anon_upload_enable=YES
anon_mkdir_write_enable=YES
anon_other_write_enable=YES
anon_umask=022
write_enable=YES
local_enable=NO
pasv_enable=YES
xferlog_enable=NO
seccomp_sandbox=NO
secure_chroot_dir={empty}
""")
    if os.geteuid() != 0:
        # A user's vsftpd runs its sessions as that user, without a chroot of
        # its own making.
        with open(conf, "a") as f:
            f.write("run_as_launching_user=YES\n")
    os.chmod(conf, 0o600)
    process = subprocess.Popen(["vsftpd", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=group.enter if group else None)
    wait_listening(port)
    if group:
        group.watch(process.pid)
    return process


VSFTPD_SETUP = ["vsftpd with a private configuration on 127.0.0.1: anonymous, passive, uploads allowed,",
                "no transfer log, no seccomp sandbox; curl is the client of both servers"]


def listing_seconds(url, repeats=20):
    start = time.perf_counter()
    for _ in range(repeats):
        subprocess.run(["curl", "-sS", "-o", "/dev/null", url], check=True)
    return (time.perf_counter() - start) / repeats


def session_listing_seconds(port, path, repeats=20):
    """One session, `repeats` listings, each read whole off its data connection."""
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=120)
    ftp.login()
    start = time.perf_counter()
    for _ in range(repeats):
        connection = ftp.transfercmd("LIST " + path)
        while connection.recv(1 << 20):
            pass
        connection.close()
        ftp.voidresp()
    elapsed = (time.perf_counter() - start) / repeats
    ftp.quit()
    return elapsed


def mirror_seconds(port, local, remote):
    """lftp uploading the folder `local` as `remote` (new), file after file."""
    start = time.perf_counter()
    subprocess.run(["lftp", "-u", "anonymous,x", "-p", str(port), "-e", f"mirror -R {local} {remote}; exit",
                    "127.0.0.1"], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def flushed_folder(path):
    fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def floor_store_speed(path, size):
    """MiB/s of writing `size` bytes (the pattern of make_file) to a new file
    and flushing it, as a durable writer at least must; the file is removed."""
    block = bytes(range(256)) * 4096
    start = time.perf_counter()
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    try:
        for _ in range(size // len(block)):
            os.write(fd, block)
        os.fsync(fd)
    finally:
        os.close(fd)
    elapsed = time.perf_counter() - start
    os.remove(path)
    return size / elapsed / 2 ** 20


def floor_mirror_seconds(local, remote):
    """The least a durable writer needs for mirror -R's work: the folder made
    and flushed into its parent, then each file read, written to a temporary,
    flushed, renamed and its folder flushed, one after another."""
    start = time.perf_counter()
    os.mkdir(remote)
    flushed_folder(os.path.dirname(remote))
    for name in sorted(os.listdir(local)):
        with open(os.path.join(local, name), "rb") as f:
            data = f.read()
        temporary = os.path.join(remote, "." + name + ".part")
        fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            os.write(fd, data)
            os.fsync(fd)
        finally:
            os.close(fd)
        os.rename(temporary, os.path.join(remote, name))
        flushed_folder(remote)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size-mib", type=int, default=1024, help="size of the files moved (default 1 GiB)")
    options = parser.parse_args()
    work = tempfile.mkdtemp(prefix="ftp-bench-", dir=options.work)
    try:
        return measure_all(options, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure_all(options, work):
    size = options.size_mib * 2 ** 20
    moved = "1 GiB" if size == GIB else f"{options.size_mib} MiB"
    os.chmod(work, 0o755)
    root = os.path.join(work, "root")
    many = os.path.join(root, "many")
    upload = os.path.join(root, "up")
    os.makedirs(many)
    os.makedirs(upload)
    os.chmod(root, 0o755)
    os.chmod(upload, 0o777)  # vsftpd's anonymous user writes here
    small = os.path.join(work, "small")
    os.makedirs(small)
    for i in range(500):
        with open(os.path.join(small, f"file {i:03d}.bin"), "wb") as f:
            f.write(os.urandom(4096))
    for i in range(10000):
        with open(os.path.join(many, f"entry {i:05d}.txt"), "wb") as f:
            f.write(b"x" * (i % 5000))
    big = os.path.join(root, "big.bin")
    make_file(big, size)
    huge = os.path.join(root, "huge.bin")
    make_file(huge, 2 * size)
    # 100,000 names for two files (a file takes at most 65,000 names on
    # ext4): the listing's work is per entry.
    most = os.path.join(root, "most")
    os.makedirs(most)
    for i in range(100000):
        name = os.path.join(most, f"entry {i:06d}.txt")
        if i < 2:
            with open(name, "wb") as f:
                f.write(b"x")
        else:
            os.link(os.path.join(most, f"entry {i % 2:06d}.txt"), name)

    ours_port, vsftpd_port = free_port(), free_port()
    groups = {"ours": CpuGroup("ours"), "vsftpd": CpuGroup("vsftpd")}
    ours = start_ours(options.tool, root, ours_port, group=groups["ours"])
    vsftpd = start_vsftpd(work, root, vsftpd_port, group=groups["vsftpd"])
    ports = {"ours": ours_port, "vsftpd": vsftpd_port}
    figures = {key: {"ours": [], "vsftpd": []} for key in
               ("retr", "retr_cpu", "stor", "stor_cpu", "over", "list", "lists", "mirror")}
    floor = {"stor": [], "mirror": []}
    try:
        def url(port, path):
            return f"ftp://127.0.0.1:{port}/{path}"

        # Each server overwrites a file it made itself (vsftpd's anonymous
        # user may not replace ours).
        def overwrite(port, name):
            target = url(port, "up/" + name)
            if not os.path.exists(os.path.join(upload, name)):
                curl_speed(["-T", big, target])
            return curl_speed(["-T", big, target])

        def measure_floor(run):
            floor["stor"].append(floor_store_speed(os.path.join(upload, "floor.bin"), size))
            floor["mirror"].append(floor_mirror_seconds(small, os.path.join(upload, f"mirror-floor-{run}")))

        turns = ("ours", "vsftpd", "floor")
        for run in range(options.runs):
            for kind in turns if run % 2 == 0 else reversed(turns):
                if kind == "floor":
                    measure_floor(run)
                    continue
                port, group, speed = ports[kind], groups[kind], []
                figures["retr_cpu"][kind].append(
                    group.per_gib(lambda: speed.append(curl_speed([url(port, "big.bin")])), size)
                )
                figures["retr"][kind].append(speed[-1])

                def store():
                    speed.append(curl_speed(["-T", big, url(port, "up/big.bin")]))

                figures["stor_cpu"][kind].append(group.per_gib(store, size))
                figures["stor"][kind].append(speed[-1])
                os.remove(os.path.join(upload, "big.bin"))
                figures["over"][kind].append(overwrite(port, f"over-{kind}.bin"))
                figures["list"][kind].append(listing_seconds(url(port, "many/")) * 1000)
                figures["lists"][kind].append(session_listing_seconds(port, "many") * 1000)
                figures["mirror"][kind].append(mirror_seconds(port, small, f"up/mirror-{kind}-{run}"))
    finally:
        stop_ours(ours)
        vsftpd.terminate()
        vsftpd.wait()
        for group in groups.values():
            group.close()

    # Memory during a 2 GiB download, sampled every 50 ms.
    ours = start_ours(options.tool, root, ours_port)
    growth_mib = rss_growth_mib(ours.pid, lambda: curl_speed([f"ftp://127.0.0.1:{ours_port}/huge.bin"]))
    stop_ours(ours)

    # Timer lateness during a 1 GiB download and a 1 GiB upload.
    ours = start_ours(options.tool, root, ours_port, measure_timer=True)
    curl_speed([f"ftp://127.0.0.1:{ours_port}/big.bin"])
    curl_speed(["-T", big, f"ftp://127.0.0.1:{ours_port}/up/timer.bin"])
    listing_seconds(f"ftp://127.0.0.1:{ours_port}/most/", repeats=1)
    timer_line = stop_ours(ours).strip().splitlines()[-1]
    late_ms = float(timer_line.split()[3])

    report = Report(f"vsftpd {package_version('vsftpd')}",
                    VSFTPD_SETUP + [f"processor time: {groups['ours'].how}; {options.runs} runs, taking turns",
                                    f"servers and clients on cpus {cpu_list()} (as started, e.g. under taskset); "
                                    f"load average {load_average()}"])
    rows = ((f"{moved} RETR (MiB/s)", "retr", 1.0, True), (f"{moved} RETR (processor s/GiB)", "retr_cpu", 1.0, False),
            (f"{moved} STOR (MiB/s)", "stor", 0.9, True), (f"{moved} STOR (processor s/GiB)", "stor_cpu", 1.0, False),
            (f"{moved} STOR overwrite (MiB/s)", "over", 0.9, True), ("LIST of 10,000 entries (ms)", "list", 1.0, False),
            ("20 LISTs in a session (ms each)", "lists", 1.0, False),
            ("mirror -R of 500 files of 4 KiB (s)", "mirror", 2.0, False))
    for name, key, goal, higher in rows:
        report.add(name, figures[key]["ours"], figures[key]["vsftpd"], goal, higher)
    report.add(f"memory growth, RETR of twice {moved} (MiB)", [growth_mib], [], 20)
    report.add("10 ms timer, worst late (ms)", [late_ms], [], 20)
    status = report.finish()
    print()
    floor_report = Report("floor (a durable writer on the same disk, no server)",
                          [f"the {moved} written from memory in 1 MiB writes, then fsync; the mirror's folder made "
                           "and its parent flushed, each file to a temporary, fsync, rename, fsync of the folder",
                           f"work folder {work} ({filesystem(work)})"])
    floor_report.add(f"{moved} STOR (MiB/s)", figures["stor"]["ours"], floor["stor"], None, True)
    floor_report.add("mirror -R of 500 files of 4 KiB (s)", figures["mirror"]["ours"], floor["mirror"])
    floor_report.add(f"vsftpd: {moved} STOR (MiB/s)", figures["stor"]["vsftpd"], floor["stor"], None, True)
    floor_report.add("vsftpd: mirror -R of 500 files (s)", figures["mirror"]["vsftpd"], floor["mirror"])
    # What ours takes beyond vsftpd in the same run, beside the floor: near
    # 1 when what ours adds is the flushing itself (below 1 where the
    # writing overlaps the transfer).
    stor_extra = [1024 / ours - 1024 / theirs
                  for ours, theirs in zip(figures["stor"]["ours"], figures["stor"]["vsftpd"])]
    floor_report.add(f"{moved} STOR, ours beyond vsftpd (s/GiB)", stor_extra,
                     [1024 / speed for speed in floor["stor"]])
    floor_report.add("mirror -R, ours beyond vsftpd (s)",
                     [ours - theirs for ours, theirs in zip(figures["mirror"]["ours"], figures["mirror"]["vsftpd"])],
                     floor["mirror"])
    floor_report.finish()
    return status


def filesystem(path):
    """The type of the file system holding `path`, as df says it."""
    run = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True)
    lines = run.stdout.split()
    return lines[-1] if run.returncode == 0 and len(lines) > 1 else "unknown"


if __name__ == "__main__":
    sys.exit(main())
