from collections import OrderedDict
from types import MappingProxyType

import pytest

from zel.domain.crypto_layer.pinchset import (
    PinchsetError,
    extract_pinchsets,
    extract_single_salt,
    get_salt,
    validate_salts,
)
from support import text, vectors

KEYS = [f"salt{n}" for n in range(1, 11)]


@pytest.mark.parametrize("vector", vectors("pinchset"))
def test_known_answers(vector):
    got = extract_pinchsets(text(vector["personal_key"]), int(vector["weight"]))
    assert list(got.items()) == list(zip(KEYS, vector["salts"]))
    assert validate_salts(got)


def test_weight_is_truncated_and_checked_after_the_key():
    assert extract_pinchsets("abcdefgh", 12.9) == extract_pinchsets("abcdefgh", 12)
    with pytest.raises(PinchsetError, match="^个人密钥必须至少8位字符$"):
        extract_pinchsets("1234567", 0)
    with pytest.raises(PinchsetError, match="^权重参数必须是正整数$"):
        extract_pinchsets("12345678", 0)
    with pytest.raises(PinchsetError, match="^权重参数必须是正整数$"):
        extract_pinchsets("12345678", -(10**30))
    with pytest.raises(TypeError):
        extract_pinchsets("12345678", "12")
    with pytest.raises(TypeError):
        extract_pinchsets(None, 12)


def test_get_salt():
    salts = {"salt1": 4, "salt2": 2.7, "salt3": None, "salt4": 10**30, "salt5": "x", "salt6": 6}
    assert get_salt(salts, 1) == 4
    assert get_salt(salts, 2) == 2
    assert get_salt(salts, 3) is None
    assert get_salt(salts, 4) == 10**30
    assert get_salt(salts, 1.9) == 4
    with pytest.raises(TypeError):
        get_salt(salts, 5)
    with pytest.raises(PinchsetError, match="^动态盐编号必须在1-5之间$"):
        get_salt(salts, 6)
    with pytest.raises(PinchsetError, match="^动态盐编号必须在1-5之间$"):
        get_salt(salts, 0)
    with pytest.raises(PinchsetError, match="^动态盐3不存在$"):
        get_salt({"salt1": 1}, 3)


def test_validate_salts():
    good = extract_pinchsets("abcdefgh", 1234567890123456)
    assert validate_salts(good)
    assert validate_salts(MappingProxyType(good))
    assert validate_salts(OrderedDict(good, extra="ignored"))
    assert not validate_salts({k: v for k, v in good.items() if k != "salt10"})
    assert not validate_salts(dict(good, salt3=0))
    assert not validate_salts(dict(good, salt3=10))
    assert validate_salts(dict(good, salt3=9.9))
    assert not validate_salts(dict(good, salt1=0, salt2="x"))  # stops at the first bad value
    with pytest.raises(TypeError):
        validate_salts(dict(good, salt2="5"))
    with pytest.raises(TypeError):
        validate_salts(dict(good, salt2=None))
    with pytest.raises(TypeError):
        validate_salts([("salt1", 1)])


def test_extract_single_salt():
    assert extract_single_salt("abcdefgh", 1234567890123456, 3) == extract_pinchsets("abcdefgh", 1234567890123456)["salt3"]
    with pytest.raises(PinchsetError, match="^动态盐编号必须在1-5之间$"):
        extract_single_salt("abcdefgh", 1234567890123456, 6)
    with pytest.raises(PinchsetError, match="^个人密钥必须至少8位字符$"):
        extract_single_salt(personal_key="short", weight_param=1, salt_number=9)
