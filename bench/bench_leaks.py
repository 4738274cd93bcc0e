"""Resident memory across many calls of every public function.

Each case is called COUNT times in a loop (after a warm-up of a tenth of that)
and the process's resident set size is printed before and after; a growth of
more than 1 MiB is flagged. Failing calls are cases too, because error paths
are where a missed release usually hides. The collections run against a
substitute platform, so no command is started.

    python bench/bench_leaks.py                 # 1,000,000 calls per case
    python bench/bench_leaks.py 20000           # a short run
    python bench/bench_leaks.py 20000 boxcrypt  # only cases whose name contains "boxcrypt"
"""
import gc
import logging
import os
import sys
import time

import harness  # puts the host's stand-ins and the substitute platform on the import path
from substitute_platform import SubstitutePlatform

from zel.domain.crypto_layer import (
    anchorsplit,
    anchorvault,
    boxcrypt,
    mindlock,
    passforge,
    phrasemill,
    pinchset,
    recordcase,
    rigmark,
    sealcell,
    sha256_hash,
    siteseal,
    tallymint,
    tracehash,
    utils,
)

PAGE = os.sysconf("SC_PAGE_SIZE")
GROWTH_LIMIT = 1 << 20


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


# A small Linux machine. It notes no calls: the list would grow with every one.
LINUX_BOX = SubstitutePlatform(
    commands={
        "findmnt -n -o UUID /": (0, "1c2d3e4f-0000-4000-8000-000000000001\n"),
        "df -h /": (0, "Filesystem Size Used Avail Use% Mounted on\n/dev/sda1 100G 50G 50G 50% /\n"),
        "dmidecode -t baseboard": (1, "permission denied\n"),
    },
    files={"/proc/cpuinfo": "processor\t: 0\nmodel name\t: Fuzz CPU\n", "/sys/class/dmi/id/board_name": "B550\n"},
    record=False,
)


def raises(fn, *args, **kwargs):
    def call():
        try:
            fn(*args, **kwargs)
        except Exception:
            pass
        else:
            raise AssertionError(f"{fn.__name__} did not raise")

    call.__name__ = fn.__name__
    return call


