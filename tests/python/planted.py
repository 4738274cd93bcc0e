"""Programs planted first on PATH for one test, and the processes they leave."""
import os
import signal
import sys
import time

PLANTED = """#!/bin/sh
touch "{marker}"
{body}
"""

# A body that hangs with a child of its own, after writing both process ids to {pids}.
HANGING_WITH_A_CHILD = 'sleep 60 & echo $$ $! > "{pids}"; wait'


def fake_tools(tmp_path, **bodies):
    """Writes each body as an executable named after its key; returns the folder."""
    for name, body in bodies.items():
        path = tmp_path / name
        path.write_text(PLANTED.format(marker=tmp_path / (name + ".ran"), body=body))
        path.chmod(0o755)
    return str(tmp_path)


def path_with(tools):
    return dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])


def with_default_sigint(argv):
    """argv run with SIGINT's default action, even when this test runs with it ignored."""
    start = "import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])"
    return [sys.executable, "-c", start, *argv]


def interrupt_once_started(process, pids):
    """Sends SIGINT to process once the planted program has written its two ids."""
    for _ in range(3000):
        if pids.exists() and len(pids.read_text().split()) == 2:
            break
        time.sleep(0.01)
    process.send_signal(signal.SIGINT)


def process_ended(pid):
    """True once pid is gone or a zombie; waits a generous while for a kill to land."""
    for _ in range(500):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                if stat.read().rpartition(")")[2].split()[0] == "Z":
                    return True
        except FileNotFoundError:
            return True
        time.sleep(0.01)
    return False
