"""Every public function and method called with arbitrary Python values: each call
returns or raises an ordinary exception; it never crashes the interpreter, and never
reports the interpreter-level SystemError that a binding mistake would cause."""

import math

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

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
    sha256_core,
    siteseal,
    tallymint,
    tracehash,
    utils,
)
from substitute_platform import SubstitutePlatform

SALT_KEYS = [f"salt{n}" for n in range(1, 11)]
HUGE = [2**63 - 1, 2**63, -(2**63) - 1, 2**64, 10**100, -(10**300)]

scalars = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(),
    st.sampled_from(HUGE),
    st.sampled_from([4299, 5000]).map(lambda digits: 10**digits),  # past int()'s digit limit
    st.integers(min_value=-10, max_value=10),
    st.floats(allow_nan=True, allow_infinity=True),
    st.sampled_from([math.nan, math.inf, -math.inf, 1.0, 1e300]),
    st.text(max_size=40),
    st.text(alphabet="0123456789abcdefABCDEF", min_size=63, max_size=65),  # almost key texts
    st.from_regex(r"\A[a-z]{1,12}_[0-9]{1,22}\Z"),  # root-key-like texts
    st.sampled_from(["\ud800", "a\udfffb", "", " ", "None", "1_000", "=="]),
    st.binary(max_size=20),
)
salts_like = st.dictionaries(st.one_of(st.sampled_from(SALT_KEYS), st.text(max_size=6)), scalars, max_size=12)
values = st.recursive(
    st.one_of(scalars, salts_like),
    lambda inner: st.one_of(st.lists(inner, max_size=4), st.dictionaries(st.text(max_size=8), inner, max_size=4),
                            st.tuples(inner, inner)),
    max_leaves=8,
)


def functions(module):
    return [getattr(module, n) for n in dir(module)
            if not n.startswith("__") and callable(getattr(module, n)) and not isinstance(getattr(module, n), type)
            and n != "use_platform"]


FUNCTIONS = [f for m in (sha256_core, utils, anchorsplit, tallymint, pinchset, rigmark, siteseal, phrasemill,
                         tracehash, boxcrypt, passforge, anchorvault) for f in functions(m)]
CONSTRUCTORS = [recordcase.RecordCase, recordcase.RecordCaseBuilder, recordcase.RecordCase.from_json,
                recordcase.RecordCase.from_dict, mindlock.Mindlocker, sealcell.SealcellManager]


@pytest.fixture(autouse=True, scope="module")
def quiet_platform():
    # Collections answer from a platform with nothing on it, so no command runs.
    previous = rigmark.use_platform(SubstitutePlatform(node="n", record=False))
    yield
    rigmark.use_platform(previous)


def call(fn, *args, **kwargs):
    try:
        result = fn(*args, **kwargs)
    except SystemError:
        raise
    except Exception:
        return None
    if isinstance(result, str):
        result.encode("utf-8", "surrogatepass")  # a well-formed str
    return result


SETTINGS = settings(max_examples=20, deadline=None, suppress_health_check=[HealthCheck.too_slow])


@pytest.mark.parametrize("fn", FUNCTIONS + CONSTRUCTORS, ids=lambda f: getattr(f, "__qualname__", repr(f)))
@SETTINGS
@given(args=st.lists(values, max_size=10),
       kwargs=st.dictionaries(st.sampled_from(["salts", "key", "plaintext", "text", "value", "weight_param",
                                               "root_key", "cpu_serial", "disk_id", "info_type", "x"]),
                              values, max_size=4))
def test_arbitrary_arguments(fn, args, kwargs):
    call(fn, *args)
    call(fn, **kwargs)


@SETTINGS
@given(fields=st.lists(values, min_size=7, max_size=7), other=values)
def test_record_methods_and_properties(fields, other):
    record = call(recordcase.RecordCase, *fields) or recordcase.RecordCase("a", "b", "c", "d", "e", "f" * 64)
    for name in ("info_type", "info_owner", "info_plaintext", "extract_account", "extract_password",
                 "hardware_hash", "key_version"):
        call(setattr, record, name, other)
    for method in (record.to_dict, record.to_json, record.get_ciphertext_parts, record.get_plaintext_parts,
                   record.validate, record.__str__, record.__repr__):
        call(method)
    builder = recordcase.RecordCaseBuilder()
    for name in ("with_info_type", "with_info_owner", "with_info_plaintext", "with_extract_account",
                 "with_extract_password", "with_hardware_hash", "with_key_version"):
        call(getattr(builder, name), other)
    call(setattr, builder, "data", other)
    call(builder.build)


@SETTINGS
@given(salts=values, rule=values, agent=values)
def test_encryptor_methods(salts, rule, agent):
    locker = call(mindlock.Mindlocker, salts)
    if locker is None:
        return
    unit = call(locker.encrypt, rule, agent)
    call(locker.verify, unit, rule)


@SETTINGS
@given(platform=values)
def test_collections_with_arbitrary_platform_objects(platform):
    try:
        previous = rigmark.use_platform(platform)
    except Exception:
        return
    try:
        for fn in (rigmark.get_hardware_info, rigmark.get_rigmark, rigmark.is_sandbox_mode,
                   rigmark.get_hardware_collection_status, rigmark.get_sandbox_fallback_fingerprint):
            call(fn)
    finally:
        rigmark.use_platform(previous)
