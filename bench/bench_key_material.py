"""Cost of the helpers and key-material functions next to a Python no-op call
and hashlib, measured in the same run.

    python bench/bench_key_material.py
"""
import hashlib
import subprocess
import sys
import time

from harness import noop, per_call_ns, report

from zel.domain.crypto_layer import sha256_hash
from zel.domain.crypto_layer.anchorsplit import get_personal_key, get_weight_param, parse_root_key
from zel.domain.crypto_layer.pinchset import extract_pinchsets, extract_single_salt, get_salt, validate_salts
from zel.domain.crypto_layer.tallymint import (
    generate_weight_parameter,
    generate_weight_parameter_with_timestamp,
    get_weight_digit,
    get_weight_digit_from_end,
    parse_weight_parameter,
    validate_weight_parameter,
)
from zel.domain.crypto_layer.utils import safe_int

TEXT16 = "abcdefghijklmnop"
WEIGHT = 1765432109876543
KEY = "my-personal-key"
SALTS = extract_pinchsets(KEY, WEIGHT)

IMPORT_SCRIPT = """
import time
t = time.perf_counter()
import zel.domain.crypto_layer.sha256_core, zel.domain.crypto_layer.utils
import zel.domain.crypto_layer.anchorsplit, zel.domain.crypto_layer.tallymint, zel.domain.crypto_layer.pinchset
print((time.perf_counter() - t) * 1000)
"""


def import_ms():
    runs = [float(subprocess.check_output([sys.executable, "-c", IMPORT_SCRIPT], text=True)) for _ in range(5)]
    return min(runs)


def main():
    hashlib_ns = per_call_ns(lambda: hashlib.sha256(TEXT16.encode()).hexdigest())
    report("sha256_hash of 16 characters (target: no slower than hashlib)",
           [("sha256_hash(s)", per_call_ns(lambda: sha256_hash(TEXT16)), 1.0)],
           "hashlib.sha256(s.encode()).hexdigest()", hashlib_ns)

    noop_ns = per_call_ns(noop)
    rows = [
        ("safe_int('1765432109876543')", per_call_ns(lambda: safe_int("1765432109876543"))),
        # Non-ASCII text is parsed by the interpreter's own int().
        ("safe_int('１７６５４３２１０９８７６５４３')", per_call_ns(lambda: safe_int("１７６５４３２１０９８７６５４３"))),
        ("int('１７６５４３２１０９８７６５４３') (for comparison)", per_call_ns(lambda: int("１７６５４３２１０９８７６５４３"))),
        ("parse_root_key(key_weight)", per_call_ns(lambda: parse_root_key("my-personal-key_1765432109876543"))),
        ("parse_root_key(key) (logs at debug)", per_call_ns(lambda: parse_root_key("my-personal-key"))),
        ("get_personal_key", per_call_ns(lambda: get_personal_key("my-personal-key_1765432109876543"))),
        ("get_weight_param", per_call_ns(lambda: get_weight_param("my-personal-key_1765432109876543"))),
        ("generate_weight_parameter()", per_call_ns(generate_weight_parameter)),
        ("generate_weight_parameter_with_timestamp(ts)",
         per_call_ns(lambda: generate_weight_parameter_with_timestamp(1765432109876))),
        ("parse_weight_parameter", per_call_ns(lambda: parse_weight_parameter(WEIGHT))),
        ("get_weight_digit", per_call_ns(lambda: get_weight_digit(WEIGHT, 9))),
        ("get_weight_digit_from_end", per_call_ns(lambda: get_weight_digit_from_end(WEIGHT, 9))),
        ("validate_weight_parameter", per_call_ns(lambda: validate_weight_parameter(WEIGHT))),
        ("extract_pinchsets (10-entry dict built)", per_call_ns(lambda: extract_pinchsets(KEY, WEIGHT))),
        ("get_salt", per_call_ns(lambda: get_salt(SALTS, 3))),
        ("validate_salts", per_call_ns(lambda: validate_salts(SALTS))),
        ("extract_single_salt", per_call_ns(lambda: extract_single_salt(KEY, WEIGHT, 3))),
    ]
    report("key material, short inputs (target: at most 15 no-op calls)",
           [(name, ns, 15.0) for name, ns in rows], "a Python no-op call", noop_ns)

    ms = import_ms()
    print(f"\nimporting the five modules: {ms:.1f} ms (target: under 30 ms){'  ok' if ms < 30 else '  OVER'}")


if __name__ == "__main__":
    main()
