"""aiosmtpd (Debian's python3-aiosmtpd) as a real SMTP server for the tests,
on 127.0.0.1 with AUTH LOGIN allowed without TLS.
Options: --user NAME --password TEXT (the one account; default ann /
secret), --require-auth (refuse mail before a log-in), --maildir FOLDER
(each message is also delivered, byte for byte, into that maildir, e.g. the
one pop3_dovecot.py serves: written to tmp/, owned as the maildir is, then
moved to new/), --delay SECONDS (each message is accepted that much later,
so that a driver from outside sees a sending run under way).
Each message received is written, as the server took it (dot-stuffing
undone), to <control>/mail-<k>.eml, k counting from 1, and its envelope to
mail-<k>.env (the sender on the first line, then each recipient). The log
gets "AUTH <user> ok|failed" and "MAIL <k>"."""
import threading
import time

import serverlib


def extra(p):
    p.add_argument("--user", default="ann")
    p.add_argument("--password", default="secret")
    p.add_argument("--require-auth", action="store_true")
    p.add_argument("--maildir", default="")
    p.add_argument("--delay", type=float, default=0.0)


def deliver(maildir, k, data):
    """Writes one message into maildir the way a delivery agent does: whole
    in tmp/ first, then renamed into new/, so the POP3 server never sees a
    part of it."""
    import os
    import socket
    owner = os.stat(maildir)
    name = "%d.M%06dP%d.%s" % (int(time.time()), k, os.getpid(), socket.gethostname().replace("/", "_"))
    tmp = os.path.join(maildir, "tmp", name)
    with open(tmp, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.chown(tmp, owner.st_uid, owner.st_gid)
    os.rename(tmp, os.path.join(maildir, "new", name))


def main():
    args = serverlib.arguments(extra)
    control = serverlib.Control(args)
    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword

    lock = threading.Lock()
    count = {"n": 0}

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            if args.delay > 0:
                import asyncio
                await asyncio.sleep(args.delay)
            with lock:
                count["n"] += 1
                k = count["n"]
            with open(control.path("mail-%d.eml" % k), "wb") as f:
                f.write(envelope.original_content or envelope.content)
            with open(control.path("mail-%d.env" % k), "w", encoding="latin-1") as f:
                f.write("\n".join([envelope.mail_from] + list(envelope.rcpt_tos)) + "\n")
            if args.maildir:
                deliver(args.maildir, k, envelope.original_content or envelope.content)
            control.log("MAIL %d" % k)
            return "250 Message accepted for delivery"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode("latin-1") == args.user
              and auth_data.password.decode("latin-1") == args.password)
        control.log("AUTH %s %s" % (auth_data.login.decode("latin-1") if isinstance(auth_data, LoginPassword) else "?",
                                    "ok" if ok else "failed"))
        return AuthResult(success=ok, handled=False)

    port = 0
    import socket
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    controller = Controller(Handler(), hostname="127.0.0.1", port=port, authenticator=authenticator,
                            auth_require_tls=False, auth_required=args.require_auth, decode_data=False)
    controller.start()
    try:
        control.announce(port)
        while not control.should_stop():
            time.sleep(0.05)
    finally:
        controller.stop()
        control.finish()


if __name__ == "__main__":
    main()
