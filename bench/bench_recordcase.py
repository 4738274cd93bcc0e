"""Cost of the storage record's JSON form and of the record encryptor, next to
json.dumps / json.loads of the same mapping and a Python no-op call, all
measured in the same run.

    python bench/bench_recordcase.py
"""
import hashlib
import json

from harness import noop, per_call_ns, report

from zel.domain.crypto_layer.mindlock import Mindlocker
from zel.domain.crypto_layer.recordcase import RecordCase
from zel.models.cognition_model import CognitionRule

DIGESTS = [hashlib.sha256(name.encode()).hexdigest() for name in ("account", "password", "hardware")]
RECORDS = {
    "short ASCII record": RecordCase("cognition", "agent-0042", "remember the user's preferred language", *DIGESTS),
    "Chinese record with escapes": RecordCase("认知规则", "用户", '用户偏好："简体中文"\n第二行\t😀' * 4, *DIGESTS),
    "1 MiB plain text": RecordCase("blob", "owner", "x" * (1024 * 1024), *DIGESTS),
}
SALTS = {f"salt{n}": (n * 7) % 9 + 1 for n in range(1, 11)}


def alternating_ns(*fns, rounds=5):
    """Best time per call of each function, measured in alternating rounds so
    that a burst of load elsewhere on the machine hits all of them alike."""
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, fn in enumerate(fns):
            best[i] = min(best[i], per_call_ns(fn, repeat=1))
    return best


def json_form(name, record):
    text = record.to_json()
    assert text == json.dumps(record.to_dict(), ensure_ascii=False)
    assert RecordCase.from_json(text).to_dict() == record.to_dict()
    dumps, to_json = alternating_ns(lambda: json.dumps(record.to_dict(), ensure_ascii=False), record.to_json)
    # A ratio of 0.5 or less meets the "2x faster than json.dumps" target.
    report(f"to_json, {name} ({len(text.encode())} bytes)", [("RecordCase.to_json", to_json, 0.5)],
           "json.dumps(r.to_dict(), ensure_ascii=False)", dumps)
    loads, from_json, loads_alone = alternating_ns(lambda: RecordCase.from_dict(json.loads(text)),
                                                   lambda: RecordCase.from_json(text), lambda: json.loads(text))
    report(f"from_json, {name}", [("RecordCase.from_json", from_json, 1.0), ("json.loads alone", loads_alone, None)],
           "RecordCase.from_dict(json.loads(text))", loads)


def encryptor():
    locker = Mindlocker(SALTS)
    rule = CognitionRule(rule_id="r-1", rule_type="preference", info_type="cognition", info_owner="agent-0042",
                         content="remember the user's preferred language", diff1="zh", diff2="en", diff3="",
                         ext_fields=["ext"] * 10)
    record = locker.encrypt(rule)
    assert locker.verify(record, rule)
    noop_ns, encrypt, verify, sha = alternating_ns(noop, lambda: locker.encrypt(rule), lambda: locker.verify(record, rule),
                                                   lambda: hashlib.sha256(b"x" * 64).hexdigest())
    report("Mindlocker, one rule with 10 extension fields",
           [("Mindlocker.encrypt", encrypt, None), ("Mindlocker.verify", verify, None),
            ("hashlib.sha256(...).hexdigest(), 64 bytes", sha, None)],
           "Python no-op call", noop_ns)


if __name__ == "__main__":
    for name, record in RECORDS.items():
        json_form(name, record)
    encryptor()
