"""Scripted SMTP server for the fault roads of the SMTP client.

At every new connection it reads <control>/scenario.json, a JSON object
with these keys (all optional):
  greeting     the greeting (default "220 scripted ESMTP ready")
  replies      {"CMD": reply}; CMD is EHLO, HELO, MAIL, RCPT, DATA, END (the
               answer after the data), RSET, QUIT, AUTH (to "AUTH LOGIN"),
               AUTH_USER, AUTH_PASS, or "RCPT <address>" for one recipient;
               "CMD#k" answers only the k-th CMD of the connection.
               A reply may hold several lines separated by "\\n".
  split        send every reply in pieces of this many bytes ...
  split_delay  ... with this many seconds between them (default 0.002)
  stall        {"CMD": seconds} before answering
  trickle      {"CMD": seconds}: send that reply one byte every so many seconds
  drop         {"CMD": n}: send n bytes of the reply, then close; "DATA_BODY":
               close after receiving n bytes of the message data
  quit_hold    true: after answering QUIT keep the connection open
  auth         {"user", "domain", "password"}: accept "AUTH MSN" with the
               token exchange of the test security package (auth_reply,
               auth_challenge and auth_final as for the POP3 server)
The log gets "CONNECT", every command line received, "DATA <n> bytes" and
"CLOSED". Each message received is written as received (dot-stuffed, up to
but without the final ".") to <control>/mail-<k>.raw, k counting from 1,
and with the stuffing undone to mail-<k>.eml (k is the first number
not yet used in the folder); its envelope goes to
mail-<k>.env (MAIL FROM line, then the RCPT TO lines)."""
import json
import os
import socket
import threading

import serverlib
from pop3_scripted import b64, fnv1a, unb64


