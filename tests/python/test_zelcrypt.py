"""End-to-end tests of the zelcrypt tool through its executable."""
import json
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import sys
import sysconfig
import time

import pytest

from zel.domain.crypto_layer import rigmark
from zel.domain.crypto_layer.anchorsplit import parse_root_key
from zel.domain.crypto_layer.boxcrypt import decrypt_info, encrypt_info
from zel.domain.crypto_layer.passforge import generate_derived_credentials, generate_query_credentials
from zel.domain.crypto_layer.phrasemill import generate_zel_user1_password_with_fallback
from zel.domain.crypto_layer.pinchset import extract_pinchsets
from zel.domain.crypto_layer.siteseal import generate_siteseal_with_fallback
from zel.domain.crypto_layer.tracehash import extract_account_password, generate_tracehash
from planted import (
    HANGING_WITH_A_CHILD,
    fake_tools,
    interrupt_once_started,
    path_with,
    process_ended,
    with_default_sigint,
)
from support import vectors

ROOT_KEY = "operator-personal-key_1765432109876543"


def find_zelcrypt():
    # The tool installed beside this interpreter's package first: another one
    # on PATH may belong to a different installation.
    candidates = [os.environ.get("ZELCRYPT"), str(pathlib.Path(sysconfig.get_path("scripts")) / "zelcrypt"),
                  shutil.which("zelcrypt")]
    for candidate in candidates:
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    pytest.skip("zelcrypt is not installed")


@pytest.fixture(scope="module")
def zelcrypt():
    path = find_zelcrypt()

    def run(*args, root_key=ROOT_KEY, stdin="", env_extra=None):
        env = {k: v for k, v in os.environ.items() if k != "ZEL_ROOT_KEY"}
        if root_key is not None:
            env["ZEL_ROOT_KEY"] = root_key
        env.update(env_extra or {})
        return subprocess.run([path, *args], input=stdin.encode(), capture_output=True, env=env, timeout=120)

    return run


def json_of(result):
    assert result.returncode == 0, result.stderr.decode()
    assert result.stderr == b""
    return json.loads(result.stdout)


@pytest.fixture(scope="module")
def road():
    """What the Python modules derive from ROOT_KEY on this machine."""
    personal_key, weight = parse_root_key(ROOT_KEY)
    salts = extract_pinchsets(personal_key, weight)
    cpu, disk, _ = rigmark.get_hardware_info()
    return dict(weight=weight, salts=salts, cpu=cpu, disk=disk,
                env=generate_siteseal_with_fallback(cpu, disk, salts))


def test_salts_agree_with_the_modules(zelcrypt, road):
    out = json_of(zelcrypt("--json", "salts"))
    assert out == {"weight_param": str(road["weight"]), "valid_weight_param": True, "salts": road["salts"]}


def plain_text_vectors(group, field):
    """The vectors whose `field` is a plain string: a lone surrogate cannot travel through the tool's streams."""
    return [param for param in vectors(group) if isinstance(param.values[-1][field], str)]


@pytest.mark.parametrize("vector", [param for param in plain_text_vectors("pinchset", "personal_key")
                                    if "_" not in param.values[-1]["personal_key"]])
def test_salts_known_answers(zelcrypt, vector):
    out = json_of(zelcrypt("--json", "salts", root_key=f"{vector['personal_key']}_{vector['weight']}"))
    assert out["weight_param"] == vector["weight"]
    assert out["salts"] == {f"salt{n}": salt for n, salt in enumerate(vector["salts"], start=1)}


@pytest.mark.parametrize("vector", plain_text_vectors("boxcrypt_info", "plaintext"))
def test_encrypt_and_decrypt_known_answers(zelcrypt, tmp_path, vector):
    out = json_of(zelcrypt("--json", "encrypt", stdin=vector["plaintext"], root_key=None))
    assert (out["ciphertext"], out["key"]) == (vector["ciphertext"], vector["key"])
    key_file = tmp_path / "key"
    key_file.write_text(vector["key"] + "\n")
    plain = zelcrypt("decrypt", "--key-file", str(key_file), stdin=vector["ciphertext"], root_key=None)
    assert plain.returncode == 0 and plain.stdout.decode() == vector["plaintext"]


