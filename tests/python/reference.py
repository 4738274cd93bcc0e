"""Small building blocks of the plain-Python references the tests compare the
modules with."""
import hashlib

import pytest

SALT_KEYS = [f"salt{n}" for n in range(1, 11)]


def sha(text):
    """SHA-256 hex of the text's UTF-8 bytes, lone surrogates in their three-byte form."""
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()


def rep(text, count):
    """text × count as the derivations define it: empty for count <= 0 (Python raises for huge negatives)."""
    return text * count if count > 0 else ""


def check_raises(cls, message, fn, *args):
    """fn(*args) raises exactly cls (not a subclass) with exactly this message."""
    with pytest.raises(cls) as info:
        fn(*args)
    assert type(info.value) is cls
    assert str(info.value) == message
    return info.value
