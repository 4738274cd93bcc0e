"""Every public call of the package, for the checks that must make them all:
the leak benchmark (bench/bench_leaks.py) and the first calls made together
(test_threads.py).

A call is source text over named values. The plain values are given here; the
made ones come from calls of the package (a ciphertext to decrypt, a record
whose methods to call), made only when a check asks for them, so a check can
also bring its own value under a name. A name with "(raises" in it is a call
that fails. The calls in COLLECTIONS read the machine through the platform in
use.
"""
import re

# Every module of the package, by the name the calls use.
_NAMES = ("anchorsplit", "anchorvault", "boxcrypt", "mindlock", "passforge", "phrasemill", "pinchset", "recordcase",
          "rigmark", "sealcell", "sha256_core", "siteseal", "tallymint", "tracehash", "utils")
_package = __import__("zel.domain.crypto_layer", fromlist=_NAMES)
MODULES = {name: getattr(_package, name) for name in _NAMES}

_PERSONAL = "personal-key-é"
_WEIGHT = 17000000000001234
VALUES = {
    "TEXT": "plain text é\U0001F600" * 4,
    "PERSONAL": _PERSONAL,
    "WEIGHT": _WEIGHT,
    "ROOT": f"{_PERSONAL}_{_WEIGHT}",
    "CPU": "BFEBFBFF000906EA",
    "DISK": "S3Z9NB0K123456A",
    "MIGRATE": "migrate-key",
    "EXTENSIONS": {"k": "v"},
    "RULE": MODULES["mindlock"].CognitionRule(rule_id="r-1", rule_type="RT", info_type="IT", info_owner="OWN",
                                              content="C", diff1="d1", diff2="d2", diff3="d3"),
}

# In the order they are made: each may name those before it.
MADE = {
    "SALTS": "pinchset.extract_pinchsets(PERSONAL, WEIGHT)",
    "SEAL": "siteseal.generate_siteseal(CPU, DISK, SALTS)[0]",
    "CREDENTIALS": "passforge.generate_derived_credentials('note', 'agent', SEAL, WEIGHT, SALTS)",
    "TRACE": "tracehash.generate_tracehash('note', PERSONAL, 'd1', None, 'd3', EXTENSIONS, SEAL, WEIGHT, SALTS)",
    "KEY": "boxcrypt.generate_info_hash_cipher(TEXT)",
    "CIPHERTEXT": "boxcrypt.encrypt_with_boxcrypt(TEXT, KEY)",
    "PASSFORGE_CIPHERTEXT": "passforge.aes_encrypt(TEXT, 'k')",
    "ANCHORVAULT_CIPHERTEXT": "anchorvault.aes_encrypt(TEXT, 'k')",
    "KEY2": "anchorvault.get_aes_key_2(PERSONAL, str(WEIGHT))",
    "OTHER_KEY2": "anchorvault.get_aes_key_2(PERSONAL, '8')",
    "ROOT_DATA": "anchorvault.encrypt_root_key_data(ROOT, MIGRATE, 'f' * 64)",
    "WEIGHT_DATA": "anchorvault.encrypt_weight_param(str(WEIGHT), KEY2)",
    "FIELDS": "('note', PERSONAL, TEXT, *CREDENTIALS, 'ab' * 32)",
    "RECORD": "recordcase.RecordCase(*FIELDS)",
    "RECORD_JSON": "RECORD.to_json()",
    "RECORD_DICT": "RECORD.to_dict()",
    "BUILDER": "recordcase.RecordCaseBuilder()",
    "LOCKER": "mindlock.Mindlocker(SALTS)",
    "UNIT": "LOCKER.encrypt(RULE, 'agent-uuid')",
}

