"""Cost of the machine and record credential derivations next to a Python
no-op call and the same work done with hashlib, measured in the same run.

    python bench/bench_credentials.py
"""
import hashlib

from harness import noop, per_call_ns, report

from zel.domain.crypto_layer import sha256_hash
from zel.domain.crypto_layer.phrasemill import generate_zel_user1_password, verify_zel_user1_password
from zel.domain.crypto_layer.pinchset import extract_pinchsets
from zel.domain.crypto_layer.siteseal import (
    extract_credentials_from_cipher,
    generate_siteseal,
    generate_siteseal_with_fallback,
    verify_siteseal,
)
from zel.domain.crypto_layer.tracehash import extract_account_password, generate_tracehash

# What the collectors return on a typical Linux machine: the CPU serial and
# the root file system's UUID; salts of a real root key.
CPU = "BFEBFBFF000906EA"
DISK = "3f1c9a2e-7b4d-4e8a-9c61-0d2b5e8f4a17"
WEIGHT = 1765432109876543
SALTS = extract_pinchsets("my-personal-key", WEIGHT)
SITESEAL = generate_siteseal(CPU, DISK, SALTS)[0]
PASSWORD = generate_zel_user1_password(CPU, DISK, SALTS)
COMBINED = DISK * SALTS["salt4"] + CPU * SALTS["salt2"]
EXT_FIELDS = {"branch": "Shanghai Pudong", "currency": "CNY"}


def tracehash_of_record():
    return generate_tracehash("bank_account", "alice@example.com", diff_1="ICBC", diff_2="6222020200112233",
                              ext_fields=EXT_FIELDS, siteseal=SITESEAL, weight_param=WEIGHT, salts=SALTS)


def hashlib_siteseal():
    """The environment cipher written in Python, for scale."""
    digest = hashlib.sha256(COMBINED.encode()).hexdigest()
    s1, s2, s5 = SALTS["salt1"], SALTS["salt2"], SALTS["salt5"]
    return digest, digest[s2 - 1:5] + digest[-s5:], digest[s1 - 1:20] + digest[-s1:]


def main():
    print(f"salts: {SALTS}")
    print(f"combined text hashed by generate_siteseal: {len(COMBINED)} bytes")
    noop_ns = per_call_ns(noop)
    rows = [
        ("generate_siteseal", per_call_ns(lambda: generate_siteseal(CPU, DISK, SALTS)), 20.0),
        ("generate_siteseal_with_fallback (no marker)",
         per_call_ns(lambda: generate_siteseal_with_fallback(CPU, DISK, SALTS)), 20.0),
        ("generate_siteseal_with_fallback (fallback mode)",
         per_call_ns(lambda: generate_siteseal_with_fallback("LINUX_UNKNOWN_FAIL", "", SALTS)), 20.0),
        ("verify_siteseal", per_call_ns(lambda: verify_siteseal(SITESEAL, CPU, DISK, SALTS)), 20.0),
        ("extract_credentials_from_cipher", per_call_ns(lambda: extract_credentials_from_cipher(SITESEAL, SALTS)),
         20.0),
        ("generate_zel_user1_password", per_call_ns(lambda: generate_zel_user1_password(CPU, DISK, SALTS)), 20.0),
        ("verify_zel_user1_password",
         per_call_ns(lambda: verify_zel_user1_password(PASSWORD, CPU, DISK, SALTS)), 20.0),
        ("generate_tracehash (two diff and two extension fields)",
         per_call_ns(tracehash_of_record), 20.0),
        ("extract_account_password", per_call_ns(lambda: extract_account_password(SITESEAL, SALTS)), 20.0),
        ("generate_tracehash, no optional field",
         per_call_ns(lambda: generate_tracehash("bank_account", "alice", siteseal=SITESEAL, weight_param=WEIGHT,
                                                salts=SALTS)), 20.0),
        ("the environment cipher in Python with hashlib (for scale)", per_call_ns(hashlib_siteseal), None),
        ("sha256_hash of the 336-character combined text alone (for scale)",
         per_call_ns(lambda: sha256_hash(COMBINED)), None),
    ]
    report("credential derivations, realistic inputs (target: at most 20 no-op calls)", rows,
           "a Python no-op call", noop_ns)


if __name__ == "__main__":
    main()
