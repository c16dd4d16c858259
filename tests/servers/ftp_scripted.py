"""Scripted FTP server for the fault roads of the FTP client.

--scenario holds key=value pairs separated by commas:
  greeting=plain|multi|bad   syst=215|500|502   rest=yes|no
  pasv=paren|noparen|foreign|short|over
  retr=ok|550|426|450|stall|early|cut|endless|trickle   (cut: half the file, then 226;
       endless: the pattern without end, until the client closes or 64 MiB went;
       trickle: the file a byte every 0.1 s, then 226)
  faultfile=<name>  (the retr fault hits this file only; the others are sent whole)
  help=<n>   (HELP answers with a multi-line reply of n lines)
  longline=<n> (NOOP answers with one line of n characters)
  slowreplies=<n>  (every reply after the greeting comes as a multi-line reply whose n
       text lines come one every 0.1 s: each line well within a read time-out, the
       whole far beyond it)
RETR of any name sends --size bytes of the pattern (i*31+7) & 255, from the
REST offset on; with --root, the file of that name in the folder instead
(550 when there is none). Every command received is logged."""
import os
import socket
import time

import serverlib


def extra(p):
    p.add_argument("--scenario", default="")
    p.add_argument("--size", type=int, default=100000)
    p.add_argument("--root", default="")


def pattern(size):
    return bytes((i * 31 + 7) & 255 for i in range(size))


def main():
    args = serverlib.arguments(extra)
    opts = dict(greeting="plain", syst="215", rest="yes", pasv="paren", retr="ok", help="3", longline="0",
                faultfile="", slowreplies="0")
    for item in filter(None, args.scenario.split(",")):
        k, _, v = item.partition("=")
        opts[k] = v
    control = serverlib.Control(args)
    content = pattern(args.size)

    def handle(conn, control):
        reader = serverlib.LineReader(conn)

        greeted = [False]

        def send(text):
            slow = int(opts["slowreplies"])
            if slow and greeted[0]:
                conn.sendall(text[:3].encode("latin-1") + b"-Please wait\r\n")
                for _ in range(slow):
                    if control.should_stop():
                        return
                    conn.sendall(b" still working\r\n")
                    time.sleep(0.1)
            conn.sendall(text.encode("latin-1") + b"\r\n")

        g = opts["greeting"]
        if g == "multi":
            # Text lines that are empty or short must not end the reply.
            conn.sendall(b"220-Welcome to the scripted server\r\n\r\nok\r\n  220 is not the end\r\n"
                         b"220-still greeting\r\n220 Ready\r\n")
        elif g == "bad":
            send("421 Too many users")
            return
        else:
            send("220 Scripted FTP ready")
        greeted[0] = True
        listener = None
        data = None
        offset = 0
        while True:
            line = reader.readline()
            if line is None:
                return
            control.log(line)
            cmd, _, arg = line.partition(" ")
            cmd = cmd.upper()
            if cmd == "USER":
                send("331 Password required")
            elif cmd == "PASS":
                send("230 Logged in")
            elif cmd == "TYPE":
                send("200 Type set")
            elif cmd == "SYST":
                s = opts["syst"]
                send({"215": "215 UNIX Type: L8", "500": "500 Unknown command",
                      "502": "502 Command not implemented"}[s])
            elif cmd == "CWD":
                send("250 Directory changed")
            elif cmd in ("SITE", "OPEN"):
                # A proxy told which server is meant.
                send("220 Connected to " + arg)
            elif cmd == "REST":
                if opts["rest"] == "yes":
                    offset = int(arg or "0")
                    send("350 Restarting at %d" % offset)
                else:
                    send("502 REST not implemented")
            elif cmd == "PASV":
                if listener:
                    listener.close()
                listener = socket.socket()
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                port = listener.getsockname()[1]
                hi, lo = port // 256, port % 256
                p = opts["pasv"]
                if p == "noparen":
                    send("227 Entering Passive Mode 127,0,0,1,%d,%d" % (hi, lo))
                elif p == "foreign":
                    # The client must ignore this host and use the server's own.
                    send("227 Entering Passive Mode (10,255,0,1,%d,%d)" % (hi, lo))
                elif p == "short":
                    send("227 Entering Passive Mode (127,0,0,1,%d)" % hi)
                elif p == "over":
                    send("227 Entering Passive Mode (127,0,0,256,%d,%d)" % (hi, lo))
                else:
                    send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (hi, lo))
            elif cmd == "RETR":
                r = opts["retr"]
                if opts["faultfile"] and arg != opts["faultfile"]:
                    r = "ok"
                body = content
                if args.root:
                    path = os.path.join(args.root, os.path.basename(arg))
                    if os.path.isfile(path):
                        with open(path, "rb") as f:
                            body = f.read()
                    else:
                        r = "550"
                if r == "550" or listener is None:
                    send("550 %s: No such file" % arg)
                    continue
                listener.settimeout(10)
                try:
                    data, _ = listener.accept()
                except OSError:
                    send("425 No data connection")
                    continue
                listener.close()
                listener = None
                send("150 Opening BINARY mode data connection")
                body = body[offset:]
                offset = 0
                if r == "ok":
                    data.sendall(body)
                    data.close()
                    send("226 Transfer complete")
                elif r in ("426", "450"):
                    data.sendall(body[: len(body) // 2])
                    data.close()
                    if r == "426":
                        send("426 Connection closed; transfer aborted")
                        send("226 Abort successful")
                    else:
                        send("450 File unavailable")
                elif r == "cut":
                    # The connection ends early but the server claims success.
                    data.sendall(body[: len(body) // 2])
                    data.close()
                    send("226 Transfer complete")
                elif r == "early":
                    data.close()
                    send("426 Data connection closed early")
                elif r == "endless":
                    chunk = pattern(65536)
                    sent = 0
                    try:
                        while sent < (64 << 20) and not control.should_stop():
                            data.sendall(chunk)
                            sent += len(chunk)
                    except OSError:
                        pass
                    control.log("SENT %d" % sent)
                    data.close()
                    send("226 Transfer complete")
                elif r == "trickle":
                    try:
                        for i in range(len(body)):
                            if control.should_stop():
                                break
                            data.sendall(body[i:i + 1])
                            time.sleep(0.1)
                    except OSError:
                        pass
                    data.close()
                    send("226 Transfer complete")
                elif r == "stall":
                    data.sendall(body[: min(1000, len(body) // 2)])
                    while not control.should_stop():
                        time.sleep(0.05)
                    return
                data = None
            elif cmd == "HELP":
                n = int(opts["help"])
                lines = ["214-The following commands are recognized"]
                lines += [" line %d" % i for i in range(n)]
                lines.append("214 Help OK")
                conn.sendall(("\r\n".join(lines) + "\r\n").encode())
            elif cmd == "NOOP":
                n = int(opts["longline"])
                send("200 " + "x" * n if n else "200 NOOP ok")
            elif cmd == "QUIT":
                send("221 Goodbye")
                return
            else:
                send("500 Unknown command")

    serverlib.serve_tcp(control, handle)


if __name__ == "__main__":
    main()
