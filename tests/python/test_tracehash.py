import hashlib
import random
from types import MappingProxyType

import pytest

import zel.domain.crypto_layer as package
from zel.domain.crypto_layer.tracehash import extract_account_password, generate_tracehash
from reference import rep, sha

KEYS = [f"salt{n}" for n in range(1, 11)]
CYCLE = [3, 4, 5, 6, 7, 8, 9, 10, 2, 1]
SITESEAL = hashlib.sha256(b"environment").hexdigest()
WEIGHT = 1765432109876543210
SALTS = dict(zip(KEYS, [2, 3, 4, 5, 6, 7, 8, 9, 1, 2]))
UNSET = "初始环境密文未初始化"
NO_WEIGHT_OR_SALTS = "权重参数或动态盐未初始化"


def combined(info_type, info_owner, diff_1=None, diff_2=None, diff_3=None, ext_fields=None, siteseal=None,
             weight_param=None, salts=None):
    """The text that is hashed, written out from the description."""
    weight_str = str(weight_param)
    repeat_9 = (int(weight_str[8]) if len(weight_str) > 8 else 1) or 1

    def salt(n):
        return int(salts.get(f"salt{n}", 1))

    parts = [rep(info_type, repeat_9), rep(siteseal, salt(2)), info_owner]
    for value, n in ((diff_1, 3), (diff_2, 4), (diff_3, 5)):
        if value:
            parts.append(rep(value, salt(n)))
    for i, (_, value) in enumerate(sorted((ext_fields or {}).items())):
        if value:
            parts.append(rep(value, salt(CYCLE[i % 10])))
    return "".join(parts)


def reference(*args, **kwargs):
    return sha(combined(*args, **kwargs))


def reference_cut(tracehash, salts):
    s4, s5, s1, s2 = ((int(salts.get(k, 1)) or 1) for k in ("salt4", "salt5", "salt1", "salt2"))
    return tracehash[s4 - 1:s4 + 4] + tracehash[-s1:], tracehash[s5 - 1:s5 + 6] + tracehash[-s2:]


RNG = random.Random(42)
NAMES = ["b", "a", "Z", "é", "\uffff", "\U0001F600", "\ud800", "\ue000", "aa", "", "k", "m", "\x00"]
CASES = [
    dict(),
    dict(diff_1="d1"),
    dict(diff_2="d2"),
    dict(diff_1="", diff_2="x", diff_3="\U0001F600"),
    dict(ext_fields={"b": "x", "a": "y"}),
    dict(ext_fields={"c": "3", "a": "1", "b": "2"}),
    dict(ext_fields={"c": "3", "a": "1", "b": "2", "d": "4"}),  # the fourth takes salt6
    dict(ext_fields={name: RNG.choice(["", "v", "值", "\U00010348" * 2]) for name in NAMES}),
    dict(ext_fields={f"f{i:02d}": f"v{i}" for i in range(23)}, diff_3="z"),
    dict(weight_param=12345678),
    dict(weight_param=123456780123),  # 9th digit 0
    dict(weight_param=-123456789012),  # the sign is a character: 9th character is 8
    dict(weight_param=10**40 + 7 * 10**31),
    dict(weight_param=True),
    dict(salts={"salt2": 0, "salt3": -5, "salt4": 7.9}, diff_1="a", diff_2="b"),
    dict(salts={"salt9": 1}, ext_fields={str(i): "x" for i in range(12)}),
    dict(info_type="类型\ud800", info_owner="", siteseal="s"),
]


@pytest.mark.parametrize("case", CASES)
def test_matches_reference(case):
    kwargs = dict(info_type="account", info_owner="alice", siteseal=SITESEAL, weight_param=WEIGHT, salts=SALTS)
    kwargs.update(case)
    assert generate_tracehash(**kwargs) == reference(**kwargs)


def test_positional_order():
    args = ("t", "o", "d1", "d2", "d3", {"n": "v"}, SITESEAL, WEIGHT, SALTS)
    assert generate_tracehash(*args) == reference(*args)


