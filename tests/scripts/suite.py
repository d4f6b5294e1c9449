"""What the suites of the scripts share: how a suite ends, and the stand-ins they put on PATH."""

import os
import sys


def finish(failures):
    """Prints "FAIL: ..." for each failure and exits 1, or prints "ok" and exits 0 when there is none."""
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("ok")
    sys.exit(0)


def write_program(path, text):
    """An executable file that holds text."""
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, 0o755)
