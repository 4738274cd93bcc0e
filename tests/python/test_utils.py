import sys
import unicodedata

import pytest

from zel.domain.crypto_layer.utils import safe_int

SAMPLES = [
    "0", "9", "  -0012  ", "+7", "-0", "1_000", "0_0", "٣_٣", "１２", "\xa05\u3000", "\x855",
    "123456789012345678901234567890", "", " ", "-", "+-1", "_1", "1_", "1__0", "1 0", "0x10",
    "1.0", "\x1c5", "\x7f", "a", "1\x00", "\ud800", "𝟘𝟙", "５_０",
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


def test_int_comes_back_unchanged_and_other_types_are_refused():
    big = 10**30
    assert safe_int(big) is big
    assert safe_int(value="42") == 42
    for bad in (None, 1.5, b"1", ["1"]):
        with pytest.raises(TypeError):
            safe_int(bad)
