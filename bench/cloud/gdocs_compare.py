#!/usr/bin/env python3
"""Times the cloud-document client against peers, both talking to the stand-in service on 127.0.0.1, in one run.

  upload   a 1 GiB file: ours (gdocs-client upload, as the upload panel sends it) against curl sending the same
           resumable session and the same 8 MiB chunks, MiB/s; goal ratio >= 0.9, memory growth < 20 MB
  import   a 100,000-cell worksheet: ours (gdocs-client import) against a Python script (urllib, xml.etree,
           re and csv) doing the same conversion; goal: ours <= 0.5 of its time

Usage: gdocs_compare.py --client build/bench/tools/gdocs-client --server build/tests/fake-cloud-server
                        [--work DIR] [--size-mib N] [--rows N] [--runs N] [--only upload|import]
                        [--cpus SERVER:CLIENTS]
--cpus pins the stand-in service and each client (ours and the peer alike) to CPU lists for taskset, e.g.
"6:7", which steadies the figures on a busy machine.
Needs curl and python3 (scripts/install-deps.sh installs them).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

from compare import figures_from, make_file
from peer_support import Report, load_average, package_version  # noqa: E402  (compare puts it on the path)

LOGIN = "bench@example.com"
PASSWORD = "bench-password"
TOKEN = "bench-token"
CHUNK = 64 * 512 * 1024  # the client's chunk
HERE = os.path.dirname(os.path.abspath(__file__))
PIN = []  # taskset prefix of the clients (--cpus)


class Server:
    def __init__(self, binary, root, pin):
        env = dict(os.environ, FOLIVANT_GOOGLE_LOGIN=LOGIN, FOLIVANT_GOOGLE_PASSWORD=PASSWORD)
        self.proc = subprocess.Popen(pin + [binary, "--service", "google", "--root", root, "--token", TOKEN],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=env)
        line = self.proc.stdout.readline().split()
        self.base = "http://127.0.0.1:%s" % line[1]

    def stop(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


def run_ours(client, base, args):
    env = dict(os.environ, FOLIVANT_GOOGLE_LOGIN=LOGIN, FOLIVANT_GOOGLE_PASSWORD=PASSWORD,
               QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    done = subprocess.run(PIN + [client, "--base", base, "--measure"] + args, env=env, capture_output=True,
                          text=True)
    seconds = time.monotonic() - start
    if done.returncode != 0:
        raise RuntimeError(done.stdout + done.stderr)
    return seconds, figures_from(done.stderr), done.stdout


def curl_upload(base, pieces, size, title):
    """The resumable protocol as the client speaks it: the session, then each chunk with its range."""
    auth = ["-H", "Authorization: GoogleLogin auth=" + TOKEN, "-H", "GData-Version: 3.0", "-H", "Expect:"]
    entry = ("<?xml version='1.0'?><entry xmlns='http://www.w3.org/2005/Atom'><category "
             "scheme='http://schemas.google.com/g/2005#kind' term='http://schemas.google.com/docs/2007#document'/>"
             "<title>%s</title></entry>" % title)
    start = time.monotonic()
    headers = subprocess.run(
        PIN + ["curl", "-sS", "-f", "-D", "-", "-o", "/dev/null"] + auth
        + ["-H", "Content-Type: application/atom+xml", "-H", "Slug: " + title,
           "-H", "X-Upload-Content-Type: text/plain", "-H", "X-Upload-Content-Length: %d" % size,
           "--data-binary", entry, base + "/feeds/upload/create-session/default/private/full"],
        check=True, capture_output=True, text=True).stdout
    location = [line.split(":", 1)[1].strip() for line in headers.splitlines()
                if line.lower().startswith("location:")][0]
    command = PIN + ["curl", "-sS"]
    offset = 0
    for index, piece in enumerate(pieces):
        length = os.path.getsize(piece)
        if index:
            command.append("--next")
        command += auth + ["-o", "/dev/null", "-H", "Content-Type: text/plain",
                           "-H", "Content-Range: bytes %d-%d/%d" % (offset, offset + length - 1, size),
                           "-T", piece, location]
        offset += length
    subprocess.run(command, check=True)
    return time.monotonic() - start


def split(path, folder):
    pieces = []
    with open(path, "rb") as source:
        while True:
            data = source.read(CHUNK)
            if not data:
                break
            piece = os.path.join(folder, "piece-%05d" % len(pieces))
            with open(piece, "wb") as out:
                out.write(data)
            pieces.append(piece)
    return pieces


def bench_upload(args, work, report):
    root = os.path.join(work, "root")
    os.makedirs(root)
    size = args.size_mib * 1024 * 1024
    upload = os.path.join(work, "big.txt")
    make_file(upload, size)
    piece_folder = os.path.join(work, "pieces")
    os.makedirs(piece_folder)
    pieces = split(upload, piece_folder)
    stored = os.path.join(root, "big.txt")
    server = Server(args.server, root, args.server_pin)
    runs = []
    try:
        for run in range(args.runs):
            # Which goes first alternates.
            if run % 2:
                theirs = curl_upload_whole(server.base, pieces, size, stored)
            ours, figures, _ = run_ours(args.client, server.base, ["upload", upload])
            os.remove(stored)
            if run % 2 == 0:
                theirs = curl_upload_whole(server.base, pieces, size, stored)
            runs.append((ours, theirs, figures))
    finally:
        server.stop()
        shutil.rmtree(piece_folder, ignore_errors=True)
        shutil.rmtree(root, ignore_errors=True)
    growth = max(f.get("rss-max-kb", 0) - f.get("rss-start-kb", 0) for _, _, f in runs) / 1024
    mib = size / (1024 * 1024)
    report.add("upload %d MiB (MiB/s; curl)" % mib, [mib / o for o, _, _ in runs], [mib / t for _, t, _ in runs],
               0.9, higher_is_better=True)
    report.add("upload, memory growth (MB)", [growth], [], 20)


def curl_upload_whole(base, pieces, size, stored):
    seconds = curl_upload(base, pieces, size, "big.txt")
    if os.path.getsize(stored) != size:
        raise RuntimeError("curl's upload did not arrive whole")
    os.remove(stored)
    return seconds


def bench_import(args, work, report):
    root = os.path.join(work, "sheet-root")
    os.makedirs(root)
    columns = 10
    with open(os.path.join(root, "Big.xls"), "w") as sheet:
        for row in range(args.rows):
            cells = []
            for column in range(columns):
                if row and column and (row + column) % 3 == 0:
                    cells.append("=R[-1]C+RC[-1]*2")
                else:
                    cells.append(str(row * columns + column))
            sheet.write("\t".join(cells) + "\n")
    server = Server(args.server, root, args.server_pin)
    runs = []
    try:
        _, _, listing = run_ours(args.client, server.base, ["list"])
        sheet_id = [line.split("\t")[2] for line in listing.splitlines() if line.split("\t")[1] == "Big.xls"][0]
        for run in range(args.runs):
            ours_dir = os.path.join(work, "ours")
            peer_dir = os.path.join(work, "peer")
            for folder in (ours_dir, peer_dir):
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder)
            if run % 2:
                theirs = import_peer(server.base, peer_dir)
            ours, _, out = run_ours(args.client, server.base, ["import", sheet_id, ours_dir])
            if run % 2 == 0:
                theirs = import_peer(server.base, peer_dir)
            if not os.path.exists(out.strip()):
                raise RuntimeError("ours wrote no sheet")
            runs.append((ours, theirs))
    finally:
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    report.add("import %d cells (s; python)" % (args.rows * columns), [o for o, _ in runs], [t for _, t in runs], 0.5)


def import_peer(base, peer_dir):
    start = time.monotonic()
    subprocess.run(PIN + [sys.executable, os.path.join(HERE, "gdocs_import_peer.py"), base, "Big.xls",
                          os.path.join(peer_dir, "Big.csv")], check=True,
                   env=dict(os.environ, FOLIVANT_GOOGLE_LOGIN=LOGIN, FOLIVANT_GOOGLE_PASSWORD=PASSWORD))
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--work", default=None)
    parser.add_argument("--size-mib", type=int, default=1024)
    parser.add_argument("--rows", type=int, default=10000, help="rows of ten cells in the imported worksheet")
    parser.add_argument("--runs", type=int, default=1, help="runs of each side, taking turns")
    parser.add_argument("--only", choices=["upload", "import"], default=None)
    parser.add_argument("--cpus", default=None, help="SERVER:CLIENTS, CPU lists for taskset")
    args = parser.parse_args()
    args.server_pin = []
    if args.cpus:
        server_cpus, client_cpus = args.cpus.split(":")
        args.server_pin = ["taskset", "-c", server_cpus]
        PIN[:] = ["taskset", "-c", client_cpus]
    work = tempfile.mkdtemp(prefix="gdocs-bench-", dir=args.work)
    report = Report("curl %s" % package_version("curl"),
                    ["upload: curl sends the same resumable session and the same 8 MiB chunks to the stand-in "
                     "service; import: a Python script (urllib, xml.etree, re, csv) makes the same conversion",
                     "%d runs, taking turns; service on cpus %s, clients on cpus %s; load average at the start %s"
                     % (args.runs, args.cpus.split(":")[0] if args.cpus else "any",
                        args.cpus.split(":")[1] if args.cpus else "any", load_average())])
    try:
        if args.only in (None, "upload"):
            bench_upload(args, work, report)
        if args.only in (None, "import"):
            bench_import(args, work, report)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("load average at the end %s" % load_average())
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
