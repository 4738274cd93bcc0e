"""Resident memory across many calls of every public function.

Each case is called COUNT times in a loop (after a warm-up of a tenth of that)
and the process's resident set size is printed before and after; a growth of
more than 1 MiB is flagged. Failing calls are cases too, because error paths
are where a missed release usually hides. The cases are the table of public
calls in tests/python/public_calls.py, which the first-calls test of
test_threads.py makes too. The collections run against a substitute platform,
so no command is started.

    python bench/bench_leaks.py                 # 1,000,000 calls per case
    python bench/bench_leaks.py 20000           # a short run
    python bench/bench_leaks.py 20000 boxcrypt  # only cases whose name contains "boxcrypt"
"""
import gc
import logging
import os
import sys
import time

import harness  # puts the host's stand-ins and the tests' helpers on the import path
from public_calls import CALLS, COLLECTIONS, make, namespace
from substitute_platform import SubstitutePlatform

from zel.domain.crypto_layer import rigmark

PAGE = os.sysconf("SC_PAGE_SIZE")
GROWTH_LIMIT = 1 << 20


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


# A small Linux machine. It notes no calls: the list would grow with every one.
LINUX_BOX = SubstitutePlatform(
    commands={
        "findmnt -n -o UUID /": (0, "1c2d3e4f-0000-4000-8000-000000000001\n"),
        "df -h /": (0, "Filesystem Size Used Avail Use% Mounted on\n/dev/sda1 100G 50G 50G 50% /\n"),
        "dmidecode -t baseboard": (1, "permission denied\n"),
    },
    files={"/proc/cpuinfo": "processor\t: 0\nmodel name\t: Fuzz CPU\n", "/sys/class/dmi/id/board_name": "B550\n"},
    record=False,
)


def raises(name, fn):
    def call():
        try:
            fn()
        except Exception:
            pass
        else:
            raise AssertionError(f"{name} did not raise")

    return call


def cases():
    values = make(namespace())
    for name, text in CALLS + COLLECTIONS:
        fn = eval("lambda: " + text, values)
        yield name, raises(name, fn) if "(raises" in name else fn


def main():
    count = int(sys.argv[1].replace("_", "")) if len(sys.argv) > 1 else 1_000_000
    wanted = sys.argv[2] if len(sys.argv) > 2 else ""
    rigmark.use_platform(LINUX_BOX)
    # Log records are still made, but go nowhere.
    package_logger = logging.getLogger("zel.domain.crypto_layer")
    package_logger.addHandler(logging.NullHandler())
    package_logger.propagate = False
    package_logger.setLevel(logging.DEBUG)
    grown = []
    width = max(len(name) for name, _ in CALLS + COLLECTIONS)
    print(f"{'case':<{width}} {'calls':>9} {'RSS before':>11} {'RSS after':>11} {'growth':>9} {'us/call':>8}")
    start_rss = rss()
    for name, fn in cases():
        if wanted not in name:
            continue
        n = count
        for _ in range(max(n // 10, 1)):
            fn()
        gc.collect()
        before = rss()
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        elapsed = time.perf_counter() - t0
        gc.collect()
        after = rss()
        flag = "  GROWS" if after - before > GROWTH_LIMIT else ""
        if flag:
            grown.append(name)
        print(f"{name:<{width}} {n:>9} {before / 2**20:>9.1f}Mi {after / 2**20:>9.1f}Mi "
              f"{(after - before) / 2**10:>7.0f}Ki {elapsed / n * 1e6:>8.2f}{flag}", flush=True)
    print(f"\nprocess RSS {start_rss / 2**20:.1f} MiB -> {rss() / 2**20:.1f} MiB; "
          f"{'growing: ' + ', '.join(grown) if grown else 'no case grew by more than 1 MiB'}")
    return 1 if grown else 0


if __name__ == "__main__":
    sys.exit(main())
