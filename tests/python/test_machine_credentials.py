"""siteseal and phrasemill: the two derivations from the machine's disk id and CPU serial, one table over both."""
from collections.abc import Mapping

import pytest

from zel.domain.crypto_layer import phrasemill, siteseal
from support import check_raises, salts, text, vectors

EMPTY_MESSAGE = "CPU序列号和硬盘ID不能为空"
RANGE_MESSAGE = "动态盐值必须在1-9之间"
PHRASEMILL_SALTS_MESSAGE = "动态盐不完整，需要salt1、salt2、salt3"


class Module:
    """One module's functions under common names, with how its known answer reads."""

    def __init__(self, name, error, doc, strict, fallback, verify, answer, used):
        self.name, self.error, self.doc = name, error, doc
        self.strict, self.fallback, self.verify, self.answer = strict, fallback, verify, answer
        self.used = used  # the salts it reads; the others are never looked at

    def __repr__(self):
        return self.name


SITESEAL = Module("siteseal", siteseal.SitesealError, "环境密文生成异常", siteseal.generate_siteseal,
                  siteseal.generate_siteseal_with_fallback, siteseal.verify_siteseal,
                  lambda v: (v["digest"], v["account"], v["password"]), (1, 2, 4, 5))
PHRASEMILL = Module("phrasemill", phrasemill.PasswordGenerationError, "密码生成异常",
                    phrasemill.generate_zel_user1_password, phrasemill.generate_zel_user1_password_with_fallback,
                    phrasemill.verify_zel_user1_password, lambda v: v["password"], (1, 2, 3))
MODULES = [SITESEAL, PHRASEMILL]
ONES = {f"salt{n}": 1 for n in range(1, 11)}


def inputs(vector):
    return text(vector["cpu"]), text(vector["disk"]), salts(vector["salts"])


def verified_text(module, result):
    return result[0] if module is SITESEAL else result


@pytest.mark.parametrize("module, vector", vectors("siteseal", SITESEAL) + vectors("phrasemill", PHRASEMILL))
def test_known_answers(module, vector):
    cpu, disk, given = inputs(vector)
    result = module.strict(cpu, disk, given)
    assert result == module.answer(vector)
    assert module.fallback(cpu, disk, given) == result  # no _FAIL marker: the strict derivation
    assert module.verify(verified_text(module, result), cpu, disk, given) is True


@pytest.mark.parametrize("module, vector", vectors("siteseal_fallback", SITESEAL)
                         + vectors("phrasemill_fallback", PHRASEMILL))
def test_fallback_known_answers(module, vector):
    assert module.fallback(*inputs(vector)) == module.answer(vector)


@pytest.mark.parametrize("module", MODULES)
def test_salts_it_does_not_read_may_hold_anything(module):
    junk = {key: "junk" for key in ONES if int(key[4:]) not in module.used}
    assert module.strict("c", "d", {**ONES, **junk}) == module.strict("c", "d", ONES)


@pytest.mark.parametrize("module", MODULES)
def test_fractional_salts_truncate(module):
    assert module.strict("c", "d", {key: 3.9 for key in ONES}) == module.strict("c", "d", {key: 3 for key in ONES})


@pytest.mark.parametrize(
    "module, cpu, disk, given, message",
    [
        (SITESEAL, "", "disk", {}, EMPTY_MESSAGE),
        (SITESEAL, "cpu", "", ONES, EMPTY_MESSAGE),
        (SITESEAL, "cpu", "disk", {}, "动态盐不完整，缺少salt1"),
        (SITESEAL, "cpu", "disk", {"salt2": 1, "salt5": 1}, "动态盐不完整，缺少salt1"),
        (SITESEAL, "cpu", "disk", {"salt1": 1, "salt2": 1, "salt5": 1}, "动态盐不完整，缺少salt4"),
        (SITESEAL, "cpu", "disk", {"salt1": 1, "salt2": 1, "salt4": 0}, "动态盐不完整，缺少salt5"),
        (SITESEAL, "cpu", "disk", {"salt1": 0, "salt2": 1, "salt4": 1, "salt5": 1}, RANGE_MESSAGE),
        (SITESEAL, "cpu", "disk", {"salt1": 1, "salt2": 1, "salt4": 10, "salt5": 1}, RANGE_MESSAGE),
        (SITESEAL, "cpu", "disk", {"salt1": 1, "salt2": -5, "salt4": 1, "salt5": 1}, RANGE_MESSAGE),
        (SITESEAL, "cpu", "disk", {"salt1": 1, "salt2": 1, "salt4": 1, "salt5": 10**20}, RANGE_MESSAGE),
        (SITESEAL, "cpu", "disk", {"salt1": 1, "salt2": 1, "salt4": 1, "salt5": 0.5}, RANGE_MESSAGE),
        (PHRASEMILL, "", "d", {}, EMPTY_MESSAGE),
        (PHRASEMILL, "c", "", ONES, EMPTY_MESSAGE),
        (PHRASEMILL, "c", "d", {}, PHRASEMILL_SALTS_MESSAGE),
        (PHRASEMILL, "c", "d", {f"salt{n}": 5 for n in range(4, 11)}, PHRASEMILL_SALTS_MESSAGE),
        (PHRASEMILL, "c", "d", {"salt1": 0, "salt2": 1}, PHRASEMILL_SALTS_MESSAGE),
        (PHRASEMILL, "c", "d", {"salt1": 1, "salt2": 1, "salt3": 0}, RANGE_MESSAGE),
        (PHRASEMILL, "c", "d", {"salt1": 10, "salt2": 1, "salt3": 1}, RANGE_MESSAGE),
        (PHRASEMILL, "c", "d", {"salt1": 1, "salt2": -5, "salt3": 1}, RANGE_MESSAGE),
        (PHRASEMILL, "c", "d", {"salt1": 1, "salt2": 1, "salt3": 10**20}, RANGE_MESSAGE),
        (PHRASEMILL, "c", "d", {"salt1": 1, "salt2": 1, "salt3": 0.9}, RANGE_MESSAGE),
    ],
)
def test_strict_checks_in_order(module, cpu, disk, given, message):
    check_raises(module.error, message, module.strict, cpu, disk, given)


