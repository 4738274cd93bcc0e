import hashlib
import random

import pytest

from zel.domain.crypto_layer.phrasemill import (
    PasswordGenerationError,
    generate_zel_user1_password,
    generate_zel_user1_password_with_fallback,
    verify_zel_user1_password,
)
from reference import check_raises, rep, sha

KEYS = [f"salt{n}" for n in range(1, 11)]
RNG = random.Random(3_2)
VALID_SALTS = [dict(zip(KEYS, (RNG.randint(1, 9) for _ in KEYS))) for _ in range(12)]
HARDWARE = [
    ("BFEBFBFF000906EA", "S3Z9NB0K123456A"),
    ("c", "d"),
    ("处理器", "ディスク"),
    ("\U0001F600", "\U00010348\ud800"),
]
EMPTY_MESSAGE = "CPU序列号和硬盘ID不能为空"
SALTS_MESSAGE = "动态盐不完整，需要salt1、salt2、salt3"
RANGE_MESSAGE = "动态盐值必须在1-9之间"


def reference(cpu, disk, salts):
    """Both derivations written out with hashlib and slicing (strict inputs never reset the start)."""
    if "_FAIL" in cpu or "_FAIL" in disk:
        cpu, disk = cpu or "CPU_FALLBACK", disk or "DISK_FALLBACK"
    s1, s2, s3 = (int(salts.get(k, 1)) for k in ("salt1", "salt2", "salt3"))
    digest = sha(rep(disk, s1) + rep(cpu, s2))
    return digest[s3 - 1:25] + digest[-5:]


@pytest.mark.parametrize("cpu, disk", HARDWARE)
@pytest.mark.parametrize("salts", VALID_SALTS)
def test_matches_reference(cpu, disk, salts):
    password = generate_zel_user1_password(cpu, disk, salts)
    assert password == reference(cpu, disk, salts)
    assert len(password) == 31 - salts["salt3"]
    assert generate_zel_user1_password_with_fallback(cpu, disk, salts) == password
    assert verify_zel_user1_password(password, cpu, disk, salts) is True


@pytest.mark.parametrize("salt3, head", [(1, slice(0, 25)), (9, slice(8, 25))])
def test_documented_lengths(salt3, head):
    salts = {"salt1": 2, "salt2": 3, "salt3": salt3}
    digest = sha("d" * 2 + "c" * 3)  # salt1 repeats the disk id, salt2 the CPU serial
    assert generate_zel_user1_password("c", "d", salts) == digest[head] + digest[59:64]


def test_salt2_only_repeats_and_other_salts_are_ignored():
    base = {"salt1": 1, "salt2": 1, "salt3": 4}
    password = generate_zel_user1_password("c", "d", base)
    assert generate_zel_user1_password("c", "d", {**base, **{f"salt{n}": "junk" for n in range(4, 11)}}) == password
    assert generate_zel_user1_password("c", "d", {**base, "salt2": 2}) != password


@pytest.mark.parametrize(
    "cpu, disk, salts, message",
    [
        ("", "d", {}, EMPTY_MESSAGE),
        ("c", "", VALID_SALTS[0], EMPTY_MESSAGE),
        ("c", "d", {}, SALTS_MESSAGE),
        ("c", "d", {f"salt{n}": 5 for n in range(4, 11)}, SALTS_MESSAGE),
        ("c", "d", {"salt1": 0, "salt2": 1}, SALTS_MESSAGE),
        ("c", "d", {"salt1": 1, "salt2": 1, "salt3": 0}, RANGE_MESSAGE),
        ("c", "d", {"salt1": 10, "salt2": 1, "salt3": 1}, RANGE_MESSAGE),
        ("c", "d", {"salt1": 1, "salt2": -5, "salt3": 1}, RANGE_MESSAGE),
        ("c", "d", {"salt1": 1, "salt2": 1, "salt3": 10**20}, RANGE_MESSAGE),
        ("c", "d", {"salt1": 1, "salt2": 1, "salt3": 0.9}, RANGE_MESSAGE),
    ],
)

