"""Shared pieces of the benchmarks: tools, builds, processes, a private X server, nginx, wrk.

Everything listens on and talks to 127.0.0.1 only. Every process and temporary folder a benchmark
starts is registered here and removed when the script ends, also on failure or on SIGINT/SIGTERM.
A script imports it after `sys.dont_write_bytecode = True`, so no __pycache__ is left in the tree.
"""

import atexit
import json
import os
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BUILD = os.path.join(ROOT, "build-perf")
REDIRECT_QUERY = ("/platform?mac=AA%3ABB%3ACC%3ADD%3AEE%3AFF&ip=192.0.2.23&device=Pixel+7"
                  "&identity=hotspot1&link-orig=http%3A%2F%2Fexample.com%2Fnews")

_processes = []  # (name, Popen), stopped newest first
_folders = []


def log(text):
    print(text, flush=True)


def fail(text):
    print("error: " + text, file=sys.stderr, flush=True)
    sys.exit(1)


# ---------------------------------------------------------------------------------------------------
# Clean-up


def _cleanup():
    while _processes:
        name, process = _processes.pop()
        if process.poll() is None:
            try:
                process.terminate()
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            except OSError:
                pass
    while _folders:
        shutil.rmtree(_folders.pop(), ignore_errors=True)


def _on_signal(number, _frame):
    _cleanup()
    sys.exit(128 + number)


atexit.register(_cleanup)
signal.signal(signal.SIGINT, _on_signal)
signal.signal(signal.SIGTERM, _on_signal)
signal.signal(signal.SIGHUP, _on_signal)


def temp_folder(prefix):
    path = tempfile.mkdtemp(prefix=prefix)
    # nginx workers run as another user when started by root: they must be able to read the files.
    os.chmod(path, 0o755)
    _folders.append(path)
    return path


# ---------------------------------------------------------------------------------------------------
# Pinning: the servers under test (the portal and nginx alike) on cores of their own, wrk on others, so
# that neither side's figure depends on what else the machine runs or where the scheduler puts it.

_pinning = {"server": None, "load": None}


def _cpu_list(text):
    cpus = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        cpus.update(range(int(first), int(last or first) + 1))
    return cpus


def add_pinning_arguments(parser):
    parser.add_argument("--server-cpus", help="cores of the servers under test, e.g. 2 or 2-3 (default: the "
                                              "last core this process may use, when it may use 4 or more)")
    parser.add_argument("--load-cpus", help="cores of the load generator (default: the two before the "
                                            "servers' core)")
    parser.add_argument("--no-pin", action="store_true", help="leave every process where the scheduler puts it")


def configure_pinning(args):
    """Sets the cores from the arguments of add_pinning_arguments; returns a line saying what they are."""
    _pinning["server"], _pinning["load"] = None, None
    if args.no_pin:
        return "pinning: none"
    allowed = sorted(os.sched_getaffinity(0))
    server = _cpu_list(args.server_cpus) if args.server_cpus else None
    load = _cpu_list(args.load_cpus) if args.load_cpus else None
    if server is None and load is None and len(allowed) < 4:
        return "pinning: none (fewer than 4 cores)"
    if server is None:
        server = {allowed[-1]}
    if load is None:
        rest = [cpu for cpu in allowed if cpu not in server]
        load = set(rest[-2:])
    for cpus in (server, load):
        if not cpus:
            fail("no cores left for the load (allowed: %s); name them with --load-cpus" % allowed)
        if not cpus <= set(allowed):
            fail("cores %s are not all usable here (allowed: %s)" % (sorted(cpus), allowed))
    _pinning["server"], _pinning["load"] = server, load
    return "pinning: servers on cores %s, load on cores %s" % (sorted(server), sorted(load))


def run_here_as_load():
    """Puts this process (a load generator itself) on the load cores; children it starts follow it
    unless they are started with a role."""
    if _pinning["load"] is not None:
        os.sched_setaffinity(0, _pinning["load"])


def pinning_arguments():
    """The options that give a child benchmark the same cores."""
    if _pinning["server"] is None:
        return ["--no-pin"]
    return ["--server-cpus", ",".join(map(str, sorted(_pinning["server"]))),
            "--load-cpus", ",".join(map(str, sorted(_pinning["load"])))]


def _pinned_to(role):
    cpus = _pinning[role]
    return None if cpus is None else (lambda: os.sched_setaffinity(0, cpus))