def main():
    args = serverlib.arguments()
    control = serverlib.Control(args)
    counter_lock = threading.Lock()

    def load():
        try:
            with open(control.path("scenario.json"), encoding="latin-1") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def handle(conn, control):
        sc = load()
        replies = sc.get("replies", {})
        split = int(sc.get("split", 0))
        delay = float(sc.get("split_delay", 0.002))
        stall = sc.get("stall", {})
        trickle = sc.get("trickle", {})
        drop = sc.get("drop", {})
        reader = serverlib.LineReader(conn)
        control.log("CONNECT")

        def send(key, text):
            data = b"".join(l.encode("latin-1") + b"\r\n" for l in text.split("\n"))
            if key in trickle:
                return serverlib.send_scripted(conn, control, data, stall=stall.get(key), drop=drop.get(key),
                                               split=1, delay=float(trickle[key]))
            return serverlib.send_scripted(conn, control, data, stall=stall.get(key), drop=drop.get(key),
                                           split=split, delay=delay)

        calls = {}

        def answer(key, default):
            calls[key] = calls.get(key, 0) + 1
            return send(key, replies.get("%s#%d" % (key, calls[key]), replies.get(key, default)))

        def read_data():
            """The data up to the line "."; None when the connection ends."""
            buf = bytearray(reader.buf)
            reader.buf = b""
            limit = drop.get("DATA_BODY")
            scan = 0
            while True:
                if limit is not None and len(buf) >= int(limit):
                    conn.close()
                    control.log("DROPPED")
                    return None
                if buf.startswith(b".\r\n"):
                    reader.buf = bytes(buf[3:])
                    return b""
                end = buf.find(b"\r\n.\r\n", max(0, scan - 4))
                if end >= 0:
                    reader.buf = bytes(buf[end + 5 :])
                    return bytes(buf[: end + 2])
                scan = len(buf)
                data = conn.recv(65536)
                if not data:
                    return None
                buf += data

        def auth_msn():
            a = sc.get("auth")
            first = sc.get("auth_reply", "334 " if a else "504 unknown mechanism")
            if not send("AUTH", first) or not first.startswith("3"):
                return
            t1 = reader.readline()
            if t1 is None:
                return
            control.log(t1)
            tok1 = unb64(t1)
            nonce = "%08x" % (fnv1a(tok1) ^ 0x5A5A5A5A)
            if not send("AUTH", sc.get("auth_challenge", "334 " + b64(b"MSN2:" + nonce.encode()))):
                return
            t3 = reader.readline()
            if t3 is None:
                return
            control.log(t3)
            if "auth_final" in sc:
                send("AUTH", sc["auth_final"])
                return
            want = "MSN3:%s:%s:%08x" % (a["user"], a["domain"], fnv1a((a["password"] + ":" + nonce).encode("latin-1")))
            ok = tok1 == ("MSN1:%s:%s" % (a["user"], a["domain"])).encode("latin-1") and unb64(t3) == want.encode("latin-1")
            send("AUTH", "235 secure login accepted" if ok else "535 secure login failed")

        if not send("GREETING", sc.get("greeting", "220 scripted ESMTP ready")):
            return
        envelope = []
        try:
            while True:
                text = reader.readline()
                if text is None:
                    control.log("CLOSED")
                    return
                control.log(text)
                cmd = text.split(" ", 1)[0].upper()
                up = text.upper()
                alive = True
                if cmd == "EHLO":
                    alive = answer("EHLO", "250-scripted greets you\n250-AUTH LOGIN MSN\n250 8BITMIME")
                elif cmd == "HELO":
                    alive = answer("HELO", "250 scripted")
                elif up.startswith("AUTH LOGIN"):
                    r = replies.get("AUTH", "334 VXNlcm5hbWU6")
                    alive = send("AUTH", r)
                    if alive and r.startswith("334"):
                        u = reader.readline()
                        if u is None:
                            return
                        control.log(u)
                        r = replies.get("AUTH_USER", "334 UGFzc3dvcmQ6")
                        alive = send("AUTH_USER", r)
                        if alive and r.startswith("334"):
                            p = reader.readline()
                            if p is None:
                                return
                            control.log(p)
                            alive = answer("AUTH_PASS", "235 authenticated")
                elif up.startswith("AUTH MSN"):
                    auth_msn()
                elif cmd == "MAIL":
                    envelope = [text]
                    alive = answer("MAIL", "250 sender ok")
                elif cmd == "RCPT":
                    addr = text[text.find("<") + 1 : text.rfind(">")] if "<" in text else ""
                    key = "RCPT " + addr
                    if key in replies:
                        alive = send(key, replies[key])
                    else:
                        alive = answer("RCPT", "250 recipient ok")
                    envelope.append(text)
                elif cmd == "DATA":
                    r = replies.get("DATA", "354 end data with <CR><LF>.<CR><LF>")
                    alive = send("DATA", r)
                    if alive and r.startswith("354"):
                        data = read_data()
                        if data is None:
                            control.log("CLOSED")
                            return
                        with counter_lock:
                            k = 1
                            while os.path.exists(control.path("mail-%d.raw" % k)):
                                k += 1
                            open(control.path("mail-%d.raw" % k), "wb").close()
                        control.log("DATA %d bytes" % len(data))
                        with open(control.path("mail-%d.raw" % k), "wb") as f:
                            f.write(data)
                        lines = data.split(b"\r\n")
                        with open(control.path("mail-%d.eml" % k), "wb") as f:
                            f.write(b"\r\n".join(l[1:] if l.startswith(b".") else l for l in lines))
                        with open(control.path("mail-%d.env" % k), "w", encoding="latin-1") as f:
                            f.write("\n".join(envelope) + "\n")
                        alive = answer("END", "250 message queued")
                elif cmd == "RSET":
                    envelope = []
                    alive = answer("RSET", "250 reset")
                elif cmd == "NOOP":
                    alive = answer("NOOP", "250 ok")
                elif cmd == "QUIT":
                    alive = answer("QUIT", "221 bye")
                    if sc.get("quit_hold"):
                        conn.settimeout(0.05)
                        while not control.should_stop():
                            try:
                                if conn.recv(4096) == b"":
                                    break
                            except socket.timeout:
                                pass
                    control.log("CLOSED")
                    conn.close()
                    return
                else:
                    alive = send(cmd, "500 unknown command")
                if not alive:
                    return
        except (OSError, ConnectionError):
            control.log("CLOSED")

    serverlib.serve_tcp(control, handle)


if __name__ == "__main__":
    main()