def test_strict_checks_in_order(cpu, disk, salts, message):
    check_raises(PasswordGenerationError, message, generate_zel_user1_password, cpu, disk, salts)


def test_error_class():
    assert PasswordGenerationError.__bases__ == (Exception,)
    assert PasswordGenerationError.__doc__ == "密码生成异常"


@pytest.mark.parametrize("args", [(1, "d", {}), ("c", None, {}), ("c", "d", None), ("c", "d", "salts")])
def test_wrong_argument_types(args):
    for fn in (generate_zel_user1_password, generate_zel_user1_password_with_fallback):
        with pytest.raises(TypeError):
            fn(*args)


def test_non_numeric_salt_is_a_type_error_unwrapped():
    with pytest.raises(TypeError):
        generate_zel_user1_password("c", "d", {"salt1": 1, "salt2": 1, "salt3": "1"})


# Fallback mode.

@pytest.mark.parametrize("cpu, disk", [("", "LINUX_DISK_X_FAILED"), ("MAC_UNKNOWN_FAIL", ""), ("a_FAIL", "b")])
@pytest.mark.parametrize("salts", [{}, {"salt3": 0}, {"salt1": -5, "salt2": 0, "salt3": 30},
                                   {"salt1": 2.7, "salt2": 9, "salt3": -3}, {"salt3": 10**20, "salt1": -(10**20)}])
def test_fallback_matches_reference(cpu, disk, salts):
    assert generate_zel_user1_password_with_fallback(cpu, disk, salts) == reference(cpu, disk, salts)


def test_fallback_documented_cases():
    digest = sha("DISK_FALLBACK" + "X_FAIL")  # empty salts: each text once, cut with salt3 = 1
    assert generate_zel_user1_password_with_fallback("X_FAIL", "", {}) == digest[0:25] + digest[59:64]
    assert generate_zel_user1_password_with_fallback("X_FAIL", "", {"salt3": 0}) == digest[-5:]
    marker = "LINUX_DISK_sda_FAILED"
    digest = sha(marker * 2 + "CPU_FALLBACK" * 3)
    assert generate_zel_user1_password_with_fallback("", marker, {"salt1": 2, "salt2": 3}) == digest[:25] + digest[-5:]


def test_fallback_without_marker_delegates():
    check_raises(PasswordGenerationError, EMPTY_MESSAGE, generate_zel_user1_password_with_fallback, "", "disk", {})
    check_raises(PasswordGenerationError, SALTS_MESSAGE, generate_zel_user1_password_with_fallback, "c", "d", {})


@pytest.mark.parametrize("salts, error", [
    ({"salt1": 10**20}, (MemoryError, OverflowError)),
    ({"salt2": 2**40}, (MemoryError, OverflowError)),
    ({"salt3": None}, TypeError),
    ({"salt1": "x"}, TypeError),
])
def test_fallback_hostile_salts_fail_plainly(salts, error):
    with pytest.raises(error):
        generate_zel_user1_password_with_fallback("CPU_FAIL", "disk", salts)


# Verification.

def test_verify_answers_false_instead_of_raising():
    salts = VALID_SALTS[3]
    password = generate_zel_user1_password("c", "d", salts)
    assert verify_zel_user1_password(password, "c", "d", salts) is True
    assert verify_zel_user1_password(password.upper(), "c", "d", salts) is (password.upper() == password)
    assert verify_zel_user1_password(password + "0", "c", "d", salts) is False
    assert verify_zel_user1_password(password, "", "d", salts) is False
    assert verify_zel_user1_password(password, "c", "d", {**salts, "salt3": 0}) is False
    assert verify_zel_user1_password(password, "c", "d", {**salts, "salt3": None}) is False
    assert verify_zel_user1_password(password, "c", "d", {}) is False
    assert verify_zel_user1_password(password=password, cpu_serial="c", disk_id="d", salts=salts) is True