def test_env_and_db_password_agree_with_the_modules(zelcrypt, road):
    env = json_of(zelcrypt("--json", "env"))
    assert (env["siteseal"], env["extract_account"], env["extract_password"]) == road["env"]
    password = json_of(zelcrypt("--json", "db-password"))["password"]
    assert password == generate_zel_user1_password_with_fallback(road["cpu"], road["disk"], road["salts"])


@pytest.mark.parametrize("query", [False, True])
def test_credentials_agree_with_the_modules(zelcrypt, road, query):
    args = ["--json", "credentials", "--info-type", "手机号", "--agent", "agent-7"] + (["--query"] if query else [])
    out = json_of(zelcrypt(*args))
    if query:
        expected = generate_query_credentials("手机号", "agent-7", road["disk"], road["weight"], road["salts"])
    else:
        expected = generate_derived_credentials("手机号", "agent-7", road["env"][0], road["weight"], road["salts"])
    assert (out["rule"], out["extract_account"], out["extract_password"]) == ("query" if query else "storing", *expected)


def test_tracehash_agrees_with_the_module(zelcrypt, road):
    out = json_of(zelcrypt("--json", "tracehash", "--info-type", "邮箱", "--owner", "alice", "--diff2", "d2",
                           "--ext", "b=x", "--ext", "a=y=z"))
    expected = generate_tracehash("邮箱", "alice", diff_2="d2", ext_fields={"b": "x", "a": "y=z"},
                                  siteseal=road["env"][0], weight_param=road["weight"], salts=road["salts"])
    assert out["tracehash"] == expected
    assert (out["extract_account"], out["extract_password"]) == extract_account_password(expected, road["salts"])


def test_fingerprint_and_check(zelcrypt):
    out = json_of(zelcrypt("--json", "fingerprint"))
    assert out["fingerprint"] == rigmark.get_rigmark()
    assert out["sandbox_mode"] is rigmark.is_sandbox_mode()
    assert out["status"] == rigmark.get_hardware_collection_status()
    assert [out["cpu_serial"], out["disk_id"], out["motherboard_serial"]] == list(rigmark.get_hardware_info())
    same = zelcrypt("check", "--stored", out["fingerprint"], root_key=None)
    assert same.returncode == 0 and b"no" in same.stdout
    changed = zelcrypt("check", "--stored", out["fingerprint"].upper(), root_key=None)
    assert changed.returncode == 1 and b"yes" in changed.stdout


@pytest.mark.parametrize("text", ["hello 世界", "", "line\nbreak\n", "x" * 100_000])
def test_encrypt_then_decrypt(zelcrypt, tmp_path, text):
    out = json_of(zelcrypt("--json", "encrypt", stdin=text, root_key=None))
    assert (out["ciphertext"], out["key"]) == encrypt_info(text)
    key_file = tmp_path / "key"
    key_file.write_text(out["key"] + "\n")
    plain = zelcrypt("decrypt", "--key-file", str(key_file), stdin=out["ciphertext"], root_key=None)
    assert plain.returncode == 0 and plain.stdout.decode() == text
    assert decrypt_info(out["ciphertext"], out["key"]) == text


def test_human_output_is_labelled(zelcrypt):
    result = zelcrypt("salts")
    lines = result.stdout.decode().splitlines()
    assert lines[0].startswith("weight parameter") and lines[0].endswith("1765432109876543")
    assert "salt10" in result.stdout.decode()


@pytest.mark.parametrize("content", [ROOT_KEY, ROOT_KEY + "\r\n", ROOT_KEY + "\nsecond line\n",
                                     ROOT_KEY + "\n" + "x" * 100_000])
