import json
from collections import OrderedDict
from types import MappingProxyType

import pytest
from hypothesis import given
from hypothesis import strategies as st

from zel.domain.crypto_layer import recordcase
from zel.domain.crypto_layer.recordcase import RecordCase, RecordCaseBuilder

FIELDS = ["info_type", "info_owner", "info_plaintext", "extract_account", "extract_password", "hardware_hash",
          "key_version"]
TEXT_FIELDS = FIELDS[:6]
DIGEST = "0123456789abcdef" * 4
EMPTY = dict.fromkeys(TEXT_FIELDS, "") | {"key_version": 1}


def make(**changes):
    values = dict(info_type="T", info_owner="O", info_plaintext="P", extract_account=DIGEST,
                  extract_password=DIGEST.upper(), hardware_hash=DIGEST[::-1], key_version=1)
    values.update(changes)
    return RecordCase(**values)


def dumped(record):
    return json.dumps(record.to_dict(), ensure_ascii=False)


ALL_CONTROLS = "".join(map(chr, range(0x20))) + "\x7f"
AWKWARD_TEXTS = [
    'say "hi"', "back\\slash", ALL_CONTROLS, "中文 ünïcödé", "astral 😀𝄞", "lone \ud800 and \udfff",
    "\u2028\u2029\ufeff\uffff", "", "\\u0041 \\\"", "x" * 100_000,
]


# --- construction and attributes -------------------------------------------

def test_defaults_and_field_order():
    r = RecordCase("T", "O", "P", "a", "b", "c")
    assert r.key_version == 1
    assert list(r.to_dict().items()) == list(zip(FIELDS, ["T", "O", "P", "a", "b", "c", 1]))


def test_keyword_construction_and_big_key_version():
    r = RecordCase(key_version=10**30, hardware_hash="h", extract_password="p", extract_account="a",
                   info_plaintext="P", info_owner="O", info_type="T")
    assert r.key_version == 10**30
    assert r.to_json().endswith('"key_version": 1000000000000000000000000000000}')


@pytest.mark.parametrize("field", FIELDS)
@pytest.mark.parametrize("bad", [None, 1, 1.5, b"x", ["x"]])
def test_constructor_rejects_wrong_types(field, bad):
    if field == "key_version" and bad == 1:
        bad = "1"
    with pytest.raises(TypeError, match=field):
        make(**{field: bad})


@pytest.mark.parametrize("bad", [True, 1.0])
def test_key_version_must_be_a_plain_int(bad):
    with pytest.raises(TypeError, match="key_version"):
        make(key_version=bad)


def test_attributes_are_mutable_and_type_checked():
    r = make()
    r.info_owner = "新主人"
    r.key_version = 2
    assert (r.info_owner, r.key_version) == ("新主人", 2)
    for field, bad in [("info_type", None), ("hardware_hash", 5), ("key_version", "1"), ("key_version", False)]:
        with pytest.raises(TypeError, match=field):
            setattr(r, field, bad)
    assert r.to_dict()["info_type"] == "T" and r.key_version == 2


def test_str_and_repr_hide_content_and_digests():
    r = make(info_type="类型", info_owner="O", info_plaintext="SECRET")
    assert str(r) == repr(r) == "RecordCase(type=类型, owner=O, version=1)"
    assert "SECRET" not in str(r) and DIGEST not in str(r)


def test_parts():
    r = make()
    assert list(r.get_plaintext_parts().items()) == [("info_type", "T"), ("info_owner", "O"), ("info_plaintext", "P")]
    assert list(r.get_ciphertext_parts()) == ["extract_account", "extract_password", "hardware_hash"]
    assert r.get_ciphertext_parts()["hardware_hash"] == DIGEST[::-1]


# --- validate ----------------------------------------------------------------

@pytest.mark.parametrize("changes, valid", [
    ({}, True),
    ({"extract_account": "A" * 64}, True),
    ({"hardware_hash": DIGEST + "\n"}, True),  # what "$" lets through, as HEX_PATTERN.match does
    ({"extract_account": DIGEST[:63]}, False),
    ({"extract_password": DIGEST + "0"}, False),
    ({"hardware_hash": DIGEST[:63] + "g"}, False),
    ({"hardware_hash": DIGEST + "\n\n"}, False),
    ({"extract_account": "０" * 64}, False),  # full-width digits are not hex digits
    ({"key_version": 2}, False),
    ({"key_version": 0}, False),
    ({"info_plaintext": ""}, False),
    ({"info_type": " "}, True),
])
def test_validate(changes, valid):
    assert make(**changes).validate() is valid


