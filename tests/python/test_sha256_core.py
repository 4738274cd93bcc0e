import hashlib

import pytest

import zel.domain.crypto_layer as package
from zel.domain.crypto_layer.sha256_core import sha256_hash


@pytest.mark.parametrize("text", ["", "abc", "é漢字𝄞", "x" * 100_000])
def test_matches_hashlib_on_utf8(text):
    assert sha256_hash(text) == hashlib.sha256(text.encode()).hexdigest()


def test_lone_surrogate_hashes_its_three_byte_form():
    assert sha256_hash("\ud800") == hashlib.sha256("\ud800".encode("utf-8", "surrogatepass")).hexdigest()


def test_package_root_exports_the_same_function():
    assert package.sha256_hash is sha256_hash
    assert package.sha256_hash(text="abc").startswith("ba7816bf")


@pytest.mark.parametrize("bad", [None, b"abc", 1])
def test_non_text_is_a_type_error(bad):
    with pytest.raises(TypeError):
        sha256_hash(bad)
