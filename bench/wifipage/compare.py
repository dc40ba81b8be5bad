#!/usr/bin/env python3
"""Times the Wi-Fi page against nginx on 127.0.0.1, in one run, and prints the ratios.

  download  a 1 GiB file with curl (nginx: static file)
  upload    a 1 GiB file with curl -F (nginx: WebDAV PUT of the same file); the
            upload is on the disk before it takes its name, nginx's is not flushed
  busy      how long GETs of a small file take while one post of 1,000
            one-byte files runs (each flushed and renamed), ours alone
  processor the server's processor seconds per GiB of those transfers, each
            server's processes counted in a cgroup of their own (as root; as
            a user, from process times)
  listing   the page of a folder of 2,000 items under wrk (nginx: autoindex)
  small     files of 1 KiB to 1 MiB, each on one kept-open connection under wrk -c1
            (and -c20), ours and nginx in turn, median and range of the runs;
            plus one client timing a 16 KiB fetch read to its Content-Length
  memory    resident memory growth of the server during a 2 GiB download
  timer     worst lateness of a 10 ms timer on the serving thread during a 1 GiB transfer
(--size-mib makes the 1 GiB file smaller, and the 2 GiB one twice that, to check the script quickly.)

Usage: compare.py --tool build/bench/tools/serve-wifi-page [--work DIR] [--runs N]
                  [--only listing|small|upload|busy]
                  [--sizes 4,22] [--cpus SERVER:CLIENT] [--size-mib N]
--cpus pins both servers to one processor list and the clients to another
(taskset lists, e.g. --cpus 6:7), so that each server meets the same load.
Needs curl, nginx and wrk (scripts/install-deps.sh installs them).
"""
import argparse
import os
import http.client
import re
import threading
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import (GIB, CpuGroup, Report, curl_speed, free_port, make_file, nginx_temp_paths,  # noqa: E402
                          package_version, rss_growth_mib, stop_ours, wait_listening)


# Processor lists (taskset) for the servers and the clients; empty: unpinned.
PINNING = {"server": "", "client": ""}


def cpu_set(cpus):
    chosen = set()
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        chosen.update(range(int(first), int(last or first) + 1))
    return chosen


def server_setup(group):
    """What a server runs before it starts: its cgroup and its processors."""
    def setup():
        if group:
            group.enter()
        if PINNING["server"]:
            os.sched_setaffinity(0, cpu_set(PINNING["server"]))
    return setup


def client(args):
    return (["taskset", "-c", PINNING["client"]] if PINNING["client"] else []) + args


def start_ours(tool, root, port, measure_timer=False, group=None):
    args = [tool, "--address", "127.0.0.1", "--port", str(port), "--stdin", root]
    if measure_timer:
        args.insert(1, "--measure-timer")
    process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               preexec_fn=server_setup(group))
    if group:
        group.watch(process.pid)
    wait_listening(port)
    return process


def page_token(port):
    """The token the page gives its forms, which a post must carry."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("GET", "/")
    page = connection.getresponse().read().decode("utf-8")
    connection.close()
    found = re.search(r'name="token" value="([0-9a-f]+)"', page)
    return found.group(1) if found else ""  # a build before page tokens


def upload_args(port, path, folder="/up/"):
    return ["-F", f"token={page_token(port)}", "-F", f"file=@{path}", f"http://127.0.0.1:{port}{folder}"]


def start_nginx(work, root, port, group=None):
    conf = os.path.join(work, "nginx.conf")
    temp_paths = nginx_temp_paths(work)
    with open(conf, "w") as f:
        f.write(f"""