def start(name, args, role=None, file_size_limit=None, **kwargs):
    """role "server" or "load" puts the process on that role's cores (see configure_pinning).
    file_size_limit: no file the process writes grows past this many bytes, as on a full disk (a write
    past it fails with EFBIG instead of ending the process)."""
    steps = []
    if role and _pinned_to(role):
        steps.append(_pinned_to(role))
    if file_size_limit is not None:
        def limit_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            _, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, hard))
        steps.append(limit_files)
    if steps:
        kwargs["preexec_fn"] = lambda: [step() for step in steps]
    process = subprocess.Popen(args, **kwargs)
    _processes.append((name, process))
    return process


def stop(process):
    for i, (_, known) in enumerate(_processes):
        if known is process:
            del _processes[i]
            break
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ---------------------------------------------------------------------------------------------------
# Tools and build


def _apt_install(packages):
    command = ["apt-get", "install", "-y", "--no-install-recommends"] + packages
    if os.geteuid() != 0:
        if not shutil.which("sudo"):
            fail("missing Debian packages %s, and no sudo to install them; run as root:\n\n"
                 "  su -c 'apt-get update && apt-get install -y --no-install-recommends %s'\n"
                 % (" ".join(packages), " ".join(packages)))
        command = ["sudo"] + command
    log("installing " + " ".join(packages))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    if subprocess.call(command, env=env, stdout=subprocess.DEVNULL) != 0:
        update = ["apt-get", "update"] if os.geteuid() == 0 else ["sudo", "apt-get", "update"]
        subprocess.call(update, stdout=subprocess.DEVNULL)
        if subprocess.call(command, env=env, stdout=subprocess.DEVNULL) != 0:
            fail("could not install " + " ".join(packages))


def need_programs(programs):
    """programs: {executable: package}; installs the packages of the missing ones."""
    missing = sorted({package for program, package in programs.items()
                      if not shutil.which(program) and not os.path.exists(program)})
    if missing:
        _apt_install(missing)


def need_packages(packages):
    missing = [p for p in packages
               if subprocess.call(["dpkg", "-s", p], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL) != 0]
    if missing:
        _apt_install(missing)


def nginx_binary():
    for candidate in ("nginx", "/usr/sbin/nginx"):
        found = shutil.which(candidate) or (candidate if os.path.exists(candidate) else None)
        if found:
            return found
    need_programs({"/usr/sbin/nginx": "nginx-light"})
    return "/usr/sbin/nginx"


def ensure_build(build_dir, targets):
    """Configures (Release, benchmarks on) and builds the targets when build_dir lacks them."""
    bin_dir = os.path.join(build_dir, "bin")
    if all(os.path.exists(os.path.join(bin_dir, t)) for t in targets) and \
            os.path.isdir(os.path.join(bin_dir, "www")):
        return bin_dir
    need_programs({"cmake": "cmake", "ninja": "ninja-build"})
    need_packages(["libbenchmark-dev", "libexpat1-dev"])
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja",
                               "-DCMAKE_BUILD_TYPE=Release", "-DVARNEL_BENCH=ON"])
    elif any(t.startswith("bench_") for t in targets):
        # A folder configured without the benchmarks gets them; its other settings stay.
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build_dir, "-DVARNEL_BENCH=ON"],
                              stdout=subprocess.DEVNULL)
    subprocess.check_call(["cmake", "--build", build_dir, "-j", str(os.cpu_count() or 4),
                           "--target"] + list(targets) + ["varnel_www"])
    return bin_dir


def raise_file_limit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < hard:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    return resource.getrlimit(resource.RLIMIT_NOFILE)[0]


# ---------------------------------------------------------------------------------------------------
# Network helpers


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, process, what, limit=20.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if process.poll() is not None:
            fail("%s ended early with status %s" % (what, process.returncode))
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    fail("%s does not listen on port %d" % (what, port))


