import logging
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

import pytest

from zel.domain.crypto_layer import rigmark, sha256_hash
from planted import HANGING_WITH_A_CHILD, fake_tools, interrupt_once_started, path_with, process_ended
from substitute_platform import SubstitutePlatform as Substitute

LOGGER = "zel.domain.crypto_layer.rigmark"
HEX64 = re.compile(r"[0-9a-f]{64}")

CPU_CIM = "Get-CimInstance -ClassName Win32_Processor | Select-Object -ExpandProperty ProcessorId"
DISK_CIM = "Get-CimInstance -ClassName Win32_DiskDrive | Select-Object -First 1 -ExpandProperty SerialNumber"
PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>{}</dict></plist>
"""


@pytest.fixture
def use():
    """Installs substitutes for one test and restores the real platform after it."""
    yield rigmark.use_platform
    rigmark.use_platform(None)


@pytest.fixture
def log(caplog):
    caplog.set_level(logging.DEBUG, logger=LOGGER)

    def records(level=None):
        return [r.getMessage() for r in caplog.records if r.name == LOGGER and level in (None, r.levelno)]

    return records


def test_error_classes_are_plain_exceptions():
    for cls, doc in [
        (rigmark.HardwareCollectionError, "硬件信息采集异常"),
        (rigmark.HardwareChangeDetected, "检测到硬件变更"),
    ]:
        assert cls.__bases__ == (Exception,)
        assert cls.__doc__ == doc
        assert str(cls("m")) == "m"


def test_use_platform_returns_the_previous_one(use):
    first, second = Substitute(), Substitute()
    assert use(first) is None
    assert use(second) is first
    assert rigmark.use_platform(None) is second
    assert rigmark.use_platform(None) is None


@pytest.mark.parametrize("system", ["Plan9", ""])
def test_unsupported_system(use, log, system):
    p = Substitute(system=system, node="host-1")
    use(p)
    triple = (system + "_UNKNOWN_FAIL", system + "_DISK_UNKNOWN_FAIL", system + "_BOARD_UNKNOWN_FAIL")
    assert rigmark.get_hardware_info() == triple
    assert log(logging.WARNING) == ["Unsupported operating system: " + system] * 3
    assert rigmark.get_rigmark() == sha256_hash("_".join(triple))
    assert rigmark.is_sandbox_mode() is True
    assert rigmark.get_sandbox_fallback_fingerprint() == sha256_hash("UNKNOWN_host-1")
    status = rigmark.get_hardware_collection_status()
    assert list(status) == ["cpu", "disk", "motherboard"]
    assert status["cpu"] == {"value": triple[0], "failed": True, "unknown": True}
    assert list(status["disk"]) == ["value", "failed", "unknown"]
    assert not [c for c in p.calls if c != "system"]


@pytest.mark.parametrize(
    "answer, first_line",
    [
        (subprocess.TimeoutExpired(["wmic"], 5), "wmic command timeout, skipping"),
        (TimeoutError("slow"), "wmic command timeout, skipping"),
        (None, "wmic command not found, skipping"),  # the substitute raises FileNotFoundError
        ((1, ""), "Failed to get Windows CPU serial: Command '['wmic', 'cpu', 'get', 'ProcessorId']' returned "
                  "non-zero exit status 1."),
        (ZeroDivisionError("oops"), "Failed to get Windows CPU serial: oops"),
        (PermissionError(13, "Permission denied"), "Failed to get Windows CPU serial: [Errno 13] Permission denied"),
    ],
)
def test_windows_substitute_failures_become_debug_lines(use, log, answer, first_line):
    use(Substitute(system="Windows", commands={} if answer is None else {"wmic cpu get ProcessorId": answer}))
    assert rigmark.get_cpu_serial() == "CPU_GET_FAILED"
    lines = log(logging.DEBUG)
    assert lines[0] == first_line
    assert "Failed to read CPU serial from registry: [Errno 2] No such file or directory: 'powershell'" in lines


def test_windows_substitute_outputs_registry_values_and_call_arguments(use):
    p = Substitute(
        system="Windows",
        commands={
            "whoami /user": (0, "User Name SID\n=== ===\nbox\\ann S-1-5-21-7\n"),
            "wmic diskdrive get SerialNumber": (0, "SerialNumber  \nWD-123  \n"),
        },
        registry={("SOFTWARE\\Microsoft\\Cryptography", "MachineGuid"): "guid-9"},
    )
    use(p)
    assert rigmark.get_hardware_info() == ("USERSID_box\\ann S-1-5-21-7", "WD-123", "MACHINEGUID_guid-9")
    assert ("whoami /user", False, 5.0) in p.calls
    assert ("wmic cpu get ProcessorId", True, 5.0) in p.calls
    assert rigmark.is_sandbox_mode() is True
    assert rigmark.get_rigmark() == sha256_hash("USERSID_box\\ann S-1-5-21-7_WD-123_MACHINEGUID_guid-9")


def test_windows_total_failure_uses_the_sandbox_fingerprint(use, log):
    use(Substitute(system="Windows", commands={"powershell -NoProfile -Command " + DISK_CIM: (0, "D1\r\n")}))
    expected = sha256_hash("CPU_GET_FAILED_DISK_GET_FAILED_BOARD_GET_FAILED")
    assert rigmark.get_rigmark() == expected
    assert log(logging.WARNING) == [
        "Hardware collection partial/total failure, using sandbox fallback. "
        "CPU=CPU_GET_FAILED, Disk=D1, Board=BOARD_GET_FAILED"
    ]
    assert rigmark.get_hardware_collection_status()["cpu"] == {
        "value": "CPU_GET_FAILED",
        "failed": False,
        "unknown": False,
    }
    assert rigmark._get_disk_id_windows_fallback() == "DISK_GET_FAILED"


def test_macos_reads_the_plist_serial(use, log):
    p = Substitute(
        system="Darwin",
        commands={
            "ioreg -a -c IOPlatformExpertDevice": (0, PLIST.format("<key>IOPlatformSerialNumber</key><string>C02Q</string>")),
            "diskutil info /": (0, "Volume UUID:               AAAA-1111\n"),
        },
    )
    use(p)
    assert rigmark.get_hardware_info() == ("C02Q", "AAAA-1111", "C02Q")
    assert {c[2] for c in p.calls if c != "system"} == {10.0}
    p.commands["ioreg -a -c IOPlatformExpertDevice"] = (0, PLIST.format(""))
    p.commands["sw_vers -productVersion"] = (0, "14.5\n")
    p.commands["sysctl hw.model"] = (0, "hw.model: Mac14,2\n")
    assert rigmark._get_cpu_serial_darwin() == "MAC_14.5_FAIL"
    assert rigmark._get_motherboard_serial_darwin() == "MAC_BOARD_Mac14,2_FAIL"
    assert log(logging.DEBUG)[-2:] == ["macOS CPU serial from plist is empty", "macOS motherboard serial from plist is empty"]
    p.commands["ioreg -rd1 -c IOPlatformExpertDevice"] = (0, '"IOPlatformUUID" = "U-1"\n')
    assert rigmark.get_sandbox_fallback_fingerprint() == sha256_hash("MAC_U-1_U-1_U-1")


def test_linux_sandbox_fallback(use):
    p = Substitute(node="n1", files={"/etc/machine-id": "\n"})
    use(p)
    assert rigmark.get_sandbox_fallback_fingerprint() == sha256_hash("LINUX___")
    p.files["/etc/machine-id"] = PermissionError(13, "Permission denied")
    assert rigmark.get_sandbox_fallback_fingerprint() == sha256_hash("LINUX_FALLBACK_n1")


@pytest.mark.parametrize("bad", [None, b"abc", 5, ["x"]])
def test_check_hardware_change_rejects_non_text_before_collecting(use, bad):
    p = Substitute()
    use(p)
    with pytest.raises(TypeError, match="stored_hash"):
        rigmark.check_hardware_change(bad)
    with pytest.raises(TypeError):
        rigmark.check_hardware_change()
    assert p.calls == []


def test_check_hardware_change(use):
    p = Substitute()
    use(p)
    assert rigmark.check_hardware_change("") is True
    assert p.calls == []
    current = rigmark.get_rigmark()
    assert rigmark.check_hardware_change(current) is False
    assert rigmark.check_hardware_change(stored_hash=current.upper()) is True
    p.files["/proc/cpuinfo"] = "model name\t: Other CPU\n"
    assert rigmark.check_hardware_change(current) is True


def linux_files(content):
    """The files the Linux collectors read, each with the same content."""
    return dict.fromkeys(["/proc/cpuinfo", "/etc/fstab", "/sys/class/dmi/id/board_name"], content)


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no text")


def empty_linux(**answers):
    return Substitute(files=linux_files(""), **answers)


@pytest.mark.parametrize(
    "platform, prefix",
    [
        (empty_linux(run=None), "Failed to get Linux root partition UUID: run() returned NoneType"),
        (empty_linux(run=(0,)), "Failed to get Linux root partition UUID: run() returned tuple"),
        (empty_linux(run=("0", "x")), "Failed to get Linux root partition UUID: run() returned tuple"),
        (empty_linux(run=(0, b"bytes")), "Failed to get Linux root partition UUID: run() returned bytes, not str"),
        (empty_linux(run=(2**80, "x")), "Failed to get Linux root partition UUID: run() returned an exit status"),
        (empty_linux(run=(0, "\ud800")), "Failed to get Linux root partition UUID: 'utf-8' codec can't encode"),
        (empty_linux(run=ZeroDivisionError("oops")), "Failed to get Linux root partition UUID: oops"),
        (empty_linux(run=ValueError("bad \udc80")), "Failed to get Linux root partition UUID: bad \udc80"),
        (empty_linux(run=Unprintable()), "Failed to get Linux root partition UUID: Unprintable"),
        (Substitute(exists="yes"), "Failed to read Linux CPU serial: exists() returned str, not bool"),
        (Substitute(files=linux_files(7)), "Failed to read Linux CPU serial: read_text() returned int, not str"),
        (Substitute(files=linux_files(OSError(5, "I/O error"))),
         "Failed to read Linux CPU serial: [Errno 5] I/O error"),
    ],
)
def test_broken_substitutes_give_markers_and_debug_lines(use, log, platform, prefix):
    use(platform)
    info = rigmark.get_hardware_info()
    assert all(isinstance(v, str) for v in info)
    assert info[2] in ("LINUX_BOARD_UNKNOWN_FAIL",)
    assert any(m.startswith(prefix) for m in log(logging.DEBUG)), log(logging.DEBUG)
    assert HEX64.fullmatch(rigmark.get_rigmark())


@pytest.mark.parametrize("stop", [KeyboardInterrupt(), SystemExit(3)])
@pytest.mark.parametrize(
    "system, command",
    [
        ("Linux", "findmnt -n -o UUID /"),
        ("Darwin", "ioreg -a -c IOPlatformExpertDevice"),
        ("Windows", "wmic cpu get ProcessorId"),
        ("Windows", "powershell -NoProfile -Command " + CPU_CIM),
        ("Windows", "whoami /user"),
    ],
)
def test_interrupts_raised_by_a_substitute_end_the_collection(use, stop, system, command):
    p = Substitute(system=system, commands={command: stop})
    use(p)
    with pytest.raises(type(stop)):
        rigmark.get_hardware_info()
    assert p.calls[-1][0] == command


def test_object_without_methods_reads_as_an_unknown_system(use, log):
    use(object())
    assert rigmark.get_cpu_serial() == "_UNKNOWN_FAIL"
    assert HEX64.fullmatch(rigmark.get_sandbox_fallback_fingerprint())


@pytest.mark.parametrize("output", ["\0" * 10, "x" * 5_000_000, "Product Name: \0\x01 é\n"])
def test_odd_outputs_are_just_text(use, output):
    use(empty_linux(run=(0, output)))
    disk = rigmark.get_disk_id()
    assert disk == output.strip() or disk.startswith("LINUX_DISK_")


def test_linux_collectors_on_this_machine():
    if sys.platform != "linux":
        pytest.skip("Linux only")
    info = rigmark.get_hardware_info()
    assert len(info) == 3 and all(isinstance(v, str) and v for v in info)
    assert info[2].startswith("LINUX_BOARD_") and info[2].endswith("_FAIL")
    fingerprint = rigmark.get_rigmark()
    assert HEX64.fullmatch(fingerprint)
    assert rigmark.check_hardware_change(fingerprint) is False
    assert isinstance(rigmark.is_sandbox_mode(), bool)
    assert HEX64.fullmatch(rigmark.get_sandbox_fallback_fingerprint())
    status = rigmark.get_hardware_collection_status()
    assert [status[k]["value"] for k in ("cpu", "disk", "motherboard")] == list(info)


def test_import_runs_no_command(tmp_path):
    if sys.platform != "linux":
        pytest.skip("Linux only")
    tools = fake_tools(tmp_path, findmnt="echo FAKE-UUID", df="exit 1", dmidecode="exit 1")
    script = "import zel.domain.crypto_layer.rigmark as r; import os; print(os.listdir({!r}))".format(tools)
    env = path_with(tools)
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    assert ".ran" not in out.stdout
    script = "import zel.domain.crypto_layer.rigmark as r; print(r._get_disk_id_linux())"
    out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
    assert out.stdout == "FAKE-UUID\n"


def test_commands_run_without_the_gil(tmp_path, monkeypatch):
    if sys.platform != "linux":
        pytest.skip("Linux only")
    flag = tmp_path / "go"
    # findmnt answers only once this thread has written the flag, which it can
    # do only while the collecting thread has let go of the GIL.
    tools = fake_tools(tmp_path, findmnt=f'while [ ! -e "{flag}" ]; do sleep 0.01; done; echo FROM-FAKE')
    monkeypatch.setenv("PATH", tools + os.pathsep + os.environ["PATH"])
    result = []
    worker = threading.Thread(target=lambda: result.append(rigmark._get_disk_id_linux()))
    worker.start()
    started = tmp_path / "findmnt.ran"
    for _ in range(500):
        if started.exists():
            break
        time.sleep(0.01)
    flag.touch()
    worker.join()
    assert result == ["FROM-FAKE"]


def test_collector_commands_never_see_the_hosts_root_key(tmp_path, monkeypatch):
    """A host holding ZEL_ROOT_KEY in its environment keeps it from every command; the rest passes unchanged."""
    if sys.platform != "linux":
        pytest.skip("Linux only")
    tools = fake_tools(tmp_path, **{name: f'env > "{tmp_path / (name + ".env")}"; exit 1'
                                    for name in ("findmnt", "df", "dmidecode")})
    monkeypatch.setenv("PATH", tools + os.pathsep + os.environ["PATH"])
    monkeypatch.setenv("ZEL_ROOT_KEY", "host-personal-key_1765432109876543")
    monkeypatch.setenv("LC_ALL", "C.UTF-8")
    rigmark.get_hardware_info()
    recorded = sorted(tmp_path.glob("*.env"))
    assert recorded, "no planted command ran"
    for path in recorded:
        environment = path.read_text().splitlines()
        assert not any(line.startswith("ZEL_ROOT_KEY=") for line in environment), path.name
        assert "LC_ALL=C.UTF-8" in environment, path.name
    assert os.environ["ZEL_ROOT_KEY"] == "host-personal-key_1765432109876543"


def test_identity_does_not_move_with_disk_usage(tmp_path):
    """Filling the root file system by gigabytes changes neither the fingerprint nor a credential built on it."""
    if sys.platform != "linux":
        pytest.skip("Linux only")
    from zel.domain.crypto_layer.phrasemill import generate_zel_user1_password_with_fallback

    salts = {f"salt{i}": i % 9 + 1 for i in range(1, 11)}

    def identity():
        cpu, disk, _ = rigmark.get_hardware_info()
        return rigmark.get_rigmark(), generate_zel_user1_password_with_fallback(cpu, disk, salts)

    # Somewhere on the file system mounted at "/", which the disk identity describes.
    folder = next((p for p in (tmp_path, "/var/tmp", "/tmp", "/root") if os.path.isdir(p)
                   and os.stat(p).st_dev == os.stat("/").st_dev and os.access(p, os.W_OK)), None)
    size = 3 << 30
    if folder is None or os.statvfs("/").f_bavail * os.statvfs("/").f_frsize < 2 * size:
        pytest.skip("no room for a large file on the root file system")
    before = identity()
    fd, path = tempfile.mkstemp(dir=folder)
    try:
        try:
            os.posix_fallocate(fd, 0, size)
        except OSError as error:
            pytest.skip(f"fallocate: {error}")
        during = identity()
    finally:
        os.close(fd)
        os.unlink(path)
    assert during == before


def test_ctrl_c_ends_a_hanging_command_and_its_children(tmp_path):
    if sys.platform != "linux":
        pytest.skip("Linux only")
    pids = tmp_path / "pids"
    tools = fake_tools(tmp_path, findmnt=HANGING_WITH_A_CHILD.format(pids=pids))
    script = textwrap.dedent(
        """
        import signal, sys
        signal.signal(signal.SIGINT, signal.default_int_handler)
        from zel.domain.crypto_layer import rigmark
        try:
            rigmark._get_disk_id_linux()
        except KeyboardInterrupt:
            sys.exit(42)
        """
    )
    collector = subprocess.Popen([sys.executable, "-c", script], env=path_with(tools))
    try:
        interrupt_once_started(collector, pids)
        # findmnt's own time-out is 10 s; the interrupt ends it long before.
        assert collector.wait(timeout=5) == 42
    finally:
        collector.kill()
        collector.wait()
    for pid in map(int, pids.read_text().split()):
        assert process_ended(pid), pid