def cases():
    personal, weight = "personal-key-é", 17000000000001234
    root = f"{personal}_{weight}"
    salts = pinchset.extract_pinchsets(personal, weight)
    cpu, disk = "BFEBFBFF000906EA", "S3Z9NB0K123456A"
    cipher = siteseal.generate_siteseal(cpu, disk, salts)
    env = cipher[0]
    account, password = passforge.generate_derived_credentials("note", "agent", env, weight, salts)
    trace = tracehash.generate_tracehash("note", personal, "d1", None, "d3", {"k": "v"}, env, weight, salts)
    text = "plain text é\U0001F600" * 4
    key = boxcrypt.generate_info_hash_cipher(text)
    ciphertext = boxcrypt.encrypt_with_boxcrypt(text, key)
    pf_cipher = passforge.aes_encrypt(text, "k")
    av_cipher = anchorvault.aes_encrypt(text, "k")
    key2 = anchorvault.get_aes_key_2(personal, str(weight))
    migrate = "migrate-key"
    root_data = anchorvault.encrypt_root_key_data(root, migrate, "f" * 64)
    weight_data = anchorvault.encrypt_weight_param(str(weight), key2)
    fields = ("note", personal, text, account, password, "ab" * 32)
    record = recordcase.RecordCase(*fields)
    record_json = record.to_json()
    record_dict = record.to_dict()
    locker = mindlock.Mindlocker(salts)
    rule = mindlock.CognitionRule(rule_id="r-1", rule_type="RT", info_type="IT", info_owner="OWN", content="C",
                                  diff1="d1", diff2="d2", diff3="d3")
    unit = locker.encrypt(rule, "agent-uuid")
    builder = recordcase.RecordCaseBuilder()

    return [
        ("sha256_hash", lambda: sha256_hash(text)),
        ("safe_int", lambda: utils.safe_int(" 1_234 ")),
        ("safe_int (raises)", raises(utils.safe_int, "x")),
        ("anchorsplit.parse_root_key", lambda: anchorsplit.parse_root_key(root)),
        ("anchorsplit.get_personal_key", lambda: anchorsplit.get_personal_key(root)),
        ("anchorsplit.get_weight_param", lambda: anchorsplit.get_weight_param(root)),
        ("tallymint.generate_weight_parameter", tallymint.generate_weight_parameter),
        ("tallymint.generate_weight_parameter_with_timestamp",
         lambda: tallymint.generate_weight_parameter_with_timestamp(1700000000000)),
        ("tallymint.parse_weight_parameter", lambda: tallymint.parse_weight_parameter(weight)),
        ("tallymint.get_weight_digit", lambda: tallymint.get_weight_digit(weight, 3)),
        ("tallymint.get_weight_digit_from_end", lambda: tallymint.get_weight_digit_from_end(weight, 3)),
        ("tallymint.validate_weight_parameter", lambda: tallymint.validate_weight_parameter(weight)),
        ("tallymint.get_weight_digit (raises)", raises(tallymint.get_weight_digit, weight, 99)),
        ("pinchset.extract_pinchsets", lambda: pinchset.extract_pinchsets(personal, weight)),
        ("pinchset.extract_single_salt", lambda: pinchset.extract_single_salt(personal, weight, 4)),
        ("pinchset.get_salt", lambda: pinchset.get_salt(salts, 3)),
        ("pinchset.validate_salts", lambda: pinchset.validate_salts(salts)),
        ("pinchset.extract_pinchsets (raises)", raises(pinchset.extract_pinchsets, "short", weight)),
        ("siteseal.generate_siteseal", lambda: siteseal.generate_siteseal(cpu, disk, salts)),
        ("siteseal.generate_siteseal_with_fallback",
         lambda: siteseal.generate_siteseal_with_fallback(cpu, disk, salts)),
        ("siteseal.verify_siteseal", lambda: siteseal.verify_siteseal(env, cpu, disk, salts)),
        ("siteseal.extract_credentials_from_cipher", lambda: siteseal.extract_credentials_from_cipher(env, salts)),
        ("siteseal.generate_siteseal (raises)", raises(siteseal.generate_siteseal, cpu, disk, {})),
        ("phrasemill.generate_zel_user1_password",
         lambda: phrasemill.generate_zel_user1_password(cpu, disk, salts)),
        ("phrasemill.generate_zel_user1_password_with_fallback",
         lambda: phrasemill.generate_zel_user1_password_with_fallback(cpu, disk, salts)),
        ("phrasemill.verify_zel_user1_password",
         lambda: phrasemill.verify_zel_user1_password("x", cpu, disk, salts)),
        ("phrasemill.generate_zel_user1_password (raises)",
         raises(phrasemill.generate_zel_user1_password, "", disk, salts)),
        ("passforge.generate_derived_credentials",
         lambda: passforge.generate_derived_credentials("note", "agent", env, weight, salts)),
        ("passforge.generate_query_credentials",
         lambda: passforge.generate_query_credentials("note", "agent", disk, weight, salts)),
        ("passforge.verify_derived_credentials",
         lambda: passforge.verify_derived_credentials(account, password, "note", "agent", disk, weight, salts)),
        ("passforge.generate_migration_credentials",
         lambda: passforge.generate_migration_credentials(migrate, salts)),
        ("passforge.aes_encrypt", lambda: passforge.aes_encrypt(text, "k")),
        ("passforge.aes_decrypt", lambda: passforge.aes_decrypt(pf_cipher, "k")),
        ("passforge.aes_decrypt (raises)", raises(passforge.aes_decrypt, pf_cipher, "wrong")),
        ("tracehash.generate_tracehash",
         lambda: tracehash.generate_tracehash("note", personal, "d1", None, "d3", {"k": "v"}, env, weight, salts)),
        ("tracehash.extract_account_password", lambda: tracehash.extract_account_password(trace, salts)),
        ("tracehash.generate_tracehash (raises)", raises(tracehash.generate_tracehash, "", "")),
        ("boxcrypt.generate_info_hash_cipher", lambda: boxcrypt.generate_info_hash_cipher(text)),
        ("boxcrypt.encrypt_with_boxcrypt", lambda: boxcrypt.encrypt_with_boxcrypt(text, key)),
        ("boxcrypt.decrypt_with_boxcrypt", lambda: boxcrypt.decrypt_with_boxcrypt(ciphertext, key)),
        ("boxcrypt.decrypt_with_boxcrypt (raises)",
         raises(boxcrypt.decrypt_with_boxcrypt, ciphertext, "0" * 64)),
        ("boxcrypt.encrypt_info", lambda: boxcrypt.encrypt_info(text)),
        ("boxcrypt.decrypt_info", lambda: boxcrypt.decrypt_info(ciphertext, key)),
        ("boxcrypt.generate_aes_key_4", boxcrypt.generate_aes_key_4),
        ("boxcrypt.encrypt_with_aes_key_4", lambda: boxcrypt.encrypt_with_aes_key_4(text)),
        ("boxcrypt.decrypt_with_aes_key_4", lambda: boxcrypt.decrypt_with_aes_key_4(ciphertext, key)),
        ("anchorvault.get_aes_key_2", lambda: anchorvault.get_aes_key_2(personal, str(weight))),
        ("anchorvault.aes_encrypt", lambda: anchorvault.aes_encrypt(text, "k")),
        ("anchorvault.aes_decrypt", lambda: anchorvault.aes_decrypt(av_cipher, "k")),
        ("anchorvault.expand_weight_param", lambda: anchorvault.expand_weight_param(str(weight))),
        ("anchorvault.encrypt_weight_param", lambda: anchorvault.encrypt_weight_param(str(weight), key2)),
        ("anchorvault.decrypt_weight_param", lambda: anchorvault.decrypt_weight_param(weight_data, key2)),
        ("anchorvault.hash_migrate_key", lambda: anchorvault.hash_migrate_key(migrate)),
        ("anchorvault.encrypt_root_key_data", lambda: anchorvault.encrypt_root_key_data(root, migrate, "f" * 64)),
        ("anchorvault.decrypt_root_key_data", lambda: anchorvault.decrypt_root_key_data(root_data, key2)),
        ("anchorvault.decrypt_root_key_data (raises, logs)",
         raises(anchorvault.decrypt_root_key_data, root_data, anchorvault.get_aes_key_2(personal, "8"))),
        ("anchorvault.get_aes_key_1", anchorvault.get_aes_key_1),
        ("rigmark.get_hardware_info", rigmark.get_hardware_info),
        ("rigmark.get_rigmark", rigmark.get_rigmark),
        ("rigmark.is_sandbox_mode", rigmark.is_sandbox_mode),
        ("rigmark.get_sandbox_fallback_fingerprint", rigmark.get_sandbox_fallback_fingerprint),
        ("rigmark.check_hardware_change", lambda: rigmark.check_hardware_change("0" * 64)),
        ("rigmark.get_hardware_collection_status", rigmark.get_hardware_collection_status),
        ("recordcase.RecordCase()", lambda: recordcase.RecordCase(*fields)),
        ("recordcase.RecordCase.to_json", record.to_json),
        ("recordcase.RecordCase.to_dict", record.to_dict),
        ("recordcase.RecordCase.from_json", lambda: recordcase.RecordCase.from_json(record_json)),
        ("recordcase.RecordCase.from_dict", lambda: recordcase.RecordCase.from_dict(record_dict)),
        ("recordcase.RecordCase.from_json (raises)", raises(recordcase.RecordCase.from_json, '{"info_type": 1}')),
        ("recordcase.RecordCase.validate", record.validate),
        ("recordcase.RecordCase.get_ciphertext_parts", record.get_ciphertext_parts),
        ("recordcase.RecordCase.get_plaintext_parts", record.get_plaintext_parts),
        ("recordcase.RecordCase str", lambda: str(record)),
        ("recordcase.RecordCaseBuilder chain",
         lambda: builder.with_info_type("t").with_info_owner("o").with_key_version(1).build()),
        ("mindlock.Mindlocker()", lambda: mindlock.Mindlocker(salts)),
        ("mindlock.Mindlocker.encrypt", lambda: locker.encrypt(rule, "agent-uuid")),
        ("mindlock.Mindlocker.verify", lambda: locker.verify(unit, rule)),
        ("sealcell.SealcellManager()", sealcell.SealcellManager),
    ]


