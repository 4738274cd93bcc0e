"""passforge: known answers for every rule, its checks, and the on-demand boxcrypt lookup."""
import collections.abc
import hashlib
import sys
import types

import pytest

from zel.domain.crypto_layer import boxcrypt, passforge
from support import salts, text, vectors

Error = passforge.CredentialGenerationError
WEIGHT = 1234056781234567  # positions 1..9: 1 2 3 4 0 5 6 7 8
SALTS = {"salt1": 2, "salt2": 4, "salt3": 7, "salt4": 3, "salt5": 5}
SEAL = hashlib.sha256(b"siteseal").hexdigest()


@pytest.mark.parametrize("vector", vectors("passforge_storing"))
def test_storing_rule_known_answers(vector):
    args = (text(vector["info_type"]), text(vector["agent_name"]), vector["siteseal"], int(vector["weight"]),
            salts(vector["salts"]))
    expected = (vector["account"], vector["password"])
    assert passforge.generate_derived_credentials(*args) == expected
    assert passforge.verify_derived_credentials(*expected, *args)


@pytest.mark.parametrize("vector", vectors("passforge_query"))
def test_query_rule_known_answers(vector):
    assert passforge.generate_query_credentials(
        text(vector["info_type"]), text(vector["agent_name"]), text(vector["disk_id"]), int(vector["weight"]),
        salts(vector["salts"])) == (vector["account"], vector["password"])


def test_fractional_salts_truncate():
    fractional = {"salt1": 3.9, "salt2": 2.2, "salt4": 1.5, "salt5": 2.999}
    whole = {"salt1": 3, "salt2": 2, "salt4": 1, "salt5": 2}
    for rule in (passforge.generate_derived_credentials, passforge.generate_query_credentials):
        assert rule("info", "a", SEAL, WEIGHT, fractional) == rule("info", "a", SEAL, WEIGHT, whole)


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


@pytest.mark.parametrize("vector", vectors("passforge_migration"))
def test_migration_known_answers(vector):
    assert passforge.generate_migration_credentials(text(vector["migrate_key"]), salts(vector["salts"])) == (
        vector["account"], vector["password"])


def test_migration_checks_and_wrapping():
    with pytest.raises(Error, match="^迁移密钥不能为空$"):
        passforge.generate_migration_credentials("", SALTS)
    with pytest.raises(Error, match="^动态盐不能为空$"):
        passforge.generate_migration_credentials("k", {})
    with pytest.raises(Error, match="^迁移凭证生成失败: "):
        passforge.generate_migration_credentials("k", {"salt4": None})


@pytest.mark.parametrize("vector", vectors("passforge_aes"))
def test_aes_wrapper_known_answers(vector):
    plaintext, key = text(vector["plaintext"]), text(vector["key"])
    assert passforge.aes_encrypt(plaintext, key) == vector["ciphertext"]
    assert passforge.aes_decrypt(vector["ciphertext"], key) == plaintext


def test_aes_wrapper_round_trip_of_long_texts():
    plaintext, key = "x" * 200_000, "k" * 100_000
    ciphertext = passforge.aes_encrypt(plaintext, key)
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
