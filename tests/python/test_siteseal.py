import hashlib
import random
from collections.abc import Mapping

import pytest

from zel.domain.crypto_layer.siteseal import (
    SitesealError,
    extract_credentials_from_cipher,
    generate_siteseal,
    generate_siteseal_with_fallback,
    verify_siteseal,
)
from reference import check_raises, rep, sha

KEYS = [f"salt{n}" for n in range(1, 11)]
HARDWARE = [
    ("BFEBFBFF000906EA", "S3Z9NB0K123456A"),
    ("a", "b"),
    ("处理器-序列号", "磁盘é"),
    ("\U0001F600cpu", "disk\U00010348"),
    ("cpu\ud800", "\udfffdisk"),  # lone surrogates travel as themselves
]
RNG = random.Random(20261212)
VALID_SALTS = [dict(zip(KEYS, (RNG.randint(1, 9) for _ in KEYS))) for _ in range(12)]
EMPTY_MESSAGE = "CPU序列号和硬盘ID不能为空"
RANGE_MESSAGE = "动态盐值必须在1-9之间"


def reference(cpu, disk, salts):
    """The strict derivation written out with hashlib and slicing."""
    s1, s2, s4, s5 = (salts[k] for k in ("salt1", "salt2", "salt4", "salt5"))
    digest = sha(disk * s4 + cpu * s2)
    length = len(digest)
    account_start = 0 if s2 - 1 >= length else s2 - 1
    password_start = 0 if s1 - 1 >= length else s1 - 1
    account = digest[account_start:min(5, length)] + digest[-s5:]
    password = digest[password_start:min(20, length)] + digest[-s1:]
    return digest, account, password


def reference_fallback(cpu, disk, salts):
    cpu, disk = cpu or "CPU_FALLBACK", disk or "DISK_FALLBACK"
    s1, s2, s4, s5 = (int(salts.get(k, 1)) for k in ("salt1", "salt2", "salt4", "salt5"))
    digest = sha(rep(disk, s4) + rep(cpu, s2))
    return digest, digest[s2 - 1:5] + digest[-s5:], digest[s1 - 1:20] + digest[-s1:]


@pytest.mark.parametrize("cpu, disk", HARDWARE)
@pytest.mark.parametrize("salts", VALID_SALTS)
def test_matches_reference(cpu, disk, salts):
    result = generate_siteseal(cpu, disk, salts)
    assert result == reference(cpu, disk, salts)
    assert generate_siteseal_with_fallback(cpu, disk, salts) == result
    assert verify_siteseal(result[0], cpu, disk, salts) is True
    assert extract_credentials_from_cipher(result[0], salts) == result[1:]


def test_documented_cut():
    salts = {"salt1": 3, "salt2": 2, "salt4": 1, "salt5": 4}
    digest, account, password = generate_siteseal("cpu", "disk", salts)
    assert account == digest[1:5] + digest[60:64]
    assert password == digest[2:20] + digest[61:64]
    assert len(password) == 21


@pytest.mark.parametrize("salt2", [6, 7, 8, 9])
def test_late_salt2_leaves_only_the_tail(salt2):
    digest, account, _ = generate_siteseal("cpu", "disk", {"salt1": 1, "salt2": salt2, "salt4": 1, "salt5": 3})
    assert account == digest[-3:]


def test_disk_id_comes_first():
    salts = {"salt1": 1, "salt2": 1, "salt4": 1, "salt5": 1}
    assert generate_siteseal("x", "y", salts)[0] == sha("yx")
    assert generate_siteseal("y", "x", salts)[0] == sha("xy")


@pytest.mark.parametrize(
    "cpu, disk, salts, message",
    [
        ("", "disk", {}, EMPTY_MESSAGE),
        ("cpu", "", VALID_SALTS[0], EMPTY_MESSAGE),
        ("cpu", "disk", {}, "动态盐不完整，缺少salt1"),
        ("cpu", "disk", {"salt2": 1, "salt5": 1}, "动态盐不完整，缺少salt1"),
        ("cpu", "disk", {"salt1": 1, "salt2": 1, "salt5": 1}, "动态盐不完整，缺少salt4"),
        ("cpu", "disk", {"salt1": 1, "salt2": 1, "salt4": 0}, "动态盐不完整，缺少salt5"),
        ("cpu", "disk", {"salt1": 0, "salt2": 1, "salt4": 1, "salt5": 1}, RANGE_MESSAGE),
        ("cpu", "disk", {"salt1": 1, "salt2": 1, "salt4": 10, "salt5": 1}, RANGE_MESSAGE),
        ("cpu", "disk", {"salt1": 1, "salt2": -5, "salt4": 1, "salt5": 1}, RANGE_MESSAGE),
        ("cpu", "disk", {"salt1": 1, "salt2": 1, "salt4": 1, "salt5": 10**20}, RANGE_MESSAGE),
        ("cpu", "disk", {"salt1": 1, "salt2": 1, "salt4": 1, "salt5": 0.5}, RANGE_MESSAGE),
    ],
)
def test_strict_checks_in_order(cpu, disk, salts, message):
    check_raises(SitesealError, message, generate_siteseal, cpu, disk, salts)