def test_root_key_is_the_first_line_of_a_file_or_standard_input(zelcrypt, tmp_path, road, content):
    key_file = tmp_path / "root"
    key_file.write_bytes(content.encode())
    from_file = json_of(zelcrypt("--json", "salts", "--root-key-file", str(key_file), root_key=None))
    from_stdin = json_of(zelcrypt("--json", "salts", stdin=content, root_key=None))
    assert from_file["salts"] == from_stdin["salts"] == road["salts"]


def test_weight_new_and_demo(zelcrypt):
    weight = json_of(zelcrypt("--json", "weight", "new", "--timestamp", "1765432109876", root_key=None))
    assert weight["weight_param"].startswith("1765432109876") and len(weight["weight_param"]) == 16
    demo = json_of(zelcrypt("--json", "demo", root_key=None))
    assert demo["record"]["round_trip"] is True
    assert len(demo["siteseal"]) == 64


@pytest.mark.parametrize(
    "args, root_key, message",
    [
        (["salts"], None, "no root key"),
        (["salts"], "short_1765432109876543", "个人密钥必须至少8位字符"),
        (["salts"], "operator-personal-key", "weight part is missing (no '_')"),
        (["env"], "operator-personal-key_17654321O9876543", "weight part is not a number"),
    ],
)
def test_failures_give_exit_code_3_and_one_line(zelcrypt, args, root_key, message):
    result = zelcrypt(*args, root_key=root_key)
    assert result.returncode == 3
    assert len(result.stderr.decode().splitlines()) == 1
    assert message in result.stderr.decode()
    assert result.stdout == b""


TRACEHASH = ["tracehash", "--info-type", "t", "--owner", "o"]


# No root key is given: every argument is checked before the key is read.
@pytest.mark.parametrize(
    "args, message",
    [
        (["nonsense"], ""),
        (["credentials", "--info-type", "t"], "--agent"),
        (["credentials", "--info-type", "", "--agent", "a"], "--info-type: must not be empty"),
        (["credentials", "--info-type", "t", "--agent", ""], "--agent: must not be empty"),
        (["tracehash", "--info-type", "t", "--owner", ""], "--owner: must not be empty"),
        ([*TRACEHASH, "--ext", "novalue"], "--ext: expects NAME=VALUE, got novalue"),
        ([*TRACEHASH, "--ext", "a=1", "--ext", "=v"], "--ext: expects NAME=VALUE, got =v"),
        (["check"], "--stored"),
        (["check", "--stored", "abc"], "--stored: expects 64 hexadecimal digits"),
        (["check", "--stored", "g" * 64], "--stored: expects 64 hexadecimal digits"),
        (["check", "--stored", "0" * 64, "--identity", "-"], "--identity excludes --stored"),
        (["env", "--disk-id", ""], "--disk-id: must not be empty"),
        (["env", "--identity", "/nonexistent/identity.json"], "--identity"),
        (["weight", "new", "--timestamp", "-5"], "--timestamp: expects a timestamp of 0 or more, got -5"),
        (["weight", "new", "--timestamp", "soon"], "--timestamp"),
        (["salts", "--root-key-file", "/nonexistent/key"], "--root-key-file"),
        (["decrypt", "--key-file", "/nonexistent/key"], "--key-file"),
        (["salts", "--root-key", ROOT_KEY], "--root-key"),
    ],
)
def test_usage_errors_exit_2_before_anything_runs(zelcrypt, args, message):
    result = zelcrypt(*args, root_key=None)
    assert result.returncode == 2, result.stderr.decode()
    assert message in result.stderr.decode()
    assert result.stdout == b""


def test_default_weight_only_when_allowed(zelcrypt):
    for key in ("operator-personal-key", "operator-personal-key_x"):
        for args in (["--allow-default-weight", "--json", "salts"], ["salts", "--json", "--allow-default-weight"]):
            out = json_of(zelcrypt(*args, root_key=key))
            assert out["weight_param"] == "1000"


@pytest.mark.parametrize("args", [["salts", "--json"], ["salts", "--verbose", "--json"],
                                  ["weight", "new", "--json", "--timestamp", "0"]])
