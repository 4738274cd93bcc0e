"""The layer under concurrent callers: results from eight threads at once equal
the serial results, first calls made at the same moment in a fresh process all
return, and the long native work lets other Python threads run."""

import pathlib
import random
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from zel.domain.crypto_layer import (
    anchorsplit,
    boxcrypt,
    mindlock,
    passforge,
    phrasemill,
    pinchset,
    recordcase,
    rigmark,
    sha256_core,
    siteseal,
    tracehash,
)

import public_calls

HERE = str(pathlib.Path(__file__).resolve().parent)
THREADS = 8
RNG = random.Random(7)
ROOTS = [f"personal-key-{n}\u00e9_{1700000000000 + n * 7919}{n % 1000:03d}" for n in range(24)]
HARDWARE = [("BFEBFBFF000906EA", "S3Z9NB0K123456A"), ("处理器-序列号", "磁盘é"), ("cpu\ud800", "\udfffdisk")]
LARGE = ["x" * (1 << 20), "é\U0001F600" * (1 << 18), "".join(chr(RNG.randrange(32, 0x3000)) for _ in range(1 << 16))]


def derive(root):
    """One caller's road through the key-material and credential modules."""
    personal, weight = anchorsplit.parse_root_key(root)
    salts = pinchset.extract_pinchsets(personal, weight)
    out = [personal, weight, salts]
    for cpu, disk in HARDWARE:
        cipher = siteseal.generate_siteseal(cpu, disk, salts)
        out += [
            cipher,
            phrasemill.generate_zel_user1_password(cpu, disk, salts),
            passforge.generate_derived_credentials("note", "agent", cipher[0], weight, salts),
            passforge.generate_query_credentials("note", "agent", disk, weight, salts),
            tracehash.generate_tracehash("note", personal, "d1", None, "d3", {"k": disk}, cipher[0], weight, salts),
        ]
    record = recordcase.RecordCase("note", personal, root, "acc", "pwd", "ab" * 32, 1)
    out.append(recordcase.RecordCase.from_json(record.to_json()).to_dict())
    return out


def seal(index):
    text = LARGE[index % len(LARGE)]
    key = boxcrypt.generate_info_hash_cipher(text + str(index))
    ciphertext = boxcrypt.encrypt_with_boxcrypt(text, key)
    return ciphertext, boxcrypt.decrypt_with_boxcrypt(ciphertext, key) == text


def run_concurrently(fn, items):
    """Every item on each of THREADS threads that start together; one result list per thread."""
    barrier = threading.Barrier(THREADS)

    def worker(_):
        barrier.wait()
        return [fn(item) for item in items]

    with ThreadPoolExecutor(THREADS) as pool:
        return list(pool.map(worker, range(THREADS)))


@pytest.mark.parametrize(
    "fn, items",
    [(derive, ROOTS), (seal, range(2 * len(LARGE)))],
    ids=["derivations", "large_encryptions"],
)
def test_concurrent_results_equal_serial(fn, items):
    serial = [fn(item) for item in items]
    for per_thread in run_concurrently(fn, items):
        assert per_thread == serial


# Runs in a fresh interpreter: imports every module (and of the standard
# library only what it needs to fork and wait, so that no first call finds a
# module it would import already loaded), then, for each statement, forks a
# child in which `threads` threads each make the values the statement names
# (public_calls.make) and then run the statement at the same moment, so each
# child makes the first call of the statement's functions. Prints the
# statements whose child hung.
FIRST_CALLS_SCRIPT = """
import os, sys, threading, time, types
from zel.domain.crypto_layer import (anchorsplit, anchorvault, boxcrypt, mindlock, passforge, phrasemill, pinchset,
    recordcase, rigmark, sealcell, sha256_core, siteseal, tallymint, tracehash, utils)
sys.path.insert(0, sys.argv[1])
from public_calls import make, namespace
from substitute_platform import SubstitutePlatform

PROXY = types.MappingProxyType({f"salt{n}": n % 9 + 1 for n in range(1, 11)})  # a mapping that is no dict
VALUES = namespace(
    SALTS=PROXY,
    EXTENSIONS=types.MappingProxyType({"k": "v"}),
    RECORD_DICT=PROXY,
    RECORD_JSON='{"info_type": "' + "x" * 600 + '"}',
    UNIT=None,
    # A substitute platform on which every step of a collection fails.
    FAILING=SubstitutePlatform(**dict.fromkeys(
        ["system", "node", "run", "exists", "read_text", "read_registry"], OSError("unavailable"))),
)
threads = int(sys.argv[2])
hung = []
for statement in sys.argv[3:]:
    code = compile(statement, statement, "exec")
    pid = os.fork()
    if pid == 0:
        barrier = threading.Barrier(threads)
        def call():
            values = make(dict(VALUES), needed_by=statement)
            barrier.wait()
            try:
                exec(code, values)
            except Exception:
                pass
        workers = [threading.Thread(target=call) for _ in range(threads)]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        os._exit(0)
    deadline = time.monotonic() + 10
    while os.waitpid(pid, os.WNOHANG) == (0, 0):
        if time.monotonic() > deadline:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
            hung.append(statement)
            break
        time.sleep(0.002)
for statement in hung:
    print(statement)
"""

