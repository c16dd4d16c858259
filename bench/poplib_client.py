"""The minimal POP3 client the POP3 benchmark compares with: Python's poplib
sending the commands of a check to the same server.
Usage: poplib_client.py HOST PORT USER PASSWORD new|steady|retr:N ROUNDS
  new     STAT, UIDL, LIST, "TOP n 1" for every message, QUIT
  steady  STAT, UIDL, LIST, QUIT
  retr:N  STAT, RETR N, QUIT
Prints the seconds each round took, one line per round (start-up of the
interpreter not counted)."""
import poplib
import sys
import time


def main():
    host, port, user, password, mode, rounds = sys.argv[1:7]
    for _ in range(int(rounds)):
        start = time.perf_counter()
        p = poplib.POP3(host, int(port))
        p.user(user)
        p.pass_(password)
        count = p.stat()[0]
        if mode.startswith("retr:"):
            p.retr(int(mode[5:]))
        else:
            p.uidl()
            p.list()
            if mode == "new":
                for n in range(1, count + 1):
                    p.top(n, 1)
        p.quit()
        print("%.6f" % (time.perf_counter() - start), flush=True)


if __name__ == "__main__":
    main()
