"""Scripted whois server: reads one query line and answers by --scenario:
text (canned answer), nofinal (no final line end), empty (closes without an answer),
big (--size bytes, 2 MB by default), endless (never ends), reset (a reset
after part of the answer), trickle (a line every 0.1 s for up to 30 s). Every query is logged."""
import time

import serverlib

CANNED = (
    "% Abuse contact lookup\r\n"
    "example.com\tabuse@example.com\r\n"
    "\r\n"
    "% end of answer\r\n"
)


def extra(p):
    p.add_argument("--scenario", default="text")
    p.add_argument("--size", type=int, default=2 * 1024 * 1024)


def big(size):
    line = b"".join(bytes([33 + (i % 90)]) for i in range(78)) + b"\r\n"
    out = (line * (size // len(line) + 1))[:size]
    return out


def main():
    args = serverlib.arguments(extra)
    control = serverlib.Control(args)

    def handle(conn, control):
        query = serverlib.LineReader(conn).readline()
        control.log("QUERY " + (query if query is not None else "<none>"))
        s = args.scenario
        if s == "text":
            conn.sendall(CANNED.encode())
        elif s == "nofinal":
            conn.sendall(b"line one\r\nlast line without end")
        elif s == "big":
            conn.sendall(big(args.size))
        elif s == "endless":
            conn.sendall(b"partial answer\r\n")
            while not control.should_stop():
                time.sleep(0.05)
        elif s == "trickle":
            end = time.monotonic() + 30
            n = 0
            try:
                while time.monotonic() < end and not control.should_stop():
                    conn.sendall(b"abuse%d@example.com\r\n" % n)
                    n += 1
                    time.sleep(0.1)
            except OSError:
                return
        elif s == "empty":
            pass
        elif s == "reset":
            conn.sendall(b"partial answer\r\n")
            time.sleep(0.2)
            serverlib.reset(conn)
            return
        conn.close()

    serverlib.serve_tcp(control, handle)


if __name__ == "__main__":
    main()