def test_global_options_after_the_subcommand(zelcrypt, args):
    assert "weight_param" in json_of(zelcrypt(*args))


def test_version_is_the_package_version(zelcrypt):
    tomllib = pytest.importorskip("tomllib")
    root = pathlib.Path(__file__).resolve().parents[2]
    # Where the package's metadata takes its version from.
    source = tomllib.loads((root / "pyproject.toml").read_text())["tool"]["scikit-build"]["metadata"]["version"]
    version = re.search(source["regex"], (root / source["input"]).read_text())["value"]
    result = zelcrypt("--version", root_key=None)
    assert (result.returncode, result.stdout.decode()) == (0, f"zelcrypt {version}\n")


def test_damaged_ciphertext_and_wrong_key(zelcrypt, tmp_path):
    ciphertext, key = encrypt_info("secret record")
    key_file = tmp_path / "key"
    key_file.write_text(key)
    damaged = zelcrypt("decrypt", "--key-file", str(key_file), stdin=ciphertext[:-4], root_key=None)
    wrong_file = tmp_path / "wrong"
    wrong_file.write_text("0" * 64)
    wrong = zelcrypt("decrypt", "--key-file", str(wrong_file), stdin=ciphertext, root_key=None)
    for result in (damaged, wrong):
        assert result.returncode == 3
        lines = result.stderr.decode().splitlines()
        assert len(lines) == 1 and lines[0].startswith("zelcrypt: BOXCRYPT decrypt failed: ")
        assert b"secret record" not in result.stderr + result.stdout


def test_the_root_key_is_never_printed_or_taken_from_argv(zelcrypt):
    for args in (["salts"], ["env"], ["db-password"], ["credentials", "--info-type", "t", "--agent", "a"]):
        result = zelcrypt(*args)
        assert b"operator-personal-key" not in result.stdout + result.stderr


def test_verbose_shows_debug_lines(zelcrypt):
    # A root key without a weight parameter is parsed with a debug line.
    quiet = zelcrypt("--allow-default-weight", "salts", root_key="operator-personal-key")
    verbose = zelcrypt("--allow-default-weight", "--verbose", "salts", root_key="operator-personal-key")
    assert quiet.returncode == verbose.returncode == 0
    assert quiet.stderr == b""
    assert verbose.stderr.decode() == ("DEBUG:zel.domain.crypto_layer.anchorsplit:"
                                       "root_key format missing weight parameter, using default value 1000\n")


COLLECTOR_COMMANDS = ("findmnt", "df", "dmidecode", "ioreg", "sw_vers", "diskutil", "sysctl", "wmic",
                      "powershell", "whoami")


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="planted shell scripts")
@pytest.mark.parametrize("args", [["fingerprint"], ["db-password"]])
def test_collector_commands_never_see_the_root_key(zelcrypt, tmp_path, args):
    tools = fake_tools(tmp_path, **{name: f'env > "{tmp_path / (name + ".env")}"; exit 1' for name in COLLECTOR_COMMANDS})
    result = zelcrypt(*args, env_extra={"PATH": path_with(tools)["PATH"]})
    assert result.returncode == 0, result.stderr.decode()
    recorded = sorted(tmp_path.glob("*.env"))
    assert recorded, "no planted command ran"
    for path in recorded:
        environment = path.read_text()
        assert "ZEL_ROOT_KEY" not in environment and "operator-personal-key" not in environment, path.name


def test_ctrl_c_ends_a_hanging_collector_command(tmp_path):
    if sys.platform != "linux":
        pytest.skip("Linux only")
    path = find_zelcrypt()
    pids = tmp_path / "pids"
    env = path_with(fake_tools(tmp_path, findmnt=HANGING_WITH_A_CHILD.format(pids=pids)))
    tool = subprocess.Popen(with_default_sigint([path, "fingerprint"]), env=env, stdout=subprocess.DEVNULL)
    try:
        interrupt_once_started(tool, pids)
        # findmnt's own time-out is 10 s; the tool dies of the signal long before.
        assert tool.wait(timeout=5) == -signal.SIGINT
    finally:
        tool.kill()
        tool.wait()
    for pid in map(int, pids.read_text().split()):
        assert process_ended(pid), pid


