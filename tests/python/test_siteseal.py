"""siteseal's own surface: credentials re-derived from a stored cipher, and very long texts. What siteseal shares
with phrasemill is tested over both in test_machine_credentials.py."""
import hashlib

import pytest

from zel.domain.crypto_layer.siteseal import SitesealError, extract_credentials_from_cipher, generate_siteseal
from support import check_raises, salts, text, vectors

RANGE_MESSAGE = "动态盐值必须在1-9之间"


@pytest.mark.parametrize("vector", vectors("siteseal_from_cipher"))
def test_from_cipher_known_answers(vector):
    assert extract_credentials_from_cipher(text(vector["cipher"]), salts(vector["salts"])) == (
        vector["account"], vector["password"])


@pytest.mark.parametrize(
    "cipher, given, message",
    [
        ("", {}, "环境密文格式无效"),
        ("f" * 63, {"salt1": 1, "salt2": 1, "salt5": 1}, "环境密文格式无效"),
        ("\U0001F600" * 63, {"salt1": 1, "salt2": 1, "salt5": 1}, "环境密文格式无效"),  # 63 code points
        ("f" * 64, {"salt2": 1, "salt4": 1}, "动态盐不完整，缺少salt1"),
        ("f" * 64, {"salt1": 1, "salt2": 1, "salt4": 1}, "动态盐不完整，缺少salt5"),
        ("f" * 64, {"salt1": 1, "salt2": 10, "salt5": 1}, RANGE_MESSAGE),
    ],
)
def test_from_cipher_checks(cipher, given, message):
    check_raises(SitesealError, message, extract_credentials_from_cipher, cipher, given)


def test_from_cipher_keywords():
    given = {"salt1": 2, "salt2": 3, "salt5": 4}
    assert extract_credentials_from_cipher(siteseal="0" * 64, salts=given) == extract_credentials_from_cipher(
        "0" * 64, given)


def test_ten_megabyte_texts():
    big = "x" * 10_000_000
    ones = {"salt1": 1, "salt2": 1, "salt4": 1, "salt5": 1}
    assert generate_siteseal(big, "d", ones)[0] == hashlib.sha256(b"d" + b"x" * 10_000_000).hexdigest()
    assert extract_credentials_from_cipher(big, ones) == ("x" * 6, "x" * 21)
