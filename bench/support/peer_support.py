"""Helpers of the peer comparison scripts: loopback ports and test files."""
import socket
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