CALLS = [
    ("sha256_hash", "sha256_core.sha256_hash(TEXT)"),
    ("safe_int", "utils.safe_int(' 1_234 ')"),
    ("safe_int (raises)", "utils.safe_int('x')"),
    ("anchorsplit.parse_root_key", "anchorsplit.parse_root_key(ROOT)"),
    ("anchorsplit.get_personal_key", "anchorsplit.get_personal_key(ROOT)"),
    ("anchorsplit.get_weight_param", "anchorsplit.get_weight_param(ROOT)"),
    ("anchorsplit.get_weight_param (no weight)", "anchorsplit.get_weight_param(PERSONAL + '_x')"),
    ("tallymint.generate_weight_parameter", "tallymint.generate_weight_parameter()"),
    ("tallymint.generate_weight_parameter_with_timestamp",
     "tallymint.generate_weight_parameter_with_timestamp(1700000000000)"),
    ("tallymint.parse_weight_parameter", "tallymint.parse_weight_parameter(WEIGHT)"),
    ("tallymint.get_weight_digit", "tallymint.get_weight_digit(WEIGHT, 3)"),
    ("tallymint.get_weight_digit_from_end", "tallymint.get_weight_digit_from_end(WEIGHT, 3)"),
    ("tallymint.validate_weight_parameter", "tallymint.validate_weight_parameter(WEIGHT)"),
    ("tallymint.get_weight_digit (raises)", "tallymint.get_weight_digit(WEIGHT, 99)"),
    ("pinchset.extract_pinchsets", "pinchset.extract_pinchsets(PERSONAL, WEIGHT)"),
    ("pinchset.extract_single_salt", "pinchset.extract_single_salt(PERSONAL, WEIGHT, 4)"),
    ("pinchset.get_salt", "pinchset.get_salt(SALTS, 3)"),
    ("pinchset.validate_salts", "pinchset.validate_salts(SALTS)"),
    ("pinchset.extract_pinchsets (raises)", "pinchset.extract_pinchsets('short', WEIGHT)"),
    ("siteseal.generate_siteseal", "siteseal.generate_siteseal(CPU, DISK, SALTS)"),
    ("siteseal.generate_siteseal_with_fallback", "siteseal.generate_siteseal_with_fallback(CPU, DISK, SALTS)"),
    ("siteseal.generate_siteseal_with_fallback (failed CPU)",
     "siteseal.generate_siteseal_with_fallback(CPU + '_FAIL', DISK, SALTS)"),
    ("siteseal.verify_siteseal", "siteseal.verify_siteseal(SEAL, CPU, DISK, SALTS)"),
    ("siteseal.extract_credentials_from_cipher", "siteseal.extract_credentials_from_cipher(SEAL, SALTS)"),
    ("siteseal.generate_siteseal (raises)", "siteseal.generate_siteseal(CPU, DISK, {})"),
    ("phrasemill.generate_zel_user1_password", "phrasemill.generate_zel_user1_password(CPU, DISK, SALTS)"),
    ("phrasemill.generate_zel_user1_password_with_fallback",
     "phrasemill.generate_zel_user1_password_with_fallback(CPU, DISK, SALTS)"),
    ("phrasemill.generate_zel_user1_password_with_fallback (failed CPU)",
     "phrasemill.generate_zel_user1_password_with_fallback(CPU + '_FAIL', DISK, SALTS)"),
    ("phrasemill.verify_zel_user1_password", "phrasemill.verify_zel_user1_password('x', CPU, DISK, SALTS)"),
    ("phrasemill.generate_zel_user1_password (raises)", "phrasemill.generate_zel_user1_password('', DISK, SALTS)"),
    ("passforge.generate_derived_credentials",
     "passforge.generate_derived_credentials('note', 'agent', SEAL, WEIGHT, SALTS)"),
    ("passforge.generate_query_credentials",
     "passforge.generate_query_credentials('note', 'agent', DISK, WEIGHT, SALTS)"),
    ("passforge.verify_derived_credentials",
     "passforge.verify_derived_credentials(*CREDENTIALS, 'note', 'agent', DISK, WEIGHT, SALTS)"),
    ("passforge.generate_migration_credentials", "passforge.generate_migration_credentials(MIGRATE, SALTS)"),
    ("passforge.aes_encrypt", "passforge.aes_encrypt(TEXT, 'k')"),
    ("passforge.aes_decrypt", "passforge.aes_decrypt(PASSFORGE_CIPHERTEXT, 'k')"),
    ("passforge.aes_decrypt (raises)", "passforge.aes_decrypt(PASSFORGE_CIPHERTEXT, 'wrong')"),
    ("tracehash.generate_tracehash",
     "tracehash.generate_tracehash('note', PERSONAL, 'd1', None, 'd3', EXTENSIONS, SEAL, WEIGHT, SALTS)"),
    ("tracehash.extract_account_password", "tracehash.extract_account_password(TRACE, SALTS)"),
    ("tracehash.generate_tracehash (raises)", "tracehash.generate_tracehash('', '')"),
    ("boxcrypt.generate_info_hash_cipher", "boxcrypt.generate_info_hash_cipher(TEXT)"),
    ("boxcrypt.encrypt_with_boxcrypt", "boxcrypt.encrypt_with_boxcrypt(TEXT, KEY)"),
    ("boxcrypt.decrypt_with_boxcrypt", "boxcrypt.decrypt_with_boxcrypt(CIPHERTEXT, KEY)"),
    ("boxcrypt.decrypt_with_boxcrypt (raises)", "boxcrypt.decrypt_with_boxcrypt(CIPHERTEXT, '0' * 64)"),
    ("boxcrypt.encrypt_info", "boxcrypt.encrypt_info(TEXT)"),
    ("boxcrypt.decrypt_info", "boxcrypt.decrypt_info(CIPHERTEXT, KEY)"),
    ("boxcrypt.decrypt_info (raises)", "boxcrypt.decrypt_info('bad', KEY)"),
    ("boxcrypt.generate_aes_key_4", "boxcrypt.generate_aes_key_4()"),
    ("boxcrypt.encrypt_with_aes_key_4", "boxcrypt.encrypt_with_aes_key_4(TEXT)"),
    ("boxcrypt.encrypt_with_aes_key_4 (given key)", "boxcrypt.encrypt_with_aes_key_4(TEXT, KEY)"),
    ("boxcrypt.decrypt_with_aes_key_4", "boxcrypt.decrypt_with_aes_key_4(CIPHERTEXT, KEY)"),
    ("boxcrypt.decrypt_with_aes_key_4 (raises)", "boxcrypt.decrypt_with_aes_key_4('bad', KEY)"),
    ("anchorvault.get_aes_key_2", "anchorvault.get_aes_key_2(PERSONAL, str(WEIGHT))"),
    ("anchorvault.aes_encrypt", "anchorvault.aes_encrypt(TEXT, 'k')"),
    ("anchorvault.aes_decrypt", "anchorvault.aes_decrypt(ANCHORVAULT_CIPHERTEXT, 'k')"),
    ("anchorvault.expand_weight_param", "anchorvault.expand_weight_param(str(WEIGHT))"),
    ("anchorvault.encrypt_weight_param", "anchorvault.encrypt_weight_param(str(WEIGHT), KEY2)"),
    ("anchorvault.decrypt_weight_param", "anchorvault.decrypt_weight_param(WEIGHT_DATA, KEY2)"),
    ("anchorvault.decrypt_weight_param (raises, logs)", "anchorvault.decrypt_weight_param('bad', KEY2)"),
    ("anchorvault.hash_migrate_key", "anchorvault.hash_migrate_key(MIGRATE)"),
    ("anchorvault.encrypt_root_key_data", "anchorvault.encrypt_root_key_data(ROOT, MIGRATE, 'f' * 64)"),
    ("anchorvault.decrypt_root_key_data", "anchorvault.decrypt_root_key_data(ROOT_DATA, KEY2)"),
    ("anchorvault.decrypt_root_key_data (raises, logs)", "anchorvault.decrypt_root_key_data(ROOT_DATA, OTHER_KEY2)"),
    ("recordcase.RecordCase()", "recordcase.RecordCase(*FIELDS)"),
    ("recordcase.RecordCase.to_json", "RECORD.to_json()"),
    ("recordcase.RecordCase.to_dict", "RECORD.to_dict()"),
    ("recordcase.RecordCase.from_json", "recordcase.RecordCase.from_json(RECORD_JSON)"),
    ("recordcase.RecordCase.from_dict", "recordcase.RecordCase.from_dict(RECORD_DICT)"),
    ("recordcase.RecordCase.from_json (raises)", "recordcase.RecordCase.from_json('{\"info_type\": 1}')"),
    ("recordcase.RecordCase.validate", "RECORD.validate()"),
    ("recordcase.RecordCase.get_ciphertext_parts", "RECORD.get_ciphertext_parts()"),
    ("recordcase.RecordCase.get_plaintext_parts", "RECORD.get_plaintext_parts()"),
    ("recordcase.RecordCase str", "str(RECORD)"),
    ("recordcase.RecordCaseBuilder()", "recordcase.RecordCaseBuilder()"),
    ("recordcase.RecordCaseBuilder chain",
     "BUILDER.with_info_type('t').with_info_owner('o').with_info_plaintext('p').with_extract_account('a')"
     ".with_extract_password('w').with_hardware_hash('ab' * 32).with_key_version(1).build()"),
    ("mindlock.Mindlocker()", "mindlock.Mindlocker(SALTS)"),
    ("mindlock.Mindlocker.encrypt", "LOCKER.encrypt(RULE, 'agent-uuid')"),
    ("mindlock.Mindlocker.verify", "LOCKER.verify(UNIT, RULE)"),
    ("sealcell.SealcellManager()", "sealcell.SealcellManager()"),
]