def test_validate_sees_reassigned_fields():
    r = make()
    r.extract_account = "short"
    assert not r.validate()


# --- mapping form --------------------------------------------------------------

def test_from_dict_defaults_only_for_absent_keys():
    assert RecordCase.from_dict({}).to_dict() == EMPTY
    assert not RecordCase.from_dict({}).validate()
    assert RecordCase.from_dict({"info_type": "T", "other": object()}).to_dict() == EMPTY | {"info_type": "T"}
    with pytest.raises(TypeError, match="info_owner"):
        RecordCase.from_dict({"info_owner": None})
    with pytest.raises(TypeError, match="key_version"):
        RecordCase.from_dict({"key_version": "1"})


@pytest.mark.parametrize("mapping", [OrderedDict, MappingProxyType, lambda d: type("D", (dict,), {})(d)])
def test_from_dict_accepts_any_mapping(mapping):
    assert RecordCase.from_dict(mapping({"info_owner": "O"})).info_owner == "O"


@pytest.mark.parametrize("bad", [None, [("info_type", "T")], "{}", 5])
def test_from_dict_rejects_non_mappings(bad):
    with pytest.raises(TypeError):
        RecordCase.from_dict(bad)


def test_to_dict_round_trip():
    r = make(info_plaintext="内容 😀")
    assert RecordCase.from_dict(r.to_dict()).to_dict() == r.to_dict()


def test_copies_and_pickles_are_independent():
    import copy
    import pickle

    r = make(info_plaintext="内容 \ud800", key_version=10**30)
    for clone in [copy.copy(r), copy.deepcopy(r), pickle.loads(pickle.dumps(r))]:
        assert type(clone) is RecordCase and clone.to_dict() == r.to_dict()
        clone.info_type = "changed"
        assert r.info_type == "T"
    b = RecordCaseBuilder().with_info_type("T")
    clone = copy.deepcopy(b)
    clone.with_info_type("changed")
    assert b.build().info_type == "T" and clone.build().info_type == "changed"


def test_classmethods_build_subclasses():
    class Sub(RecordCase):
        pass

    assert type(Sub.from_dict({"info_type": "T"})) is Sub
    assert type(Sub.from_json('{"info_type": "T"}')) is Sub
    assert type(RecordCase.from_json("{}")) is RecordCase
    with pytest.raises(TypeError, match="info_owner"):
        Sub.from_dict({"info_owner": None})


# --- JSON form -----------------------------------------------------------------

def test_to_json_shape():
    text = make().to_json()
    assert text.startswith('{"info_type": "T", ')
    assert text.endswith('"key_version": 1}')
    assert "\n" not in text


@pytest.mark.parametrize("text", AWKWARD_TEXTS)
def test_to_json_is_json_dumps(text):
    r = make(info_type=text, info_plaintext=text[::-1], hardware_hash=text)
    assert r.to_json() == dumped(r)
    assert RecordCase.from_json(r.to_json()).to_dict() == r.to_dict()


ANY_TEXT = st.text(st.characters(exclude_categories=()))  # surrogates included


@given(st.lists(ANY_TEXT, min_size=6, max_size=6), st.integers())
def test_to_json_matches_json_dumps_and_reads_back(texts, version):
    r = RecordCase(*texts, key_version=version)
    assert r.to_json() == dumped(r)
    assert RecordCase.from_json(r.to_json()).to_dict() == r.to_dict()


@pytest.mark.parametrize("text", [
    '{"info_type": "A", "info_type": "B"}',                     # the last duplicate wins
    '{"info_owner": null, "info_owner": "O"}',                  # even over a wrong type
    ' \t\r\n{"info_type": "\\u00e9\\ud83d\\ude00\\/"} \n',      # escapes and surrounding white space
    '{"info_type": "\\ud800x"}',                                # a lone surrogate escape
    '{"key_version": -0}',
    '{"key_version": 123456789012345678901234567890}',
    '{"extra": [[{"a": [1.5e300, true, null]}], {}], "info_owner": "O"}',
    '{"extra": NaN, "other": -Infinity}',                       # what json.loads accepts beyond JSON
    '{"extra": 1e400}',
    '{"extra": ' + "[" * 400 + "]" * 400 + '}',
])
def test_from_json_reads_what_json_loads_reads(text):
    expected = RecordCase.from_dict(json.loads(text)).to_dict()
    assert RecordCase.from_json(text).to_dict() == expected


