"""Helpers of the peer comparison scripts: loopback ports, test files, transfers, memory."""
import socket
import subprocess
import threading
import time

GIB = 1024 ** 3


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_file(path, size):
    block = bytes(range(256)) * 4096  # 1 MiB, not sparse, not all zero
    with open(path, "wb") as f:
        for _ in range(size // len(block)):
            f.write(block)


def wait_listening(port, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    raise RuntimeError(f"nothing listens on {port}")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def rss_growth_mib(pid, action):
    """Peak resident memory growth of `pid` while `action()` runs, sampled every 50 ms."""
    before = peak = rss_kib(pid)
    done = threading.Event()

    def sample():
        nonlocal peak
        while not done.is_set():
            peak = max(peak, rss_kib(pid))
            time.sleep(0.05)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        action()
    finally:
        done.set()
        sampler.join()
    return (peak - before) / 1024


def stop_ours(process):
    """Stops one of our serving tools started with --stdin; returns what it printed since its start line."""
    process.stdin.close()
    out = process.stdout.read().decode()
    process.wait(timeout=30)
    return out


def curl_speed(args):
    """The speed of one curl transfer (a download or an upload), in MiB/s."""
    out = subprocess.run(["curl", "-sS", "-o", "/dev/null", "-w", "%{speed_download} %{speed_upload}"] + args,
                         check=True, capture_output=True, text=True).stdout.split()
    return max(float(out[0]), float(out[1])) / (1024 ** 2)
