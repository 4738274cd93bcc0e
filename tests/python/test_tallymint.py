import subprocess
import sys
import time

import pytest

from zel.domain.crypto_layer.tallymint import (
    WeightGenerationError,
    generate_weight_parameter,
    generate_weight_parameter_with_timestamp,
    get_weight_digit,
    get_weight_digit_from_end,
    parse_weight_parameter,
    validate_weight_parameter,
)

NINETEEN = 1234567890123456789


def test_error_class():
    assert WeightGenerationError.__bases__ == (Exception,)
    assert WeightGenerationError.__doc__ == "权重参数生成异常"


def test_generate_uses_the_clock_and_three_digits():
    before = int(time.time() * 1000)
    weight = generate_weight_parameter()
    after = int(time.time() * 1000)
    text = str(weight)
    assert len(text) == 16
    assert before <= int(text[:-3]) <= after
    assert 100 <= int(text[-3:]) <= 999


# In a fresh interpreter, so that this thread's draws stand at a known place:
# one draw before fork(), then sixteen in the parent and sixteen in the child.
FORK_SCRIPT = """
import os
from zel.domain.crypto_layer.tallymint import generate_weight_parameter_with_timestamp as draw
draw(0)
read_end, write_end = os.pipe()
pid = os.fork()
draws = " ".join(str(draw(0)) for _ in range(16))
if pid == 0:
    os.write(write_end, draws.encode())
    os._exit(0)
os.waitpid(pid, 0)
print(draws)
print(os.read(read_end, 4096).decode())
"""


def test_parent_and_child_draw_different_digits_after_fork():
    run = subprocess.run([sys.executable, "-c", FORK_SCRIPT], capture_output=True, text=True, timeout=60, check=True)
    parent, child = run.stdout.splitlines()
    assert len(parent.split()) == len(child.split()) == 16
    assert parent != child


@pytest.mark.parametrize("timestamp, prefix", [(1234567890123456, "1234567890123456"), (5, "5"), (-5, "-5"),
                                               (10**30, str(10**30)), (True, "1")])
def test_generate_with_timestamp(timestamp, prefix):
    weight = generate_weight_parameter_with_timestamp(timestamp)
    assert str(weight)[: len(prefix)] == prefix
    assert len(str(weight)) == len(prefix) + 3
    assert 100 <= int(str(weight)[-3:]) <= 999


def test_generate_with_no_timestamp_is_now():
    assert len(str(generate_weight_parameter_with_timestamp())) == 16
    assert len(str(generate_weight_parameter_with_timestamp(timestamp_ms=None))) == 16


@pytest.mark.parametrize("weight, expected", [(NINETEEN, (1234567890123456, 789, 19)), (1234, (1, 234, 4))])
def test_parse(weight, expected):
    assert parse_weight_parameter(weight) == dict(zip(("timestamp_ms", "random_num", "total_length"), expected))
    assert list(parse_weight_parameter(weight)) == ["timestamp_ms", "random_num", "total_length"]


def test_parse_failures():
    with pytest.raises(WeightGenerationError, match="^权重参数格式无效$"):
        parse_weight_parameter(999)
    with pytest.raises(ValueError):  # the sign is what is left for the timestamp
        parse_weight_parameter(-123)
    for bad in (True, 1234.0, "1234", None):
        with pytest.raises(TypeError):
            parse_weight_parameter(bad)


@pytest.mark.parametrize(
    "reader, weight, position, digit",
    [
        (get_weight_digit, 1234, 1, 1),
        (get_weight_digit, 1234, 4, 4),
        (get_weight_digit_from_end, 1234, 1, 4),
        (get_weight_digit_from_end, 1234, 4, 1),
        (get_weight_digit, NINETEEN, 19, 9),
        (get_weight_digit_from_end, NINETEEN, 19, 1),
        (get_weight_digit, 1234.9, 2.9, 2),
        (get_weight_digit, True, 1, 1),
        (get_weight_digit, 10**25 + 7, 26, 7),
    ],
)
def test_digit_readers(reader, weight, position, digit):
    assert reader(weight, position) == digit


@pytest.mark.parametrize("reader", [get_weight_digit, get_weight_digit_from_end])
@pytest.mark.parametrize("weight, position", [(NINETEEN, 0), (NINETEEN, 20), (1234, 5), (1234, -1), (1234, 10**30)])
def test_digit_out_of_range(reader, weight, position):
    with pytest.raises(WeightGenerationError) as info:
        reader(weight, position)
    assert str(info.value) == f"位置{position}超出权重参数长度范围"


def test_digit_reader_argument_handling():
    with pytest.raises(ValueError):
        get_weight_digit(-12, 1)  # the sign is position 1
    with pytest.raises(OverflowError):
        get_weight_digit(float("inf"), 1)
    with pytest.raises(ValueError):
        get_weight_digit(1234, float("nan"))
    for bad in ("1234", None, [1]):
        with pytest.raises(TypeError):
            get_weight_digit(bad, 1)
    assert get_weight_digit(weight_param=1234, position=2) == 2


@pytest.mark.parametrize(
    "weight, valid",
    [(0, False), (-1, False), (-(10**17), False), (10**15 - 1, False), (10**15, True), (10**20 - 1, True),
     (10**20, False), (1e15, True), (True, False), (1e300, False)],
)
def test_validate(weight, valid):
    assert validate_weight_parameter(weight) is valid


def test_validate_rejects_text():
    with pytest.raises(TypeError):
        validate_weight_parameter("1000000000000000")