def http_get(port, target, keep_alive=True):
    """One raw HTTP/1.1 GET; returns (status line, headers dict with lower-case names, body)."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        connection = "keep-alive" if keep_alive else "close"
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: %s\r\n\r\n"
                   % (target, port, connection)).encode("latin-1"))
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        while len(body) < length:
            chunk = s.recv(65536)
            if not chunk:
                break
            body += chunk
        return lines[0], headers, body[:length]


def fetch_with_curl(port, target):
    """The body as curl gets it (curl is what a person would check with)."""
    if not shutil.which("curl"):
        need_programs({"curl": "curl"})
    return subprocess.check_output(["curl", "-sS", "--fail", "-H", "Connection: keep-alive",
                                    "http://127.0.0.1:%d%s" % (port, target)])


def vm_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def child_pids(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def start_xvfb(screen="1280x800x24"):
    """A private X server on a display it picks itself (-displayfd); returns (process, display name)."""
    need_programs({"Xvfb": "xvfb"})
    read_end, write_end = os.pipe()
    xvfb = start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen,
                          "-nolisten", "tcp", "-dpi", "96"],
                 pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip().isdigit():
        fail("Xvfb did not report its display")
    return xvfb, ":" + number.strip().decode()


# ---------------------------------------------------------------------------------------------------
# The programs under test


def _drain(source, sink):
    for line in iter(source.readline, b""):
        sink.write(line)


def _each_line(source, handle):
    for line in iter(source.readline, b""):
        handle(line.decode("latin-1"))


class Portal:
    """varnel-router-sim plus varnel-testserver on a temporary program directory.

    sim_args: more options of the simulator; on_sim_line: called with each line the simulator prints
    after its first (from a thread of its own), instead of writing it to the simulator's log."""

    def __init__(self, bin_dir, env_extra=None, interval=None, name="varnel-testserver", sim_args=(),
                 on_sim_line=None, limit=20.0, server_args=(), file_size_limit=None):
        self.bin_dir = bin_dir
        self.dir = temp_folder("varnel-bench-")
        program_dir = os.path.join(self.dir, "program")
        os.mkdir(program_dir)
        shutil.copytree(os.path.join(ROOT, "www"), os.path.join(program_dir, "www"))
        accounts = os.path.join(program_dir, "hsaccounts.txt")
        listing = subprocess.check_output([os.path.join(bin_dir, "varnel-accounts"), "example", accounts])
        self.passwords = dict(line.split(" ", 1) for line in listing.decode().splitlines() if " " in line)
        self.program_dir = program_dir
        self.www = os.path.join(program_dir, "www")

        sim_log = open(os.path.join(self.dir, "router-sim.log"), "w+b")
        self.sim = start("varnel-router-sim", [os.path.join(bin_dir, "varnel-router-sim"),
                                               "--listen", "127.0.0.1:0"] + list(sim_args),
                         stdout=subprocess.PIPE, stderr=sim_log)
        first = self.sim.stdout.readline().decode()
        match = re.search(r"listening on 127\.0\.0\.1:(\d+)", first)
        if not match:
            fail("varnel-router-sim said %r" % first)
        self.sim_port = int(match.group(1))
        # Its per-request lines must not fill a pipe nobody reads.
        if on_sim_line is None:
            threading.Thread(target=_drain, args=(self.sim.stdout, sim_log), daemon=True).start()
        else:
            threading.Thread(target=_each_line, args=(self.sim.stdout, on_sim_line), daemon=True).start()

        self.port = free_port()
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.update(env_extra if env_extra is not None else {"QT_QPA_PLATFORM": "offscreen"})
        args = [os.path.join(bin_dir, "varnel-testserver"), "--dir", program_dir, "--start",
                "--address", "127.0.0.1", "--port", str(self.port),
                "--router-url", "http://127.0.0.1:%d" % self.sim_port]
        if interval:
            args += ["--interval", str(interval)]
        args += list(server_args)
        self.log_path = os.path.join(self.dir, "testserver.log")
        self.process = start(name, args, role="server", env=env, stdout=subprocess.DEVNULL,
                             stderr=open(self.log_path, "wb"), file_size_limit=file_size_limit)
        self.pid = self.process.pid
        wait_for_port(self.port, self.process, name, limit)

    def stop(self):
        stop(self.process)
        stop(self.sim)


