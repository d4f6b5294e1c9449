#!/usr/bin/python3
"""Every script under scripts/ tells its usage when asked: "--help" and "-h" each print a text that begins
"usage: scripts/<name>" on standard output and exit 0, in a fresh copy of the repository (no build folder). Help is
told, not done: the copy stays as it was, the temporary folder stays empty and none of the programs a script would
start to do its job (package tools, CMake, the compilers, the X server, ...) runs; stand-ins for them on PATH note
every call.

    tst_help.py --source DIR

Exits 0 when every script passes, else prints "FAIL: ..." for each failure and exits 1.
"""

import argparse
import os
import shutil
import subprocess
import tempfile

from suite import finish, write_program

SECONDS = 60
# What a script runs when it does its job rather than telling it.
JOB_PROGRAMS = ["apt-get", "sudo", "dpkg-query", "cmake", "ctest", "ninja", "clang-format-14", "clang-format",
                "clang-14", "clang++-14", "xvfb-run", "python3", "setsid", "nice", "mktemp"]
STAND_IN = '#!/bin/sh\necho "$(basename "$0") $*" >> "$STARTED"\nexit 1\n'


def fresh_copy(source, folder):
    """The files of the working tree that git knows or would add, as a clone of it holds them, in a new git tree."""
    listing = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             stdout=subprocess.PIPE, check=True, timeout=SECONDS).stdout.decode()
    for name in filter(None, listing.split("\0")):
        path = os.path.join(source, name)
        if not os.path.lexists(path):
            continue
        target = os.path.join(folder, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.islink(path):
            os.symlink(os.readlink(path), target)
        else:
            shutil.copy2(path, target)
    for command in (["init", "-q"], ["add", "-A"]):
        subprocess.run(["git", "-C", folder] + command, check=True, stdout=subprocess.DEVNULL, timeout=SECONDS)


def snapshot(folder):
    """Every entry below folder with its kind, mode, size and modification time."""
    entries = {}
    for parent, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(parent, name)
            info = os.lstat(path)
            entries[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return entries


def changes(before, after):
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    changed = sorted(name for name in set(before) & set(after) if before[name] != after[name])
    return ["%s %s" % (what, names) for what, names in (("new", added), ("gone", removed), ("changed", changed))
            if names]


def scripts_of(folder):
    directory = os.path.join(folder, "scripts")
    return sorted(name for name in os.listdir(directory)
                  if os.path.isfile(os.path.join(directory, name)) and os.access(os.path.join(directory, name), os.X_OK))


def check(folder, tmp, stubs, script, option):
    """The failures of one call, as text; empty when it passes."""
    started = os.path.join(stubs, "started")
    env = {key: value for key, value in os.environ.items() if key not in ("BUILD_DIR", "BUILD_TYPE", "VELMOR_ROOT")}
    env.update(PATH=stubs + ":" + os.environ["PATH"], TMPDIR=tmp, STARTED=started)
    before = snapshot(folder)
    name = "scripts/%s %s" % (script, option)
    try:
        result = subprocess.run([os.path.join("scripts", script), option], cwd=folder, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=SECONDS)
    except subprocess.TimeoutExpired:
        return "%s: still running after %d s" % (name, SECONDS)
    output = result.stdout.decode(errors="replace")
    problems = []
    if result.returncode != 0:
        problems.append("exit code %d, not 0" % result.returncode)
    if not output.startswith("usage: scripts/%s" % script):
        problems.append("standard output does not begin with \"usage: scripts/%s\"" % script)
    if os.path.exists(started):
        with open(started) as calls:
            problems.append("started: %s" % "; ".join(calls.read().splitlines()))
        os.remove(started)
    problems += ["in the copy: %s" % change for change in changes(before, snapshot(folder))]
    if os.listdir(tmp):
        problems.append("in the temporary folder: %s" % sorted(os.listdir(tmp)))
        for entry in os.listdir(tmp):
            path = os.path.join(tmp, entry)
            shutil.rmtree(path) if os.path.isdir(path) and not os.path.islink(path) else os.remove(path)
    if problems:
        return "%s: %s\nstandard output:\n%sstandard error:\n%s" % (
            name, "; ".join(problems), output, result.stderr.decode(errors="replace"))
    return ""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="tst_help.")
    try:
        folder, tmp, stubs = (os.path.join(work, name) for name in ("copy", "tmp", "stubs"))
        for path in (folder, tmp, stubs):
            os.makedirs(path)
        fresh_copy(args.source, folder)
        for program in JOB_PROGRAMS:
            write_program(os.path.join(stubs, program), STAND_IN)
        scripts = scripts_of(folder)
        failures = [f for f in (check(folder, tmp, stubs, s, o) for s in scripts for o in ("--help", "-h")) if f]
        if not scripts:
            failures.append("no script under scripts/")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    finish(failures)


if __name__ == "__main__":
    main()
