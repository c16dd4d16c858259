"""Scripted POP3 server for the fault roads of the POP3 client and account.

At every new connection it reads <control>/scenario.json (written by the
test), a JSON object with these keys (all optional):
  messages     list of {"uid": str, "text": str, "size": n}; text is the raw
               message (latin-1, LF or CR LF line ends); size, when given,
               is what LIST and STAT say; numbers are list positions
  greeting     the greeting line (default "+OK scripted POP3 ready")
  replies      {"CMD" or "CMD ARG": status line}; a line beginning with "-"
               refuses the command, "+..." replaces the status line of a
               successful one (its data still follows)
  raw          {"CMD" or "CMD ARG": exact bytes of the whole reply}
  missing      list of commands answered "-ERR unknown command" (UIDL, TOP, STAT ...)
  split        send every reply in pieces of this many bytes ...
  split_delay  ... with this many seconds between them (default 0.002)
  stall        {"CMD": seconds}: wait that long before answering
  trickle      {"CMD": seconds}: send that reply one byte every so many seconds
  flood        {"CMD": n}: instead of the reply, n bytes without a line end
  drop         {"CMD": n}: send the first n bytes of the reply, then close
  reset        {"CMD": n}: the same, but end with a reset
  close_after  list of commands after whose reply the server closes
  quit_hold    true: after answering QUIT keep the connection open
  quit_silent  true: never answer QUIT, keep the connection open
  quit_nocommit  true: the deletions are undone and QUIT is answered
               "-ERR some deleted messages not removed"
  auth         {"user", "domain", "password"}: accept "AUTH MSN" with the
               token exchange of the test security package
  auth_reply   the reply to "AUTH MSN" (default "+ ")
  auth_challenge  the challenge line sent instead of the computed one
  auth_final   the reply to the last token instead of the judged one
Deletions follow RFC 1939: numbers stay, a deleted message answers -ERR,
and only QUIT removes them; the remaining messages are written back to
scenario.json and their ids to remaining.txt. The log gets "CONNECT", every command line received (PASS
too), "COMMIT uid ..." at QUIT, and "CLOSED"."""
import json
import os
import socket

import serverlib


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h ^= b
        h = (h * 0x01000193) & 0xFFFFFFFF
    return h


def b64(data):
    import base64
    return base64.b64encode(data).decode("ascii")


def unb64(text):
    import base64
    import binascii
    try:
        return base64.b64decode(text.strip() + "===", validate=False)
    except (binascii.Error, ValueError):
        return b""


def crlf_lines(text):
    """The message as wire lines: CR LF line ends, no final empty line."""
    raw = text.encode("latin-1").replace(b"\r\n", b"\n").split(b"\n")
    if raw and raw[-1] == b"":
        raw.pop()
    return raw


def stuffed(lines):
    return b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)


