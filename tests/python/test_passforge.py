"""passforge against a plain Python statement of its rules, plus the on-demand boxcrypt lookup."""
import base64
import collections.abc
import hashlib
import sys
import types

import pytest
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from zel.domain.crypto_layer import boxcrypt, passforge
from reference import sha

Error = passforge.CredentialGenerationError
WEIGHT = 1234056781234567  # positions 1..9: 1 2 3 4 0 5 6 7 8
SALTS = {"salt1": 2, "salt2": 4, "salt3": 7, "salt4": 3, "salt5": 5}
SEAL = hashlib.sha256(b"siteseal").hexdigest()


def digit(weight_str, p):
    return int(weight_str[p - 1]) if len(weight_str) >= p else 1


def cut(h, weight_str, s):
    d4 = digit(weight_str, int(s["salt4"])) or 1
    d5 = digit(weight_str, int(s["salt5"])) or 1
    return (h[d4 - 1 : d4 + 4] + h[-int(s["salt1"]) :], h[d5 - 1 : d5 + 6] + h[-int(s["salt2"]) :])


def reference_derived(info_type, agent_name, siteseal, weight, s):
    w = str(weight)
    combined = (
        info_type * digit(w, 9) + siteseal * digit(w, int(s["salt2"])) + agent_name * digit(w, int(s["salt1"])) + info_type
    )
    return cut(sha(combined), w, s)


def reference_query(info_type, agent_name, disk_id, weight, s):
    w = str(weight)
    combined = info_type * digit(w, 9) + disk_id * digit(w, 7) + agent_name * digit(w, 7) + info_type
    return cut(sha(combined), w, s)


def reference_migration(key, s):
    h = sha(key)
    s4, s1, s5, s2 = (int(s.get(k, 1)) for k in ("salt4", "salt1", "salt5", "salt2"))
    return h[s4 - 1 : s4 + 4] + h[-s1:], h[s5 - 1 : s5 + 6] + h[-s2:]


CASES = [
    ("手机号", "agent-7", WEIGHT, SALTS),
    ("邮箱", "🔑 agent", 1765432109876543, {"salt1": 9, "salt2": 9, "salt4": 9, "salt5": 9}),
    ("info", "a", 42, {"salt1": 1, "salt2": 1, "salt4": 8, "salt5": 9}),  # short weight: counts of 1
    ("info", "a", 1234567801234567, {"salt1": 3.9, "salt2": 2.2, "salt4": 1, "salt5": 2}),  # 9th digit 0, floats
    ("x" * 100_000, "y", 99999999999999999999999, SALTS),  # beyond 64 bits, GIL released
    ("lone \ud800", "agent", WEIGHT, SALTS),
]


@pytest.mark.parametrize("info_type, agent_name, weight, salts", CASES)
def test_storing_and_query_rules(info_type, agent_name, weight, salts):
    expected = reference_derived(info_type, agent_name, SEAL, weight, salts)
    assert passforge.generate_derived_credentials(info_type, agent_name, SEAL, weight, salts) == expected
    assert passforge.verify_derived_credentials(*expected, info_type, agent_name, SEAL, weight, salts)
    assert passforge.generate_query_credentials(info_type, agent_name, "WD-1", weight, salts) == reference_query(
        info_type, agent_name, "WD-1", weight, salts
    )


def test_spec_example_and_lengths():
    h = sha("手机号" * 8 + SEAL * 4 + "agent" * 2 + "手机号")
    assert passforge.generate_derived_credentials("手机号", "agent", SEAL, WEIGHT, SALTS) == (h[2:7] + h[62:], h[0:7] + h[60:])
    account, password = passforge.generate_derived_credentials("i", "a", SEAL, WEIGHT, {f"salt{n}": 9 for n in (1, 2, 4, 5)})
    assert (len(account), len(password)) == (14, 16)


