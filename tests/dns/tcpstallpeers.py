#!/usr/bin/python3
"""A DNS-over-TCP client that asks and never reads, and a quick upstream for it, from Python's standard library (run
with /usr/bin/python3).

  tcpstallpeers.py upstream --listen ADDRESS:PORT [--delay SECONDS]
      Answers every query over UDP and TCP: TXT for big.test with 52 strings (about 13 KiB), A 10.0.0.1 for any
      other. Answers at once, but with --delay those for slow.test (and names under it) only that many seconds later;
      over TCP the others still go at once, overtaking them. Prints "ready PORT".

  tcpstallpeers.py stall --port PORT --name NAME --type TYPE --connections N --seconds S [--pad BYTES] [--read BYTES]
                         [--uid UID]
      As user UID (when given), opens N connections to 127.0.0.1:PORT, each with a 4 KiB receive buffer, and sends
      queries for NAME TYPE on them back to back for S seconds without ever reading, or with --read reading only
      that many bytes a second on each; with --pad, each query carries an additional record of that many data bytes.
      A connection the server closes is opened again. Prints "stalling" after the first second and "sent BYTES in K
      connections" at the end; then keeps its connections open until its input ends, closes them (a reset, for one
      that has unread answers) and prints "closed".
"""

import argparse
import heapq
import itertools
import os
import select
import socket
import struct
import sys
import threading
import time

TYPES = {"A": 1, "TXT": 16}


def framed_query(ident, name, qtype, pad):
    wire = struct.pack("!HHHHHH", ident, 0x0100, 1, 0, 0, 1 if pad else 0)
    for label in name.split("."):
        wire += bytes([len(label)]) + label.encode()
    wire += b"\0" + struct.pack("!HH", TYPES[qtype], 1)
    if pad:
        # A record of a private type, owned by the root name.
        wire += b"\0" + struct.pack("!HHIH", 65280, 1, 0, pad) + b"p" * pad
    return struct.pack("!H", len(wire)) + wire


def question_end(wire):
    offset = 12
    while wire[offset]:
        offset += 1 + wire[offset]
    return offset + 5


def txt_records():
    records = b""
    for i in range(52):
        text = (b"%03d" % i) * 83
        records += struct.pack("!HHHIH", 0xC00C, 16, 1, 60, len(text) + 1) + bytes([len(text)]) + text
    return records


BIG = txt_records()
ADDRESS = struct.pack("!HHHIH4B", 0xC00C, 1, 1, 60, 4, 10, 0, 0, 1)


def answer(wire):
    end = question_end(wire)
    question = wire[12:end]
    big = question[:-4].lower() == b"\x03big\x04test\x00" and question[-4:-2] == b"\x00\x10"
    records, count = (BIG, 52) if big else (ADDRESS, 1)
    return wire[:2] + struct.pack("!HHHHH", 0x8180, 1, count, 0, 0) + question + records


def is_slow(wire):
    return wire[12:question_end(wire) - 4].lower().endswith(b"\x04slow\x04test\x00")


def serve_connection(conn, delay):
    # Answers by when they are due; the sequence number keeps the order of those due together.
    due = []
    order = itertools.count()
    ready = threading.Condition()
    closed = []

    def send_due():
        while True:
            with ready:
                while not closed and (not due or due[0][0] > time.monotonic()):
                    ready.wait(due[0][0] - time.monotonic() if due else None)
                if closed:
                    return
                out = []
                while due and due[0][0] <= time.monotonic():
                    out.append(heapq.heappop(due)[2])
            try:
                conn.sendall(b"".join(out))
            except OSError:
                return

    sender = threading.Thread(target=send_due, daemon=True)
    sender.start()
    pending = b""
    with conn:
        while True:
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                with ready:
                    closed.append(True)
                    ready.notify()
                sender.join()
                return
            pending += data
            now = time.monotonic()
            with ready:
                while len(pending) >= 2:
                    length = struct.unpack("!H", pending[:2])[0]
                    if len(pending) < length + 2:
                        break
                    wire = pending[2:length + 2]
                    reply = answer(wire)
                    at = now + delay if delay and is_slow(wire) else now
                    heapq.heappush(due, (at, next(order), struct.pack("!H", len(reply)) + reply))
                    pending = pending[length + 2:]
                ready.notify()