daemon off;
master_process off;
worker_processes 1;
pid {work}/nginx.pid;
error_log {work}/nginx-error.log warn;
events {{ worker_connections 1024; }}
http {{
    access_log off;
    sendfile on;
    tcp_nopush on;
{temp_paths}
    server {{
        listen 127.0.0.1:{port};
        root {root};
        autoindex on;
        client_max_body_size 0;
        location /dav/ {{
            dav_methods PUT;
            create_full_put_path on;
        }}
    }}
}}
""")
    process = subprocess.Popen(["nginx", "-c", conf, "-p", work], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=server_setup(group))
    if group:
        group.watch(process.pid)
    wait_listening(port)
    return process


def wrk_rate(url, seconds=5, threads=2, connections=16):
    command = client(["wrk", "-t", str(threads), "-c", str(connections), "-d", f"{seconds}s", url])
    for attempt in range(3):
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode == 0:
            break
        # wrk gives up when its first connection fails (on a shared machine,
        # loopback ports can run short for a moment): said, and tried again.
        print(f"wrk failed ({run.returncode}): {(run.stderr or run.stdout).strip()}", file=sys.stderr)
        time.sleep(1)
    else:
        raise RuntimeError(f"wrk failed three times on {url}")
    out = run.stdout
    for line in out.splitlines():
        if line.startswith("Requests/sec:"):
            return float(line.split()[1])
    raise RuntimeError(out)


def alternated(runs, ours, theirs):
    """Runs ours and nginx in turn, which goes first alternating, so that a
    change in the machine's load meets both; answers both lists of figures."""
    ours_values, theirs_values = [], []
    for run in range(runs):
        pair = [(ours_values, ours), (theirs_values, theirs)]
        for values, measure in pair if run % 2 == 0 else reversed(pair):
            values.append(measure())
    return ours_values, theirs_values


def report_for(options, what):
    """The table the figures go in, headed by how nginx is set up and run."""
    pinning = (f"servers on cpus {PINNING['server'] or 'any'}, clients on cpus {PINNING['client'] or 'any'}")
    load = " ".join(f"{value:.2f}" for value in os.getloadavg())
    return Report(f"nginx {package_version('nginx')}",
                  ["one worker, no master process, sendfile and tcp_nopush on, access log off; static files, "
                   "autoindex for the listing, WebDAV PUT for uploads",
                   f"{what}; {options.runs} runs, ours and nginx taking turns; {pinning}; load average at the "
                   f"start {load}"])


def with_processor(group, seconds, transfer, size):
    """Runs a transfer of `size` bytes, adding the server's processor seconds
    per GiB for it to `seconds`; answers its speed."""
    speed = []
    seconds.append(group.per_gib(lambda: speed.append(transfer()), size))
    return speed[0]


def listing_only(options, work, root):
    ours_port, nginx_port = free_port(), free_port()
    ours = start_ours(options.tool, root, ours_port)
    nginx = start_nginx(work, root, nginx_port)
    report = report_for(options, "wrk -t2 -c16 for 5 s")
    try:
        ours_list, nginx_list = alternated(options.runs, lambda: wrk_rate(f"http://127.0.0.1:{ours_port}/many/"),
                                           lambda: wrk_rate(f"http://127.0.0.1:{nginx_port}/many/"))
        report.add("listing of 2,000 items (requests/s)", ours_list, nginx_list, 0.5, higher_is_better=True)
    finally:
        stop_ours(ours)
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work)
    print_load("after")
    return report.finish()


SMALL_SIZES = [1 << 10, 2 << 10, 4 << 10, 8 << 10, 16 << 10, 22 << 10, 32 << 10, 64 << 10, 128 << 10,
               256 << 10, 512 << 10, 1 << 20]


def make_small_files(root):
    folder = os.path.join(root, "small")
    os.makedirs(folder, exist_ok=True)
    for size in SMALL_SIZES:
        with open(os.path.join(folder, f"{size}.bin"), "wb") as f:
            f.write(os.urandom(size))