def test_documented_pieces():
    # No optional field: info_type × repeat_9, siteseal × salt2, info_owner.
    assert generate_tracehash("T", "O", siteseal="S", weight_param=1234567839, salts={"salt2": 2}) == sha(
        "T" * 3 + "SS" + "O")
    # diff_2 keeps salt4 when diff_1 is absent.
    assert generate_tracehash("T", "O", diff_2="D", siteseal="S", weight_param=1, salts={"salt4": 3}) == sha("TSODDD")
    # b (x) and a (y): y × salt3 then x × salt4, whatever the insertion order.
    salts = {"salt3": 2, "salt4": 3}
    assert generate_tracehash("T", "O", ext_fields={"b": "x", "a": "y"}, siteseal="S", weight_param=1,
                              salts=salts) == sha("TSO" + "yy" + "xxx")
    # An empty value adds nothing but still takes its salt.
    assert generate_tracehash("T", "O", ext_fields={"a": "", "b": "x"}, siteseal="S", weight_param=1,
                              salts=salts) == sha("TSO" + "xxx")


def test_eleventh_extension_field_uses_salt3_again():
    salts = {f"salt{n}": 1 for n in range(1, 11)}
    salts["salt3"] = 4
    fields = {f"f{i:02d}": chr(ord("a") + i) for i in range(11)}
    digest = generate_tracehash("T", "O", ext_fields=fields, siteseal="S", weight_param=1, salts=salts)
    assert digest == sha("TSO" + "aaaa" + "bcdefghij" + "kkkk")


def test_names_sort_by_code_point():
    fields = {"\U0001F600": "astral", "\uffff": "bmp"}  # UTF-16 order would put the astral name first
    salts = {"salt3": 1, "salt4": 2}
    digest = generate_tracehash("T", "O", ext_fields=fields, siteseal="S", weight_param=1, salts=salts)
    assert digest == sha("TSO" + "bmp" + "astral" * 2)


def test_any_mapping_for_ext_fields_and_salts():
    fields = MappingProxyType({"b": "x", "a": "y"})
    salts = MappingProxyType({"salt3": 2})
    assert generate_tracehash("T", "O", ext_fields=fields, siteseal="S", weight_param=1, salts=salts) == sha(
        "TSO" + "yy" + "x")


@pytest.mark.parametrize(
    "kwargs, message",
    [
        (dict(siteseal=None, weight_param=None, salts=None), UNSET),
        (dict(siteseal="", weight_param=0, salts={}), UNSET),
        (dict(weight_param=None), NO_WEIGHT_OR_SALTS),
        (dict(weight_param=0), NO_WEIGHT_OR_SALTS),
        (dict(weight_param=False), NO_WEIGHT_OR_SALTS),
        (dict(salts=None), NO_WEIGHT_OR_SALTS),
        (dict(salts={}), NO_WEIGHT_OR_SALTS),
        (dict(salts={"salt2": 10**20}, weight_param=0), NO_WEIGHT_OR_SALTS),
    ],
)
def test_checks(kwargs, message):
    full = dict(siteseal="S", weight_param=WEIGHT, salts=SALTS)
    full.update(kwargs)
    with pytest.raises(ValueError) as info:
        generate_tracehash("T", "O", **full)
    assert type(info.value) is ValueError
    assert str(info.value) == message


def test_negative_weight_passes_the_check():
    assert generate_tracehash("T", "O", siteseal="S", weight_param=-5, salts={"x": 1}) == sha("TSO")


@pytest.mark.parametrize(
    "kwargs",
    [
        dict(info_type=None),
        dict(info_owner=1),
        dict(diff_1=b"x"),
        dict(ext_fields=[("a", "b")]),
        dict(ext_fields={"a": 1}),
        dict(ext_fields={1: "a"}),
        dict(siteseal=1),
        dict(weight_param=1.5),
        dict(weight_param="1765432109876543"),
        dict(salts=[1, 2]),
    ],
)
def test_wrong_types(kwargs):
    full = dict(info_type="T", info_owner="O", siteseal="S", weight_param=WEIGHT, salts=SALTS)
    full.update(kwargs)
    with pytest.raises(TypeError):
        generate_tracehash(**full)


