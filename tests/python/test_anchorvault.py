"""anchorvault: root key protection, with rigmark replaced by a stub collector."""
import hashlib
import logging
import sys
import types

import pytest

from zel.domain.crypto_layer import anchorvault, passforge
from support import text, vectors

LOGGER = "zel.domain.crypto_layer.anchorvault"
MIGRATE_HASH = hashlib.sha256(b"migrate").hexdigest()


def sha(literal):
    return hashlib.sha256(literal.encode()).hexdigest()


@pytest.fixture
def rigmark(monkeypatch):
    module = types.ModuleType("zel.domain.crypto_layer.rigmark")
    module.get_hardware_info = lambda: ("CPU-1", "DISK-2", "BOARD-3")
    monkeypatch.setitem(sys.modules, "zel.domain.crypto_layer.rigmark", module)
    return module


def test_logger_exists_from_load():
    assert LOGGER in logging.Logger.manager.loggerDict


def test_aes_key_1_asks_rigmark_at_each_call(rigmark):
    assert anchorvault.get_aes_key_1() == sha("CPU-1DISK-2BOARD-3")
    rigmark.get_hardware_info = lambda: ["a", "b", "c"]
    assert anchorvault.get_aes_key_1() == sha("abc")


@pytest.mark.parametrize(
    "result, error, message",
    [
        (("a", "b"), ValueError, "not enough values to unpack (expected 3, got 2)"),
        (("a", "b", "c", "d"), ValueError, "too many values to unpack (expected 3)"),
        (None, TypeError, "cannot unpack non-iterable NoneType object"),
        (("a", 1, "c"), TypeError, None),
    ],
)
def test_aes_key_1_unpacking(rigmark, result, error, message):
    rigmark.get_hardware_info = lambda: result
    with pytest.raises(error) as raised:
        anchorvault.get_aes_key_1()
    if message:
        assert str(raised.value) == message


def test_aes_key_1_passes_collector_failures_through(rigmark):
    class CollectorFailure(Exception):
        pass

    def fail():
        raise CollectorFailure("no disk")

    rigmark.get_hardware_info = fail
    with pytest.raises(CollectorFailure, match="^no disk$"):
        anchorvault.get_aes_key_1()


@pytest.mark.parametrize("vector", vectors("anchorvault_keys"))
def test_keys_known_answers(vector):
    key2 = anchorvault.get_aes_key_2(text(vector["personal_key"]), text(vector["weight_param"]))
    assert key2 == vector["aes_key_2"]
    assert anchorvault._get_aes_key_3(key2) == vector["aes_key_3"]


@pytest.mark.parametrize("vector", vectors("anchorvault_weight"))
def test_weight_param_known_answers(vector):
    assert anchorvault.expand_weight_param(vector["weight_param"]) == vector["expanded"]
    encrypted = anchorvault.encrypt_weight_param(vector["weight_param"], vector["aes_key_2"])
    assert encrypted == vector["ciphertext"]
    assert anchorvault.decrypt_weight_param(encrypted, vector["aes_key_2"]) == vector["expanded"]


@pytest.mark.parametrize("vector", vectors("anchorvault_root_key"))
def test_root_key_data_known_answers(vector):
    encrypted = anchorvault.encrypt_root_key_data(vector["root_key"], vector["migrate_key"], vector["rigmark"])
    assert encrypted == vector["ciphertext"]
    root_key, migrate_hash, rigmark = vector["combined"].split("|")
    assert anchorvault.decrypt_root_key_data(encrypted, vector["aes_key_2"]) == {
        "root_key": root_key, "migrate_key_hash": migrate_hash, "rigmark": rigmark}


def test_short_keys():
    assert anchorvault._get_aes_key_3("短い") == "い短"
    assert anchorvault._get_aes_key_3("x" * 30) == "x" * 30
    assert anchorvault.hash_migrate_key("migrate") == MIGRATE_HASH


@pytest.mark.parametrize(
    "weight, expanded",
    [("1", "123456789"), ("2", "234567891"), ("9", "912345678"), ("35", "345678912"), ("0", "123456789"),
     ("", "123456789"), ("a", "123456789"), ("3a", "123456789"), ("٣", "345678912"), ("３", "345678912"),
     (" 3", "123456789")],
)
def test_expand_weight_param(weight, expanded):
    assert anchorvault.expand_weight_param(weight) == expanded


@pytest.mark.parametrize("digit", ["²", "①", "\u2079", "\U0001F101"])
def test_expand_weight_param_with_digits_int_rejects(digit):
    assert digit.isdigit() and not digit.isdecimal()
    with pytest.raises(ValueError):
        anchorvault.expand_weight_param(digit)


@pytest.mark.parametrize(
    "root_key, personal, weight",
    [("personal_7", "personal", "7"), ("  personal_7 ", "personal", "7"), ("a_b_c", "a", "b"),
     ("key__9", "key", ""), ("_5", "", "5"), ("密钥_3", "密钥", "3")],
)
def test_root_key_data_round_trip(root_key, personal, weight):
    encrypted = anchorvault.encrypt_root_key_data(root_key, "migrate", "fingerprint")
    data = anchorvault.decrypt_root_key_data(encrypted, anchorvault.get_aes_key_2(personal, weight))
    assert data == {"root_key": root_key, "migrate_key_hash": MIGRATE_HASH, "rigmark": "fingerprint"}
    assert list(data) == ["root_key", "migrate_key_hash", "rigmark"]


