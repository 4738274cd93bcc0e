import hashlib
import subprocess
import sys
import uuid

import pytest

from zel.core.crypto.hash_crypto import HashCrypto
from zel.core.weight.user_weight import UserWeight
from zel.domain.crypto_layer import mindlock
from zel.domain.crypto_layer.mindlock import Mindlocker
from zel.models.cognition_model import CognitionRule
from zel.models.storage_model import RecordCase
from support import group_field, salts, text, vectors


RIGMARK = "CPU_SERIAL_PLACEHOLDER|DISK_ID_PLACEHOLDER|BOARD_SERIAL_PLACEHOLDER"
MISSING_SALTS = "动态盐不能为空，请通过 root_key + weight_param 计算后传入"
DEFAULT_WEIGHT = 7350182946613570428
ONES = {f"salt{n}": 1 for n in range(1, 11)}


class RecordingHash:
    """A HashCrypto that remembers what it was asked to hash."""

    def __init__(self, *digest):
        self.inputs = []
        self.digest = digest  # empty: the real digest

    def hash(self, text):
        self.inputs.append(text)
        return self.digest[0] if self.digest else hashlib.sha256(text.encode()).hexdigest()


class FixedWeight:
    def __init__(self, weight):
        self.weight = weight
        self.calls = 0

    def get_weight(self):
        self.calls += 1
        return self.weight


def locker(salts=ONES, weight=None, hash_crypto=None):
    m = Mindlocker(salts)
    if weight is not None:
        m.user_weight = FixedWeight(weight)
    if hash_crypto is not None:
        m.hash_crypto = hash_crypto
    return m


def rule(**fields):
    values = dict(rule_id="r-1", rule_type="RT", info_type="IT", info_owner="OWN", content="C", diff1="d1",
                  diff2="d2", diff3="d3")
    values.update(fields)
    return CognitionRule(**values)


# --- construction ----------------------------------------------------------------

@pytest.mark.parametrize("args", [(), (None,), ({},)])
def test_constructor_needs_salts(args):
    with pytest.raises(ValueError) as caught:
        Mindlocker(*args)
    assert str(caught.value) == MISSING_SALTS


@pytest.mark.parametrize("bad", [[("salt1", 1)], "salt1", 1])
def test_constructor_rejects_non_mappings(bad):
    with pytest.raises(TypeError, match="salts"):
        Mindlocker(bad)


def test_a_mapping_without_salt_keys_reads_every_salt_as_one():
    m = Mindlocker(salts={"unrelated": 5})
    assert m._derive_credentials(rule(), RIGMARK, {"salts": {"unrelated": 5}}) == m._derive_credentials(
        rule(), RIGMARK, {"salts": ONES})


def test_collect_rigmark():
    assert Mindlocker(ONES)._collect_rigmark() == RIGMARK


# --- the derivation --------------------------------------------------------------

def rule_of(fields):
    """A CognitionRule of the host with a vector's fields; absent ones are empty."""
    return CognitionRule(rule_type=fields.get("rule_type", ""), info_owner=fields.get("info_owner", ""),
                         diff1=fields.get("diff1", ""), diff2=fields.get("diff2", ""), diff3=fields.get("diff3", ""),
                         ext_fields=fields.get("ext_fields", []))


def params_of(vector):
    params = {"salts": salts(vector["salts"])}
    if "weight" in vector:
        params["dimensions"] = vector["weight"]
    return params


@pytest.mark.parametrize("vector", vectors("mindlock"))
def test_known_answers(vector):
    hasher = RecordingHash()
    got = locker(hash_crypto=hasher)._derive_credentials(rule_of(vector["rule"]), vector["rigmark"], params_of(vector))
    assert hasher.inputs == [text(vector["hashed"])]
    assert got == (vector["account"], vector["password"])


def test_fingerprint_and_its_digest_are_known():
    assert group_field("mindlock", "fingerprint") == RIGMARK
    assert locker()._calculate_hardware_hash(RIGMARK) == group_field("mindlock", "fingerprint_digest")


@pytest.mark.parametrize("weight", [DEFAULT_WEIGHT, 10**200])
def test_integer_and_text_weights_agree(weight):
    m = locker(salts={f"salt{n}": n for n in range(1, 11)})
    assert m._derive_credentials(rule(), RIGMARK, {"dimensions": weight}) == m._derive_credentials(
        rule(), RIGMARK, {"dimensions": str(weight)})


@pytest.mark.parametrize("salt4", [10**30, pytest.param(10**5000, id="past-int-text-digit-limit")])
def test_salt_positions_past_the_weight_start_at_the_first_character(salt4):
    m, r = locker(), rule(diff2="")  # salt4 also repeats diff2
    params = {"dimensions": DEFAULT_WEIGHT}  # its 4th digit is 0, which also starts at the first character
    assert m._derive_credentials(r, RIGMARK, {**params, "salts": dict(ONES, salt4=salt4)}) == (
        m._derive_credentials(r, RIGMARK, {**params, "salts": dict(ONES, salt4=4)}))


def test_empty_and_none_fields_contribute_nothing():
    hasher = RecordingHash()
    r = rule(rule_type=None, info_owner="", diff1=None, diff2="", diff3=None, ext_fields=[None, "", 0])
    locker(hash_crypto=hasher)._derive_credentials(r, "", {})
    assert hasher.inputs == [""]


@pytest.mark.parametrize("salts, error", [
    ({"salt2": 10**30}, OverflowError),
    pytest.param({"salt2": 10**5000}, OverflowError, id="past-int-text-digit-limit"),
    ({"salt2": 10**15}, MemoryError),
    ({"salt4": -100}, IndexError),
    ({"salt3": 2.0}, TypeError),
    ({"salt2": None}, TypeError),
    ({"salt2": "2"}, TypeError),
])
def test_unusable_salts_raise_cleanly(salts, error):
    with pytest.raises(error):
        locker()._derive_credentials(rule(), RIGMARK, {"salts": salts})


def test_unused_bad_salts_are_never_read():
    r = rule(diff1="", diff2="", diff3="")
    m = locker()
    assert m._derive_credentials(r, RIGMARK, {"salts": {"salt6": "x", "salt3": None}}) == m._derive_credentials(
        r, RIGMARK, {})


@pytest.mark.parametrize("dimensions", ["12345678x0", "-1", "x" * 100_000])
def test_weight_texts_that_are_not_digits(dimensions):
    with pytest.raises(ValueError) as raised:
        locker()._derive_credentials(rule(), RIGMARK, {"dimensions": dimensions})
    assert type(raised.value) is ValueError


@pytest.mark.parametrize("digest", ["", None, "f" * 63, "短" * 63])
def test_short_digest_fails(digest):
    m = locker(hash_crypto=RecordingHash(digest))
    with pytest.raises(ValueError) as caught:
        m._derive_credentials(rule(), RIGMARK, {})
    assert str(caught.value) == "哈希计算失败"
    with pytest.raises(ValueError):
        m.encrypt(rule())


def test_long_non_hex_digest_is_cut_by_characters():
    digest = "中" * 70
    account, password = locker(hash_crypto=RecordingHash(digest))._derive_credentials(rule(), RIGMARK, {})
    assert (account, password) == ("中" * 6, "中" * 8)


def test_argument_types():
    m = locker()
    with pytest.raises(TypeError, match="rigmark"):
        m._derive_credentials(rule(), None, {})
    with pytest.raises(TypeError, match="weight_params"):
        m._derive_credentials(rule(), RIGMARK, [("dimensions", 1)])
    with pytest.raises(TypeError, match="rigmark"):
        m._calculate_hardware_hash(b"x")
    with pytest.raises(TypeError, match="agent_uuid"):
        m.encrypt(rule(), agent_uuid=None)
    with pytest.raises(TypeError, match="rule_type"):
        m._derive_credentials(rule(rule_type=5), RIGMARK, {})
    with pytest.raises(AttributeError):
        m.encrypt(object())


# --- weight parameters -------------------------------------------------------------

def test_weight_is_fetched_once_and_takes_the_constructor_salts():
    weight = FixedWeight({"dimensions": 1111111111})
    m = Mindlocker({"salt1": 3})
    m.user_weight = weight
    first = m._get_weight_params()
    assert first is m._get_weight_params() is weight.weight
    assert weight.calls == 1
    assert first == {"dimensions": 1111111111, "salts": {"salt1": 3}}


def test_user_weight_salts_win_over_the_constructor_salts():
    own = {f"salt{n}": 9 - n % 9 for n in range(1, 11)}
    m = locker(salts={"salt1": 1}, weight={"dimensions": DEFAULT_WEIGHT, "salts": own})
    record = m.encrypt(rule())
    params = {"dimensions": DEFAULT_WEIGHT, "salts": own}
    assert (record.extract_account, record.extract_password) == locker(salts=own)._derive_credentials(
        rule(), RIGMARK, params)
    assert m._weight_params["salts"] is own


# --- encrypt and verify ------------------------------------------------------------

def test_encrypt_builds_the_models_record():
    r = rule(ext_fields=["e1"])
    m = locker(weight={"dimensions": DEFAULT_WEIGHT, "version": "2.5"})
    record = m.encrypt(r, agent_uuid="agent-7")
    assert type(record) is RecordCase
    assert uuid.UUID(record.unit_id).version == 4 and len(record.unit_id) == 36
    assert record.version == "1.0"
    assert record.hardware_hash == group_field("mindlock", "fingerprint_digest")
    assert (record.extract_account, record.extract_password) == m._derive_credentials(r, RIGMARK, m._weight_params)
    assert (record.info_type, record.info_owner, record.content) == ("IT", "OWN", "C")
    assert (record.diff1, record.diff2, record.diff3) == ("d1", "d2", "d3")
    assert record.ext_fields is r.ext_fields
    assert record.agent_uuid == "agent-7"
    assert record.metadata == {"cognition_rule_id": "r-1", "weight_version": "2.5"}
    assert list(record.metadata) == ["cognition_rule_id", "weight_version"]
    assert type(record.created_at) is float and record.created_at == record.updated_at


def test_two_records_have_different_ids_and_default_weight_version():
    m = locker()
    first, second = m.encrypt(rule()), m.encrypt(rule())
    assert first.unit_id != second.unit_id
    assert first.metadata["weight_version"] == "1.0"
    assert first.agent_uuid == ""


def test_verify():
    m = locker(salts={f"salt{n}": n % 9 + 1 for n in range(1, 11)})
    r = rule(ext_fields=["x"] * 30)
    record = m.encrypt(r)
    assert m.verify(record, r) is True
    for field in ["extract_account", "extract_password", "hardware_hash"]:
        tampered = m.encrypt(r)
        value = getattr(tampered, field)
        setattr(tampered, field, value[:-1] + ("0" if value[-1] != "0" else "1"))
        assert m.verify(tampered, r) is False
    assert m.verify(record, rule(diff2="other")) is False


def test_verify_propagates_errors():
    m = locker()
    record = m.encrypt(rule())
    m.hash_crypto = RecordingHash("short")
    with pytest.raises(ValueError):
        m.verify(record, rule())


def test_methods_dispatch_through_the_instance():
    m = locker()
    m._collect_rigmark = lambda: "cpu|other-disk|board"
    record = m.encrypt(rule())
    assert record.hardware_hash == hashlib.sha256(b"cpu|other-disk|board").hexdigest()
    assert (record.extract_account, record.extract_password) == m._derive_credentials(
        rule(), "cpu|other-disk|board", m._weight_params)


def test_patched_module_component_is_used():
    class Other(RecordCase):
        pass

    original = mindlock.RecordCase
    mindlock.RecordCase = Other
    try:
        assert type(locker().encrypt(rule())) is Other
    finally:
        mindlock.RecordCase = original


# --- loading -------------------------------------------------------------------------

def test_module_binds_the_host_components():
    assert mindlock.HashCrypto is HashCrypto and mindlock.UserWeight is UserWeight
    assert mindlock.CognitionRule is CognitionRule and mindlock.RecordCase is RecordCase


@pytest.mark.parametrize("component", ["zel.core.crypto.hash_crypto", "zel.core.weight.user_weight",
                                       "zel.models.cognition_model", "zel.models.storage_model"])
def test_module_does_not_load_without_a_host_component(component):
    code = (f"import sys; sys.modules[{component!r}] = None\n"
            "try:\n    import zel.domain.crypto_layer.mindlock\nexcept ImportError:\n    sys.exit(3)\n")
    assert subprocess.run([sys.executable, "-c", code]).returncode == 3