def test_unused_salts_are_not_required_and_floats_truncate():
    salts = {"salt1": 3.9, "salt2": 2.2, "salt4": 9.99, "salt5": 1.0, "salt3": "ignored", "salt6": None}
    assert generate_siteseal("cpu", "disk", salts) == reference("cpu", "disk", {"salt1": 3, "salt2": 2, "salt4": 9,
                                                                                "salt5": 1})


def test_error_class():
    assert SitesealError.__bases__ == (Exception,)
    assert SitesealError.__doc__ == "环境密文生成异常"


@pytest.mark.parametrize(
    "args",
    [
        (None, "disk", VALID_SALTS[0]),
        ("cpu", b"disk", VALID_SALTS[0]),
        ("cpu", "disk", None),
        ("cpu", "disk", [("salt1", 1)]),
    ],
)
def test_wrong_argument_types(args):
    with pytest.raises(TypeError):
        generate_siteseal(*args)
    with pytest.raises(TypeError):
        generate_siteseal_with_fallback(*args)


@pytest.mark.parametrize("bad", ["3", None, [3]])
def test_non_numeric_salt_is_a_type_error_before_the_guarded_section(bad):
    with pytest.raises(TypeError):
        generate_siteseal("cpu", "disk", {"salt1": 1, "salt2": bad, "salt4": 1, "salt5": 1})


def test_keywords():
    salts = VALID_SALTS[1]
    assert generate_siteseal(cpu_serial="c", disk_id="d", salts=salts) == generate_siteseal("c", "d", salts)
    assert verify_siteseal(siteseal="0" * 64, cpu_serial="c", disk_id="d", salts=salts) is False
    assert extract_credentials_from_cipher(siteseal="0" * 64, salts=salts)


# Fallback mode.

FALLBACK_SALTS = [
    {},
    {"salt5": 0},
    {"salt2": 0, "salt1": -5},
    {"salt1": 9, "salt2": 9, "salt4": 9, "salt5": 9},
    {"salt1": 10, "salt2": -1, "salt4": 0, "salt5": -3},
    {"salt1": 70, "salt5": 64, "salt2": 3.7, "salt4": -2.5},
    {"salt1": -100, "salt2": 6, "salt4": 2, "salt5": -64},
]


@pytest.mark.parametrize("cpu, disk", [("", "LINUX_DISK_UNKNOWN_FAIL"), ("MAC_UNKNOWN_FAIL", ""),
                                       ("LINUX_Xeon_FAIL", "abc"), ("x", "DISK_GET_FAILED"), ("", "_FAIL\U0001F600")])
@pytest.mark.parametrize("salts", FALLBACK_SALTS)
def test_fallback_matches_reference(cpu, disk, salts):
    assert generate_siteseal_with_fallback(cpu, disk, salts) == reference_fallback(cpu, disk, salts)


def test_fallback_documented_cases():
    digest, account, _ = generate_siteseal_with_fallback("", "X_FAIL", {"salt4": 2, "salt2": 3, "salt5": 0})
    assert digest == sha("X_FAIL" * 2 + "CPU_FALLBACK" * 3)
    assert account == digest[2:5] + digest  # salt5 = 0: the tail is the whole digest
    digest, account, password = generate_siteseal_with_fallback("A_FAIL", "", {"salt2": 0})
    assert digest == sha("DISK_FALLBACK")  # salt2 = 0 drops the CPU serial
    assert account == digest[-1:]  # [-1:5] is empty
    assert password == digest[0:20] + digest[-1:]


def test_fallback_without_marker_delegates_and_its_errors_pass():
    check_raises(SitesealError, EMPTY_MESSAGE, generate_siteseal_with_fallback, "", "ordinary-disk", {})
    check_raises(SitesealError, "动态盐不完整，缺少salt1", generate_siteseal_with_fallback, "cpu", "disk", {})