class Nginx:
    """nginx with one worker process on its own prefix, config, pid file and logs.

    access_log is off (the portal keeps its own request log, nginx does not need one to serve).
    The redirect route is answered with a file holding exactly the bytes of the portal's page.
    """

    def __init__(self, www, page_bytes=None, keepalive_timeout="3600s", connections=20000,
                 tuning="sendfile on;"):
        """tuning: the http block's lines on how files are sent, e.g. "sendfile off; open_file_cache
        max=1000; open_file_cache_valid 60s;"."""
        binary = nginx_binary()
        self.dir = temp_folder("varnel-bench-nginx-")
        for sub in ("logs", "tmp"):
            os.mkdir(os.path.join(self.dir, sub))
        self.port = free_port()
        page_location = ""
        if page_bytes is not None:
            page = os.path.join(self.dir, "platform-page.html")
            with open(page, "wb") as f:
                f.write(page_bytes)
            os.chmod(page, 0o644)
            page_location = ("        location = /platform { default_type text/html; alias %s; }\n" % page)
        config = os.path.join(self.dir, "nginx.conf")
        temp = os.path.join(self.dir, "tmp")
        with open(config, "w") as f:
            f.write(f"""worker_processes 1;
worker_rlimit_nofile {connections + 1000};
daemon off;
pid {self.dir}/nginx.pid;
error_log {self.dir}/logs/error.log warn;
events {{ worker_connections {connections}; }}
http {{
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log off;
    {tuning}
    keepalive_timeout {keepalive_timeout};
    keepalive_requests 1000000000;
    large_client_header_buffers 4 64k;
    client_body_temp_path {temp}/body;
    proxy_temp_path {temp}/proxy;
    fastcgi_temp_path {temp}/fastcgi;
    uwsgi_temp_path {temp}/uwsgi;
    scgi_temp_path {temp}/scgi;
    server {{
        listen 127.0.0.1:{self.port};
        root {www};
{page_location}    }}
}}
""")
        self.process = start("nginx", [binary, "-p", self.dir, "-c", config], role="server",
                             stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.dir, "logs",
                                                                                 "stderr.log"), "wb"))
        wait_for_port(self.port, self.process, "nginx")
        deadline = time.monotonic() + 5
        self.worker = None
        while time.monotonic() < deadline and not self.worker:
            children = child_pids(self.process.pid)
            self.worker = children[0] if children else None
            time.sleep(0.02)
        if not self.worker:
            fail("nginx has no worker process")

    def stop(self):
        stop(self.process)


# ---------------------------------------------------------------------------------------------------
# wrk

_WRK_REPORT = r"""
done = function(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    '{"requests": %d, "duration_us": %d, "p50_us": %d, "p99_us": %d, "max_us": %d, ' ..
    '"connect": %d, "read": %d, "write": %d, "status": %d, "timeout": %d}\n',
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    latency.max, e.connect, e.read, e.write, e.status, e.timeout))
end
"""


def listen_overflows():
    """The system's count of handshakes dropped because an accept queue was full (all sockets)."""
    try:
        with open("/proc/net/netstat") as f:
            lines = f.read().splitlines()
    except OSError:
        return 0
    for names, values in zip(lines[0::2], lines[1::2]):
        if names.startswith("TcpExt:"):
            table = dict(zip(names.split()[1:], values.split()[1:]))
            return int(table.get("ListenOverflows", 0))
    return 0


def need_wrk():
    need_programs({"wrk": "wrk"})


def wrk(port, target, seconds, connections=64, threads=2, lua=""):
    """Returns a dict with rps, p99_ms, p50_ms and the error counts of one wrk run.

    lua: more of the wrk script, e.g. a request() function that varies the requests."""
    script = os.path.join(temp_folder("varnel-bench-wrk-"), "report.lua")
    with open(script, "w") as f:
        f.write(lua + _WRK_REPORT)
    # Browsers ask for keep-alive explicitly; the portal follows the request's Connection header.
    overflows = listen_overflows()
    output = subprocess.check_output(
        ["wrk", "-t", str(threads), "-c", str(connections), "-d", "%ds" % seconds, "--timeout", "10s",
         "-H", "Connection: keep-alive", "-s", script, "http://127.0.0.1:%d%s" % (port, target)],
        preexec_fn=_pinned_to("load"))
    line = [l for l in output.decode().splitlines() if l.startswith("{")][-1]
    result = json.loads(line)
    result["rps"] = result["requests"] / (result["duration_us"] / 1e6)
    result["p99_ms"] = result["p99_us"] / 1000.0
    result["p50_ms"] = result["p50_us"] / 1000.0
    result["errors"] = sum(result[k] for k in ("connect", "read", "write", "status", "timeout"))
    # wrk opens its connections at once; a handshake that finds a full accept queue waits for a
    # retransmission (a second or more), and wrk's correction for coordinated omission turns that one
    # late answer into many late samples: this count tells a slow server from a short queue.
    result["overflows"] = listen_overflows() - overflows
    return result


def verdict(ok):
    return "PASS" if ok else "FAIL"
