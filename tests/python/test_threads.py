"""The layer under concurrent callers: results from eight threads at once equal
the serial results, and the long native work lets other Python threads run."""

import random
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from zel.domain.crypto_layer import (
    anchorsplit,
    boxcrypt,
    passforge,
    phrasemill,
    pinchset,
    recordcase,
    rigmark,
    siteseal,
    tracehash,
)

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


def test_gil_held_check_detects_a_call_that_keeps_it():
    # The check itself must be able to fail: pure Python work never releases.
    assert not progress_during(lambda: sum(range(20000)), attempts=3)