FIRST_CALLS = [
    # On this machine, then on a platform that fails.
    "rigmark.get_cpu_serial()",
    "rigmark.get_hardware_collection_status()",
    *("rigmark.use_platform(FAILING); " + call for _, call in public_calls.COLLECTIONS),
    *(call for _, call in public_calls.CALLS),
    "boxcrypt.iv",
]


@pytest.mark.parametrize("threads", [2, 8])
def test_first_calls_made_together_all_return(threads):
    # Each call is the first of its function in its process: whatever the
    # function sets up on first use is set up by several threads at once.
    run = subprocess.run([sys.executable, "-c", FIRST_CALLS_SCRIPT, HERE, str(threads), *FIRST_CALLS],
                         capture_output=True, text=True, timeout=600, check=True)
    assert run.stdout.splitlines() == []


def test_first_calls_call_every_public_callable():
    # The statements come from the table the leak benchmark runs too; this
    # keeps the table whole as the modules grow.
    statements = "\n".join(FIRST_CALLS)
    assert [name for name, call in public_calls.public_callables() if call not in statements] == []


class Counter:
    """A thread that counts as long as it can hold the GIL, yielding it at every step."""

    def __init__(self):
        self.count = 0
        self._stop = False
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop:
            self.count += 1
            time.sleep(0)

    def __enter__(self):
        self._thread.start()
        while self.count == 0:
            time.sleep(0.001)
        return self

    def __exit__(self, *exc):
        self._stop = True
        self._thread.join()


def progress_during(call, attempts=20):
    """Whether the counter advanced while `call` ran, in any of a few attempts.

    With a switch interval far longer than the call, the interpreter never takes
    the GIL away from this thread on its own: the count can only move between the
    two reads if the call itself released the GIL. So a call that holds it fails
    every attempt, and a call that releases it passes as soon as the counting
    thread is scheduled once.
    """
    old = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    try:
        with Counter() as counter:
            for _ in range(attempts):
                before = counter.count
                call()
                if counter.count != before:
                    return True
        return False
    finally:
        sys.setswitchinterval(old)


def test_gil_released_while_large_texts_are_enciphered():
    text = "a" * (16 << 20)
    key = boxcrypt.generate_info_hash_cipher("k")
    ciphertext = boxcrypt.encrypt_with_boxcrypt(text, key)
    assert progress_during(lambda: boxcrypt.encrypt_with_boxcrypt(text, key))
    assert progress_during(lambda: boxcrypt.decrypt_with_boxcrypt(ciphertext, key))


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="runs the Linux collectors' commands")
def test_gil_released_while_collector_commands_run():
    rigmark.use_platform(None)
    assert progress_during(rigmark.get_disk_id)


class FixedDigest:
    """A host hash that does no work of its own, so only the layer's work is timed."""

    def hash(self, text):
        return "ab" * 32


MANY = 1 << 20  # a repetition count: short texts written this many times make megabytes
SALTS = {f"salt{n}": 1 for n in range(1, 11)}
WEIGHT = 1765432109876543
DIGEST = "ab" * 32


def mindlock_derivation():
    salts = {**SALTS, "salt2": MANY}
    locker = mindlock.Mindlocker(salts)
    locker.hash_crypto = FixedDigest()
    locker._derive_credentials(mindlock.CognitionRule(rule_type="type"), "cpu|disk|board", {"salts": salts})


@pytest.mark.parametrize(
    "call",
    [
        lambda: sha256_core.sha256_hash("x" * (16 << 20)),
        lambda: siteseal.generate_siteseal_with_fallback("cpu", "disk_FAIL", {**SALTS, "salt2": MANY, "salt4": MANY}),
        lambda: phrasemill.generate_zel_user1_password_with_fallback("cpu_FAIL", "disk", {**SALTS, "salt1": MANY}),
        lambda: tracehash.generate_tracehash("type", "owner", "diff", None, None, None, DIGEST, WEIGHT,
                                             {**SALTS, "salt2": MANY // 16, "salt3": MANY}),
        lambda: passforge.generate_query_credentials("t" * 60000, "agent", "disk", 9999999999, SALTS),
        mindlock_derivation,
    ],
    ids=["sha256_hash", "siteseal", "phrasemill", "tracehash", "passforge", "mindlock"],
)
def test_gil_released_while_repeated_texts_are_built_and_hashed(call):
    assert progress_during(call)


def test_gil_held_check_detects_a_call_that_keeps_it():
    # The check itself must be able to fail: pure Python work never releases.
    assert not progress_during(lambda: sum(range(20000)), attempts=3)
