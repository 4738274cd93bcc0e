import hashlib
from types import MappingProxyType

import pytest

import zel.domain.crypto_layer as package
from zel.domain.crypto_layer.tracehash import extract_account_password, generate_tracehash
from support import salts, text, vectors

SITESEAL = hashlib.sha256(b"environment").hexdigest()
WEIGHT = 1765432109876543210
SALTS = {f"salt{n}": v for n, v in zip(range(1, 11), [2, 3, 4, 5, 6, 7, 8, 9, 1, 2])}
UNSET = "初始环境密文未初始化"
NO_WEIGHT_OR_SALTS = "权重参数或动态盐未初始化"
OPTIONAL = ("diff_1", "diff_2", "diff_3")


def arguments(vector):
    """The keyword arguments of generate_tracehash that a vector gives."""
    kwargs = dict(info_type=text(vector["info_type"]), info_owner=text(vector["info_owner"]),
                  siteseal=vector["siteseal"], weight_param=int(vector["weight"]), salts=salts(vector["salts"]))
    kwargs.update({name: text(vector[name]) for name in OPTIONAL if name in vector})
    if "ext_fields" in vector:
        kwargs["ext_fields"] = {name: text(value) for name, value in vector["ext_fields"].items()}
    return kwargs


@pytest.mark.parametrize("vector", vectors("tracehash"))
def test_known_answers(vector):
    assert generate_tracehash(**arguments(vector)) == vector["digest"]


@pytest.mark.parametrize("vector", vectors("tracehash")[1:2])
def test_positional_order(vector):
    kwargs = arguments(vector)
    positional = [kwargs.get(name) for name in ("info_type", "info_owner", *OPTIONAL, "ext_fields", "siteseal",
                                                "weight_param", "salts")]
    assert generate_tracehash(*positional) == vector["digest"]


@pytest.mark.parametrize("vector", vectors("tracehash")[6:7])
def test_any_mapping_for_ext_fields_and_salts(vector):
    kwargs = arguments(vector)
    kwargs["ext_fields"] = MappingProxyType(dict(reversed(kwargs["ext_fields"].items())))
    kwargs["salts"] = MappingProxyType(kwargs["salts"])
    assert generate_tracehash(**kwargs) == vector["digest"]


def test_a_boolean_weight_is_its_integer():
    kwargs = dict(siteseal=SITESEAL, salts=SALTS)
    assert generate_tracehash("T", "O", weight_param=True, **kwargs) == generate_tracehash("T", "O", weight_param=1,
                                                                                             **kwargs)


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


@pytest.mark.parametrize("given, error", [
    ({"salt2": 10**20}, MemoryError),
    ({"salt2": 2**40}, MemoryError),
    ({"salt2": "2"}, TypeError),
    ({"salt2": None}, TypeError),
])
def test_hostile_salts_fail_plainly(given, error):
    with pytest.raises(error) as raised:
        generate_tracehash("T", "O", siteseal="S" * 64, weight_param=WEIGHT, salts=given)
    assert type(raised.value) is error


# The hash function is looked up at the package root on every call.

@pytest.mark.parametrize("vector", vectors("tracehash"))
def test_patched_package_hash_is_obeyed(monkeypatch, vector):
    seen = []

    def fake(hashed):
        seen.append(hashed)
        return "fake:" + hashed[:3]

    monkeypatch.setattr(package, "sha256_hash", fake)
    hashed = text(vector["hashed"])
    assert generate_tracehash(**arguments(vector)) == "fake:" + hashed[:3]
    assert seen == [hashed]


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

@pytest.mark.parametrize("vector", vectors("tracehash_extract"))
def test_extract_known_answers(vector):
    assert extract_account_password(text(vector["tracehash"]), salts(vector["salts"])) == (
        text(vector["account"]), text(vector["password"]))


def test_extract_keywords_and_fractional_salts():
    assert extract_account_password(tracehash=SITESEAL, salts={"salt1": 3.9}) == extract_account_password(
        SITESEAL, {"salt1": 3})


@pytest.mark.parametrize("args", [(None, {}), ("x", None), (b"x", {})])
def test_extract_wrong_types(args):
    with pytest.raises(TypeError):
        extract_account_password(*args)


def test_extract_non_numeric_salt():
    with pytest.raises(TypeError):
        extract_account_password(SITESEAL, {"salt4": "1"})
