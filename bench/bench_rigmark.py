"""Cost of a full hardware collection on this machine next to running the
commands it runs, started from Python with subprocess and with posix_spawn,
measured in the same run.

    python bench/bench_rigmark.py
"""
import os
import platform
import subprocess
import time

from harness import noop, per_call_ns, report
from substitute_platform import SubstitutePlatform

from zel.domain.crypto_layer import rigmark


def commands_of_one_collection():
    commands = []

    def run_here(program, args, merge_stderr, timeout):
        commands.append(([program, *args], merge_stderr))
        done = subprocess.run(
            [program, *args],
            stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT if merge_stderr else subprocess.PIPE,
            stdin=subprocess.DEVNULL,
            text=True,
            timeout=timeout,
        )
        return done.returncode, done.stdout

    def read_here(path):
        with open(path) as f:
            return f.read()

    # The real machine, answered from Python, noting every command run.
    rigmark.use_platform(SubstitutePlatform(
        system=platform.system, node=platform.node, run=run_here, exists=os.path.exists, read_text=read_here,
        read_registry=FileNotFoundError(2, "No registry here")))
    try:
        through_python = rigmark.get_rigmark()
    finally:
        rigmark.use_platform(None)
    assert through_python == rigmark.get_rigmark(), "recording changed the fingerprint"
    return commands


def run_with_subprocess(commands):
    for argv, merge in commands:
        try:
            subprocess.run(
                argv,
                stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT if merge else subprocess.PIPE,
                stdin=subprocess.DEVNULL,
                timeout=10,
            )
        except FileNotFoundError:
            pass


def drain(fd):
    chunks = []
    while chunk := os.read(fd, 65536):
        chunks.append(chunk)
    os.close(fd)
    return b"".join(chunks)


def run_with_posix_spawn(commands):
    for argv, merge in commands:
        out_r, out_w = os.pipe()
        # Small outputs: draining one pipe after the other cannot block here.
        err_r, err_w = (out_r, out_w) if merge else os.pipe()
        actions = [(os.POSIX_SPAWN_DUP2, out_w, 1), (os.POSIX_SPAWN_DUP2, err_w, 2)]
        try:
            pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        except FileNotFoundError:
            pid = None
        for fd in {out_w, err_w}:
            os.close(fd)
        drain(out_r)
        if not merge:
            drain(err_r)
        if pid is not None:
            os.waitpid(pid, 0)


def interleaved_best_ns(fns, rounds=15, number=10):
    """Best time per call of each fn, measured in alternating rounds so that
    the load of a shared machine falls on all of them alike."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            start = time.perf_counter_ns()
            for _ in range(number):
                fn()
            best[i] = min(best[i], (time.perf_counter_ns() - start) / number)
    return best


def main():
    commands = commands_of_one_collection()
    print("commands of one collection:", ", ".join(" ".join(argv) for argv, _ in commands) or "none")
    noop_ns = per_call_ns(noop)
    spawn_ns, rigmark_ns, info_ns, subprocess_ns = interleaved_best_ns([
        lambda: run_with_posix_spawn(commands),
        rigmark.get_rigmark,
        rigmark.get_hardware_info,
        lambda: run_with_subprocess(commands),
    ])
    rows = [
        ("get_rigmark()", rigmark_ns, 1.2),
        ("get_hardware_info()", info_ns, None),
        ("same commands via subprocess.run", subprocess_ns, None),
    ]
    report("rigmark: one full collection", rows, "same commands via os.posix_spawnp", spawn_ns)
    report("rigmark: a call that collects nothing", [
        ("check_hardware_change('')", per_call_ns(lambda: rigmark.check_hardware_change("")), None),
    ], "Python no-op call", noop_ns)


if __name__ == "__main__":
    main()