def run_with_streams(args, stdin, stdout, root_key):
    """zelcrypt with standard input and output opened from paths (None: a pipe)."""
    env = {k: v for k, v in os.environ.items() if k != "ZEL_ROOT_KEY"}
    if root_key is not None:
        env["ZEL_ROOT_KEY"] = root_key
    with open(stdin or os.devnull, "rb") as given, open(stdout or os.devnull, "wb") as taken:
        return subprocess.run([find_zelcrypt(), *args], stdin=given, stdout=taken, stderr=subprocess.PIPE,
                              env=env, timeout=60)


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="/dev/zero and /dev/full")
@pytest.mark.parametrize(
    "args, stdin, stdout, root_key, code, message",
    [
        (["salts", "--root-key-file", "/dev/zero"], None, None, ROOT_KEY, 2,
         "the root key in /dev/zero is longer than 4096 bytes"),
        (["salts"], "/dev/zero", None, None, 2, "the root key is longer than 4096 bytes"),
        (["decrypt", "--key-file", "/dev/zero"], None, None, None, 2, "the key in /dev/zero is longer than 4096 bytes"),
        (["encrypt"], "/dev/zero", None, None, 3, "standard input is longer than 16 MiB"),
        (["env"], None, "/dev/full", ROOT_KEY, 3, "cannot write standard output: No space left on device"),
        (["--json", "db-password"], None, "/dev/full", ROOT_KEY, 3,
         "cannot write standard output: No space left on device"),
        (["encrypt"], None, "/dev/full", None, 3, "cannot write standard output: No space left on device"),
    ],
)
def test_endless_input_and_failed_writes_are_failures(args, stdin, stdout, root_key, code, message):
    result = run_with_streams(args, stdin, stdout, root_key)
    assert result.returncode == code
    assert result.stderr.decode().splitlines() == [f"zelcrypt: {message}"]


def test_decrypt_into_a_closed_pipe_is_a_failure(tmp_path):
    ciphertext, key = encrypt_info("x" * 1_000_000)
    key_file = tmp_path / "key"
    key_file.write_text(key)
    # The pipe's reader is gone and SIGPIPE is ignored, as under a shell with `trap '' PIPE`.
    reader, writer = os.pipe()
    os.close(reader)
    try:
        result = subprocess.run([find_zelcrypt(), "decrypt", "--key-file", str(key_file)], input=ciphertext.encode(),
                                stdout=writer, stderr=subprocess.PIPE, restore_signals=False,
                                preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN), timeout=60)
    finally:
        os.close(writer)
    assert result.returncode == 3
    assert result.stderr.decode() == "zelcrypt: cannot write standard output: Broken pipe\n"


@pytest.mark.parametrize(
    "content, fault",
    [
        (b"operator\0personal-key_1765432109876543\n", "holds a NUL byte"),
        (b"operator-\xffpersonal-key_1765432109876543\n", "is not UTF-8 text"),
        (b"operator-\xc0\xafpersonal-key_1765432109876543\n", "is not UTF-8 text"),
        (b"x" * 5000 + b"_1765432109876543\n", "is longer than 4096 bytes"),
    ],
)
def test_root_keys_the_modules_cannot_take_are_usage_errors(tmp_path, content, fault):
    key_file = tmp_path / "root"
    key_file.write_bytes(content)
    for args, stdin in ((["salts"], key_file), (["salts", "--root-key-file", str(key_file)], None)):
        result = run_with_streams(args, stdin, None, None)
        assert result.returncode == 2
        line, = result.stderr.decode().splitlines()
        assert line.startswith("zelcrypt: the root key ") and line.endswith(fault)