def main():
    count = int(sys.argv[1].replace("_", "")) if len(sys.argv) > 1 else 1_000_000
    wanted = sys.argv[2] if len(sys.argv) > 2 else ""
    rigmark.use_platform(LINUX_BOX)
    # Log records are still made, but go nowhere.
    package_logger = logging.getLogger("zel.domain.crypto_layer")
    package_logger.addHandler(logging.NullHandler())
    package_logger.propagate = False
    package_logger.setLevel(logging.DEBUG)
    grown = []
    print(f"{'case':<58} {'calls':>9} {'RSS before':>11} {'RSS after':>11} {'growth':>9} {'us/call':>8}")
    start_rss = rss()
    for name, fn in cases():
        if wanted not in name:
            continue
        n = count
        for _ in range(max(n // 10, 1)):
            fn()
        gc.collect()
        before = rss()
        t0 = time.perf_counter()
        for _ in range(n):
            fn()
        elapsed = time.perf_counter() - t0
        gc.collect()
        after = rss()
        flag = "  GROWS" if after - before > GROWTH_LIMIT else ""
        if flag:
            grown.append(name)
        print(f"{name:<58} {n:>9} {before / 2**20:>9.1f}Mi {after / 2**20:>9.1f}Mi "
              f"{(after - before) / 2**10:>7.0f}Ki {elapsed / n * 1e6:>8.2f}{flag}", flush=True)
    print(f"\nprocess RSS {start_rss / 2**20:.1f} MiB -> {rss() / 2**20:.1f} MiB; "
          f"{'growing: ' + ', '.join(grown) if grown else 'no case grew by more than 1 MiB'}")
    return 1 if grown else 0


if __name__ == "__main__":
    sys.exit(main())
