#!/usr/bin/python3
"""A DNS-over-TCP client that asks and never reads, from Python's standard library (run with /usr/bin/python3).

  tcpstallpeers.py stall --port PORT --name NAME --type TYPE --connections N --seconds S [--pad BYTES] [--uid UID]
      As user UID (when given), opens N connections to 127.0.0.1:PORT, each with a 4 KiB receive buffer, and sends
      queries for NAME TYPE on them back to back for S seconds without ever reading; with --pad, each query carries
      an additional record of that many data bytes. A connection the server closes
      is opened again. Prints "stalling" after the first second and "sent BYTES in K connections" at the end; then
      keeps its connections open until its input ends, closes them and prints "closed".
"""

import argparse
import os
import select
import socket
import struct
import sys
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


def connect(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Before connecting, so the window the client offers stays small.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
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
    while time.monotonic() - start < args.seconds:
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
    staller = commands.add_parser("stall")
    staller.add_argument("--port", type=int, required=True)
    staller.add_argument("--name", required=True)
    staller.add_argument("--type", choices=sorted(TYPES), required=True)
    staller.add_argument("--connections", type=int, required=True)
    staller.add_argument("--seconds", type=float, required=True)
    staller.add_argument("--pad", type=int, default=0)
    staller.add_argument("--uid", type=int)
    args = parser.parse_args()
    {"stall": stall}[args.command](args)


if __name__ == "__main__":
    main()
