"""The per-record AES layer against `cryptography` as an independent AES-CBC/PKCS#7 peer."""
import base64
import hashlib
import threading

import pytest
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

from zel.domain.crypto_layer import boxcrypt
from support import text as text_of, vectors

IV = bytes.fromhex("7be4190c5a3fd2869e01b7c4538af26d")
KEY = hashlib.sha256(b"record key").hexdigest()
ENCRYPT_PREFIX = "BOXCRYPT 加密失败: "
DECRYPT_PREFIX = "BOXCRYPT decrypt failed: "
KEY_LENGTH = "密钥长度必须是64位十六进制字符串"


def peer_encrypt(plaintext: str, key_hex: str) -> str:
    padder = padding.PKCS7(128).padder()
    data = padder.update(plaintext.encode("utf-8", "surrogatepass")) + padder.finalize()
    encryptor = Cipher(algorithms.AES(bytes.fromhex(key_hex)), modes.CBC(IV)).encryptor()
    return base64.b64encode(encryptor.update(data) + encryptor.finalize()).decode("ascii")


def peer_encrypt_bytes(data: bytes, key_hex: str) -> str:
    padder = padding.PKCS7(128).padder()
    padded = padder.update(data) + padder.finalize()
    encryptor = Cipher(algorithms.AES(bytes.fromhex(key_hex)), modes.CBC(IV)).encryptor()
    return base64.b64encode(encryptor.update(padded) + encryptor.finalize()).decode("ascii")


def raw_cbc_encrypt(data: bytes, key_hex: str) -> str:
    """CBC without padding, to build ciphertexts with chosen (bad) padding."""
    encryptor = Cipher(algorithms.AES(bytes.fromhex(key_hex)), modes.CBC(IV)).encryptor()
    return base64.b64encode(encryptor.update(data) + encryptor.finalize()).decode("ascii")


TEXTS = ["", "a", "x" * 15, "x" * 16, "x" * 17, "手机号 13800000000", "🔑 astral", "lone \ud800 and \udfff",
         "split pair \ud83d\ude00", "\x00\n\t"]


def test_module_surface():
    assert boxcrypt.iv == IV
    assert issubclass(boxcrypt.BoxcryptError, Exception)
    assert boxcrypt.BoxcryptError.__bases__ == (Exception,)
    assert boxcrypt.BoxcryptError.__doc__ == "BOXCRYPT 加密异常"


@pytest.mark.parametrize("text", TEXTS)
def test_matches_peer_and_round_trips(text):
    ciphertext = boxcrypt.encrypt_with_boxcrypt(text, KEY)
    assert ciphertext == peer_encrypt(text, KEY)
    assert boxcrypt.decrypt_with_boxcrypt(ciphertext, KEY) == text
    assert boxcrypt.decrypt_with_boxcrypt(ciphertext, KEY.upper()) == text


@pytest.mark.parametrize("text", TEXTS)
def test_encrypt_info_keys_with_the_digest(text):
    ciphertext, key = boxcrypt.encrypt_info(text)
    assert key == hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()
    assert key == boxcrypt.generate_info_hash_cipher(text)
    assert ciphertext == peer_encrypt(text, key)
    assert boxcrypt.decrypt_info(ciphertext, key) == text
    assert boxcrypt.encrypt_info(text) == (ciphertext, key)


@pytest.mark.parametrize("vector", vectors("boxcrypt_info"))
def test_encrypt_info_known_answers(vector):
    assert boxcrypt.encrypt_info(text_of(vector["plaintext"])) == (vector["ciphertext"], vector["key"])


@pytest.mark.parametrize("vector", vectors("boxcrypt_keyed"))
def test_keyed_known_answers(vector):
    plaintext = text_of(vector["plaintext"])
    assert boxcrypt.encrypt_with_boxcrypt(plaintext, vector["key"]) == vector["ciphertext"]
    assert boxcrypt.decrypt_with_boxcrypt(vector["ciphertext"], vector["key"]) == plaintext


def test_sizes():
    assert len(boxcrypt.encrypt_with_boxcrypt("", KEY)) == 24
    assert boxcrypt.encrypt_with_boxcrypt("", KEY).endswith("==")
    assert len(boxcrypt.encrypt_with_boxcrypt("a" * 16, KEY)) == 44


def test_ten_megabyte_text_round_trips():
    text = "记录" * (5 * 1024 * 1024)
    ciphertext, key = boxcrypt.encrypt_info(text)
    assert ciphertext == peer_encrypt(text, key)
    assert boxcrypt.decrypt_info(ciphertext, key) == text


@pytest.mark.parametrize(
    "key, cause",
    [
        (KEY[:63], KEY_LENGTH),
        (KEY + "0", KEY_LENGTH),
        ("", KEY_LENGTH),
        ("g" + KEY[1:], "non-hexadecimal digit in key at position 0"),
        (KEY[:10] + "é" + KEY[11:], "non-hexadecimal digit in key at position 10"),
        (KEY[:20] + "\ud800" + KEY[21:], "non-hexadecimal digit in key at position 20"),
    ],
)
def test_bad_keys(key, cause):
    with pytest.raises(boxcrypt.BoxcryptError) as raised:
        boxcrypt.encrypt_with_boxcrypt("text", key)
    assert str(raised.value) == ENCRYPT_PREFIX + cause
    with pytest.raises(boxcrypt.BoxcryptError) as raised:
        boxcrypt.decrypt_with_boxcrypt(peer_encrypt("text", KEY), key)
    assert str(raised.value) == DECRYPT_PREFIX + cause


