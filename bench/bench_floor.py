"""Every public call against its floor, measured in the same run.

A call's floor is the OpenSSL work it cannot avoid plus one crossing into an
extension module: the primitives it made (SHA-256, AES-256-CBC, Base64, the
random source), recorded on the very bytes it gave them by a preloaded
recorder, then replayed in C with the algorithms fetched once and the
contexts reused (bench/floor/), plus a no-op call through an extension module.
Calls that make no primitive are set against what a Python user would write
instead. Rounds interleave every measurement and keep the best of each, so a
burst of load elsewhere moves the ratios little.

    python bench/bench_floor.py            # the table, the size table and two threads
    python bench/bench_floor.py --check    # exit 1 when a ratio passes its bound

The native half is built with CMake into build/floor-<interpreter> on first use.
"""
import argparse
import ctypes
import json
import math
import os
import pathlib
import subprocess
import sys
import tempfile
import threading
import time
import timeit

from zel.domain.crypto_layer import anchorsplit, anchorvault, boxcrypt, passforge, phrasemill, pinchset
from zel.domain.crypto_layer import recordcase, sha256_hash, siteseal, tallymint, tracehash, utils

ROOT = pathlib.Path(__file__).resolve().parent.parent
# One build per interpreter: the replaying module is an extension of the one that runs this script.
TOOLS = ROOT / "build" / f"floor-{sys.implementation.cache_tag}"

