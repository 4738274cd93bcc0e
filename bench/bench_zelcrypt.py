"""Cost of `zelcrypt db-password` next to the hardware collection it needs,
measured in the same run (target: at most 1.3x, so start-up is negligible),
and the tool's bare start-up (`weight new`, which initialises OpenSSL and
reads its configuration file) next to starting /bin/true.

    python bench/bench_zelcrypt.py [rounds]

Both sides are timed in alternating rounds, best of each, because a collection
starts several commands and the machine is shared."""
import os
import shutil
import sys
import sysconfig
import time

from zel.domain.crypto_layer import rigmark


def zelcrypt_path():
    path = os.environ.get("ZELCRYPT") or shutil.which("zelcrypt")
    return path or os.path.join(sysconfig.get_path("scripts"), "zelcrypt")


def run(path, args, env):
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        pid = os.posix_spawn(path, [path, *args], env, file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1)])
    finally:
        os.close(devnull)
    _, status = os.waitpid(pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0


def collect_cpu_and_disk():
    """What db-password needs of the machine: the CPU serial and the disk id."""
    rigmark.get_cpu_serial()
    rigmark.get_disk_id()


def best(fn, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    path = zelcrypt_path()
    env = dict(os.environ, ZEL_ROOT_KEY="operator-personal-key_1765432109876543")
    true = shutil.which("true")
    collection, tool, bare, startup = [], [], [], []
    for _ in range(rounds):
        collection.append(best(collect_cpu_and_disk, 1))
        tool.append(best(lambda: run(path, ["db-password"], env), 1))
        bare.append(best(lambda: run(true, [], env), 1))
        startup.append(best(lambda: run(path, ["weight", "new", "--timestamp", "0"], env), 1))
    ref, ours = min(collection), min(tool)
    print("zelcrypt db-password next to the hardware collection it needs")
    print(f"  reference: get_cpu_serial() + get_disk_id() in process {ref * 1e3:6.2f} ms")
    verdict = "ok" if ours / ref <= 1.3 else "OVER target 1.3x"
    print(f"  zelcrypt db-password (a whole process)              {ours * 1e3:8.2f} ms  {ours / ref:5.2f}x  {verdict}")
    ref, ours = min(bare), min(startup)
    print("zelcrypt start-up next to starting a process that does nothing")
    print(f"  reference: /bin/true                                {ref * 1e3:8.2f} ms")
    print(f"  zelcrypt weight new (OpenSSL and its configuration) {ours * 1e3:8.2f} ms  {ours / ref:5.2f}x")


if __name__ == "__main__":
    main()