def test_root_key_file_takes_precedence_over_the_variable(zelcrypt, tmp_path, road):
    key_file = tmp_path / "root"
    key_file.write_text("other-personal-key_1765432109876543\n")
    out = json_of(zelcrypt("--json", "salts", "--root-key-file", str(key_file), root_key=ROOT_KEY))
    assert out["salts"] == extract_pinchsets("other-personal-key", 1765432109876543) != road["salts"]
    assert "takes precedence over ZEL_ROOT_KEY" in zelcrypt("salts", "--help", root_key=None).stdout.decode()


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="a pseudo-terminal")
@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
def test_a_signal_at_the_prompt_gives_the_terminal_its_echo_back(signum):
    termios = pytest.importorskip("termios")
    controller, terminal = os.openpty()
    env = {k: v for k, v in os.environ.items() if k != "ZEL_ROOT_KEY"}
    tool = subprocess.Popen(with_default_sigint([find_zelcrypt(), "salts"]), stdin=terminal,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    try:
        assert tool.stderr.read(len("root key: ")) == b"root key: "
        for _ in range(3000):
            if not termios.tcgetattr(terminal)[3] & termios.ECHO:
                break
            time.sleep(0.01)
        assert not termios.tcgetattr(terminal)[3] & termios.ECHO
        tool.send_signal(signum)
        assert tool.wait(timeout=10) == -signum
        assert termios.tcgetattr(terminal)[3] & termios.ECHO
    finally:
        tool.kill()
        tool.wait()
        tool.stderr.close()
        os.close(controller)
        os.close(terminal)


DERIVING = {
    "env": ["env"],
    "db-password": ["db-password"],
    "credentials": ["credentials", "--info-type", "手机号", "--agent", "agent-7"],
    "query credentials": ["credentials", "--info-type", "手机号", "--agent", "agent-7", "--query"],
    "tracehash": ["tracehash", "--info-type", "邮箱", "--owner", "alice", "--diff1", "d1", "--ext", "k=v"],
}


def module_values(name, cpu, disk, weight, salts):
    """What the Python modules derive for one subcommand from a given triple, in the tool's JSON form."""
    env = generate_siteseal_with_fallback(cpu, disk, salts)
    if name == "env":
        return dict(zip(["siteseal", "extract_account", "extract_password"], env))
    if name == "db-password":
        return {"password": generate_zel_user1_password_with_fallback(cpu, disk, salts)}
    if name == "credentials":
        return dict(zip(["extract_account", "extract_password"],
                        generate_derived_credentials("手机号", "agent-7", env[0], weight, salts)))
    if name == "query credentials":
        return dict(zip(["extract_account", "extract_password"],
                        generate_query_credentials("手机号", "agent-7", disk, weight, salts)))
    cipher = generate_tracehash("邮箱", "alice", diff_1="d1", ext_fields={"k": "v"}, siteseal=env[0],
                                weight_param=weight, salts=salts)
    return dict(zip(["tracehash", "extract_account", "extract_password"],
                    (cipher, *extract_account_password(cipher, salts))))


@pytest.fixture(scope="module")
def snapshot(zelcrypt, tmp_path_factory):
    """This machine's identity as `zelcrypt --json fingerprint` prints it, kept in a file."""
    path = tmp_path_factory.mktemp("snapshot") / "identity.json"
    result = zelcrypt("--json", "fingerprint", root_key=None)
    path.write_bytes(result.stdout)
    return path, json_of(result)


@pytest.mark.parametrize("name", DERIVING)
def test_this_machines_snapshot_derives_what_the_machine_does(zelcrypt, snapshot, name):
    path, _ = snapshot
    direct = json_of(zelcrypt("--json", *DERIVING[name]))
    assert json_of(zelcrypt("--json", *DERIVING[name], "--identity", str(path))) == direct
    assert json_of(zelcrypt("--json", *DERIVING[name], "--identity", "-", stdin=path.read_text())) == direct


# A Mac's former identity and a disk-usage machine's, written by hand, and items given one by one.
@pytest.mark.parametrize("name", DERIVING)
@pytest.mark.parametrize("identity, options", [
    ({"cpu_serial": "MAC_14.2.1_FAIL", "disk_id": "0A81F3B1-51D9-3335-B3E3-169C3640360D",
      "motherboard_serial": "MAC_BOARD_Mac14,2_FAIL"}, []),
    ({"cpu_serial": "LINUX_Intel(R) Xeon(R)_FAIL", "disk_id": "LINUX_DISK_overlay 59G 12G 45G 21% /_FAIL",
      "motherboard_serial": "LINUX_BOARD_UNKNOWN_FAIL"}, []),
    ({"cpu_serial": "snapshot-cpu", "disk_id": "snapshot-disk", "motherboard_serial": "b"},
     ["--disk-id", "9c1e-given-uuid"]),
    (None, ["--cpu-serial", "given-cpu", "--disk-id", "given-disk"]),
])
def test_a_given_identity_derives_what_the_modules_derive_from_it(zelcrypt, road, tmp_path, name, identity, options):
    args = [*DERIVING[name], *options]
    if identity is not None:
        (tmp_path / "identity.json").write_text(json.dumps(identity, ensure_ascii=False))
        args += ["--identity", str(tmp_path / "identity.json")]
    cpu = options[options.index("--cpu-serial") + 1] if "--cpu-serial" in options else identity["cpu_serial"]
    disk = options[options.index("--disk-id") + 1] if "--disk-id" in options else identity["disk_id"]
    out = json_of(zelcrypt("--json", *args))
    expected = module_values(name, cpu, disk, road["weight"], road["salts"])
    assert {key: out[key] for key in expected} == expected


@pytest.mark.parametrize("content, message", [
    (None, "empty, not a snapshot"),
    ("not json", "not JSON (at byte 2)"),
    ('["LINUX_X_FAIL", "d", "b"]', "not a JSON object, as `zelcrypt --json fingerprint` prints"),
    ('{"disk_id": "d", "motherboard_serial": "b"}', 'missing key "cpu_serial"'),
    ('{"cpu_serial": "c", "motherboard_serial": "b"}', 'missing key "disk_id"'),
    ('{"cpu_serial": "c", "disk_id": "d"}', 'missing key "motherboard_serial"'),
    ('{"cpu_serial": "c", "disk_id": null, "motherboard_serial": "b"}', '"disk_id" must be a text, not null'),
    ('{"cpu_serial": "c", "disk_id": "d", "motherboard_serial": 7}', '"motherboard_serial" must be a text, not number'),
    ('{"cpu_serial": "c", "disk_id": "d", "motherboard_serial": "b", "sandbox_mode": "no"}',
     '"sandbox_mode" must be true or false, not string'),
])
@pytest.mark.parametrize("command", [["env"], ["check"]])
def test_malformed_snapshots_are_usage_errors_before_the_root_key_is_read(zelcrypt, tmp_path, content, message,
                                                                         command):
    path = tmp_path / "identity.json"
    path.write_text(content or "")
    # No root key anywhere: the snapshot is refused before one is asked for.
    result = zelcrypt(*command, "--identity", str(path), root_key=None, stdin="")
    assert (result.returncode, result.stdout) == (2, b"")
    assert result.stderr.decode() == f"zelcrypt: --identity {path}: {message}\n"


@pytest.mark.parametrize("edits, changed", [
    ({}, []),
    ({"disk_id": "0A81F3B1-51D9-3335-B3E3-169C3640360D"}, ["disk"]),
    ({"cpu_serial": "MAC_14.2.1_FAIL", "motherboard_serial": "MAC_BOARD_Mac14,2_FAIL"}, ["cpu", "motherboard"]),
    ({"cpu_serial": "x", "disk_id": "y", "motherboard_serial": "z"}, ["cpu", "disk", "motherboard"]),
])
def test_check_names_the_items_that_changed(zelcrypt, snapshot, tmp_path, edits, changed):
    _, identity = snapshot
    path = tmp_path / "identity.json"
    path.write_text(json.dumps({**identity, **edits}))
    result = zelcrypt("--json", "check", "--identity", str(path), root_key=None)
    assert result.returncode == (1 if changed else 0)
    assert json.loads(result.stdout) == {"changed": changed}
    human = zelcrypt("check", "--identity", "-", stdin=path.read_text(), root_key=None)
    assert human.stdout.decode() == f"changed items  {', '.join(changed) or 'none'}\n"


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="planted shell scripts")
@pytest.mark.parametrize("args", [["fingerprint"], ["check", "--stored", "0" * 64], ["db-password"]])
def test_each_debug_line_appears_once(zelcrypt, tmp_path, args):
    tools = fake_tools(tmp_path, **{name: "echo planted failure >&2; exit 1" for name in COLLECTOR_COMMANDS})
    result = zelcrypt("--verbose", *args, env_extra={"PATH": path_with(tools)["PATH"]})
    lines = [line for line in result.stderr.decode().splitlines() if ":zel.domain.crypto_layer.rigmark:" in line]
    assert any("findmnt" in line for line in lines)
    assert len(lines) == len(set(lines)), lines