GOOD = peer_encrypt("some record", KEY)


@pytest.mark.parametrize(
    "ciphertext",
    [
        f" {GOOD[:10]}\n{GOOD[10:]}\t",  # blanks and line breaks are skipped
        GOOD.replace("A", "A!") if "A" in GOOD else "!" + GOOD,  # so are other non-alphabet characters
        GOOD + "QUJD",  # decoding stops at the padding
    ],
)
def test_tolerant_base64(ciphertext):
    assert base64.b64decode(ciphertext) == base64.b64decode(GOOD)
    assert boxcrypt.decrypt_with_boxcrypt(ciphertext, KEY) == "some record"


@pytest.mark.parametrize(
    "ciphertext",
    [
        "",
        GOOD.rstrip("="),  # missing padding
        GOOD[:-1],  # cut
        GOOD[:5],
        GOOD + "é",  # non-ASCII
        "\ud800" + GOOD,
        base64.b64encode(b"\x00" * 15).decode(),  # not whole blocks
        raw_cbc_encrypt(b"x" * 15 + b"\x00", KEY),  # padding byte 0
        raw_cbc_encrypt(b"x" * 15 + b"\x11", KEY),  # padding byte 17
        raw_cbc_encrypt(b"x" * 13 + b"\x02\x03\x03", KEY),  # unequal padding bytes
        peer_encrypt_bytes(b"\xff\xfe", KEY),  # not UTF-8
        peer_encrypt_bytes(b"\xc0\xaf", KEY),  # overlong form
        peer_encrypt_bytes(b"\xf4\x90\x80\x80", KEY),  # past U+10FFFF
    ],
)
def test_damaged_ciphertexts_fail_with_the_prefix(ciphertext):
    with pytest.raises(boxcrypt.BoxcryptError) as raised:
        boxcrypt.decrypt_with_boxcrypt(ciphertext, KEY)
    assert str(raised.value).startswith(DECRYPT_PREFIX)
    assert KEY not in str(raised.value)


def test_wrong_key_never_returns_text():
    other = hashlib.sha256(b"other").hexdigest()
    failures = 0
    for i in range(50):
        ciphertext = peer_encrypt(f"record {i}", KEY)
        try:
            assert boxcrypt.decrypt_with_boxcrypt(ciphertext, other) != f"record {i}"
        except boxcrypt.BoxcryptError as e:
            failures += 1
            assert str(e).startswith(DECRYPT_PREFIX)
    assert failures >= 45


def test_one_time_keys():
    key = boxcrypt.generate_aes_key_4()
    assert len(key) == 64 and key == key.lower() and int(key, 16) >= 0
    first = boxcrypt.encrypt_with_aes_key_4("one time")
    second = boxcrypt.encrypt_with_aes_key_4("one time", "")
    assert first[1] != second[1] and first[0] != second[0]
    for ciphertext, key in (first, second):
        assert ciphertext == peer_encrypt("one time", key)
        assert boxcrypt.decrypt_with_aes_key_4(ciphertext, key) == "one time"
    assert boxcrypt.encrypt_with_aes_key_4("x", key=KEY) == (peer_encrypt("x", KEY), KEY)
    with pytest.raises(boxcrypt.BoxcryptError, match="^BOXCRYPT 加密失败: 密钥长度"):
        boxcrypt.encrypt_with_aes_key_4("x", "abc")


@pytest.mark.parametrize(
    "call",
    [
        lambda: boxcrypt.encrypt_with_boxcrypt(b"bytes", KEY),
        lambda: boxcrypt.encrypt_with_boxcrypt("x", None),
        lambda: boxcrypt.decrypt_with_boxcrypt("x"),
        lambda: boxcrypt.encrypt_info("x", key_n=KEY),
        lambda: boxcrypt.decrypt_info(1, KEY),
        lambda: boxcrypt.generate_info_hash_cipher(None),
        lambda: boxcrypt.encrypt_with_aes_key_4("x", 5),
        lambda: boxcrypt.generate_aes_key_4(1),
    ],
)
def test_wrong_arguments_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_keywords():
    ciphertext = boxcrypt.encrypt_with_boxcrypt(plaintext="k", key_n=KEY)
    assert boxcrypt.decrypt_with_boxcrypt(ciphertext=ciphertext, key_n=KEY) == "k"
    assert boxcrypt.decrypt_info(ciphertext=ciphertext, key_n=KEY) == "k"
    assert boxcrypt.decrypt_with_aes_key_4(ciphertext=ciphertext, key=KEY) == "k"


def test_large_inputs_run_on_threads():
    texts = [chr(0x4E00 + i) * 300_000 for i in range(4)]
    results = [None] * len(texts)

    def work(i):
        ciphertext, key = boxcrypt.encrypt_info(texts[i])
        results[i] = boxcrypt.decrypt_info(ciphertext, key)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(texts))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == texts
