"""The requests of one HTTPMail check with Python's http.client, natively, to
the scripted service reached as a proxy (absolute request targets), with the
log-in sent at once (Basic). The HTTPMail benchmark starts it.
Usage: webmail_httpclient.py <port> first|steady <rounds> <output file>
Writes the seconds of each round, one per line, then <output file>.done.
"""
import base64
import http.client
import os
import re
import sys
import time

AGENT = "Outlook Express/5.01 (MSIE 6.0; Windows NT 5.1; MSN 6.1; MSNbMSFT; MSNmsn-us; MSNc00; TmstmpExt)"
AUTH = "Basic " + base64.b64encode(b"me@home.example:pw").decode()


def one_round(port, fetch):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)

    def send(verb, url, login, extra=None):
        headers = {"User-Agent": AGENT}
        if extra:
            headers.update(extra)
        if login:
            headers["Authorization"] = AUTH
        conn.request(verb, url, headers=headers)
        r = conn.getresponse()
        return r.status, r.read().decode("latin-1")

    find = {"Content-Type": "text/xml", "Depth": "0", "X-Timestamp": "folders=0,ACTIVE=0"}
    send("PROPFIND", "http://login.test/cgi-bin/expire", False)
    status, body = send("PROPFIND", "http://svc.test/svcs/hotmail/httpmail.asp", True, find)
    inbox = re.search(r"<hm:inbox>(.*?)</hm:inbox>", body).group(1)
    status, body = send("PROPFIND", inbox, True, find)
    hrefs = re.findall(r"<D:href>(.*?)</D:href>", body)
    if fetch:
        for h in hrefs:
            send("GET", h, True)
    send("PROPFIND", "http://login.test/cgi-bin/expire", False)
    conn.close()
    return len(hrefs)


def main():
    port, mode, rounds, out = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    lines = []
    try:
        for _ in range(rounds):
            start = time.perf_counter()
            one_round(port, mode == "first")
            lines.append("%.6f" % (time.perf_counter() - start))
    finally:
        with open(out, "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(out + ".done", "w") as f:
            f.write("1")


if __name__ == "__main__":
    main()