@pytest.mark.parametrize("module, given, message", [(SITESEAL, {}, "动态盐不完整，缺少salt1"),
                                                    (PHRASEMILL, {}, PHRASEMILL_SALTS_MESSAGE)])
def test_fallback_without_marker_delegates_and_its_errors_pass(module, given, message):
    check_raises(module.error, EMPTY_MESSAGE, module.fallback, "", "ordinary-disk", given)
    check_raises(module.error, message, module.fallback, "cpu", "disk", given)


@pytest.mark.parametrize("module", MODULES)
def test_error_class(module):
    assert module.error.__bases__ == (Exception,)
    assert module.error.__doc__ == module.doc


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize("args", [(None, "disk", ONES), ("cpu", b"disk", ONES), (1, "disk", ONES),
                                  ("cpu", "disk", None), ("cpu", "disk", [("salt1", 1)]), ("cpu", "disk", "salts")])
def test_wrong_argument_types(module, args):
    with pytest.raises(TypeError):
        module.strict(*args)
    with pytest.raises(TypeError):
        module.fallback(*args)


@pytest.mark.parametrize("module", MODULES)
@pytest.mark.parametrize("bad", ["3", None, [3]])
def test_non_numeric_salt_is_a_type_error_before_the_guarded_section(module, bad):
    with pytest.raises(TypeError):
        module.strict("cpu", "disk", {**ONES, "salt2": bad})


@pytest.mark.parametrize(
    "module, given, error",
    [
        (SITESEAL, {"salt4": 10**20}, MemoryError),
        (SITESEAL, {"salt2": 2**40}, MemoryError),
        (SITESEAL, {"salt4": 2**62}, MemoryError),
        (SITESEAL, {"salt1": None}, TypeError),
        (SITESEAL, {"salt5": "2"}, TypeError),
        (SITESEAL, {"salt2": float("inf")}, OverflowError),
        (SITESEAL, {"salt2": float("nan")}, ValueError),
        (PHRASEMILL, {"salt1": 10**20}, MemoryError),
        (PHRASEMILL, {"salt2": 2**40}, MemoryError),
        (PHRASEMILL, {"salt3": None}, TypeError),
        (PHRASEMILL, {"salt1": "x"}, TypeError),
    ],
)
def test_fallback_hostile_salts_fail_plainly(module, given, error):
    with pytest.raises(error) as raised:
        module.fallback("CPU_FAIL", "disk", given)
    assert type(raised.value) is error


@pytest.mark.parametrize("module", MODULES)
def test_verify_answers_false_instead_of_raising(module):
    given = {f"salt{n}": n % 9 + 1 for n in range(1, 11)}
    good = verified_text(module, module.strict("cpu", "disk", given))
    assert module.verify(good, "cpu", "disk", given) is True
    assert module.verify(good.upper(), "cpu", "disk", given) is (good.upper() == good)
    assert module.verify(good[:-1], "cpu", "disk", given) is False
    assert module.verify(good, "cpu", "disk", {}) is False
    assert module.verify(good, "", "disk", given) is False
    for bad in (0, "x", None):
        assert module.verify(good, "cpu", "disk", {**given, "salt1": bad}) is False


@pytest.mark.parametrize("module", MODULES)
def test_verify_answers_false_for_a_mapping_that_cannot_be_read(module):
    class Broken(Mapping):
        def __getitem__(self, key):
            raise RuntimeError("unreadable")

        def __iter__(self):
            return iter(["salt1"])

        def __len__(self):
            return 1

    assert module.verify("0" * 64, "cpu", "disk", Broken()) is False
    with pytest.raises(RuntimeError):
        module.strict("cpu", "disk", Broken())


@pytest.mark.parametrize("module", MODULES)
def test_keywords(module):
    assert module.strict(cpu_serial="c", disk_id="d", salts=ONES) == module.strict("c", "d", ONES)
    checked = verified_text(module, module.strict("c", "d", ONES))
    named = "siteseal" if module is SITESEAL else "password"
    assert module.verify(**{named: checked}, cpu_serial="c", disk_id="d", salts=ONES) is True
    assert module.fallback(cpu_serial="c_FAIL", disk_id="d", salts={}) == module.fallback("c_FAIL", "d", {})
