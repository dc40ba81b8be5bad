"""Helpers of the peer comparison scripts: loopback ports, test files, transfers, memory."""
import os
import socket
import statistics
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


def nginx_temp_paths(work):
    """nginx's temporary folders inside `work`, made, as the lines of its http block."""
    lines = []
    for sub in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"):
        os.makedirs(os.path.join(work, "nginx-" + sub), exist_ok=True)
        lines.append(f"    {sub}_temp_path {work}/nginx-{sub};")
    return "\n".join(lines)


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


def _user():
    try:
        import pwd
        return pwd.getpwuid(os.geteuid()).pw_name
    except (ImportError, KeyError):
        return f"uid {os.geteuid()}"


def _cgroup_places():
    """Where a cgroup may be made: the roots of the hierarchies (root only),
    then the cgroup v2 this process is in (a user's, when delegated)."""
    places = [("/sys/fs/cgroup", "v2"), ("/sys/fs/cgroup/unified", "v2"), ("/sys/fs/cgroup/cpuacct", "v1")]
    try:
        with open("/proc/self/cgroup") as f:
            own = [line.strip().split(":", 2)[2] for line in f if line.startswith("0::")]
    except OSError:
        own = []
    if own and own[0] not in ("", "/"):
        for root in ("/sys/fs/cgroup", "/sys/fs/cgroup/unified"):
            places.append((root + own[0], "v2"))
    return places


def _tree_seconds(pid):
    """Processor seconds of a process and every process below it: each one's
    own time and that of the children it waited for (`/proc/<pid>/stat`)."""
    stats = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # ended meanwhile
        stats[int(name)] = (int(fields[1]), sum(int(v) for v in fields[11:15]))  # ppid; utime .. cstime
    children = {}
    for child, (parent, _) in stats.items():
        children.setdefault(parent, []).append(child)
    ticks, todo = 0, [pid]
    while todo:
        current = todo.pop()
        if current in stats:
            ticks += stats[current][1]
            todo.extend(children.get(current, []))
    return ticks / os.sysconf("SC_CLK_TCK")


class CpuGroup:
    """Processor time of a server and every process it starts, counted by the
    kernel in a cgroup of their own (cgroup v2 `cpu.stat`, else v1
    `cpuacct.usage`), the same way for ours and the peer. Start the server
    with `preexec_fn=group.enter`, so that its children (vsftpd's sessions,
    smbd's forks, nginx's workers) are counted from their first instruction.

    A user may make one below a cgroup v2 subtree delegated to them (the one
    this process is in, as a systemd user session delegates it). Without the
    right to make a cgroup anywhere, it falls back to the process times of the
    server and of every process below it, alive or waited for
    (`/proc/<pid>/stat`), which misses only a process that left the tree
    (reparented before it ended); `how` says which was used, and why."""

    _serial = 0

    def __init__(self, name):
        CpuGroup._serial += 1
        label = f"folivant-bench-{os.getpid()}-{CpuGroup._serial}-{name}"
        self.path = None
        self.pid = None
        for base, kind in _cgroup_places():
            probe = "cgroup.controllers" if kind == "v2" else "cpuacct.usage"
            if not os.path.exists(os.path.join(base, probe)):
                continue
            try:
                os.mkdir(os.path.join(base, label))
            except OSError:
                continue
            self.path, self.kind = os.path.join(base, label), kind
            break
        if self.path:
            self.how = f"cgroup {self.kind} ({os.path.dirname(self.path)})"
        else:
            self.how = (f"process times of each server's processes (/proc: the server and every process "
                        f"below it, with the children each waited for, in clock ticks of "
                        f"{1000 / os.sysconf('SC_CLK_TCK'):g} ms), which miss a process that left the tree "
                        f"(no cgroup: {_user()} may not make one here)")

    def enter(self):
        """For Popen's preexec_fn: moves the starting process into the group."""
        if self.path:
            with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
                f.write(str(os.getpid()))

    def watch(self, pid):
        """The server's main process, for the fallback."""
        self.pid = pid

    def seconds(self):
        if self.path and self.kind == "v2":
            with open(os.path.join(self.path, "cpu.stat")) as f:
                for line in f:
                    if line.startswith("usage_usec"):
                        return int(line.split()[1]) / 1e6
        if self.path:
            with open(os.path.join(self.path, "cpuacct.usage")) as f:
                return int(f.read()) / 1e9
        if self.pid is None:
            return 0.0
        return _tree_seconds(self.pid)

    def per_gib(self, action, size=GIB):
        """Processor seconds per GiB the group spends while `action()` moves `size` bytes."""
        before = self.seconds()
        action()
        return (self.seconds() - before) / (size / GIB)

    def close(self):
        if self.path:
            for _ in range(100):
                try:
                    os.rmdir(self.path)
                    return
                except OSError:
                    time.sleep(0.05)  # processes of the group still exiting


def figure(value):
    """A figure with three significant digits, never in exponent form."""
    return f"{value:.0f}" if abs(value) >= 100 else f"{value:.3g}"


def median_range(values):
    """'median (min–max)' of a list of figures."""
    ordered = sorted(values)
    middle = statistics.median(ordered)
    return middle, ordered[0], ordered[-1]


class Report:
    """A table of figures, each ours beside the peer's with the median and the
    range of the runs, their ratio and its goal. `finish()` prints it and
    returns the exit status: 1 when a goal is missed."""

    def __init__(self, peer, setup):
        self.peer = peer
        self.setup = setup
        self.rows = []

    def add(self, name, ours, theirs, goal=None, higher_is_better=False, worst=False):
        """`ours` and `theirs` are lists of figures (one per run); `theirs` may be
        empty for a figure of ours alone, whose goal is then an absolute bound.
        `goal` bounds the ratio ours / theirs (or our median alone, or with
        `worst` our worst run): at least it when `higher_is_better`, at most
        it otherwise."""
        self.rows.append((name, list(ours), list(theirs), goal, higher_is_better, worst))

    def finish(self):
        print(f"peer: {self.peer}")
        for line in self.setup:
            print(f"  {line}")
        print(f"{'measure':44} {'ours: median (range)':>28} {self.peer.split()[0] + ': median (range)':>28} "
              f"{'ratio':>7} {'goal':>8}")
        missed = []
        for name, ours, theirs, goal, higher, worst in self.rows:
            om, olo, ohi = median_range(ours)
            cell = f"{figure(om)} ({figure(olo)}–{figure(ohi)})"
            if theirs:
                tm, tlo, thi = median_range(theirs)
                peer_cell = f"{figure(tm)} ({figure(tlo)}–{figure(thi)})"
                value = om / tm if tm else float("inf")
                ratio = f"{value:.2f}"
            else:
                peer_cell, value, ratio = "", om, ""
                if worst:
                    value = olo if higher else ohi
                    ratio = "worst"
            goal_text = ""
            if goal is not None:
                goal_text = (">= " if higher else "<= ") + f"{goal:g}"
                if (value < goal) if higher else (value > goal):
                    missed.append(name)
                    goal_text += " MISSED"
            print(f"{name:44} {cell:>28} {peer_cell:>28} {ratio:>7} {goal_text:>8}")
        if missed:
            print("goals missed: " + "; ".join(missed))
        return 1 if missed else 0


def closed_to_others(folder):
    """The first folder on the way to `folder` that another account (such as
    "nobody", whom root's guests and peers act as) may not pass through, or
    None."""
    path = os.path.abspath(folder)
    while True:
        if not os.stat(path).st_mode & 0o001:
            return path
        parent = os.path.dirname(path)
        if parent == path:
            return None
        path = parent


def cpu_accounting():
    """How CpuGroup counts on this machine, for the scripts' headers."""
    group = CpuGroup("probe")
    group.close()
    return group.how


def cpu_list():
    """The processors this process may run on, as taskset lists them."""
    return ",".join(str(cpu) for cpu in sorted(os.sched_getaffinity(0)))


def load_average():
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def package_version(package):
    """The Debian version of a peer's package, for the scripts' headers."""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", package], capture_output=True, text=True)
    return out.stdout.strip() or "version unknown"
