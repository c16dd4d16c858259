"""The real FTP server of the tests: pyftpdlib (Debian's python3-pyftpdlib)
serving --root read-only to anonymous and to --user NAME:PASSWORD, with
passive mode and REST. Started and stopped like every server here
(serverlib.py)."""
import logging
import os
import re

import serverlib
from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def extra(p):
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="")
    # When set, an anonymous log-in must give a password matching this
    # regular expression (the stock authorizer takes any).
    p.add_argument("--anonymous-password", default="")


def main():
    args = serverlib.arguments(extra)
    control = serverlib.Control(args)
    logging.disable(logging.CRITICAL)
    class Authorizer(DummyAuthorizer):
        def validate_authentication(self, username, password, handler):
            if username == "anonymous" and args.anonymous_password:
                if not re.fullmatch(args.anonymous_password, password):
                    control.log("BADPASS " + password)
                    raise AuthenticationFailed("Authentication failed.")
                control.log("PASS " + password)
                return
            DummyAuthorizer.validate_authentication(self, username, password, handler)

    auth = Authorizer()
    auth.add_anonymous(args.root)
    if args.user:
        name, _, password = args.user.partition(":")
        auth.add_user(name, password, args.root, perm="elr")

    class Handler(FTPHandler):
        def on_login(self, username):
            control.log("LOGIN " + username)

        def ftp_RETR(self, file):
            # Each file asked for, so that tests can tell which were.
            control.log("RETR " + os.path.basename(file))
            return FTPHandler.ftp_RETR(self, file)

    Handler.authorizer = auth
    Handler.auth_failed_timeout = 0.1
    Handler.masquerade_address = None
    server = FTPServer(("127.0.0.1", 0), Handler)
    control.announce(server.socket.getsockname()[1])
    try:
        while not control.should_stop():
            server.serve_forever(timeout=0.05, blocking=False)
    finally:
        server.close_all()
        control.finish()


if __name__ == "__main__":
    main()
