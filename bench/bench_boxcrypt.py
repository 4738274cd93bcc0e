"""Cost of the per-record AES layer, the passforge credentials and the root key
protection next to the same work done with cryptography + base64 + hashlib,
raw OpenSSL AES-256-CBC (through cryptography) and a Python no-op call, all
measured in the same run.

    python bench/bench_boxcrypt.py
"""
import base64
import hashlib
import sys
import types
from functools import partial

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from harness import noop, per_call_ns, report

from zel.domain.crypto_layer import anchorvault, boxcrypt, passforge

IV = bytes.fromhex("7be4190c5a3fd2869e01b7c4538af26d")
TEXT32 = "record plain text of 32 bytes..."
MIB = 1024 * 1024
TEXT_MIB = ("0123456789abcdef" * (MIB // 16))[:MIB]
KEY = hashlib.sha256(b"bench").hexdigest()
WEIGHT = 1765432109876543
# Salts of a real root key, as extract_pinchsets("my-personal-key", WEIGHT) gives them.
SALTS = {"salt1": 5, "salt2": 3, "salt3": 7, "salt4": 8, "salt5": 4, "salt6": 2, "salt7": 5, "salt8": 5, "salt9": 6,
         "salt10": 1}
SITESEAL = hashlib.sha256(b"siteseal").hexdigest()
DISK = "3f1c9a2e-7b4d-4e8a-9c61-0d2b5e8f4a17"
CREDENTIALS = passforge.generate_derived_credentials("手机号", "agent-7", SITESEAL, WEIGHT, SALTS)


def reference_encrypt_info(text):
    data = text.encode("utf-8", "surrogatepass")
    key = hashlib.sha256(data).hexdigest()
    padder = padding.PKCS7(128).padder()
    padded = padder.update(data) + padder.finalize()
    encryptor = Cipher(algorithms.AES(bytes.fromhex(key)), modes.CBC(IV)).encryptor()
    return base64.b64encode(encryptor.update(padded) + encryptor.finalize()).decode("ascii"), key


def reference_decrypt(ciphertext, key):
    decryptor = Cipher(algorithms.AES(bytes.fromhex(key)), modes.CBC(IV)).decryptor()
    padded = decryptor.update(base64.b64decode(ciphertext)) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return (unpadder.update(padded) + unpadder.finalize()).decode("utf-8")


def raw_cbc(data, key_bytes):
    encryptor = Cipher(algorithms.AES(key_bytes), modes.CBC(IV)).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def small_records():
    ciphertext, key = boxcrypt.encrypt_info(TEXT32)
    assert (ciphertext, key) == reference_encrypt_info(TEXT32)
    assert boxcrypt.decrypt_info(ciphertext, key) == reference_decrypt(ciphertext, key) == TEXT32
    ref_enc = per_call_ns(lambda: reference_encrypt_info(TEXT32))
    ref_dec = per_call_ns(lambda: reference_decrypt(ciphertext, key))
    enc = per_call_ns(lambda: boxcrypt.encrypt_info(TEXT32))
    dec = per_call_ns(lambda: boxcrypt.decrypt_info(ciphertext, key))
    # Ratios below 1/8 = 0.125 meet the "8x faster" target.
    report("encrypt_info, 32-byte text", [("encrypt_info", enc, 0.125)],
           "cryptography + base64 + hashlib", ref_enc)
    report("decrypt_info, 32-byte text", [("decrypt_info", dec, 0.125)],
           "cryptography + base64 + hashlib", ref_dec)


def one_mebibyte():
    data = TEXT_MIB.encode()
    padded = data + bytes([16]) * 16
    key_bytes = bytes.fromhex(KEY)
    ciphertext = boxcrypt.encrypt_with_boxcrypt(TEXT_MIB, KEY)
    assert base64.b64decode(ciphertext) == raw_cbc(padded, key_bytes)
    # Long runs are the most disturbed by other load on the machine: take the
    # best of more repeats.
    raw = per_call_ns(lambda: raw_cbc(padded, key_bytes), repeat=15)
    into = bytearray(len(padded) + 16)
    raw_into = per_call_ns(
        lambda: Cipher(algorithms.AES(key_bytes), modes.CBC(IV)).encryptor().update_into(padded, into), repeat=15)
    enc = per_call_ns(lambda: boxcrypt.encrypt_with_boxcrypt(TEXT_MIB, KEY), repeat=15)
    ref_dec = per_call_ns(lambda: reference_decrypt(ciphertext, KEY), repeat=15)
    dec = per_call_ns(lambda: boxcrypt.decrypt_with_boxcrypt(ciphertext, KEY), repeat=15)
    # At least 60% of raw throughput means at most 1/0.6 = 1.67x its time.
    report("encrypt_with_boxcrypt, 1 MiB (Base64 out)", [("encrypt_with_boxcrypt", enc, 1 / 0.6)],
           "raw AES-256-CBC of OpenSSL (bytes out)", raw)
    print(f"  throughput: raw {MIB / raw * 1e3:.0f} MB/s, encrypt_with_boxcrypt {MIB / enc * 1e3:.0f} MB/s")
    report("encrypt_with_boxcrypt, 1 MiB, against the cipher alone", [("encrypt_with_boxcrypt", enc, 1 / 0.6)],
           "raw AES-256-CBC into a preallocated buffer", raw_into)
    report("decrypt_with_boxcrypt, 1 MiB", [("decrypt_with_boxcrypt", dec, 0.5)],
           "cryptography + base64 path", ref_dec)


def credentials():
    # partial() calls the function from C, like the no-op reference is called,
    # so no Python frame of the benchmark's own is counted.
    noop_ns = per_call_ns(noop)
    rows = [
        ("passforge.generate_derived_credentials",
         per_call_ns(partial(passforge.generate_derived_credentials, "手机号", "agent-7", SITESEAL, WEIGHT, SALTS)), 20),
        ("passforge.generate_query_credentials",
         per_call_ns(partial(passforge.generate_query_credentials, "手机号", "agent-7", DISK, WEIGHT, SALTS)), 20),
        ("passforge.verify_derived_credentials",
         per_call_ns(partial(passforge.verify_derived_credentials, *CREDENTIALS, "手机号", "agent-7", SITESEAL, WEIGHT,
                             SALTS)), 20),
        ("passforge.generate_migration_credentials",
         per_call_ns(partial(passforge.generate_migration_credentials, "migration key", SALTS)), 20),
        # The storing rule hashes info_type x 0 + siteseal x 6 + agent x 4 + info_type here.
        ("hashlib.sha256 of that combined text (for scale)",
         per_call_ns(partial(hashlib.sha256, (SITESEAL * 6 + "agent-7" * 4 + "手机号").encode())), None),
        ("passforge.aes_encrypt (32 bytes)", per_call_ns(partial(passforge.aes_encrypt, TEXT32, "any key")), None),
        ("anchorvault.get_aes_key_2", per_call_ns(partial(anchorvault.get_aes_key_2, "personal-key", "7")), None),
        ("anchorvault.expand_weight_param", per_call_ns(partial(anchorvault.expand_weight_param, "7")), None),
    ]
    sys.modules["zel.domain.crypto_layer.rigmark"] = types.SimpleNamespace(
        get_hardware_info=lambda: ("CPU-1", "DISK-2", "BOARD-3"))
    rows.append(("anchorvault.get_aes_key_1 (stub collector)", per_call_ns(anchorvault.get_aes_key_1), None))
    encrypted = anchorvault.encrypt_root_key_data("personal-key_7", "migrate", SITESEAL)
    key2 = anchorvault.get_aes_key_2("personal-key", "7")
    rows.append(("anchorvault.encrypt_root_key_data",
                 per_call_ns(partial(anchorvault.encrypt_root_key_data, "personal-key_7", "migrate", SITESEAL)), None))
    rows.append(("anchorvault.decrypt_root_key_data",
                 per_call_ns(partial(anchorvault.decrypt_root_key_data, encrypted, key2)), None))
    report("credential derivations, realistic inputs (target: at most 20 no-op calls)", rows, "Python no-op call",
           noop_ns)


if __name__ == "__main__":
    small_records()
    one_mebibyte()
    credentials()