def test_large_root_key_data_round_trip():
    # Large inputs run without the GIL; the wrapper calls take it back.
    rigmark = "指纹" * 70_000
    encrypted = anchorvault.encrypt_root_key_data("personal_7", "migrate", rigmark)
    data = anchorvault.decrypt_root_key_data(encrypted, anchorvault.get_aes_key_2("personal", "7"))
    assert data["rigmark"] == rigmark


@pytest.mark.parametrize(
    "root_key, rigmark, named",
    [("", "fp", "root_key"), ("nounderscore", "fp", "root_key"), ("a|b_1", "fp", "root_key"),
     ("a_1", "f|p", "rigmark")],
)
def test_root_keys_that_could_not_be_read_back(monkeypatch, root_key, rigmark, named):
    hashed = []
    monkeypatch.setattr(anchorvault, "aes_encrypt", lambda *args: hashed.append(args))
    with pytest.raises(ValueError, match=named) as raised:
        anchorvault.encrypt_root_key_data(root_key, "migrate", rigmark)
    assert hashed == []
    assert "migrate" not in str(raised.value)


def test_wrong_key_is_logged_and_raised_as_exception(caplog):
    encrypted = anchorvault.encrypt_root_key_data("personal_7", "migrate", "fp")
    with caplog.at_level(logging.ERROR, logger=LOGGER):
        with pytest.raises(Exception) as raised:
            anchorvault.decrypt_root_key_data(encrypted, anchorvault.get_aes_key_2("personal", "8"))
    assert type(raised.value) is Exception
    cause = str(raised.value).removeprefix("Decryption failed: ")
    assert cause.startswith("AES decrypt failed: BOXCRYPT decrypt failed: ")
    assert [(r.name, r.levelno, r.getMessage()) for r in caplog.records] == [
        (LOGGER, logging.ERROR, "Root key decryption failed: " + cause)
    ]


def test_combined_data_format(monkeypatch, caplog):
    for decrypted in ("a|b", "a|b|c|d", ""):
        monkeypatch.setattr(anchorvault, "aes_decrypt", lambda c, k, d=decrypted: d)
        with caplog.at_level(logging.ERROR, logger=LOGGER):
            with pytest.raises(Exception, match="^Invalid combined data format$") as raised:
                anchorvault.decrypt_root_key_data("c", "k")
        assert type(raised.value) is Exception
    assert caplog.records == []


def test_wrapper_is_the_module_global(monkeypatch):
    seen = []
    monkeypatch.setattr(anchorvault, "aes_encrypt", lambda text, key: seen.append((text, key)) or "sealed")
    assert anchorvault.encrypt_weight_param("3", "k" * 64) == "sealed"
    assert seen == [("345678912", ("k" * 64)[:30][::-1])]
    assert anchorvault.aes_decrypt is passforge.aes_decrypt


def test_encrypt_failures_pass_through(monkeypatch):
    def refuse(text, key):
        raise passforge.CredentialGenerationError("AES加密失败: refused")

    monkeypatch.setattr(anchorvault, "aes_encrypt", refuse)
    with pytest.raises(passforge.CredentialGenerationError, match="^AES加密失败: refused$"):
        anchorvault.encrypt_root_key_data("a_1", "m", "fp")


@pytest.mark.parametrize("weight", ["1", "7", "35", "x", ""])
def test_weight_param_round_trip(weight):
    key2 = anchorvault.get_aes_key_2("personal", "7")
    encrypted = anchorvault.encrypt_weight_param(weight, key2)
    assert anchorvault.decrypt_weight_param(encrypted, key2) == anchorvault.expand_weight_param(weight)


def test_weight_param_wrong_key(caplog):
    encrypted = anchorvault.encrypt_weight_param("3", anchorvault.get_aes_key_2("a", "1"))
    with caplog.at_level(logging.ERROR, logger=LOGGER):
        with pytest.raises(Exception) as raised:
            anchorvault.decrypt_weight_param(encrypted, anchorvault.get_aes_key_2("a", "2"))
    assert type(raised.value) is Exception
    assert str(raised.value).startswith("Weight param decryption failed: AES decrypt failed: ")
    assert [r.getMessage() for r in caplog.records] == [str(raised.value)]


@pytest.mark.parametrize(
    "call",
    [
        lambda: anchorvault.get_aes_key_1(1),
        lambda: anchorvault.get_aes_key_2("p", 7),
        lambda: anchorvault.encrypt_root_key_data("a_1", "m"),
        lambda: anchorvault.decrypt_root_key_data(b"c", "k"),
        lambda: anchorvault.expand_weight_param(3),
        lambda: anchorvault.encrypt_weight_param(weight_param="3", key="k"),
        lambda: anchorvault.hash_migrate_key(None),
    ],
)

def test_wrong_arguments_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_wrappers_reach_a_replaced_per_record_layer(monkeypatch):
    """The work stays in C++ only while every function on the way is the package's own."""
    from zel.domain.crypto_layer import boxcrypt

    seen = []
    monkeypatch.setattr(boxcrypt, "encrypt_with_boxcrypt", lambda text, key_n: seen.append(text) or "sealed")
    key_2 = anchorvault.get_aes_key_2("personal", "1765432109876543")
    assert anchorvault.encrypt_weight_param("1765432109876543", key_2) == "sealed"
    assert seen == [anchorvault.expand_weight_param("1765432109876543")]
