"""Scripted DNS server that answers late: every query on UDP 127.0.0.1:--port
is answered after --delay seconds, an A query with --address (time to live 0,
so that no cache keeps it), any other type with no record. Queries are
answered each on its own timer, so a second query never waits for the first.
Every query is logged ("QUERY name type"), and every answer once it is sent
("ANSWER name type"). The port is announced as with the other servers."""
import socket
import struct
import threading

import serverlib


def extra(p):
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--delay", type=float, default=0.4)
    p.add_argument("--address", default="127.0.0.77")


def question(packet):
    """(name, qtype, end of the question) of a query, or None."""
    if len(packet) < 12 or struct.unpack("!H", packet[4:6])[0] != 1:
        return None
    labels, i = [], 12
    while i < len(packet):
        n = packet[i]
        if n == 0:
            break
        if n & 0xC0 or i + 1 + n > len(packet):
            return None
        labels.append(packet[i + 1:i + 1 + n].decode("latin-1"))
        i += 1 + n
    else:
        return None
    i += 1
    if i + 4 > len(packet):
        return None
    qtype = struct.unpack("!H", packet[i:i + 2])[0]
    return ".".join(labels), qtype, i + 4


def answer(packet, qtype, end, address):
    flags = 0x8180 | (struct.unpack("!H", packet[2:4])[0] & 0x0100)
    records = b""
    if qtype == 1:
        records = struct.pack("!HHHIH", 0xC00C, 1, 1, 0, 4) + socket.inet_aton(address)
    header = packet[0:2] + struct.pack("!HHHHH", flags, 1, 1 if records else 0, 0, 0)
    return header + packet[12:end] + records


def main():
    args = serverlib.arguments(extra)
    control = serverlib.Control(args)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", args.port))
    s.settimeout(0.05)
    control.announce(args.port)

    def reply(data, peer, name, qtype):
        try:
            s.sendto(data, peer)
            control.log("ANSWER %s %d" % (name, qtype))
        except OSError:
            pass

    try:
        while not control.should_stop():
            try:
                packet, peer = s.recvfrom(4096)
            except socket.timeout:
                continue
            q = question(packet)
            if q is None:
                control.log("IGNORED %d bytes" % len(packet))
                continue
            name, qtype, end = q
            control.log("QUERY %s %d" % (name, qtype))
            t = threading.Timer(args.delay, reply, (answer(packet, qtype, end, args.address), peer, name, qtype))
            t.daemon = True
            t.start()
    finally:
        s.close()
        control.finish()


if __name__ == "__main__":
    main()
