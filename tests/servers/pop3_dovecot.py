"""Dovecot (Debian's dovecot-pop3d) as a real POP3 server for the tests.

It runs with a configuration of its own inside the control folder: a free
port of 127.0.0.1, a passwd file with one user, plain log-in without TLS, and
one maildir. Dovecot keeps its log-in and mail processes away from root: they
run as its own "dovenull" and "dovecot" users, and the mailbox belongs to
"mail". Options:
  --user NAME --password TEXT   the one account (default ann / secret)
  --seed FOLDER                 every file of it becomes a new message (in
                                name order); the folder is read at start-up
  --unreadable N[,N...]         the message files of these seed positions
                                (from 1) become unreadable for the server
                                once it has listed them (a damaged file):
                                it lists them still but answers their TOP
                                and RETR "-ERR Message N expunged."
The maildir is <control>/mail/<user>/ (messages in new/ and cur/); the test
reads it afterwards to see what is left on the server."""
import os
import pwd
import shutil
import socket
import subprocess
import time

import serverlib


def extra(p):
    p.add_argument("--user", default="ann")
    p.add_argument("--password", default="secret")
    p.add_argument("--seed", default="")
    p.add_argument("--unreadable", default="")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


CONFIG = """
protocols = pop3
listen = 127.0.0.1
base_dir = {dir}/run
state_dir = {dir}/state
log_path = {dir}/dovecot.log
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_internal_user = dovecot
default_internal_group = dovecot
default_login_user = dovenull
first_valid_uid = {uid}
mail_location = maildir:{dir}/mail/%u
mail_uid = {uid}
mail_gid = {gid}
pop3_uidl_format = %08Xu%08Xv
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {dir}/passwd
}}
userdb {{
  driver = static
  args = uid={uid} gid={gid} home={dir}/home/%u
}}
service pop3-login {{
  inet_listener pop3 {{
    address = 127.0.0.1
    port = {port}
  }}
}}
"""


def make_unreadable(port, args, targets):
    # One session first, so that the server has the sizes in its index and
    # still lists the messages; then their files cannot be opened by it.
    import glob
    import poplib
    p = poplib.POP3("127.0.0.1", port, timeout=10)
    p.user(args.user)
    p.pass_(args.password)
    p.stat()
    p.uidl()
    p.quit()
    for target in targets:
        base = os.path.basename(target)
        box = os.path.dirname(os.path.dirname(target))
        for path in glob.glob(os.path.join(box, "*", base + "*")):
            os.chmod(path, 0)


def main():
    args = serverlib.arguments(extra)
    control = serverlib.Control(args)
    base = control.path("dovecot")
    mail = pwd.getpwnam("mail")
    uid, gid = mail.pw_uid, mail.pw_gid
    for sub in ("run", "state", "home"):
        os.makedirs(os.path.join(base, sub), exist_ok=True)
    box = os.path.join(base, "mail", args.user)
    for sub in ("new", "cur", "tmp"):
        os.makedirs(os.path.join(box, sub), exist_ok=True)
    unreadable = []
    if args.seed:
        for i, name in enumerate(sorted(os.listdir(args.seed))):
            # Maildir names that sort in seed order: the server numbers the
            # messages that way.
            target = os.path.join(box, "new", "%d.M%06dP1.sievra" % (1000000000 + i, i))
            shutil.copyfile(os.path.join(args.seed, name), target)
            if str(i + 1) in args.unreadable.split(","):
                unreadable.append(target)
    home = os.path.join(base, "home", args.user)
    os.makedirs(home, exist_ok=True)
    for root in (os.path.join(base, "mail"), home):
        for dirpath, dirnames, filenames in os.walk(root):
            os.chown(dirpath, uid, gid)
            for f in filenames:
                os.chown(os.path.join(dirpath, f), uid, gid)
    # The path down to the mailbox must be passable for the mail user.
    for d in (control.dir, base, os.path.join(base, "mail")):
        os.chmod(d, 0o755)
    with open(os.path.join(base, "passwd"), "w") as f:
        f.write("%s:{PLAIN}%s\n" % (args.user, args.password))
    port = free_port()
    conf = os.path.join(base, "dovecot.conf")
    with open(conf, "w") as f:
        f.write(CONFIG.format(dir=base, uid=uid, gid=gid, port=port))
    with open(os.path.join(control.dir, "maildir"), "w") as f:
        f.write(box)
    proc = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", conf], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=open(os.path.join(base, "stderr.log"), "w"))
    try:
        ready = False
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and proc.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                    s.settimeout(2)
                    if s.recv(100).startswith(b"+OK"):
                        ready = True
                        break
            except OSError:
                time.sleep(0.05)
        if not ready:
            control.log("dovecot did not start")
            return
        if unreadable:
            make_unreadable(port, args, unreadable)
        control.announce(port)
        while not control.should_stop() and proc.poll() is None:
            time.sleep(0.05)
    finally:
        if proc.poll() is None:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        control.finish()


if __name__ == "__main__":
    main()
