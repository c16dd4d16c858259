"""Canned-bytes server: the client sends a case name as its first line; the
server answers with the bytes of <control>/cases/<name>.data and then does
what <control>/cases/<name>.after says: close (default), hold (keep the
connection open until stopped), reset, or endless (the data again and
again, as fast as the client takes them, until it closes or 1 GiB went). Every case name is logged."""
import os
import time

import serverlib


def main():
    args = serverlib.arguments()
    control = serverlib.Control(args)

    def handle(conn, control):
        name = serverlib.LineReader(conn).readline()
        if name is None:
            return
        control.log(name)
        base = os.path.join(control.dir, "cases", os.path.basename(name))
        try:
            with open(base + ".data", "rb") as f:
                conn.sendall(f.read())
        except FileNotFoundError:
            pass
        after = "close"
        if os.path.exists(base + ".after"):
            with open(base + ".after") as f:
                after = f.read().strip()
        if after == "endless":
            chunk = b"x" * 65536
            sent = 0
            try:
                while sent < (1 << 30) and not control.should_stop():
                    conn.sendall(chunk)
                    sent += len(chunk)
            except OSError:
                pass
            control.log("SENT %d" % sent)
        elif after == "hold":
            while not control.should_stop():
                time.sleep(0.05)
        elif after == "reset":
            time.sleep(0.2)
            serverlib.reset(conn)
            return
        conn.close()

    serverlib.serve_tcp(control, handle)


if __name__ == "__main__":
    main()
