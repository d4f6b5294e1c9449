#!/usr/bin/python3
"""The include check (tst_includes.py) on scratch trees: a private header is one unit with its class, so the two
include each other freely; a circle of units, an include up a floor or across one, and a folder on no floor fail.

    tst_includecheck.py --check tst_includes.py

Exits 0 when the check judges every tree as it should, else prints "FAIL: case: ..." for each and exits 1.
"""

import argparse
import os
import subprocess
import sys
import tempfile

from suite import finish

SECONDS = 30

# A class as qtbase shapes one: the header, the private header that names it, and the source that names both.
PRIVATE_PAIR = {
    "velmor-warden/dns/packet.h": "",
    "velmor-warden/dns/packet_p.h": '#include "packet.h"\n',
    "velmor-warden/dns/packet.cpp": '#include "packet.h"\n#include "packet_p.h"\n',
}

# name, files of the tree (path -> text), the text of a failure the check must print or None when it must pass.
CASES = [
    ("a private header with its class", PRIVATE_PAIR, None),
    ("the floors followed down", {
        "velmorwire/error.h": "",
        "platform/registry.h": "",
        "velmor-warden/base/logger.h": '#include "velmorwire/error.h"\n#include "platform/registry.h"\n',
        "velmor-warden/dns/query.cpp": '#include "base/logger.h"\n',
        "velmor-warden/core/server.cpp": '#include "dns/query.h"\n#include "base/logger.h"\n',
        "velmor-warden/dns/query.h": "",
        "velmor-console/app/agent.cpp": '#include "model/cabinet.h"\n#include "velmorwire/error.h"\n',
        "velmor-console/model/cabinet.h": "",
    }, None),
    ("a circle of two units", {
        "velmor-warden/dns/query.h": "",
        "velmor-warden/dns/query.cpp": '#include "query.h"\n#include "packet.h"\n',
        "velmor-warden/dns/packet.h": "",
        "velmor-warden/dns/packet.cpp": '#include "packet.h"\n#include "query.h"\n',
    }, "include each other in a circle: velmor-warden/dns/packet, velmor-warden/dns/query"),
    ("a circle through a private header", dict(PRIVATE_PAIR, **{
        "velmor-warden/dns/packet_p.h": '#include "packet.h"\n#include "query.h"\n',
        "velmor-warden/dns/query.h": "",
        "velmor-warden/dns/query.cpp": '#include "query.h"\n#include "packet.h"\n',
    }), "include each other in a circle: velmor-warden/dns/packet, velmor-warden/dns/query"),
    ("a circle of three units in the desktop program", {
        "velmor-console/model/a.h": '#include "b.h"\n',
        "velmor-console/model/b.h": '#include "c.h"\n',
        "velmor-console/model/c.h": "",
        "velmor-console/model/c.cpp": '#include "a.h"\n',
    }, "include each other in a circle: velmor-console/model/a, velmor-console/model/b, velmor-console/model/c"),
    ("an include up a floor", {
        "velmor-warden/core/server.h": "",
        "velmor-warden/dns/query.cpp": '#include "core/server.h"\n',
    }, "includes a folder that is not below its own: velmor-warden/dns/query -> velmor-warden/core/server"),
    ("an include up a floor by a relative path", {
        "velmor-warden/core/server.h": "",
        "velmor-warden/base/logger.cpp": '#include "../core/server.h"\n',
    }, "includes a folder that is not below its own: velmor-warden/base/logger -> velmor-warden/core/server"),
    ("an include across a floor", {
        "velmor-warden/cabinet/cabinet.h": "",
        "velmor-warden/dns/query.cpp": '#include "cabinet/cabinet.h"\n',
    }, "includes a folder that is not below its own: velmor-warden/dns/query -> velmor-warden/cabinet/cabinet"),
    ("the model naming the main window", {
        "velmor-console/mainwindow/mainwidget.h": "",
        "velmor-console/model/cabinet.cpp": '#include "mainwindow/mainwidget.h"\n',
    }, "includes a folder that is not below its own: velmor-console/model/cabinet -> "
       "velmor-console/mainwindow/mainwidget"),
    ("the shared library naming the platform", {
        "platform/registry.h": "",
        "velmorwire/error.cpp": '#include "platform/registry.h"\n',
    }, "includes a folder that is not below its own: velmorwire/error -> platform/registry"),
    ("a folder on no floor", {
        "velmor-warden/extra/thing.h": "",
    }, "a folder on no floor: velmor-warden/extra"),
]


def run_case(check, files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, check, "--source", root], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=SECONDS)
        return done.returncode, done.stdout.decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", required=True)
    args = parser.parse_args()
    failures = []
    for name, files, failure in CASES:
        status, output = run_case(args.check, files)
        if failure is None and (status != 0 or output):
            failures.append("%s: must pass, exit %d: %s" % (name, status, output.strip()))
        elif failure is not None and (status != 1 or "FAIL: " + failure + "\n" not in output):
            failures.append("%s: must print \"FAIL: %s\" and exit 1, exit %d: %s"
                            % (name, failure, status, output.strip()))
    finish(failures)


if __name__ == "__main__":
    main()