PERSONAL = "my-personal-key"
WEIGHT = 1765432109876543
WEIGHT_TEXT = str(WEIGHT)
ROOT_KEY = f"{PERSONAL}_{WEIGHT}"
SALTS = pinchset.extract_pinchsets(PERSONAL, WEIGHT)
CPU = "BFEBFBFF000906EA"
DISK = "3f1c9a2e-7b4d-4e8a-9c61-0d2b5e8f4a17"
SITESEAL = siteseal.generate_siteseal(CPU, DISK, SALTS)[0]
PASSWORD = phrasemill.generate_zel_user1_password(CPU, DISK, SALTS)
ACCOUNT_PAIR = passforge.generate_query_credentials("手机号", "agent-7", DISK, WEIGHT, SALTS)
TEXT32 = "record plain text of 32 bytes..."
MIB = 1 << 20
# 1.5 MiB of Chinese and ASCII, the size of a large stored document.
LARGE = ("手机号码 13800138000，地址：上海市浦东新区 " * (3 * MIB // 2 // 60 + 1))[: 3 * MIB // 2 // 2]
KEY = sha256_hash("bench key")
CIPHER32 = boxcrypt.encrypt_with_boxcrypt(TEXT32, KEY)
LARGE_CIPHER, LARGE_KEY = boxcrypt.encrypt_info(LARGE)
PF_CIPHER = passforge.aes_encrypt(TEXT32, "migrate-key")
KEY2 = anchorvault.get_aes_key_2(PERSONAL, WEIGHT_TEXT)
ROOT_DATA = anchorvault.encrypt_root_key_data(ROOT_KEY, "migrate-key", "f" * 64)
WEIGHT_DATA = anchorvault.encrypt_weight_param(WEIGHT_TEXT, KEY2)
AES4_CIPHER, AES4_KEY = boxcrypt.encrypt_with_aes_key_4(TEXT32)
RECORD = recordcase.RecordCase("cognition", "agent-0042", "remember the user's preferred language",
                               *(sha256_hash(n) for n in ("account", "password", "hardware")))
RECORD_JSON = RECORD.to_json()
RECORD_DICT = RECORD.to_dict()
EXT_FIELDS = {"branch": "Shanghai Pudong", "currency": "CNY"}


class Call:
    """One public call: the function and its arguments, timed as `f(a0, a1, k=k0)` with no wrapper."""

    def __init__(self, name, fn, *args, reference=None, **kwargs):
        self.name, self.fn, self.args, self.kwargs, self.reference = name, fn, args, kwargs, reference

    def timer(self):
        names = {f"a{i}": a for i, a in enumerate(self.args)} | {f"k_{k}": v for k, v in self.kwargs.items()}
        params = [f"a{i}" for i in range(len(self.args))] + [f"{k}=k_{k}" for k in self.kwargs]
        return timeit.Timer(f"f({', '.join(params)})", globals={"f": self.fn, **names})

    def crossing(self, noop):
        """The same arguments, all positional, handed to a no-op of an extension module."""
        values = [*self.args, *self.kwargs.values()]
        names = {f"a{i}": a for i, a in enumerate(values)}
        return timeit.Timer(f"f({', '.join(names)})", globals={"f": noop, **names})

    def __call__(self):
        return self.fn(*self.args, **self.kwargs)


def python_parse_root_key(root_key):
    """What a Python user writes to split a root key at its first underscore."""
    personal_key, _, weight = root_key.partition("_")
    try:
        return personal_key, int(weight)
    except ValueError:
        return personal_key, 1000


def python_from_json(text):
    """json.loads and a record built from the mapping in Python."""
    data = json.loads(text)
    return recordcase.RecordCase(data["info_type"], data["info_owner"], data["info_plaintext"],
                                 data["extract_account"], data["extract_password"], data["hardware_hash"],
                                 data["key_version"])


def python_to_json(record):
    return json.dumps({"info_type": record.info_type, "info_owner": record.info_owner,
                       "info_plaintext": record.info_plaintext, "extract_account": record.extract_account,
                       "extract_password": record.extract_password, "hardware_hash": record.hardware_hash,
                       "key_version": record.key_version}, ensure_ascii=False)


def calls():
    """Every public call of the Python modules apart from the collectors (bench_rigmark.py) and the
    encryptor, whose host components do the hashing (bench_recordcase.py)."""
    q = ("手机号", "agent-7", DISK, WEIGHT, SALTS)
    return [
        Call("sha256_hash", sha256_hash, TEXT32),
        Call("safe_int", utils.safe_int, "1733990400000555", reference=Call("int()", int, "1733990400000555")),
        Call("parse_root_key", anchorsplit.parse_root_key, ROOT_KEY,
             reference=Call("partition + int()", python_parse_root_key, ROOT_KEY)),
        Call("get_personal_key", anchorsplit.get_personal_key, ROOT_KEY),
        Call("get_weight_param", anchorsplit.get_weight_param, ROOT_KEY),
        Call("generate_weight_parameter", tallymint.generate_weight_parameter),
        Call("validate_weight_parameter", tallymint.validate_weight_parameter, WEIGHT),
        Call("parse_weight_parameter", tallymint.parse_weight_parameter, WEIGHT),
        Call("get_weight_digit", tallymint.get_weight_digit, WEIGHT, 7),
        Call("extract_pinchsets", pinchset.extract_pinchsets, PERSONAL, WEIGHT),
        Call("validate_salts", pinchset.validate_salts, SALTS),
        Call("generate_siteseal", siteseal.generate_siteseal, CPU, DISK, SALTS),
        Call("generate_siteseal_with_fallback", siteseal.generate_siteseal_with_fallback, CPU, DISK, SALTS),
        Call("verify_siteseal", siteseal.verify_siteseal, SITESEAL, CPU, DISK, SALTS),
        Call("extract_credentials_from_cipher", siteseal.extract_credentials_from_cipher, SITESEAL, SALTS),
        Call("generate_zel_user1_password", phrasemill.generate_zel_user1_password, CPU, DISK, SALTS),
        Call("verify_zel_user1_password", phrasemill.verify_zel_user1_password, PASSWORD, CPU, DISK, SALTS),
        Call("generate_derived_credentials", passforge.generate_derived_credentials, "手机号", "agent-7", SITESEAL,
             WEIGHT, SALTS),
        Call("generate_query_credentials", passforge.generate_query_credentials, *q),
        Call("verify_derived_credentials", passforge.verify_derived_credentials, *ACCOUNT_PAIR, *q),
        Call("generate_migration_credentials", passforge.generate_migration_credentials, "migrate-key", SALTS),
        Call("hash_migrate_key", anchorvault.hash_migrate_key, "migrate-key"),
        Call("passforge.aes_encrypt", passforge.aes_encrypt, TEXT32, "migrate-key"),
        Call("passforge.aes_decrypt", passforge.aes_decrypt, PF_CIPHER, "migrate-key"),
        Call("generate_tracehash", tracehash.generate_tracehash, "bank_account", "alice@example.com", diff_1="ICBC",
             diff_2="6222020200112233", ext_fields=EXT_FIELDS, siteseal=SITESEAL, weight_param=WEIGHT, salts=SALTS),
        Call("extract_account_password", tracehash.extract_account_password, SITESEAL, SALTS),
        Call("generate_info_hash_cipher", boxcrypt.generate_info_hash_cipher, TEXT32),
        Call("encrypt_with_boxcrypt 32 B", boxcrypt.encrypt_with_boxcrypt, TEXT32, KEY),
        Call("decrypt_with_boxcrypt 32 B", boxcrypt.decrypt_with_boxcrypt, CIPHER32, KEY),
        Call("encrypt_info 32 B", boxcrypt.encrypt_info, TEXT32),
        Call("decrypt_info 32 B", boxcrypt.decrypt_info, CIPHER32, KEY),
        Call("encrypt_info 1.5 MiB", boxcrypt.encrypt_info, LARGE),
        Call("decrypt_info 1.5 MiB", boxcrypt.decrypt_info, LARGE_CIPHER, LARGE_KEY),
        Call("generate_aes_key_4", boxcrypt.generate_aes_key_4),
        Call("encrypt_with_aes_key_4", boxcrypt.encrypt_with_aes_key_4, TEXT32),
        Call("decrypt_with_aes_key_4", boxcrypt.decrypt_with_aes_key_4, AES4_CIPHER, AES4_KEY),
        Call("get_aes_key_2", anchorvault.get_aes_key_2, PERSONAL, WEIGHT_TEXT),
        Call("expand_weight_param", anchorvault.expand_weight_param, WEIGHT_TEXT),
        Call("encrypt_root_key_data", anchorvault.encrypt_root_key_data, ROOT_KEY, "migrate-key", "f" * 64),
        Call("decrypt_root_key_data", anchorvault.decrypt_root_key_data, ROOT_DATA, KEY2),
        Call("encrypt_weight_param", anchorvault.encrypt_weight_param, WEIGHT_TEXT, KEY2),
        Call("decrypt_weight_param", anchorvault.decrypt_weight_param, WEIGHT_DATA, KEY2),
        Call("RecordCase.to_json", RECORD.to_json, reference=Call("json.dumps of the fields", python_to_json, RECORD)),
        Call("RecordCase.from_json", recordcase.RecordCase.from_json, RECORD_JSON,
             reference=Call("json.loads + RecordCase(...)", python_from_json, RECORD_JSON)),
        Call("RecordCase.to_dict", RECORD.to_dict),
        Call("RecordCase.from_dict", recordcase.RecordCase.from_dict, RECORD_DICT),
    ]


SIZES = [1 << 10, 16 << 10, 256 << 10, 1 << 20, 4 << 20, 16 << 20]


def sized_calls():
    """encrypt_info and decrypt_info from 1 KiB to 16 MiB of Chinese and ASCII text."""
    out = []
    for size in SIZES:
        text = (LARGE * (size // len(LARGE) + 1)).encode()[:size].decode(errors="ignore")
        text += "x" * (size - len(text.encode()))
        ciphertext, key = boxcrypt.encrypt_info(text)
        label = f"{size >> 10} KiB" if size < MIB else f"{size >> 20} MiB"
        out.append((size, Call(f"encrypt_info {label}", boxcrypt.encrypt_info, text),
                    Call(f"decrypt_info {label}", boxcrypt.decrypt_info, ciphertext, key)))
    return out


def all_calls():
    return calls() + [c for _, enc, dec in sized_calls() for c in (enc, dec)]


def build_tools():
    """Configures and builds bench/floor into TOOLS; the build is skipped when it is current."""
    cmake = pathlib.Path(sys.executable).with_name("cmake")
    cmake = str(cmake) if cmake.exists() else "cmake"
    if not (TOOLS / "CMakeCache.txt").exists():
        subprocess.run([cmake, "-S", str(ROOT / "bench" / "floor"), "-B", str(TOOLS), "-G", "Ninja",
                        f"-DPython_EXECUTABLE={sys.executable}"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cmake, "--build", str(TOOLS)], check=True, stdout=subprocess.DEVNULL)


def record(trace):
    """Runs in a child with the recorder preloaded: each call once to warm it, then once recorded."""
    recorder = ctypes.CDLL(None)
    for call in all_calls():
        call()
        recorder.zel_trace_begin(call.name.encode())
        call()
        recorder.zel_trace_end()


def recorded_floor(trace):
    env = dict(os.environ, LD_PRELOAD=str(TOOLS / "libprimitive_trace.so"), ZEL_FLOOR_TRACE=str(trace))
    subprocess.run([sys.executable, __file__, "--record", str(trace)], check=True, env=env)
    sys.path.insert(0, str(TOOLS))
    import floor

    return floor, floor.Floor(str(trace))


class Best:
    """Best time per run of each measured thing, in nanoseconds, over interleaved rounds."""

    def __init__(self, seconds):
        self.seconds, self.numbers, self.best = seconds, {}, {}

    def measure(self, key, run):
        """run(number) -> seconds for `number` runs."""
        if key not in self.numbers:
            number = 1
            while run(number) < self.seconds / 4 and number < 1 << 24:
                number *= 4
            self.numbers[key] = max(1, int(number * self.seconds / max(run(number), 1e-9)))
        number = self.numbers[key]
        self.best[key] = min(self.best.get(key, math.inf), run(number) / number * 1e9)


def measure(floor, replay, cases, rounds, best):
    """Adds `rounds` interleaved rounds of every call, its floor and its reference to `best`."""
    for _ in range(rounds):
        for call in cases:
            best.measure(call.name, call.timer().timeit)
            if replay.steps(call.name):
                best.measure(("crossing", call.name), call.crossing(floor.noop).timeit)
                best.measure(("floor", call.name), lambda n, name=call.name: replay.time(name, n))
            if call.reference is not None:
                best.measure(("reference", call.name), call.reference.timer().timeit)
    return best.best


# What --check holds each ratio to: what the call reaches on these two-core machines plus the spread of its
# ratio between runs, so that noise passes and a slowdown of a fifth across the board does not.
BOUNDS = json.loads((pathlib.Path(__file__).with_name("floor_bounds.json")).read_text())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--check", action="store_true", help="exit 1 when a ratio passes its bound")
    parser.add_argument("--rounds", type=int, default=7, help="interleaved rounds (default 7)")
    parser.add_argument("--ratios", metavar="FILE", help="also write the ratios to FILE as JSON")
    parser.add_argument("--record", metavar="TRACE", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.record:
        record(args.record)
        return 0

    build_tools()
    with tempfile.TemporaryDirectory() as tmp:
        floor, replay = recorded_floor(pathlib.Path(tmp) / "trace")
    cases = calls()
    best = Best(seconds=0.004)
    ratios, failures = table(cases, measure(floor, replay, cases, args.rounds, best))
    if failures and args.check:
        # A burst of load elsewhere passes; a slower build stays slower over twice the rounds.
        print(f"\n{len(failures)} over bound; {args.rounds} more rounds, keeping the best of all\n")
        ratios, failures = table(cases, measure(floor, replay, cases, args.rounds, best))
    if args.ratios:
        pathlib.Path(args.ratios).write_text(json.dumps(ratios, indent=1))

    if not args.check:
        sizes(floor, replay, args.rounds)
        two_threads()
    if failures:
        print("\nover bound:\n  " + "\n  ".join(failures))
        return 1 if args.check else 0
    return 0


def table(cases, best):
    """Prints each call against its floor or its reference; returns the ratios and what passes its bound."""
    print(f"{'call':<36} {'ns':>11} {'floor ns':>11} {'ratio':>7}  {'reference':<28} {'ns':>9} {'ratio':>6}")
    failures, ratios, references = [], {}, {}
    for call in cases:
        ns = best[call.name]
        line = f"{call.name:<36} {ns:11.1f}"
        if ("floor", call.name) in best:
            floor_ns = best[("floor", call.name)] + best[("crossing", call.name)]
            ratio = ratios[call.name] = ns / floor_ns
            line += f" {floor_ns:11.1f} {ratio:6.2f}x"
            if ratio > BOUNDS["floor"][call.name]:
                failures.append(f"{call.name}: {ratio:.2f}x its floor, bound {BOUNDS['floor'][call.name]:g}x")
        else:
            line += f" {'':11} {'':7}"
        if call.reference is not None:
            ratio = references[call.name] = ns / best[("reference", call.name)]
            line += f"  {call.reference.name:<28} {best[('reference', call.name)]:9.1f} {ratio:5.2f}x"
            if ratio > BOUNDS["reference"][call.name]:
                failures.append(f"{call.name}: {ratio:.2f}x {call.reference.name}, "
                                f"bound {BOUNDS['reference'][call.name]:g}x")
        print(line)
    geomean = math.exp(sum(math.log(r) for r in ratios.values()) / len(ratios))
    worst = max(ratios, key=ratios.get)
    print(f"geometric mean over {len(ratios)} calls with primitives: {geomean:.2f}x its floor "
          f"(bound {BOUNDS['geometric mean']:g}x); worst: {worst} {ratios[worst]:.2f}x")
    if geomean > BOUNDS["geometric mean"]:
        failures.append(f"geometric mean {geomean:.2f}x, bound {BOUNDS['geometric mean']:g}x")
    return {"geometric mean": geomean, "floor": ratios, "reference": references}, failures


def sizes(floor, replay, rounds):
    """ns per byte from 1 KiB to 16 MiB: a cost that grows linearly keeps its column flat."""
    table = sized_calls()
    best = measure(floor, replay, [c for _, enc, dec in table for c in (enc, dec)], max(3, rounds // 2), Best(0.02))
    print(f"\n{'size':>8} {'encrypt ns/B':>13} {'ratio':>6} {'decrypt ns/B':>13} {'ratio':>6}")
    for size, enc, dec in table:
        row = f"{enc.name.split(' ', 1)[1]:>8}"
        for call in (enc, dec):
            ns = best[call.name]
            row += f" {ns / size:13.3f} {ns / (best[('floor', call.name)] + best[('crossing', call.name)]):5.2f}x"
        print(row)


def two_threads():
    """Throughput of two threads each encrypting and decrypting large records, against one thread."""
    def work(count):
        for _ in range(count):
            boxcrypt.decrypt_info(*boxcrypt.encrypt_info(LARGE))

    count = 20
    best_one = best_two = math.inf
    for _ in range(3):
        start = time.perf_counter()
        work(count)
        best_one = min(best_one, time.perf_counter() - start)
        threads = [threading.Thread(target=work, args=(count,)) for _ in range(2)]
        start = time.perf_counter()
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        best_two = min(best_two, time.perf_counter() - start)
    print(f"\ntwo threads on 1.5 MiB records: {2 * best_one / best_two:.2f}x the throughput of one")


if __name__ == "__main__":
    sys.exit(main())