@pytest.mark.parametrize("salts, error", [
    ({"salt2": 10**20}, (MemoryError, OverflowError)),
    ({"salt2": 2**40}, (MemoryError, OverflowError)),
    ({"salt2": "2"}, TypeError),
    ({"salt2": None}, TypeError),
])
def test_hostile_salts_fail_plainly(salts, error):
    with pytest.raises(error):
        generate_tracehash("T", "O", siteseal="S" * 64, weight_param=WEIGHT, salts=salts)


def test_zero_and_negative_counts_drop_pieces():
    salts = {"salt2": 0, "salt3": -(10**20)}
    assert generate_tracehash("T", "O", diff_1="D", siteseal="S", weight_param=1, salts=salts) == sha("TO")


# The hash function is looked up at the package root on every call.

def test_patched_package_hash_is_obeyed(monkeypatch):
    seen = []

    def fake(text):
        seen.append(text)
        return "fake:" + text[:3]

    monkeypatch.setattr(package, "sha256_hash", fake)
    kwargs = dict(diff_1="d\U0001F600", ext_fields={"n": "v\ud800"}, siteseal="S", weight_param=WEIGHT, salts=SALTS)
    assert generate_tracehash("T", "O", **kwargs) == "fake:" + combined("T", "O", **kwargs)[:3]
    assert seen == [combined("T", "O", **kwargs)]
    monkeypatch.undo()
    assert generate_tracehash("T", "O", **kwargs) == reference("T", "O", **kwargs)


def test_failures_of_a_patched_hash_pass_unchanged(monkeypatch):
    def broken(text):
        raise KeyError("inner")

    monkeypatch.setattr(package, "sha256_hash", broken)
    with pytest.raises(KeyError):
        generate_tracehash("T", "O", siteseal="S", weight_param=1, salts={"salt1": 1})
    monkeypatch.setattr(package, "sha256_hash", lambda text: 42)
    with pytest.raises(TypeError):
        generate_tracehash("T", "O", siteseal="S", weight_param=1, salts={"salt1": 1})


def test_missing_package_hash_fails_before_any_check(monkeypatch):
    monkeypatch.delattr(package, "sha256_hash")
    with pytest.raises(ImportError, match="cannot import name 'sha256_hash' from 'zel.domain.crypto_layer'"):
        generate_tracehash("T", "O")


# Cutting the virtual account and password.

@pytest.mark.parametrize(
    "salts",
    [SALTS, {}, {"salt4": 0, "salt5": 0, "salt1": 0, "salt2": 0}, {"salt4": -3, "salt1": -70, "salt5": 60},
     {"salt4": 9, "salt5": 9, "salt1": 9, "salt2": 9}, {"salt4": 10**20, "salt2": -(10**20)}, {"salt1": 3.9}],
)

@pytest.mark.parametrize("tracehash", [SITESEAL, "", "short", "\U0001F600" * 70, "a\ud800b" * 30])
def test_extract_matches_reference(tracehash, salts):
    assert extract_account_password(tracehash, salts) == reference_cut(tracehash, salts)


def test_extract_documented():
    digest = SITESEAL
    account, password = extract_account_password(digest, {"salt4": 0, "salt5": 3, "salt1": 2, "salt2": 4})
    assert account == digest[0:5] + digest[-2:]
    assert password == digest[2:9] + digest[-4:]
    assert extract_account_password(tracehash=digest, salts={}) == (digest[0:5] + digest[-1:],
                                                                    digest[0:7] + digest[-1:])


@pytest.mark.parametrize("args", [(None, {}), ("x", None), (b"x", {})])
def test_extract_wrong_types(args):
    with pytest.raises(TypeError):
        extract_account_password(*args)


def test_extract_non_numeric_salt():
    with pytest.raises(TypeError):
        extract_account_password(SITESEAL, {"salt4": "1"})