COLLECTIONS = [
    ("rigmark.get_cpu_serial", "rigmark.get_cpu_serial()"),
    ("rigmark.get_disk_id", "rigmark.get_disk_id()"),
    ("rigmark.get_motherboard_serial", "rigmark.get_motherboard_serial()"),
    ("rigmark.get_hardware_info", "rigmark.get_hardware_info()"),
    ("rigmark.get_rigmark", "rigmark.get_rigmark()"),
    ("rigmark.is_sandbox_mode", "rigmark.is_sandbox_mode()"),
    ("rigmark.get_sandbox_fallback_fingerprint", "rigmark.get_sandbox_fallback_fingerprint()"),
    ("rigmark.check_hardware_change", "rigmark.check_hardware_change('0' * 64)"),
    ("rigmark.get_hardware_collection_status", "rigmark.get_hardware_collection_status()"),
    ("anchorvault.get_aes_key_1", "anchorvault.get_aes_key_1()"),
]


def namespace(**given):
    """The modules and the plain values by name, with `given` in place of any value (plain or made)."""
    values = dict(MODULES)
    values.update(VALUES)
    values.update(given)
    return values


def _names(text):
    return set(re.findall(r"\b[A-Z][A-Z0-9_]*\b", text))


def make(values, needed_by=None):
    """Adds to `values` the made values it lacks: every one, or only those the text
    `needed_by` names and what they are made of."""
    wanted = set(MADE) if needed_by is None else _names(needed_by)
    for name, call in reversed(MADE.items()):
        if name in wanted and name not in values:
            wanted |= _names(call)
    for name, call in MADE.items():
        if name in wanted and name not in values:
            values[name] = eval(call, values)
    return values


def public_callables():
    """Every public function of the package, class of its own and method of those, as (name,
    the text a call of it contains); rigmark.use_platform, the testing facility, left out."""
    for short, module in MODULES.items():
        for name in dir(module):
            thing = getattr(module, name)
            if name.startswith("_") or not callable(thing) or thing is MODULES["rigmark"].use_platform:
                continue
            if isinstance(thing, type):
                if issubclass(thing, BaseException) or thing.__module__ != module.__name__:
                    continue  # an error class, or a class of the host's that the module hands on
                for method in dir(thing):
                    if not method.startswith("_") and callable(getattr(thing, method)):
                        yield f"{short}.{name}.{method}", f".{method}("
            yield f"{short}.{name}", f"{short}.{name}("
