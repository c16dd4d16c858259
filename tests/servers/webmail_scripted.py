"""Scripted web-mail services, reached as an HTTP proxy: the HTTPMail service
and the page-reading provider, told apart by the host of the absolute
request target ("http://host/path"; a plain "/path" takes the Host header).

<control>/scenario.json (read at every request; all keys optional):
  hosts      {"service", "mailbox", "logout", "login", "portal", "mail",
              "book", "foreign"}: the host names of each role
  contacts   the addresses of the HTTPMail online address book (one
             "mail" element each; default two of the example domains)
  user, password   the log-in (Basic authentication of the HTTPMail hosts;
              "login" and "passwd" of the page-reading log-in)
  status     {"VERB": code}: answer every such request with code
             (GET, MOVE, POST, PROPFIND, DELETE for the delete link)
  redirects  n: the service root answers n 302s (to "/hop<k>") first;
             "loop": true answers 302 to itself for ever
  login_loop true: the page-reading log-in answers 302 to itself for ever
  foreign    true: the service root redirects to the foreign host, which
             answers 200 only without an Authorization header
  drop       n: a message GET sends its full Content-Length but closes
             after n bytes of the body
  drop_listing  true: the Inbox listing (HTTPMail) or every listing page
             (page-reading) closes in the middle of its body
  slow       seconds to wait before every answer
  trickle    seconds between the bytes of an answer's body (its status line
             and header lines come at once); with "trickle_paths" only the
             answers to paths beginning with one of those prefixes. Each
             trickled answer logs "TRICKLE <path>" before its first byte,
             and "TRICKLE CLOSED <path>" when the client went away first;
             "trickle_chunk": n sends n bytes at each step instead of one
             (512 bytes every 0.25 s is a steady 2 KB/s)
  missing_id, missing_href   uids whose Inbox response lacks that element
  shuffle    true: the Inbox order changes at every listing
  href_amp   true: every message address carries "?a=1&amp;b=2"
  page_size  ids per listing page (default 3; each page repeats the last
             id of the one before it); "endless": true adds a new id on
             every page; "login_final": the page-reading log-in's final
             status (default 404)
  fail_at    {"kind": [n, ...]}: the n-th request of that kind since the
             scenario's "check" value last changed fails: "root" (service
             root PROPFIND, 500), "login" (page-reading log-in, 500), "get"
             (a message GET or header page: the connection drops in the
             middle of the body), "text" (a text page: the same), "delete"
             (MOVE 403, delete link 500), "post" (500)
<control>/mailbox.json holds the messages, [{"uid", "text"}], in arrival
order; deletions rewrite it, and write index.txt beside it (one line per
message: uid, a tab, its Message-ID). With "pages_mailbox": <name.json> in
the scenario the page-reading provider has a mailbox of its own in that
file (its index in name-index.txt). Posted mails go to post-<k>.txt (the
first free k). The log gets
one line per request: "VERB url user=<Basic user or -> cookie=<Cookie or ->"
and "POST <k>" for each mail posted.
"""
import base64
import html
import json
import os
import re
import threading
import time
import urllib.parse

import serverlib

LOCK = threading.Lock()
PACE = threading.local()  # the trickle of the answer being sent: (seconds, path, bytes a step) or None
DEFAULT_HOSTS = {
    "service": "svc.test", "mailbox": "mbox.test", "logout": "login.test", "foreign": "other.test",
    "login": "login.pages.test", "portal": "portal.pages.test", "mail": "mail7.pages.test",
    "book": "ab.pages.test",
}


def header_value(text, name):
    """The value of the first header line Name of a message text (unfolded)."""
    head = text.partition("\r\n\r\n")[0]
    found = re.search(r"(?im)^%s:[ \t]*([^\r\n]*(?:\r\n[ \t][^\r\n]*)*)" % re.escape(name), head)
    return re.sub(r"\r\n[ \t]+", " ", found.group(1)) if found else ""