@pytest.mark.parametrize("text", [
    "", " ", "{", '{"info_type": "T",}', "{'info_type': 'T'}", '{"info_type": "T"} x', '{"a": 01}',
    '{"info_type": "\x01"}', "\ufeff{}", '{"a": .5}', '{"a": "\\x41"}', "{}\x00", '{"a": 1}\ud800',
])
def test_malformed_json_raises_json_decode_error(text):
    with pytest.raises(json.JSONDecodeError) as caught:
        RecordCase.from_json(text)
    with pytest.raises(json.JSONDecodeError) as reference:
        json.loads(text)
    assert (caught.value.msg, caught.value.pos) == (reference.value.msg, reference.value.pos)
    assert isinstance(caught.value, ValueError)


@pytest.mark.parametrize("text", ["[]", "1", '"text"', "null", "true", "1.5", '[{"info_type": "T"}]'])
def test_non_object_json_is_a_type_error(text):
    with pytest.raises(TypeError):
        RecordCase.from_json(text)


@pytest.mark.parametrize("member, value", [
    ("info_owner", "null"), ("info_type", "1"), ("hardware_hash", "[]"), ("extract_account", "{}"),
    ("key_version", '"1"'), ("key_version", "1.0"), ("key_version", "true"), ("key_version", "NaN"),
])
def test_json_member_of_the_wrong_type(member, value):
    with pytest.raises(TypeError, match=member):
        RecordCase.from_json('{"%s": %s}' % (member, value))


def test_deep_nesting_raises_cleanly():
    for text in ["[" * 100_000 + "]" * 100_000, '{"a": ' + "[" * 100_000]:
        with pytest.raises(RecursionError):
            RecordCase.from_json(text)


def test_huge_inputs():
    big = "内" * (17 * 1024 * 1024)  # over 50 MB of UTF-8
    r = RecordCase.from_json(json.dumps({"info_plaintext": big}, ensure_ascii=False))
    assert r.info_plaintext == big
    with pytest.raises(json.JSONDecodeError):
        RecordCase.from_json('{"info_plaintext": "' + "x" * (50 * 1024 * 1024))
    with pytest.raises(TypeError):
        RecordCase.from_json("[" + "1," * (25 * 1024 * 1024) + "1]")


@pytest.mark.parametrize("bad", [None, b"{}", 5, {"info_type": "T"}])
def test_from_json_takes_text_only(bad):
    with pytest.raises(TypeError):
        RecordCase.from_json(bad)


# --- builder -------------------------------------------------------------------

def test_builder_defaults_and_chaining():
    b = RecordCaseBuilder()
    assert type(b.data) is dict and b.data == EMPTY and list(b.data) == FIELDS
    assert b.build().to_dict() == RecordCase.from_dict({}).to_dict()
    chained = (b.with_info_type("T").with_info_owner("O").with_info_plaintext("P").with_extract_account(DIGEST)
               .with_extract_password(DIGEST).with_hardware_hash(DIGEST).with_key_version(1))
    assert chained is b
    assert b.build().validate()


def test_builder_reuse_keeps_built_records_independent():
    b = RecordCaseBuilder().with_info_type("first")
    first = b.build()
    b.with_info_type("second")
    second = b.build()
    assert (first.info_type, second.info_type) == ("first", "second")
    assert first is not second


@pytest.mark.parametrize("method, bad", [
    ("with_info_type", None), ("with_info_owner", 3), ("with_hardware_hash", b"x"),
    ("with_key_version", "1"), ("with_key_version", 1.0), ("with_key_version", True),
])
def test_builder_rejects_wrong_types_and_keeps_data(method, bad):
    b = RecordCaseBuilder()
    with pytest.raises(TypeError, match=method[len("with_"):]):
        getattr(b, method)(bad)
    assert b.data == EMPTY


def test_builder_data_is_the_real_dict():
    b = RecordCaseBuilder()
    b.data["info_owner"] = "direct"
    assert b.build().info_owner == "direct"
    b.data["info_owner"] = None
    with pytest.raises(TypeError, match="info_owner"):
        b.build()
    b.data = {"info_type": "replaced"}
    assert b.build().to_dict() == EMPTY | {"info_type": "replaced"}


def test_builder_cycle_is_collected():
    import gc
    import weakref

    b = RecordCaseBuilder()
    b.data["self"] = b
    ref = weakref.ref(b)
    del b
    gc.collect()
    assert ref() is None


def test_module_surface():
    public = {name for name in dir(recordcase) if not name.startswith("_")}
    assert public == {"HEX_PATTERN", "RecordCase", "RecordCaseBuilder"}
