import sys
import unicodedata

import pytest

from zel.domain.crypto_layer.anchorsplit import parse_root_key
from zel.domain.crypto_layer.utils import safe_int

SAMPLES = [
    "0", "9", "  -0012  ", "+7", "-0", "1_000", "0_0", "٣_٣", "１２", "\xa05\u3000", "\x855",
    "123456789012345678901234567890", "", " ", "-", "+-1", "_1", "1_", "1__0", "1 0", "0x10",
    "1.0", "\x1c5", "\x7f", "a", "1\x00", "\ud800", "𝟘𝟙", "５_０",
    # Digits that interpreters of different Unicode versions disagree on:
    # Tangsa (Unicode 14: 3.11 on), Kawi and Nag Mundari (Unicode 15: 3.12 on).
    "\U00016AC7", "1_\U00016AC3", "\U00011F57", " \U00011F50\U00011F59", "\U0001E4F7", "-\U0001E4F1",
]


@pytest.mark.parametrize("text", SAMPLES)
def test_agrees_with_int(text):
    try:
        expected = int(text)
    except ValueError:
        with pytest.raises(ValueError):
            safe_int(text)
    else:
        assert safe_int(text) == expected


def test_agrees_with_int_on_every_code_point():
    from zel.domain.crypto_layer import utils  # noqa: F401  (the tables follow this interpreter's Unicode)

    for cp in range(sys.maxunicode + 1):
        ch = chr(cp)
        text = f"{ch}1" if not ch.isspace() else f"{ch}1{ch}"
        try:
            expected = int(text)
        except ValueError:
            expected = None
        try:
            got = safe_int(text)
        except ValueError:
            got = None
        assert got == expected, (hex(cp), unicodedata.unidata_version)


def test_digit_limit_like_int():
    assert safe_int("7" * 4300) == int("7" * 4300)
    with pytest.raises(ValueError):
        safe_int("7" * 4301)


@pytest.fixture
def set_digit_limit():
    if not hasattr(sys, "set_int_max_str_digits"):
        pytest.skip("this interpreter has no digit limit")
    old = sys.get_int_max_str_digits()
    yield sys.set_int_max_str_digits
    sys.set_int_max_str_digits(old)


def weight_of_root_key(text):
    return parse_root_key(f"key_{text}")[1]


# (limit, digits, accepted); 0 turns the limit off, 640 is the smallest one.
DIGIT_LIMITS = [(5000, 5000, True), (5000, 5001, False), (0, 20000, True), (640, 640, True), (640, 641, False)]


@pytest.mark.parametrize("limit, digits, accepted", DIGIT_LIMITS)
def test_follows_the_interpreters_current_digit_limit(set_digit_limit, limit, digits, accepted):
    set_digit_limit(limit)
    text = "7" * digits
    if accepted:
        assert safe_int(text) == int(text)
        assert weight_of_root_key(text) == int(text)
        assert safe_int("٣" * digits) == int("3" * digits)
    else:
        with pytest.raises(ValueError, match="Exceeds the limit"):
            safe_int(text)
        assert weight_of_root_key(text) == 1000  # a text int() rejects: the default weight


def test_int_comes_back_unchanged_and_other_types_are_refused():
    big = 10**30
    assert safe_int(big) is big
    assert safe_int(value="42") == 42
    for bad in (None, 1.5, b"1", ["1"]):
        with pytest.raises(TypeError):
            safe_int(bad)