@pytest.mark.parametrize(
    "salts",
    [
        {"salt1": 0, "salt2": 4, "salt4": 3, "salt5": 5},  # tail of 0: the whole digest
        {"salt1": -5, "salt2": 10**20, "salt4": 0, "salt5": -3},  # positions from the end
        {"salt1": 10**20, "salt2": -(10**20), "salt4": 10**20, "salt5": 17},
    ],
)
def test_query_rule_takes_any_salt(salts):
    result = passforge.generate_query_credentials("info", "agent", "disk", WEIGHT, salts)
    assert result == reference_query("info", "agent", "disk", WEIGHT, salts)
    if salts["salt1"] == 0:
        assert len(result[0]) == 69


def test_query_position_before_the_first_digit_fails_wrapped():
    with pytest.raises(Error, match="^查询凭证生成失败: "):
        passforge.generate_query_credentials("info", "agent", "disk", WEIGHT, {**SALTS, "salt4": -20})


@pytest.mark.parametrize(
    "args, message",
    [
        (("", "a", "s", 0, {}), "信息类型、Agent名称和初始环境密文不能为空"),
        (("i", "a", "s", 0, {}), "权重参数必须是正整数"),
        (("i", "a", "s", -1, SALTS), "权重参数必须是正整数"),
        (("i", "a", "s", WEIGHT, {"salt1": 1, "salt2": 1, "salt5": 1}), "动态盐不完整，缺少salt4"),
        (("i", "a", "s", WEIGHT, {**SALTS, "salt5": 0}), "动态盐值必须在1-9之间"),
        (("i", "a", "s", WEIGHT, {**SALTS, "salt2": 10**20}), "动态盐值必须在1-9之间"),
        (("i", "a", "s", WEIGHT, {**SALTS, "salt1": 9.9}), None),  # 9.9 reads as 9
    ],
)
def test_storing_rule_checks(args, message):
    if message is None:
        passforge.generate_derived_credentials(*args)
        return
    with pytest.raises(Error) as raised:
        passforge.generate_derived_credentials(*args)
    assert str(raised.value) == message
    assert raised.type is Error and Error.__bases__ == (Exception,)
    assert Error.__doc__ == "派生凭证生成异常"


def test_query_rule_checks():
    with pytest.raises(Error, match="^信息类型、Agent名称和硬盘ID不能为空$"):
        passforge.generate_query_credentials("i", "a", "", WEIGHT, SALTS)
    with pytest.raises(Error, match="^动态盐不完整，缺少salt1$"):
        passforge.generate_query_credentials("i", "a", "d", WEIGHT, {})
    with pytest.raises(TypeError):
        passforge.generate_query_credentials("i", "a", "d", WEIGHT, {**SALTS, "salt2": "4"})


def test_verification_never_raises():
    account, password = passforge.generate_derived_credentials("i", "a", SEAL, WEIGHT, SALTS)
    assert not passforge.verify_derived_credentials(account, password + "0", "i", "a", SEAL, WEIGHT, SALTS)
    assert not passforge.verify_derived_credentials(account[:-1], password, "i", "a", SEAL, WEIGHT, SALTS)
    assert not passforge.verify_derived_credentials(account, password, "i", "a", SEAL, 0, SALTS)
    assert not passforge.verify_derived_credentials(account, password, "i", "a", SEAL, WEIGHT, {"salt1": None})
    assert not passforge.verify_derived_credentials(account, password, "i", "a", SEAL, WEIGHT, {**SALTS, "salt1": "x"})

    class Unreadable(collections.abc.Mapping):
        def __getitem__(self, key):
            raise RuntimeError("unreadable")

        def __iter__(self):
            return iter(SALTS)

        def __len__(self):
            return len(SALTS)

    assert not passforge.verify_derived_credentials(account, password, "i", "a", SEAL, WEIGHT, Unreadable())


@pytest.mark.parametrize(
    "salts",
    [{"salt3": 5}, SALTS, {"salt1": 0, "salt4": 0, "salt5": 70}, {"salt1": -(10**30), "salt2": 10**30, "salt4": -3}],
)
def test_migration(salts):
    assert passforge.generate_migration_credentials("migrate key", salts) == reference_migration("migrate key", salts)