@pytest.mark.parametrize("salts, error", [
    ({"salt4": 10**20}, (MemoryError, OverflowError)),
    ({"salt2": 2**40}, (MemoryError, OverflowError)),
    ({"salt4": 2**62}, (MemoryError, OverflowError)),
    ({"salt1": None}, TypeError),
    ({"salt5": "2"}, TypeError),
    ({"salt2": float("inf")}, OverflowError),
    ({"salt2": float("nan")}, ValueError),
])
def test_fallback_hostile_salts_fail_plainly(salts, error):
    with pytest.raises(error):
        generate_siteseal_with_fallback("CPU_FAIL", "disk", salts)


def test_fallback_huge_negative_and_beyond_64_bit_salts():
    salts = {"salt1": -(10**30), "salt2": -(10**20), "salt4": 1, "salt5": 10**25}
    digest, account, password = generate_siteseal_with_fallback("A_FAIL", "d", salts)
    assert digest == sha("d")
    assert (digest, account, password) == reference_fallback("A_FAIL", "d", salts)
    assert password == digest[:20]  # the tail of -(-10**30) characters is empty


# Verification.

def test_verify_answers_false_instead_of_raising():
    salts = VALID_SALTS[2]
    digest = generate_siteseal("cpu", "disk", salts)[0]
    assert verify_siteseal(digest, "cpu", "disk", salts) is True
    assert verify_siteseal(digest.upper(), "cpu", "disk", salts) is False
    assert verify_siteseal(digest[:-1], "cpu", "disk", salts) is False
    assert verify_siteseal(digest, "cpu", "disk", {}) is False
    assert verify_siteseal(digest, "", "disk", salts) is False
    assert verify_siteseal(digest, "cpu", "disk", {**salts, "salt1": 0}) is False
    assert verify_siteseal(digest, "cpu", "disk", {**salts, "salt1": "x"}) is False
    assert verify_siteseal(digest, "cpu", "disk", {**salts, "salt1": None}) is False


def test_verify_answers_false_for_a_mapping_that_cannot_be_read():
    class Broken(Mapping):
        def __getitem__(self, key):
            raise RuntimeError("unreadable")

        def __iter__(self):
            return iter(["salt1"])

        def __len__(self):
            return 1

    assert verify_siteseal("0" * 64, "cpu", "disk", Broken()) is False
    with pytest.raises(RuntimeError):
        generate_siteseal("cpu", "disk", Broken())


# Re-extraction from a stored cipher.

def test_extract_takes_tails_from_the_end_of_longer_texts():
    salts = {"salt1": 2, "salt2": 3, "salt5": 4}
    cipher = "0123456789abcdef" * 4 + "Z"
    assert extract_credentials_from_cipher(cipher, salts) == (cipher[2:5] + cipher[-4:], cipher[1:20] + cipher[-2:])


def test_extract_counts_code_points():
    cipher = "\U0001F600" * 63 + "é"
    salts = {"salt1": 1, "salt2": 1, "salt5": 2}
    assert extract_credentials_from_cipher(cipher, salts) == ("\U0001F600" * 6 + "é", "\U0001F600" * 20 + "é")
    check_raises(SitesealError, "环境密文格式无效", extract_credentials_from_cipher, "\U0001F600" * 63, salts)


@pytest.mark.parametrize(
    "cipher, salts, message",
    [
        ("", {}, "环境密文格式无效"),
        ("f" * 63, {"salt1": 1, "salt2": 1, "salt5": 1}, "环境密文格式无效"),
        ("f" * 64, {"salt2": 1, "salt4": 1}, "动态盐不完整，缺少salt1"),
        ("f" * 64, {"salt1": 1, "salt2": 1, "salt4": 1}, "动态盐不完整，缺少salt5"),
        ("f" * 64, {"salt1": 1, "salt2": 10, "salt5": 1}, RANGE_MESSAGE),
    ],
)

def test_extract_checks(cipher, salts, message):
    check_raises(SitesealError, message, extract_credentials_from_cipher, cipher, salts)


def test_ten_megabyte_texts():
    big = "x" * 10_000_000
    salts = {"salt1": 1, "salt2": 1, "salt4": 1, "salt5": 1}
    digest = generate_siteseal(big, "d", salts)[0]
    assert digest == sha("d" + big)
    assert extract_credentials_from_cipher(big, salts) == ("x" * 6, "x" * 21)
