"""A POP3 proxy in front of another POP3 server that also runs the real
Sievra.exe under a Wine prefix of its own and ends it at chosen points of a
check, as a program crash or a power loss would.

The test writes DIR/plan once its accounts point at this proxy; one item per
line:
  template PATH   the Wine prefix copied for the program (made once, before the runs)
  registry PATH   a .reg file imported into that copy before the first run
  exe PATH        Sievra.exe; its folder is the working folder
  display NAME    the X display
  run VERB:N alone|power
                  a "/ONCE" run that is ended when the client sends its N-th
                  command VERB on a connection (held back, never passed on):
                  "alone" ends the program's process only (a crash; the
                  wineserver then writes the registry out as it ends), "power"
                  ends it together with its wineserver (what the registry had
                  not written out is lost)
  run end         a "/ONCE" run left to end by itself
Each run adds a line to DIR/runs: the plan line, then "ended <code>",
"stopped" or "missed" (the point never came and the program ended). DIR/done
is written after the last run (the prefix removed). Logged: every command
passed on, per connection, and "PAUSED VERB N" where a run was ended.
Options: --target PORT (the server behind, on 127.0.0.1)."""
import os
import shutil
import signal
import socket
import subprocess
import threading
import time

import serverlib


def extra(p):
    p.add_argument("--target", type=int, required=True)


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.point = None  # (verb, n) of the current run
        self.paused = threading.Event()


def handle(conn, control, target, state):
    with state.lock:
        point = state.point
    up = socket.create_connection(("127.0.0.1", target), timeout=30)
    up.settimeout(None)

    def down():
        try:
            while True:
                data = up.recv(65536)
                if not data:
                    break
                conn.sendall(data)
        except OSError:
            pass

    t = threading.Thread(target=down, daemon=True)
    t.start()
    reader = serverlib.LineReader(conn)
    counts = {}
    try:
        while True:
            line = reader.readline()
            if line is None:
                break
            verb = line.split(" ", 1)[0].upper()
            counts[verb] = counts.get(verb, 0) + 1
            if point and verb == point[0] and counts[verb] == point[1]:
                control.log("PAUSED %s %d" % point)
                state.paused.set()
                # Held until the program is gone; the server never sees it.
                while reader.readline() is not None:
                    pass
                break
            control.log(line if verb not in ("PASS",) else "PASS ***")
            up.sendall((line + "\r\n").encode("latin-1"))
    finally:
        # Closed without QUIT: the server keeps every message.
        up.close()
        conn.close()


def prefix_pids(prefix, only_program):
    """The processes of the Wine prefix (found by their environment), the
    program's alone when only_program is set."""
    mark = ("WINEPREFIX=" + prefix).encode()
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                env = f.read().split(b"\0")
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmd = f.read().lower()
        except OSError:
            continue
        if mark not in env:
            continue
        if only_program and b"sievra.exe" not in cmd:
            continue
        pids.append(int(name))
    return pids


def kill_pids(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def runner(control, state):
    plan_path = control.path("plan")
    while not os.path.exists(plan_path):
        if control.should_stop():
            return
        time.sleep(0.05)
    time.sleep(0.1)
    items = []
    with open(plan_path) as f:
        for line in f:
            line = line.strip()
            if line:
                key, _, value = line.partition(" ")
                items.append((key, value))
    conf = {k: v for k, v in items if k != "run"}
    prefix = control.path("prefix")
    env = dict(os.environ)
    env.update({"WINEPREFIX": prefix, "WINEARCH": "win32", "WINEDEBUG": "-all",
                "DISPLAY": conf.get("display", env.get("DISPLAY", ""))})
    env.pop("WINESERVERSOCKET", None)
    env.pop("WINELOADERNOEXEC", None)
    null = subprocess.DEVNULL

    def wine(*args, **kw):
        return subprocess.Popen(["wine"] + list(args), env=env, stdin=null, stdout=null, stderr=null, **kw)

    def server_wait():
        subprocess.run(["wineserver", "-w"], env=env, stdin=null, stdout=null, stderr=null, timeout=60)

    def record(text):
        with open(control.path("runs"), "a") as f:
            f.write(text + "\n")

    began = time.monotonic()

    def stage(text):
        # Each stage with the seconds since the plan was read: a slow run
        # shows where its time went.
        control.log("%7.1f s  %s" % (time.monotonic() - began, text))

    try:
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.copytree(conf["template"], prefix, symlinks=True)
        stage("prefix copied")
        if "registry" in conf:
            wine("reg", "import", windows_path(conf["registry"])).wait(60)
        # Written out before any run: what a run loses is its own.
        server_wait()
        stage("registry imported")
        exe = conf["exe"]
        for key, value in items:
            if key != "run" or control.should_stop():
                continue
            spec = value.split()
            point = None
            if spec[0] != "end":
                verb, _, n = spec[0].partition(":")
                point = (verb.upper(), int(n))
            with state.lock:
                state.point = point
            state.paused.clear()
            stage("run %s: started" % value)
            proc = wine(windows_path(exe), "/ONCE", cwd=os.path.dirname(exe))
            outcome = None
            deadline = time.monotonic() + 60
            while outcome is None:
                if state.paused.is_set():
                    stage("run %s: reached its point" % value)
                    if spec[1] == "power":
                        # Everything of the prefix at once, the wineserver included.
                        kill_pids(prefix_pids(prefix, False))
                    else:
                        kill_pids(prefix_pids(prefix, True))
                    proc.wait(30)
                    outcome = "stopped"
                elif proc.poll() is not None:
                    outcome = "missed" if point else "ended %d" % proc.returncode
                elif time.monotonic() > deadline or control.should_stop():
                    kill_pids(prefix_pids(prefix, False))
                    proc.wait(30)
                    outcome = "timed out"
                else:
                    time.sleep(0.01)
            if outcome == "stopped" and spec[1] == "power":
                # Its last processes gone too, before the next run starts
                # a new wineserver over the registry on disk.
                for _ in range(200):
                    if not prefix_pids(prefix, False):
                        break
                    kill_pids(prefix_pids(prefix, False))
                    time.sleep(0.05)
            else:
                # A crash or an end: the wineserver ends now, writing the
                # registry out as it goes, rather than after its idle time.
                subprocess.run(["wineserver", "-k"], env=env, stdin=null, stdout=null, stderr=null, timeout=60)
                server_wait()
            with state.lock:
                state.point = None
            stage("run %s: %s, its wineserver gone" % (value, outcome))
            record(value + " " + outcome)
    except Exception as e:  # reported to the test through the runs file
        record("failed: %r" % (e,))
    finally:
        try:
            subprocess.run(["wineserver", "-k"], env=env, stdin=null, stdout=null, stderr=null, timeout=30)
            server_wait()
        except Exception:
            pass
        kill_pids(prefix_pids(prefix, False))
        shutil.rmtree(prefix, ignore_errors=True)
        with open(control.path("done"), "w") as f:
            f.write("1")


def main():
    args = serverlib.arguments(extra)
    control = serverlib.Control(args)
    state = State()
    threading.Thread(target=runner, args=(control, state), daemon=True).start()
    serverlib.serve_tcp(control, lambda conn, c: handle(conn, c, args.target, state))


if __name__ == "__main__":
    main()
