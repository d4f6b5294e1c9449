#!/usr/bin/env python3
"""The local DNS proxy's resident memory under TCP clients that ask and never read, against its own idle memory in
the same run. The host program (the real proxy, token 7) forwards to the quick upstream of tests/dns/tcpstallpeers.py
on 127.0.0.2 (A 10.0.0.1 for any name, about 13 KiB of TXT for big.test); for each kind of client a
fresh host is started, its idle resident set read after one answered query, and then 8 connections (each with a
4 KiB receive buffer, as tests/dns/tcpstallpeers.py makes them, as another user when run as root) send queries back
to back for 10 s and read nothing. Printed per kind: the peak growth and what is still held 3 s after the client
closed, in MiB and as a ratio to the idle resident set.
  bench_dnstcpmemory [--host PROGRAM]    another build of the host program, to compare"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, "@CMAKE_CURRENT_SOURCE_DIR@")
from bench_dnsproxy import free_port  # noqa: E402

HOST = "@VELMOR_PROGRAM_DIR@/velmor-dnshost"
PEER = "@PROJECT_SOURCE_DIR@/tests/dns/tcpstallpeers.py"
SECONDS = 10
# A host past this is stopped: the figure is then a lower bound.
LIMIT_KIB = 4 * 1024 * 1024
KINDS = [
    ("small answers", ["--name", "a.test", "--type", "A"]),
    ("13 KiB answers", ["--name", "big.test", "--type", "TXT"]),
    ("19 KB queries", ["--name", "a.test", "--type", "A", "--pad", "19000"]),
]


def resident_kib(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def answered(port):
    for _ in range(100):
        result = subprocess.run(["dig", "@127.0.0.1", "-p", str(port), "a.test", "+tcp", "+short", "+tries=1",
                                 "+timeout=1"], capture_output=True, text=True)
        if result.stdout.strip() == "10.0.0.1":
            return
        time.sleep(0.1)
    sys.exit("no answer from the host program")


def measure(program, upstream, work, question):
    """Idle, peak and after-close resident sets in KiB, and the client's own line."""
    port = free_port("127.0.0.1")
    host = subprocess.Popen([program, "--listen", "127.0.0.1:%d" % port, "--upstream", "%s:%d" % upstream],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            env=dict(os.environ, VELMOR_ROOT=work))
    peer = None
    try:
        if not host.stdout.readline().startswith("ready"):
            sys.exit("the host program did not start")
        host.stdin.write("7\n")
        host.stdin.flush()
        host.stdout.readline()
        answered(port)
        idle = resident_kib(host.pid)
        user = ["--uid", "65534"] if os.geteuid() == 0 else []
        peer = subprocess.Popen(["/usr/bin/python3", PEER, "stall", "--port", str(port), "--connections", "8",
                                 "--seconds", str(SECONDS)] + question + user,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        peak = idle
        start = time.monotonic()
        while time.monotonic() - start < SECONDS + 1:
            peak = max(peak, resident_kib(host.pid))
            if peak > LIMIT_KIB:
                break
            time.sleep(0.05)
        peer.stdin.close()
        client = ""
        if peak <= LIMIT_KIB:
            client = peer.stdout.readline().strip()
            if client == "stalling":
                client = peer.stdout.readline().strip()
        peer.wait(timeout=30)
        time.sleep(3)
        return idle, peak, resident_kib(host.pid), client
    finally:
        for process in (peer, host):
            if process and process.poll() is None:
                process.kill()
                process.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default=HOST)
    args = parser.parse_args()
    if not shutil.which("dig"):
        sys.exit("dig is missing; scripts/install-deps installs it")
    work = tempfile.mkdtemp(prefix="bench-dnstcp-")
    upstream = None
    try:
        os.makedirs(os.path.join(work, "settings", "Velmor"))
        with open(os.path.join(work, "settings", "Velmor", "Service.ini"), "w", encoding="utf-8") as ini:
            ini.write("[General]\nhttpd-port=0\n")
        upstream = subprocess.Popen(["/usr/bin/python3", PEER, "upstream", "--listen", "127.0.0.2:0"],
                                    stdout=subprocess.PIPE, text=True)
        ready = upstream.stdout.readline().split()
        if len(ready) != 2 or ready[0] != "ready":
            sys.exit("the upstream did not start")
        address = ("127.0.0.2", int(ready[1]))
        print("resident set of %s under 8 TCP connections that never read, %d s:" % (args.host, SECONDS))
        for name, question in KINDS:
            idle, peak, after, client = measure(args.host, address, work, question)
            print("  %-15s idle %6.1f MiB   peak %+8.1f MiB (%5.2f x idle)%s   after close %+7.1f MiB (%5.2f x idle)"
                  % (name, idle / 1024, (peak - idle) / 1024, (peak - idle) / idle,
                     " or more" if peak > LIMIT_KIB else "", (after - idle) / 1024, (after - idle) / idle))
            if client:
                print("  %-15s client: %s" % ("", client))
    finally:
        if upstream and upstream.poll() is None:
            upstream.terminate()
            upstream.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