def fetch_ms(port, path, count=200):
    """Median time of one GET on a kept-open connection, each response read
    to its Content-Length (a delayed acknowledgement shows as ~40 ms)."""
    connection = http.client.HTTPConnection("127.0.0.1", port)
    times = []
    try:
        for _ in range(count):
            start = time.perf_counter()
            connection.request("GET", path)
            response = connection.getresponse()
            length = int(response.getheader("Content-Length"))
            if len(response.read()) != length:
                raise RuntimeError("short body")
            times.append((time.perf_counter() - start) * 1000)
    finally:
        connection.close()
    return statistics.median(times)


def small_sizes(options):
    if not options.sizes:
        return SMALL_SIZES
    return [int(kib) << 10 for kib in options.sizes.split(",")]


def small_files(options, ours_port, nginx_port):
    """Rows (name, ours runs, nginx runs) for files of 1 KiB to 1 MiB: ours
    and nginx in turn, so that a change in the machine's load meets both."""
    rows = []
    ours_ms = fetch_ms(ours_port, "/small/16384.bin")
    nginx_ms = fetch_ms(nginx_port, "/small/16384.bin")
    print(f"16 KiB fetch on a kept-open connection (median ms): ours {ours_ms:.3f} nginx {nginx_ms:.3f}")
    for connections in (1, 20):
        for size in small_sizes(options):
            path = f"/small/{size}.bin"
            ours, nginx = alternated(
                options.runs, lambda: wrk_rate(f"http://127.0.0.1:{ours_port}{path}", 3, 1, connections),
                lambda: wrk_rate(f"http://127.0.0.1:{nginx_port}{path}", 3, 1, connections))
            rows.append((f"{size >> 10} KiB, -c{connections} (requests/s)", ours, nginx))
    return rows


def add_small_rows(report, rows):
    """Goal: the median rate at least nginx's."""
    for name, ours, nginx in rows:
        report.add(name, ours, nginx, 1.0, higher_is_better=True)


def print_load(when):
    print(f"load average {when}: " + " ".join(f"{value:.2f}" for value in os.getloadavg()))


def small_only(options, work, root):
    make_small_files(root)
    ours_port, nginx_port = free_port(), free_port()
    ours = start_ours(options.tool, root, ours_port)
    nginx = start_nginx(work, root, nginx_port)
    report = report_for(options, "wrk -t1 for 3 s on one kept-open connection (-c1) and on 20 (-c20)")
    try:
        try:
            rows = small_files(options, ours_port, nginx_port)
        except RuntimeError:
            # Which of the two stopped answering, and how it ended.
            print(f"ours: {'running' if ours.poll() is None else f'ended ({ours.returncode})'}, "
                  f"nginx: {'running' if nginx.poll() is None else f'ended ({nginx.returncode})'}",
                  file=sys.stderr)
            raise
        add_small_rows(report, rows)
        print_load("after")
    finally:
        stop_ours(ours)
        nginx.terminate()
        nginx.wait()
        shutil.rmtree(work)
    return report.finish()


def uploads(root, big, ours_port, nginx_port):
    """One upload of the big file to each server, removed again."""
    def upload_ours():
        speed = curl_speed(upload_args(ours_port, big))
        os.remove(os.path.join(root, "up", "big.bin"))
        return speed

    def upload_nginx():
        speed = curl_speed(["-T", big, f"http://127.0.0.1:{nginx_port}/dav/big.bin"])
        os.remove(os.path.join(root, "dav", "big.bin"))
        return speed
    return upload_ours, upload_nginx


def upload_only(options, work, root):
    big = os.path.join(work, "big.bin")
    size = options.size_mib * 2 ** 20
    make_file(big, size)
    os.makedirs(os.path.join(root, "up"))
    ours_port, nginx_port = free_port(), free_port()
    ours = start_ours(options.tool, root, ours_port)
    nginx = start_nginx(work, root, nginx_port)
    report = report_for(options, f"curl -F of {options.size_mib} MiB (nginx: curl -T to WebDAV)")
    try:
        upload_ours, upload_nginx = uploads(root, big, ours_port, nginx_port)
        ours_up, nginx_up = alternated(options.runs, upload_ours, upload_nginx)
        report.add(f"{options.size_mib} MiB upload (MiB/s)", ours_up, nginx_up, 0.8, higher_is_better=True)
    finally:
        stop_ours(ours)
        nginx.terminate()
        nginx.wait()
    return report.finish()


