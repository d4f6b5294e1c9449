#!/usr/bin/env python3
"""Names lost to a lossy path to the resolver: the local DNS proxy beside a dnsmasq forwarder, both asking the test
resolver (tests/fixtures/resolver.py) through the same lossy relay (tests/fixtures/lossy_relay.py, a set share of
datagrams dropped each way, seeded), at 10 % and at 20 %.
  glibc   getent ahosts for fresh names with glibc's defaults (5 s timeout, 2 attempts, A and AAAA together),
          NAMES lookups per row, CONCURRENT at a time
  dig     dig +tries=2 +timeout=1 over UDP and over TCP, DIG_NAMES fresh names per row
Printed: the lookups that failed through the proxy, through dnsmasq as a plain forwarder (--cache-size=0, as the
proxy keeps no answers) and through dnsmasq with its default cache (which answers a question glibc asks again once
answered without the lossy path). glibc asks only port 53 of the nameserver in resolv.conf, so
the run needs root: it runs in a network and mount namespace of its own (its own loopback, and a resolv.conf bound
over /etc/resolv.conf there only); this computer's own DNS is never touched.
  bench_dnslossy [--host PROGRAM] [--names N]    another build of the host program; lookups per glibc row"""

import argparse
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HOST = "@VELMOR_PROGRAM_DIR@/velmor-dnshost"
FIXTURES = "@PROJECT_SOURCE_DIR@/tests/fixtures"
RESOLVER = FIXTURES + "/resolver.py"
RELAY = FIXTURES + "/lossy_relay.py"
LOSSES = (0.1, 0.2)
NAMES = 300
DIG_NAMES = 100
CONCURRENT = 30
INSIDE = "VELMOR_BENCH_NAMESPACE"
RESOLVER_ADDRESS = ("127.0.0.5", 5300)


def name(row, peer, index):
    return "n%d.%s.%s.lossy.test" % (index, row, peer)


def start(command, **options):
    """A fixture started with its "ready PORT" or "ready" line read."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True, **options)
    line = process.stdout.readline()
    if not line.startswith("ready"):
        sys.exit("%s did not start" % command[0])
    return process, line


def lookups(command, names):
    """How many of the names the command did not resolve, running CONCURRENT at a time; and the seconds taken."""
    began = time.monotonic()

    def failed(one):
        result = subprocess.run(command(one), capture_output=True, text=True)
        return result.returncode != 0 or "10.1." not in result.stdout

    with concurrent.futures.ThreadPoolExecutor(CONCURRENT) as pool:
        count = sum(pool.map(failed, names))
    return count, time.monotonic() - began


def measure(args):
    # Stopped, it still stops what it started.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("stopped"))
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="bench-dnslossy-")
    processes = []
    try:
        resolv = os.path.join(work, "resolv.conf")
        with open(resolv, "w", encoding="ascii") as out:
            out.write("# glibc's defaults\n")
        subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)

        peers = ("proxy", "dnsmasq", "cached")
        rows = ["glibc%d" % (loss * 100) for loss in LOSSES] + ["udp%d" % (loss * 100) for loss in LOSSES] \
            + ["tcp%d" % (loss * 100) for loss in LOSSES]
        records = []
        for row in rows:
            for peer in peers:
                for index in range(args.names if row.startswith("glibc") else DIG_NAMES):
                    records += ["--record", "%s A 10.1.%d.%d" % (name(row, peer, index), index // 250, index % 250)]
        resolver, _ = start(["/usr/bin/python3", RESOLVER, "serve", "--listen", "%s:%d" % RESOLVER_ADDRESS] + records)
        processes.append(resolver)

        os.makedirs(os.path.join(work, "settings", "Velmor"))
        with open(os.path.join(work, "settings", "Velmor", "Service.ini"), "w", encoding="utf-8") as ini:
            ini.write("[General]\nhttpd-port=0\n")
        user = ["--user=root"] if os.geteuid() == 0 else []
        servers = {}
        for number, loss in enumerate(LOSSES):
            relay_address = "127.0.0.%d" % (40 + number)
            relay, line = start([RELAY, "--listen", relay_address + ":0", "--upstream", "%s:%d" % RESOLVER_ADDRESS,
                                 "--loss", str(loss), "--seed", str(number + 1)])
            processes.append(relay)
            upstream = "%s:%s" % (relay_address, line.split()[1])
            proxy = "127.0.0.%d" % (10 + number)
            host, _ = start([args.host, "--listen", proxy + ":53", "--upstream", upstream], stdin=subprocess.PIPE,
                            env=dict(os.environ, VELMOR_ROOT=work))
            processes.append(host)
            host.stdin.write("7\n")
            host.stdin.flush()
            host.stdout.readline()
            servers[loss] = {"proxy": proxy}
            for peer, base, cache in (("dnsmasq", 20, ["--cache-size=0"]), ("cached", 30, [])):
                servers[loss][peer] = "127.0.0.%d" % (base + number)
                processes.append(subprocess.Popen(
                    ["dnsmasq", "-k", "--no-hosts", "--no-resolv", "--bind-interfaces", "--pid-file=",
                     "--log-facility=/dev/null", "--listen-address=" + servers[loss][peer], "--port=53",
                     "--server=" + upstream.replace(":", "#")] + cache + user))
        # dnsmasq says nothing once it listens.
        time.sleep(1)

        print("failed lookups through a lossy path: proxy, dnsmasq forwarding, dnsmasq with its cache")
        for loss in LOSSES:
            row = "glibc%d" % (loss * 100)
            figures = {}
            for peer in peers:
                with open(resolv, "w", encoding="ascii") as out:
                    out.write("nameserver %s\n" % servers[loss][peer])
                figures[peer] = lookups(lambda one: ["getent", "ahosts", one],
                                        [name(row, peer, i) for i in range(args.names)])
            print("  %2d %% loss, glibc getent ahosts, %d names:  " % (loss * 100, args.names)
                  + "   ".join("%s %3d (%3.0f s)" % (peer, figures[peer][0], figures[peer][1]) for peer in peers))
        for transport in ("udp", "tcp"):
            for loss in LOSSES:
                row = "%s%d" % (transport, loss * 100)
                figures = {}
                for peer in peers:
                    def dig(one, server=servers[loss][peer]):
                        return ["dig", "@" + server, one, "+short", "+tries=2", "+timeout=1"] \
                            + (["+tcp"] if transport == "tcp" else [])
                    figures[peer] = lookups(dig, [name(row, peer, i) for i in range(DIG_NAMES)])
                print("  %2d %% loss, dig +tries=2 +timeout=1 %s, %d names:  "
                      % (loss * 100, transport.upper(), DIG_NAMES) + "   ".join("%s %3d" % (peer, figures[peer][0]) for peer in peers))
        print("load average: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    finally:
        for process in processes:
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default=HOST, help="the host program to measure")
    parser.add_argument("--names", type=int, default=NAMES, help="lookups per glibc row")
    args = parser.parse_args()
    for tool in ("dnsmasq", "dig", "getent", "unshare", "ip"):
        if not shutil.which(tool):
            sys.exit(tool + " is missing; scripts/install-deps installs it")
    if os.environ.get(INSIDE) == str(os.getpid()):
        measure(args)
        return
    if os.geteuid() != 0:
        sys.exit("bench_dnslossy needs root: glibc asks port 53, which it binds in a namespace of its own")
    # exec keeps the process id, which tells the copy inside that it is the one.
    os.execvpe("unshare", ["unshare", "--net", "--mount", "--propagation", "private", "--",
                           sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
               dict(os.environ, **{INSIDE: str(os.getpid())}))


if __name__ == "__main__":
    main()