def test_migration_checks_and_wrapping():
    with pytest.raises(Error, match="^迁移密钥不能为空$"):
        passforge.generate_migration_credentials("", SALTS)
    with pytest.raises(Error, match="^动态盐不能为空$"):
        passforge.generate_migration_credentials("k", {})
    with pytest.raises(Error, match="^迁移凭证生成失败: "):
        passforge.generate_migration_credentials("k", {"salt4": None})


def peer_encrypt(plaintext, key):
    padder = padding.PKCS7(128).padder()
    data = padder.update(plaintext.encode("utf-8", "surrogatepass")) + padder.finalize()
    encryptor = Cipher(algorithms.AES(hashlib.sha256(key.encode()).digest()), modes.CBC(boxcrypt.iv)).encryptor()
    return base64.b64encode(encryptor.update(data) + encryptor.finalize()).decode()


@pytest.mark.parametrize("plaintext, key", [("p", "k"), ("记录 \udc80", "任何密钥"), ("x" * 200_000, "k" * 100_000)])
def test_aes_wrapper_round_trip(plaintext, key):
    ciphertext = passforge.aes_encrypt(plaintext, key)
    if key.isascii():
        assert ciphertext == peer_encrypt(plaintext, key)
    assert passforge.aes_decrypt(ciphertext, key) == plaintext
    with pytest.raises(Error, match="^AES decrypt failed: BOXCRYPT decrypt failed: "):
        passforge.aes_decrypt(ciphertext[:-1], key)


def test_aes_wrapper_checks():
    with pytest.raises(Error, match="^明文和密钥不能为空$"):
        passforge.aes_encrypt("", "k")
    with pytest.raises(Error, match="^密文和密钥不能为空$"):
        passforge.aes_decrypt("c", "")
    with pytest.raises(TypeError):
        passforge.aes_encrypt(b"p", "k")


def test_aes_wrapper_uses_boxcrypt_as_it_is_at_call_time(monkeypatch):
    calls = []

    def fake_encrypt(plaintext, key_n):
        calls.append((plaintext, key_n))
        return 42  # returned unchanged

    def failing_decrypt(ciphertext, key_n):
        raise KeyError("missing")

    monkeypatch.setattr(boxcrypt, "encrypt_with_boxcrypt", fake_encrypt)
    monkeypatch.setattr(boxcrypt, "decrypt_with_boxcrypt", failing_decrypt)
    assert passforge.aes_encrypt("p", "k") == 42
    assert calls == [("p", hashlib.sha256(b"k").hexdigest())]
    with pytest.raises(Error) as raised:
        passforge.aes_decrypt("c", "k")
    assert str(raised.value) == "AES decrypt failed: 'missing'"


def test_aes_wrapper_without_boxcrypt(monkeypatch):
    monkeypatch.setitem(sys.modules, "zel.domain.crypto_layer.boxcrypt", types.ModuleType("empty"))
    with pytest.raises(Error, match="^AES加密失败: cannot import name 'encrypt_with_boxcrypt'"):
        passforge.aes_encrypt("p", "k")


@pytest.mark.parametrize(
    "call",
    [
        lambda: passforge.generate_derived_credentials("i", "a", "s", "1234", SALTS),
        lambda: passforge.generate_derived_credentials("i", "a", "s", 1.5, SALTS),
        lambda: passforge.generate_derived_credentials("i", "a", "s", True, SALTS),
        lambda: passforge.generate_query_credentials("i", "a", None, WEIGHT, SALTS),
        lambda: passforge.generate_query_credentials("i", "a", "d", WEIGHT, [("salt1", 1)]),
        lambda: passforge.generate_migration_credentials("k"),
        lambda: passforge.verify_derived_credentials("a", "p", "i", "a", "d", WEIGHT, SALTS, 1),
        lambda: passforge.aes_decrypt(ciphertext="c", key="k", extra=1),
    ],
)

def test_wrong_arguments_are_type_errors(call):
    with pytest.raises(TypeError):
        call()