def many_parts_body(port, count):
    boundary = "benchmanyparts"
    body = bytearray()
    token = page_token(port)
    if token:
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n"
                 f"{token}\r\n").encode()
    for i in range(count):
        body += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"part{i:04d}.bin\"\r\n"
                 "Content-Type: application/octet-stream\r\n\r\nx\r\n").encode()
    body += f"--{boundary}--\r\n".encode()
    return boundary, bytes(body)


def busy_only(options, work, root):
    report = report_for(options, "a GET of a 5-byte file at a time while one post of 1,000 one-byte files runs")
    add_busy_rows(options, root, report)
    return report.finish()


def add_busy_rows(options, root, report):
    """GETs of a small file, one after another, while one post of 1,000
    one-byte files runs; the slowest GET of each run counts."""
    busy = os.path.join(root, "busy")
    os.makedirs(os.path.join(busy, "up"))
    with open(os.path.join(busy, "small.txt"), "wb") as f:
        f.write(b"small")
    port = free_port()
    ours = start_ours(options.tool, busy, port)
    worst, medians, posts = [], [], []
    try:
        for _ in range(options.runs):
            boundary, body = many_parts_body(port, 1000)
            done = threading.Event()

            def post():
                started = time.monotonic()
                connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
                connection.request("POST", "/up/", body=body,
                                   headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
                status = connection.getresponse().status
                connection.close()
                posts.append(time.monotonic() - started)
                if status != 200:
                    print(f"the post was answered {status}", file=sys.stderr)
                done.set()
            poster = threading.Thread(target=post)
            poster.start()
            times = []
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=600)
            while True:
                started = time.monotonic()
                connection.request("GET", "/small.txt")
                connection.getresponse().read()
                times.append((time.monotonic() - started) * 1000)
                if done.is_set():
                    break
            connection.close()
            poster.join()
            worst.append(max(times))
            medians.append(statistics.median(times))
            shutil.rmtree(os.path.join(busy, "up"))
            os.makedirs(os.path.join(busy, "up"))
        report.add("post of 1,000 files (s)", posts, [])
        report.add("GET during it, median (ms)", medians, [])
        report.add("GET during it, slowest (ms)", worst, [], 50, worst=True)
    finally:
        stop_ours(ours)
        shutil.rmtree(busy)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--only", choices=["listing", "small", "upload", "busy"], default=None,
                        help="time only the listing, the small files, the upload, or GETs during a "
                             "post of many files")
    parser.add_argument("--sizes", default=None, help="with --only small: sizes in KiB, e.g. 4,22")
    parser.add_argument("--size-mib", type=int, default=1024, help="size of the file moved (default 1 GiB)")
    parser.add_argument("--cpus", default=None,
                        help="SERVER:CLIENT processor lists (taskset -c), e.g. 6:7 or 4-5:6,7")
    options = parser.parse_args()
    if options.cpus:
        PINNING["server"], PINNING["client"] = options.cpus.split(":", 1)
    work = tempfile.mkdtemp(prefix="wifipage-bench-", dir=options.work)
    try:
        return measure_all(options, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure_all(options, work):
    root = os.path.join(work, "root")
    os.makedirs(os.path.join(root, "dav"))
    os.makedirs(os.path.join(root, "many"))
    for i in range(2000):
        name = f"item {i:04d}.txt" if i % 10 else f"folder {i:04d}"
        path = os.path.join(root, "many", name)
        if i % 10:
            with open(path, "wb") as f:
                f.write(b"x" * (i * 37 % 5000))
        else:
            os.mkdir(path)
    if options.only == "listing":
        return listing_only(options, work, root)
    if options.only == "small":
        return small_only(options, work, root)
    if options.only == "upload":
        return upload_only(options, work, root)
    if options.only == "busy":
        return busy_only(options, work, root)
    make_small_files(root)
    big = os.path.join(root, "big.bin")
    size = options.size_mib * 2 ** 20
    moved = "1 GiB" if size == GIB else f"{options.size_mib} MiB"
    make_file(big, size)
    huge = os.path.join(root, "huge.bin")
    make_file(huge, 2 * size)
    upload_dir = os.path.join(root, "up")
    os.makedirs(upload_dir)

    ours_port, nginx_port = free_port(), free_port()
    groups = {"ours": CpuGroup("ours"), "nginx": CpuGroup("nginx")}
    processor = {(kind, way): [] for kind in groups for way in ("download", "upload")}
    ours = start_ours(options.tool, root, ours_port, group=groups["ours"])
    nginx = start_nginx(work, root, nginx_port, group=groups["nginx"])
    report = report_for(options, f"curl for the {moved} files, wrk -t2 -c16 for 5 s for the listing, wrk -t1 for 3 s "
                                 "for the small files")
    try:
        ours_dl, nginx_dl = alternated(
            options.runs,
            lambda: with_processor(groups["ours"], processor["ours", "download"],
                                   lambda: curl_speed([f"http://127.0.0.1:{ours_port}/big.bin"]), size),
            lambda: with_processor(groups["nginx"], processor["nginx", "download"],
                                   lambda: curl_speed([f"http://127.0.0.1:{nginx_port}/big.bin"]), size))
        report.add(f"{moved} download (MiB/s)", ours_dl, nginx_dl, 0.8, higher_is_better=True)

        upload_ours, upload_nginx = uploads(root, big, ours_port, nginx_port)
        ours_up, nginx_up = alternated(
            options.runs, lambda: with_processor(groups["ours"], processor["ours", "upload"], upload_ours, size),
            lambda: with_processor(groups["nginx"], processor["nginx", "upload"], upload_nginx, size))
        report.add(f"{moved} upload (MiB/s)", ours_up, nginx_up, 0.8, higher_is_better=True)

        ours_list, nginx_list = alternated(options.runs, lambda: wrk_rate(f"http://127.0.0.1:{ours_port}/many/"),
                                           lambda: wrk_rate(f"http://127.0.0.1:{nginx_port}/many/"))
        report.add("listing of 2,000 items (requests/s)", ours_list, nginx_list, 0.5, higher_is_better=True)
        small_rows = small_files(options, ours_port, nginx_port)
    finally:
        stop_ours(ours)
        nginx.terminate()
        nginx.wait()
        for group in groups.values():
            group.close()

    # Memory during a 2 GiB download, sampled every 50 ms.
    ours = start_ours(options.tool, root, ours_port)
    growth_mib = rss_growth_mib(ours.pid, lambda: curl_speed([f"http://127.0.0.1:{ours_port}/huge.bin"]))
    stop_ours(ours)

    # Timer lateness during a 1 GiB download and a 1 GiB upload.
    ours = start_ours(options.tool, root, ours_port, measure_timer=True)
    curl_speed([f"http://127.0.0.1:{ours_port}/big.bin"])
    curl_speed(upload_args(ours_port, big))
    timer_line = stop_ours(ours).strip().splitlines()[-1]
    late_ms = float(timer_line.split()[3])

    add_small_rows(report, small_rows)
    add_busy_rows(options, root, report)
    for way in ("download", "upload"):
        report.add(f"server processor s per GiB, {way}", processor["ours", way], processor["nginx", way])
    report.add(f"memory growth, download of twice {moved} (MiB)", [growth_mib], [], 20)
    report.add("10 ms timer, worst lateness (ms)", [late_ms], [], 20)
    print(f"server processor time counted {groups['ours'].how}")
    print_load("at the end")
    shutil.rmtree(work)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
