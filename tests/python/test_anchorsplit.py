import logging

import pytest

from zel.domain.crypto_layer import anchorsplit
from zel.domain.crypto_layer.anchorsplit import get_personal_key, get_weight_param, parse_root_key

LOGGER = "zel.domain.crypto_layer.anchorsplit"
MISSING = "root_key format missing weight parameter, using default value 1000"
NON_NUMERIC = "root_key format contains non-numeric weight parameter, using default value 1000"


@pytest.fixture
def debug_log(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)

    def records():
        return [(r.name, r.levelno, r.getMessage()) for r in caplog.records]

    return records


@pytest.mark.parametrize(
    "root_key, expected, logged",
    [
        ("P_12345", ("P", 12345), []),
        ("P", ("P", 1000), [MISSING]),
        ("", ("", 1000), []),
        ("_12345", ("", 12345), []),
        ("P_12_34", ("P", 1234), []),
        ("P_x", ("P", 1000), [NON_NUMERIC]),
        ("P_", ("P", 1000), [NON_NUMERIC]),
        ("P__1", ("P", 1000), [NON_NUMERIC]),
        (" 密钥é \ud800_ ١٢ ", (" 密钥é \ud800", 12), []),
        ("P_" + "9" * 30, ("P", 10**30 - 1), []),
        ("P_" + "9" * 5000, ("P", 1000), [NON_NUMERIC]),
    ],
)
def test_parse_root_key(root_key, expected, logged, debug_log):
    assert parse_root_key(root_key) == expected
    assert debug_log() == [(LOGGER, logging.DEBUG, m) for m in logged]


def test_halves_run_the_full_parse(debug_log):
    assert get_personal_key("P_12345") == "P"
    assert get_weight_param(root_key="P") == 1000
    assert debug_log() == [(LOGGER, logging.DEBUG, MISSING)]


def test_nothing_is_logged_above_debug(caplog):
    caplog.set_level(logging.INFO, logger=LOGGER)
    parse_root_key("P")
    assert caplog.records == []


def test_constant_and_argument_checks():
    assert anchorsplit.DEFAULT_WEIGHT_PARAM == 1000
    for call in (lambda: parse_root_key(None), lambda: parse_root_key(12), lambda: parse_root_key(),
                 lambda: parse_root_key("a", "b"), lambda: parse_root_key(key="a")):
        with pytest.raises(TypeError):
            call()