def program_and_arguments(tool):
    """What gdb runs for the tool: a launcher script under its interpreter, which then execs the program."""
    with open(tool, "rb") as file:
        first_line = file.readline()
    if first_line.startswith(b"#!"):
        return first_line[2:].decode().split()[0], [tool]
    return tool, []


def printed_texts(value):
    """Every text of a --json report."""
    if isinstance(value, dict):
        return [text for item in value.values() for text in printed_texts(item)]
    return [value] if isinstance(value, str) else []


@pytest.mark.skipif(not sys.platform.startswith("linux") or shutil.which("gdb") is None, reason="gdb on Linux")
@pytest.mark.parametrize("args, stdin", [
    (["env"], None),
    (["db-password"], None),
    (["credentials", "--info-type", "手机号", "--agent", "agent-7"], None),
    (["tracehash", "--info-type", "邮箱", "--owner", "alice"], None),
    (["encrypt"], "record text 13800138000"),
    (["decrypt", "--key-file", "{key}"], encrypt_info("record text 13800138000")[0]),
])
def test_a_memory_image_at_exit_holds_no_key_and_each_printed_secret_once(tmp_path, args, stdin):
    """The image is taken at exit_group, after the output was flushed: its buffer is the one copy left."""
    key_file, given, taken, image = (tmp_path / name for name in ("key", "stdin", "stdout", "core"))
    key_file.write_text(encrypt_info("record text 13800138000")[1])
    given.write_text(stdin or "", encoding="utf-8")
    program, launcher = program_and_arguments(find_zelcrypt())
    command = " ".join(shlex.quote(arg.format(key=key_file)) for arg in [*launcher, "--json", *args])
    env = {k: v for k, v in os.environ.items() if k != "ZEL_ROOT_KEY"}
    gdb = subprocess.run(["gdb", "-q", "-nx", "-batch", "-ex", "catch syscall exit_group",
                          "-ex", f"run {command} < {shlex.quote(str(given))} > {shlex.quote(str(taken))}",
                          "-ex", f"gcore {shlex.quote(str(image))}", "-ex", "kill", program],
                         env=dict(env, ZEL_ROOT_KEY=ROOT_KEY), capture_output=True, timeout=120)
    if not image.exists() and b"ptrace" in gdb.stdout + gdb.stderr:
        pytest.skip("gdb may not trace processes here")
    assert image.exists(), gdb.stdout.decode() + gdb.stderr.decode()
    memory = image.read_bytes()
    assert ROOT_KEY.encode() not in memory and b"operator-personal-key" not in memory
    # Shorter texts (an extract account of six hex digits) could occur in the image by chance.
    secrets = [text for text in printed_texts(json.loads(taken.read_text())) if len(text) >= 10]
    assert secrets
    for secret in secrets:
        assert memory.count(secret.encode()) == 1, secret
