"""The host application's stand-in components (host_defaults/) on the import
path of the tests and of the interpreters they start: the package ships none,
and mindlock does not load without them. Appended, so a host's own modules of
the same names would come first."""
import os
import pathlib
import sys

HOST_DEFAULTS = str(pathlib.Path(__file__).resolve().parents[2] / "host_defaults")

if HOST_DEFAULTS not in sys.path:
    sys.path.append(HOST_DEFAULTS)
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [os.environ.get("PYTHONPATH"), HOST_DEFAULTS]))
