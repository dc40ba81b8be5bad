#!/usr/bin/env python3
"""The Wi-Fi page and nginx on 127.0.0.1 while two addresses hold slow connections, in one run.

Each server starts with a soft descriptor limit of 1024 below a hard one (as a
desktop session starts programs). Two addresses, 127.0.0.2 and 127.0.0.3, hold
--slow connections between them that send a request head one header line at
a time and never finish it, opening a new one whenever the server closes one.
Meanwhile a normal client on 127.0.0.1 asks for a small file --requests times,
each on a new connection, and the script prints how many were answered 200 and
their median latency, ours beside nginx's.

Goal: every normal request answered, median latency within 2 x nginx's.

Usage: crowd.py --tool build/bench/tools/serve-wifi-page [--slow 500] [--requests 60] [--runs 3]
Needs nginx (scripts/install-deps.sh installs it).
"""
import argparse
import os
import resource
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from peer_support import Report, free_port, nginx_temp_paths, package_version, stop_ours, wait_listening  # noqa: E402

SOFT_LIMIT = 1024


def limits():
    """The descriptor limits each server starts with: a soft one of 1024 below the hard one."""
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    return SOFT_LIMIT, hard


def start_with_limits():
    soft, hard = limits()
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def start_ours(tool, root, port):
    process = subprocess.Popen([tool, "--address", "127.0.0.1", "--port", str(port), "--stdin", root],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               preexec_fn=start_with_limits)
    wait_listening(port)
    return process, lambda: stop_ours(process)


def start_nginx(work, root, port):
    _, hard = limits()
    conf = os.path.join(work, "nginx.conf")
    temp_paths = nginx_temp_paths(work)
    with open(conf, "w") as f:
        f.write(f"""
daemon off;
master_process off;
worker_processes 1;
worker_rlimit_nofile {hard};
pid {work}/nginx.pid;
error_log {work}/nginx-error.log crit;
events {{ worker_connections 4096; }}
http {{
    access_log off;
{temp_paths}
    server {{
        listen 127.0.0.1:{port};
        root {root};
    }}
}}
""")
    process = subprocess.Popen(["/usr/sbin/nginx", "-c", conf, "-p", work], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, preexec_fn=start_with_limits)
    wait_listening(port)

    def stop():
        process.terminate()
        process.wait(timeout=30)
    return process, stop


class SlowCrowd:
    """`count` connections from two addresses that send a head one line at a
    time, every `interval` seconds, and never end it; a connection the server
    closes is opened again."""

    def __init__(self, port, count, interval=5.0):
        self.port = port
        self.interval = interval
        self.addresses = ["127.0.0.2", "127.0.0.3"]
        self.sockets = []
        self.reopened = 0
        self.stopping = threading.Event()
        for i in range(count):
            self.sockets.append(self._open(self.addresses[i % 2]))
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    class Member:
        def __init__(self, sock, address):
            self.sock = sock
            self.address = address
            self.started = False

    def _open(self, address):
        s = socket.socket()
        s.bind((address, 0))
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", self.port))
        except BlockingIOError:
            pass
        return self.Member(s, address)

    def _run(self):
        while not self.stopping.wait(self.interval):
            for index, member in enumerate(self.sockets):
                line = b"X-Slow: 1\r\n" if member.started else b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                try:
                    member.sock.send(line)
                    member.started = True
                    # Whatever the server answered (503, 408) means it let go.
                    if member.sock.recv(4096, socket.MSG_DONTWAIT) == b"":
                        raise ConnectionError
                except BlockingIOError:
                    pass
                except OSError:
                    member.sock.close()
                    self.sockets[index] = self._open(member.address)
                    self.reopened += 1

    def close(self):
        self.stopping.set()
        self.thread.join()
        for member in self.sockets:
            member.sock.close()


def normal_requests(port, count, timeout=10.0):
    """`count` GETs of /note.txt, each on a new connection: (answered 200, latencies in ms of those)."""
    answered, latencies = 0, []
    request = f"GET /note.txt HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode()
    for _ in range(count):
        start = time.perf_counter()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
                s.sendall(request)
                data = b""
                while True:
                    piece = s.recv(65536)
                    if not piece:
                        break
                    data += piece
            if data.startswith(b"HTTP/1.1 200 ") and data.endswith(b"note"):
                answered += 1
                latencies.append((time.perf_counter() - start) * 1000)
        except OSError:
            pass
        time.sleep(0.05)
    return answered, latencies


def measure(start, slow, requests):
    process, stop = start()
    try:
        crowd = SlowCrowd(process.port, slow)
        time.sleep(2)  # the crowd is in place
        answered, latencies = normal_requests(process.port, requests)
        crowd.close()
    finally:
        stop()
    return answered, statistics.median(latencies) if latencies else float("inf")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--slow", type=int, default=500)
    parser.add_argument("--requests", type=int, default=60)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work")
    args = parser.parse_args()
    soft, hard = limits()
    if hard <= args.slow + 100:
        print(f"the hard descriptor limit ({hard}) leaves no room for {args.slow} connections", file=sys.stderr)
        return 2
    work = args.work or tempfile.mkdtemp(prefix="wifipage-crowd-")
    root = os.path.join(work, "root")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, "note.txt"), "wb") as f:
        f.write(b"note")

    def ours():
        port = free_port()
        process, stop = start_ours(args.tool, root, port)
        process.port = port
        return process, stop

    def theirs():
        port = free_port()
        process, stop = start_nginx(work, root, port)
        process.port = port
        return process, stop

    figures = {"ours": ([], []), "nginx": ([], [])}
    for run in range(args.runs):
        # Which goes first alternates, so that a change in the machine's load meets both.
        order = [("ours", ours), ("nginx", theirs)]
        if run % 2:
            order.reverse()
        for name, start in order:
            answered, median = measure(start, args.slow, args.requests)
            figures[name][0].append(answered)
            figures[name][1].append(median)

    report = Report(f"nginx {package_version('nginx')}",
                    [f"descriptor limits: soft {soft}, hard {hard} (each server starts so)",
                     f"{args.slow} slow-head connections from 127.0.0.2 and 127.0.0.3, reopened when closed",
                     f"{args.requests} normal GETs of a 4-byte file from 127.0.0.1 per run, {args.runs} runs",
                     "goal: every normal request answered, median latency within 2 x nginx's"])
    report.add(f"normal requests answered (of {args.requests})", figures["ours"][0], [], goal=args.requests,
               higher_is_better=True, worst=True)
    report.add(f"nginx: normal requests answered (of {args.requests})", figures["nginx"][0], [])
    report.add("median latency of the answered (ms)", figures["ours"][1], figures["nginx"][1], goal=2)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
