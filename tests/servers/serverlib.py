"""Start-up shared by the test servers of tests/servers.

How a test gets a server (the same natively and under Wine):
  The test program starts
      /usr/bin/python3 -B tests/servers/<script>.py --control DIR [options]
  natively with posix_spawn, under Wine with CreateProcess on /usr/bin/python3
  (Wine runs a Unix program as a Unix process, but gives no handle to it).
  The server listens on a free port of 127.0.0.1, writes the port to DIR/port,
  appends what it receives to DIR/log, and ends when DIR/stop appears, DIR
  goes away, the test program (--parent) ends or its lifetime runs out; DIR/exited is written
  last. TServerProcess (tests/servers/TestServer.h) is the C++ side.
"""
import argparse
import os
import socket
import socketserver
import sys
import threading
import time


def arguments(extra=None):
    p = argparse.ArgumentParser()
    p.add_argument("--control", required=True)
    p.add_argument("--lifetime", type=float, default=900.0)
    # The test program's Unix process id, when it has one (not under Wine,
    # where the server's parent is a short-lived helper of Wine's).
    p.add_argument("--parent", type=int, default=0)
    if extra:
        extra(p)
    return p.parse_args()


class Control:
    def __init__(self, args):
        self.dir = args.control
        self.deadline = time.monotonic() + args.lifetime
        self.parent = args.parent
        self.reason = ""
        self.lock = threading.Lock()
        # Our output must not hold the test runner's pipes open.
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)

    def path(self, name):
        return os.path.join(self.dir, name)

    def announce(self, port):
        tmp = self.path("port.tmp")
        with open(tmp, "w") as f:
            f.write(str(port))
        os.replace(tmp, self.path("port"))

    def log(self, text):
        with self.lock:
            with open(self.path("log"), "a", encoding="latin-1") as f:
                f.write(text + "\n")

    def should_stop(self):
        if os.path.exists(self.path("stop")):
            self.reason = "stop file"
        elif not os.path.isdir(self.dir):
            self.reason = "work folder gone"
        elif self.parent and os.getppid() != self.parent:
            self.reason = "test program ended"
        elif time.monotonic() > self.deadline:
            self.reason = "lifetime over"
        return bool(self.reason)

    def finish(self):
        try:
            with open(self.path("exited"), "w") as f:
                f.write(self.reason or "ended")
        except OSError:
            pass


class _Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def serve_tcp(control, handle):
    """Runs handle(conn, control) on its own thread for every connection."""

    class Handler(socketserver.BaseRequestHandler):
        def handle(self):
            try:
                handle(self.request, control)
            except (OSError, ConnectionError):
                pass

    server = _Server(("127.0.0.1", 0), Handler)
    control.announce(server.server_address[1])
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
    thread.start()
    try:
        while not control.should_stop():
            time.sleep(0.05)
    finally:
        server.shutdown()
        server.server_close()
        control.finish()


def reset(conn):
    """Closes conn with a reset instead of an orderly close."""
    import struct
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    conn.close()


def send_scripted(conn, control, data, stall=None, drop=None, reset_after=None, split=0, delay=0.002):
    """Sends data with the faults a scenario names for this reply: first
    waits stall seconds (less when the server is stopped); with drop or
    reset_after, sends only that many bytes and then closes the connection,
    or resets it; else with split, sends pieces of that many bytes delay
    seconds apart. False when the connection was dropped."""
    if stall:
        end = time.monotonic() + float(stall)
        while time.monotonic() < end and not control.should_stop():
            time.sleep(0.02)
    for n, how in ((drop, "close"), (reset_after, "reset")):
        if n is not None:
            conn.sendall(data[: int(n)])
            time.sleep(0.1)
            if how == "reset":
                reset(conn)
            else:
                conn.shutdown(socket.SHUT_RDWR)
                conn.close()
            control.log("DROPPED")
            return False
    if split > 0:
        for i in range(0, len(data), split):
            conn.sendall(data[i : i + split])
            time.sleep(delay)
    else:
        conn.sendall(data)
    return True


class LineReader:
    def __init__(self, conn):
        self.conn = conn
        self.buf = b""

    def readline(self):
        while b"\n" not in self.buf:
            data = self.conn.recv(4096)
            if not data:
                return None
            self.buf += data
        line, self.buf = self.buf.split(b"\n", 1)
        return line.rstrip(b"\r").decode("latin-1")
