"""Calls every module the way a typed host application would; mypy checks it against the
installed stubs (argument names, result shapes). It is not run."""
from zel.domain.crypto_layer import sha256_hash
from zel.domain.crypto_layer.anchorsplit import parse_root_key, DEFAULT_WEIGHT_PARAM
from zel.domain.crypto_layer.tallymint import generate_weight_parameter, get_weight_digit
from zel.domain.crypto_layer.pinchset import extract_pinchsets, get_salt
from zel.domain.crypto_layer.rigmark import get_hardware_info, check_hardware_change, use_platform
from zel.domain.crypto_layer.siteseal import generate_siteseal_with_fallback
from zel.domain.crypto_layer.phrasemill import generate_zel_user1_password
from zel.domain.crypto_layer.passforge import generate_derived_credentials, aes_encrypt
from zel.domain.crypto_layer.tracehash import generate_tracehash, extract_account_password
from zel.domain.crypto_layer.boxcrypt import encrypt_info, decrypt_info, encrypt_with_aes_key_4
from zel.domain.crypto_layer.anchorvault import encrypt_root_key_data, decrypt_root_key_data, get_aes_key_2
from zel.domain.crypto_layer.recordcase import RecordCase, RecordCaseBuilder
from zel.domain.crypto_layer.mindlock import Mindlocker
from zel.domain.crypto_layer.sealcell import SealcellManager

digest: str = sha256_hash(text="x")
personal_key, weight = parse_root_key(root_key="k_1")
w: int = generate_weight_parameter() + DEFAULT_WEIGHT_PARAM
d: int = get_weight_digit(weight_param=w, position=1)
salts = extract_pinchsets(personal_key=personal_key, weight_param=weight)
s1 = get_salt(salts=salts, salt_number=1)
cpu, disk, board = get_hardware_info()
changed: bool = check_hardware_change(stored_hash=digest)
seal, acc, pwd = generate_siteseal_with_fallback(cpu_serial=cpu, disk_id=disk, salts=salts)
p: str = generate_zel_user1_password(cpu_serial=cpu, disk_id=disk, salts=salts)
a, b = generate_derived_credentials(info_type="t", agent_name="a", siteseal=seal, weight_param=weight, salts=salts)
c: str = aes_encrypt(plaintext="p", key="k")
th: str = generate_tracehash(info_type="t", info_owner="o", siteseal=seal, weight_param=weight, salts=salts)
x, y = extract_account_password(tracehash=th, salts=salts)
ct, key = encrypt_info(plaintext="p")
pt: str = decrypt_info(ciphertext=ct, key_n=key)
ct2, key2 = encrypt_with_aes_key_4(plaintext="p")
enc: str = encrypt_root_key_data(root_key="a_1", migrate_key="m", rigmark="r")
data = decrypt_root_key_data(encrypted_data=enc, aes_key_2=get_aes_key_2(personal_key="a", weight_param="1"))
r = RecordCase.from_json(json_str=RecordCaseBuilder().with_info_type(info_type="t").build().to_json())
ok: bool = r.validate()
m = Mindlocker(salts=salts)
SealcellManager()