def main():
    args = serverlib.arguments()
    control = serverlib.Control(args)
    state = {"listings": 0, "check": None, "counters": {}}

    cache = {}

    def load(name, default):
        # Parsed again only when the file changed (large mailboxes of the
        # benchmarks are read at every request).
        try:
            st = os.stat(control.path(name))
            stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
            if name not in cache or cache[name][0] != stamp:
                with open(control.path(name), encoding="latin-1") as f:
                    cache[name] = (stamp, json.load(f))
            value = cache[name][1]
            # A mailbox is changed by removing messages: each caller gets
            # its own list (the messages themselves are never changed).
            return list(value) if isinstance(value, list) else value
        except (OSError, ValueError):
            return default

    def save_mailbox(box, name):
        tmp = control.path(name + ".tmp")
        with open(tmp, "w", encoding="latin-1") as f:
            json.dump(box, f)
        os.replace(tmp, control.path(name))
        index = ""
        for m in box:
            found = re.search(r"(?im)^message-id:[ \t]*(\S*)", m["text"].partition("\r\n\r\n")[0])
            index += "%s\t%s\n" % (m["uid"], found.group(1) if found else "")
        tmp = control.path("index.tmp")
        with open(tmp, "w", encoding="latin-1") as f:
            f.write(index)
        os.replace(tmp, control.path(index_name(name)))

    def index_name(name):
        return "index.txt" if name == "mailbox.json" else name.rsplit(".", 1)[0] + "-index.txt"

    def handle(conn, control):
        reader = serverlib.LineReader(conn)
        while True:
            line = reader.readline()
            if not line:
                return
            parts = line.split(" ")
            if len(parts) < 2:
                return
            verb, target = parts[0], parts[1]
            headers = {}
            while True:
                h = reader.readline()
                if h is None:
                    return
                if h == "":
                    break
                k, _, v = h.partition(":")
                headers[k.strip().lower()] = v.strip()
            length = int(headers.get("content-length", "0") or 0)
            body = reader.buf
            while len(body) < length:
                data = conn.recv(65536)
                if not data:
                    return
                body += data
            reader.buf = body[length:]
            body = body[:length]
            try:
                going = answer(conn, verb, target, headers, body)
            except Exception:  # a fault of the script shows in the log
                import traceback
                control.log("ERROR " + traceback.format_exc().replace("\n", " | "))
                return
            if not going:
                return

    def send(conn, code, body=b"", extra=(), cut=None):
        reason = {200: "OK", 201: "Created", 207: "Multi-Status", 302: "Found", 401: "Unauthorized",
                  403: "Forbidden", 404: "Not Found", 500: "Server Error"}.get(code, "Status")
        head = "HTTP/1.1 %d %s\r\nContent-Length: %d\r\n" % (code, reason, len(body))
        for k, v in extra:
            head += "%s: %s\r\n" % (k, v)
        if code == 401:
            head += 'WWW-Authenticate: Basic realm="mail"\r\n'
        data = head.encode("latin-1") + b"\r\n" + body
        if cut is not None:
            conn.sendall(data[: len(data) - len(body) + cut])
            serverlib.reset(conn)
            return False
        pace = getattr(PACE, "value", None)
        if pace and body:
            conn.sendall(data[: len(data) - len(body)])
            control.log("TRICKLE %s" % pace[1])
            try:
                for k in range(0, len(body), pace[2]):
                    time.sleep(pace[0])
                    conn.sendall(body[k:k + pace[2]])
            except OSError:
                control.log("TRICKLE CLOSED %s" % pace[1])
                return False
            return True
        conn.sendall(data)
        return True

    def answer(conn, verb, target, headers, body):
        sc = load("scenario.json", {})
        hosts = dict(DEFAULT_HOSTS, **sc.get("hosts", {}))
        if target.startswith("http://"):
            u = urllib.parse.urlsplit(target)
            host, path = (u.hostname or ""), (u.path or "/") + ("?" + u.query if u.query else "")
        else:
            host, path = headers.get("host", "").split(":")[0], target
        user = "-"
        auth = headers.get("authorization", "")
        if auth.lower().startswith("basic "):
            try:
                user, _, given = base64.b64decode(auth[6:]).decode("latin-1").partition(":")
            except ValueError:
                user, given = "?", ""
        else:
            given = None
        cookie = headers.get("cookie", "-")
        control.log("%s http://%s%s user=%s cookie=%s" % (verb, host, path, user, cookie))
        if sc.get("slow"):
            time.sleep(float(sc["slow"]))
        PACE.value = None
        if sc.get("trickle") and any(path.startswith(p) for p in sc.get("trickle_paths", [""])):
            PACE.value = (float(sc["trickle"]), path, max(1, int(sc.get("trickle_chunk", 1))))
        forced = sc.get("status", {})
        with LOCK:
            if sc.get("check") != state["check"]:
                state["check"] = sc.get("check")
                state["counters"] = {}

        def fails(kind):  # called with LOCK held
            n = state["counters"].get(kind, 0) + 1
            state["counters"][kind] = n
            return n in sc.get("fail_at", {}).get(kind, [])
        authed = user == sc.get("user", "me@home.example") and given == sc.get("password", "pw")
        with LOCK:
            pages_hosts = {hosts["login"], hosts["portal"], hosts["mail"], hosts["book"]}
            box_name = sc.get("pages_mailbox", "mailbox.json") if host in pages_hosts else "mailbox.json"
            box = load(box_name, [])
            serial = {m["uid"]: k + 1 for k, m in enumerate(box)}
            amp = "?a=1&amp;b=2" if sc.get("href_amp") else ""
            plain_amp = "?a=1&b=2" if sc.get("href_amp") else ""

            def by_path(p):
                if not p.startswith("/msg/") or not p.endswith(plain_amp):
                    return None
                quoted = p[5:len(p) - len(plain_amp)]
                uid = urllib.parse.unquote(quoted)
                for m in box:
                    if m["uid"] == uid and urllib.parse.quote(uid, safe="") == quoted:
                        return m
                return None

            # ---- HTTPMail ----
            if host == hosts["service"]:
                if not authed:
                    return send(conn, 401)
                if verb == "PROPFIND" and fails("root"):
                    return send(conn, 500)
                if sc.get("loop"):
                    return send(conn, 302, extra=[("Location", "http://%s%s" % (host, path))])
                hop = int(path[4:]) if path.startswith("/hop") and path[4:].isdigit() else 0
                if hop < int(sc.get("redirects", 0)):
                    return send(conn, 302, extra=[("Location", "/hop%d" % (hop + 1))])
                if sc.get("foreign"):
                    return send(conn, 302, extra=[("Location", "http://%s/elsewhere" % hosts["foreign"])])
                if "PROPFIND" in forced:
                    return send(conn, forced["PROPFIND"])
                mb = hosts["mailbox"]
                x = ("<?xml version=\"1.0\"?>\r\n<D:multistatus xmlns:D=\"DAV:\" xmlns:hm=\"urn:schemas:httpmail:\">\r\n"
                     "<D:response>\r\n<hm:inbox>http://%s/inbox/</hm:inbox>\r\n"
                     "<hm:deleteditems>http://%s/trash/</hm:deleteditems>\r\n"
                     "<hm:sendmsg>http://%s/send</hm:sendmsg>\r\n"
                     "<hm:contacts>http://%s/contacts/</hm:contacts>\r\n</D:response>\r\n</D:multistatus>\r\n"
                     % (mb, mb, mb, mb))
                return send(conn, 207, x.encode("latin-1"), [("Content-Type", "text/xml")])
            if host == hosts["foreign"]:
                return send(conn, 401 if user != "-" else 200)
            if host == hosts["logout"]:
                return send(conn, 200)
            if host == hosts["mailbox"]:
                if not authed:
                    return send(conn, 401)
                if verb in forced:
                    return send(conn, forced[verb])
                if verb == "PROPFIND" and path == "/inbox/":
                    order = list(box)
                    if sc.get("shuffle"):
                        state["listings"] += 1
                        k = state["listings"] % max(1, len(order))
                        order = order[k:] + order[:k]
                    x = "<?xml version=\"1.0\"?>\r\n<D:multistatus xmlns:D=\"DAV:\">\r\n"
                    for m in order:
                        x += "<D:response>\r\n"
                        if m["uid"] not in sc.get("missing_href", []):
                            x += "<D:href>http://%s/msg/%s%s</D:href>\r\n" % (
                                host, urllib.parse.quote(m["uid"], safe=""), amp)
                        if m["uid"] not in sc.get("missing_id", []):
                            x += "<D:id>%s</D:id>\r\n" % m["uid"]
                        x += "</D:response>\r\n"
                    data = (x + "</D:multistatus>\r\n").encode("latin-1")
                    if sc.get("drop_listing"):
                        return send(conn, 207, data, cut=len(data) // 2)
                    return send(conn, 207, data)
                if verb == "PROPFIND" and path == "/contacts/":
                    if "contacts" in sc:
                        x = "".join("<c:mail>%s</c:mail>\r\n" % a for a in sc["contacts"])
                    else:
                        x = "<c:mail>ann%40x.example</c:mail>\r\n<c:busmail>bob@y.example</c:busmail>\r\n"
                    return send(conn, 207, x.encode("latin-1"))
                if verb == "GET":
                    m = by_path(path)
                    if not m:
                        return send(conn, 404)
                    data = m["text"].encode("latin-1")
                    if fails("get"):
                        return send(conn, 200, data, cut=max(0, min(20, len(data) - 1)))
                    if sc.get("drop") is not None:
                        return send(conn, 200, data, cut=int(sc["drop"]))
                    return send(conn, 200, data)
                if verb == "MOVE":
                    if fails("delete"):
                        return send(conn, 403)
                    m = by_path(path)
                    if not m or not headers.get("destination", "").startswith("http://%s/trash/" % host):
                        return send(conn, 404)
                    box.remove(m)
                    save_mailbox(box, box_name)
                    return send(conn, 201)
                if verb == "POST" and path == "/send":
                    if headers.get("content-type") != "message/rfc821":
                        return send(conn, 400)
                    if fails("post"):
                        return send(conn, 500)
                    k = 1
                    while os.path.exists(control.path("post-%d.txt" % k)):
                        k += 1
                    with open(control.path("post-%d.txt" % k), "wb") as f:
                        f.write(body)
                    control.log("POST %d" % k)
                    return send(conn, 200)
                return send(conn, 400)
            # ---- the page-reading provider ----
            session = "Y=session-1"
            has_cookie = session in cookie
            if host == hosts["login"]:
                q = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
                if q.get("logout") == ["1"]:
                    return send(conn, 200)
                if path.startswith("/config/verify"):
                    return send(conn, int(sc.get("login_final", 404)) if has_cookie else 200)
                if fails("login"):
                    return send(conn, 500)
                if sc.get("login_loop"):
                    return send(conn, 302, extra=[("Location", "http://%s%s" % (host, path))])
                if q.get("login") == [sc.get("page_user", "me")] and q.get("passwd") == [sc.get("password", "pw")]:
                    return send(conn, 302, extra=[("Set-Cookie", session + "; path=/; domain=.pages.test"),
                                                  ("Location", "http://%s/config/verify" % host)])
                return send(conn, 200, b"<html>log in</html>")
            if host == hosts["portal"]:
                return send(conn, 302, extra=[("Location", "http://%s/ym/login?.rand=1" % hosts["mail"])])
            if host == hosts["book"]:
                if not has_cookie:
                    return send(conn, 403)
                return send(conn, 200, b"Nick,Ann <ann@x.example>,\"Smith, Bob\",bob@y.example\r\n")
            if host == hosts["mail"]:
                if not has_cookie:
                    return send(conn, 302, extra=[("Location", "http://%s/config/login" % hosts["login"])])
                q = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query, keep_blank_values=True)
                if path.startswith("/ym/Folders"):
                    return send(conn, 200, b"<form>\r\n<input type=hidden name=\".crumb\" value=\"cr.umb/9\">\r\n</form>\r\n")
                if path.startswith("/ym/ShowFolder") and q.get("DEL") == ["1"]:
                    if "DELETE" in forced:
                        return send(conn, forced["DELETE"])
                    if fails("delete"):
                        return send(conn, 500)
                    if q.get(".crumb") != ["cr.umb/9"]:
                        return send(conn, 403)
                    for m in box:
                        if [m["uid"]] == q.get("Mid"):
                            box.remove(m)
                            save_mailbox(box, box_name)
                            return send(conn, 302, extra=[("Location", "/ym/ShowFolder?box=Inbox")])
                    return send(conn, 404)
                if path.startswith("/ym/ShowFolder"):
                    page = int(q.get("Npos", ["0"])[0] or 0)
                    if sc.get("endless"):
                        return send(conn, 200, ("<a href=\"/ym/ShowLetter?MsgId=e%d&box=Inbox\">x</a>\r\n" % page).encode())
                    size = int(sc.get("page_size", 3))
                    start = page * size
                    x = ""
                    # A line per message: its sender, its subject and the link
                    # (to the id percent-encoded) with the subject as its text.
                    for m in box[max(0, start - 1): start + size]:
                        subject = html.escape(header_value(m["text"], "subject"))
                        x += ("<tr><td>%s</td><td>%s</td><td><a href=\"/ym/ShowLetter?MsgId=%s&amp;box=Inbox\">%s"
                              "</a></td></tr>\r\n" % (html.escape(header_value(m["text"], "from")), subject,
                                                        urllib.parse.quote(m["uid"], safe=""), subject))
                    if sc.get("drop_listing") and x:
                        return send(conn, 200, x.encode("latin-1"), cut=len(x) // 2)
                    return send(conn, 200, x.encode("latin-1"))
                if path.startswith("/ym/ShowLetter"):
                    if "GET" in forced:
                        return send(conn, forced["GET"])
                    for m in box:
                        if [m["uid"]] == q.get("MsgId"):
                            head, _, text = m["text"].partition("\r\n\r\n")
                            header = q.get("bodyPart") == ["HEADER"]
                            part = (head + "\r\n" if header else text).encode("latin-1")
                            if fails("get" if header else "text"):
                                return send(conn, 200, part, cut=max(0, min(20, len(part) - 1)))
                            return send(conn, 200, part)
                    return send(conn, 404)
                return send(conn, 404)
        return send(conn, 404)

    serverlib.serve_tcp(control, handle)


if __name__ == "__main__":
    main()
