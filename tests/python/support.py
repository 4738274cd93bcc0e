"""Test support: the shared known-answer vectors and an exact-error check."""
import json
import pathlib

import pytest

KNOWN_ANSWERS = pathlib.Path(__file__).resolve().parents[1] / "vectors" / "known_answers.json"
_loaded = json.loads(KNOWN_ANSWERS.read_text(encoding="utf-8"))


def text(value):
    """A text of the file: a string, or {"utf8_hex": ...} for one that holds a lone surrogate."""
    if isinstance(value, dict):
        return bytes.fromhex(value["utf8_hex"]).decode("utf-8", "surrogatepass")
    return value


def salts(value):
    """A salts mapping of the file; integers beyond 64 bits are written as decimal text."""
    return {key: int(number) for key, number in value.items()}


def vectors(group, *before):
    """The vectors of one group as parameters (after the values `before`), each with an id."""
    return [pytest.param(*before, vector, id=f"{group}-{index}")
            for index, vector in enumerate(_loaded[group]["vectors"])]


def group_field(group, name):
    return _loaded[group][name]


def check_raises(cls, message, fn, *args):
    """fn(*args) raises exactly cls (not a subclass) with exactly this message."""
    with pytest.raises(cls) as info:
        fn(*args)
    assert type(info.value) is cls
    assert str(info.value) == message
    return info.value