def bind_both(host, port):
    """A UDP and a TCP socket on one port; with port 0, the first free one for both."""
    for _ in range(50):
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind((host, port))
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            tcp.bind((host, udp.getsockname()[1]))
            return udp, tcp
        except OSError:
            udp.close()
            tcp.close()
    sys.exit("no free port on " + host)


def upstream(args):
    host, _, port = args.listen.rpartition(":")
    udp, tcp = bind_both(host, int(port))
    tcp.listen(16)

    def accept():
        while True:
            conn, _ = tcp.accept()
            threading.Thread(target=serve_connection, args=(conn, args.delay), daemon=True).start()

    threading.Thread(target=accept, daemon=True).start()
    print("ready %d" % udp.getsockname()[1], flush=True)
    while True:
        wire, source = udp.recvfrom(65535)
        try:
            reply = answer(wire)
            if len(reply) > 512:
                # Truncated: the question alone, with TC set.
                reply = wire[:2] + struct.pack("!HHHHH", 0x8380, 1, 0, 0, 0) + wire[12:question_end(wire)]
            if args.delay and is_slow(wire):
                threading.Timer(args.delay, udp.sendto, (reply, source)).start()
            else:
                udp.sendto(reply, source)
        except (IndexError, OSError):
            continue


def connect(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Before connecting, so the window the client offers stays small.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    # Bounded, so a server slow to accept cannot hold up the connections already open.
    sock.settimeout(0.5)
    sock.connect(("127.0.0.1", port))
    sock.setblocking(False)
    return sock


def stall(args):
    if args.uid is not None:
        os.setgroups([])
        os.setgid(args.uid)
        os.setuid(args.uid)
    burst = b"".join(framed_query(i, args.name, args.type, args.pad) for i in range(256))
    # Each connection with where it is in the burst.
    connections = {}
    opened = 0
    sent = 0
    said = False
    start = time.monotonic()
    last_read = start
    while time.monotonic() - start < args.seconds:
        if args.read and time.monotonic() - last_read >= 0.1:
            # A tenth of the second's bytes, every tenth of a second.
            last_read = time.monotonic()
            for sock in list(connections):
                try:
                    sock.recv(max(1, args.read // 10))
                except (BlockingIOError, OSError):
                    pass
        if not said and time.monotonic() - start >= 1:
            print("stalling", flush=True)
            said = True
        while len(connections) < args.connections:
            try:
                connections[connect(args.port)] = 0
                opened += 1
            except OSError:
                break
        _, writable, _ = select.select([], list(connections), [], 0.1)
        for sock in writable:
            try:
                count = sock.send(burst[connections[sock]:])
            except BlockingIOError:
                continue
            except OSError:
                # Closed by the server: another one takes its place.
                del connections[sock]
                sock.close()
                continue
            sent += count
            connections[sock] = (connections[sock] + count) % len(burst)
    print("sent %d in %d connections" % (sent, opened), flush=True)
    sys.stdin.read()
    for sock in connections:
        sock.close()
    print("closed", flush=True)


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    server = commands.add_parser("upstream")
    server.add_argument("--listen", required=True)
    server.add_argument("--delay", type=float, default=0)
    staller = commands.add_parser("stall")
    staller.add_argument("--port", type=int, required=True)
    staller.add_argument("--name", required=True)
    staller.add_argument("--type", choices=sorted(TYPES), required=True)
    staller.add_argument("--connections", type=int, required=True)
    staller.add_argument("--seconds", type=float, required=True)
    staller.add_argument("--pad", type=int, default=0)
    staller.add_argument("--read", type=int, default=0)
    staller.add_argument("--uid", type=int)
    args = parser.parse_args()
    {"upstream": upstream, "stall": stall}[args.command](args)


if __name__ == "__main__":
    main()