def main():
    args = serverlib.arguments()
    control = serverlib.Control(args)
    scenario_path = control.path("scenario.json")

    def load():
        try:
            with open(scenario_path, encoding="latin-1") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def save(sc):
        tmp = scenario_path + ".tmp"
        with open(tmp, "w", encoding="latin-1") as f:
            json.dump(sc, f)
        os.replace(tmp, scenario_path)

    def handle(conn, control):
        sc = load()
        msgs = sc.get("messages", [])
        deleted = set()
        replies = sc.get("replies", {})
        raw = sc.get("raw", {})
        missing = set(sc.get("missing", []))
        split = int(sc.get("split", 0))
        delay = float(sc.get("split_delay", 0.002))
        stall = sc.get("stall", {})
        trickle = sc.get("trickle", {})
        flood = sc.get("flood", {})
        drop = sc.get("drop", {})
        reset = sc.get("reset", {})
        close_after = set(sc.get("close_after", []))
        reader = serverlib.LineReader(conn)
        control.log("CONNECT")

        def lookup(table, cmd, arg):
            if (cmd + " " + arg) in table:
                return table[cmd + " " + arg]
            return table.get(cmd)

        def send(cmd, arg, data):
            """Sends a reply, with the faults the scenario names; False when
            the connection was dropped."""
            if isinstance(data, str):
                data = data.encode("latin-1")
            n = lookup(flood, cmd, arg)
            if n is not None:
                chunk = b"x" * 65536
                try:
                    for i in range(0, int(n), len(chunk)):
                        conn.sendall(chunk[: int(n) - i])
                except OSError:
                    control.log("FLOOD STOPPED")
                    return False
                return True
            slow = lookup(trickle, cmd, arg)
            return serverlib.send_scripted(conn, control, data, stall=lookup(stall, cmd, arg),
                                           drop=lookup(drop, cmd, arg), reset_after=lookup(reset, cmd, arg),
                                           split=1 if slow is not None else split,
                                           delay=float(slow) if slow is not None else delay)

        def line(text):
            return text.encode("latin-1") + b"\r\n"

        def size_of(i):
            return int(msgs[i].get("size") or len(stuffed(crlf_lines(msgs[i]["text"]))))

        def live(n):
            return 1 <= n <= len(msgs) and (n - 1) not in deleted

        def number(arg):
            try:
                return int(arg.split()[0])
            except (ValueError, IndexError):
                return 0

        def reply(cmd, arg, ok_status, data=None):
            r = lookup(raw, cmd, arg)
            if r is not None:
                return send(cmd, arg, r)
            st = lookup(replies, cmd, arg)
            if st is not None and st.startswith("-"):
                return send(cmd, arg, line(st))
            status = st if st is not None else ok_status
            body = line(status)
            if data is not None:
                body += data + b".\r\n"
            return send(cmd, arg, body)

        def auth_exchange():
            a = sc.get("auth")
            first = sc.get("auth_reply", "+ " if a else "-ERR unknown command")
            if not send("AUTH", "", line(first)) or first.startswith("-"):
                return
            t1 = reader.readline()
            if t1 is None:
                return
            control.log(t1)
            tok1 = unb64(t1)
            nonce = "%08x" % (fnv1a(tok1) ^ 0x5A5A5A5A)
            challenge = sc.get("auth_challenge", "+ " + b64(b"MSN2:" + nonce.encode()))
            if not send("AUTH", "challenge", line(challenge)):
                return
            t3 = reader.readline()
            if t3 is None:
                return
            control.log(t3)
            if "auth_final" in sc:
                send("AUTH", "final", line(sc["auth_final"]))
                return
            want = "MSN3:%s:%s:%08x" % (a["user"], a["domain"], fnv1a((a["password"] + ":" + nonce).encode("latin-1")))
            ok = tok1 == ("MSN1:%s:%s" % (a["user"], a["domain"])).encode("latin-1") and unb64(t3) == want.encode("latin-1")
            send("AUTH", "final", line("+OK secure login accepted" if ok else "-ERR secure login failed"))
            if ok:
                state["auth"] = True

        state = {"auth": False}
        if not send("GREETING", "", line(sc.get("greeting", "+OK scripted POP3 ready"))):
            return
        try:
            while True:
                text = reader.readline()
                if text is None:
                    control.log("CLOSED")
                    return
                control.log(text)
                cmd, _, arg = text.partition(" ")
                cmd = cmd.upper()
                alive = True
                if cmd in missing:
                    alive = send(cmd, arg, line("-ERR unknown command"))
                elif cmd == "USER":
                    alive = reply(cmd, arg, "+OK send your password")
                elif cmd == "PASS":
                    alive = reply(cmd, arg, "+OK logged in")
                elif cmd == "AUTH":
                    auth_exchange()
                elif cmd == "STAT":
                    live_msgs = [i for i in range(len(msgs)) if i not in deleted]
                    size = sum(size_of(i) for i in live_msgs)
                    alive = reply(cmd, arg, "+OK %d %d" % (len(live_msgs), size))
                elif cmd in ("LIST", "UIDL"):
                    def value(i):
                        if cmd == "LIST":
                            return str(size_of(i))
                        return msgs[i]["uid"]
                    if arg:
                        n = number(arg)
                        if live(n):
                            alive = reply(cmd, arg, "+OK %d %s" % (n, value(n - 1)))
                        else:
                            alive = send(cmd, arg, line("-ERR no such message"))
                    else:
                        data = b"".join(line("%d %s" % (i + 1, value(i))) for i in range(len(msgs)) if i not in deleted)
                        alive = reply(cmd, arg, "+OK listing follows", data)
                elif cmd in ("RETR", "TOP"):
                    n = number(arg)
                    if not live(n):
                        alive = send(cmd, arg, line("-ERR no such message"))
                    else:
                        lines = crlf_lines(msgs[n - 1]["text"])
                        if cmd == "TOP":
                            parts = arg.split()
                            k = int(parts[1]) if len(parts) > 1 else 0
                            try:
                                blank = lines.index(b"")
                            except ValueError:
                                blank = len(lines)
                            lines = lines[: blank + 1 + k]
                        alive = reply(cmd, arg, "+OK message follows", stuffed(lines))
                elif cmd == "DELE":
                    n = number(arg)
                    st = lookup(replies, cmd, arg)
                    if st is not None and st.startswith("-"):
                        alive = send(cmd, arg, line(st))
                    elif not live(n):
                        alive = send(cmd, arg, line("-ERR no such message"))
                    else:
                        deleted.add(n - 1)
                        alive = reply(cmd, arg, "+OK message deleted")
                elif cmd == "NOOP":
                    alive = reply(cmd, arg, "+OK")
                elif cmd == "RSET":
                    deleted.clear()
                    alive = reply(cmd, arg, "+OK")
                elif cmd == "QUIT":
                    gone = [msgs[i]["uid"] for i in sorted(deleted)]
                    if sc.get("quit_nocommit"):
                        gone = []
                        deleted.clear()
                    control.log("COMMIT " + " ".join(gone))
                    current = load()
                    current["messages"] = [m for i, m in enumerate(msgs) if i not in deleted]
                    save(current)
                    with open(control.path("remaining.tmp"), "w", encoding="latin-1") as f:
                        f.write("".join(m["uid"] + "\n" for m in current["messages"]))
                    os.replace(control.path("remaining.tmp"), control.path("remaining.txt"))
                    if sc.get("quit_silent"):
                        while reader.conn and not control.should_stop():
                            try:
                                conn.settimeout(0.05)
                                if conn.recv(4096) == b"":
                                    break
                            except socket.timeout:
                                pass
                        control.log("CLOSED")
                        return
                    bye = "-ERR some deleted messages not removed" if sc.get("quit_nocommit") else "+OK bye"
                    alive = reply(cmd, arg, bye)
                    if sc.get("quit_hold"):
                        conn.settimeout(0.05)
                        while not control.should_stop():
                            try:
                                if conn.recv(4096) == b"":
                                    break
                            except socket.timeout:
                                pass
                        control.log("CLOSED")
                        return
                    conn.close()
                    control.log("CLOSED")
                    return
                else:
                    alive = send(cmd, arg, line("-ERR unknown command"))
                if not alive:
                    return
                if cmd in close_after:
                    conn.close()
                    control.log("CLOSED")
                    return
        except (OSError, ConnectionError):
            control.log("CLOSED")

    serverlib.serve_tcp(control, handle)


if __name__ == "__main__":
    main()
