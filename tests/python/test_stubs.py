import pathlib
import subprocess
import sys

import pytest

pytest.importorskip("mypy")


def test_the_stubs_type_check_a_host_application(tmp_path):
    usage = pathlib.Path(__file__).with_name("typed_usage.py")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path), "--no-error-summary", str(usage)],
        capture_output=True, text=True, cwd=tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr
