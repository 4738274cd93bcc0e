"""Checks a repaired wheel: every file lies in the package's namespace, its
.dist-info, its scripts or its bundled libraries; OpenSSL, PCRE2 and libplist
are among those libraries; zelcrypt among the scripts is the program itself,
needing none of them (a program that needs bundled libraries is moved aside
by auditwheel and replaced by a Python launcher); and the extension modules
are built for the wheel's ABI (cp312-abi3: abi3 modules, cp3X-cp3X: that
interpreter's).

    python scripts/check_wheel.py dist/zel_crypto_layer-...whl"""
import io
import re
import sys
import zipfile

from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile

BUNDLED = ("libcrypto", "libpcre2-8", "libplist")


def check_tool(program):
    """Problems of zelcrypt's bytes: what keeps it from running as it is."""
    if not program.startswith(b"\x7fELF"):
        return ["zelcrypt is no program but " + repr(program[:40])]
    elf = ELFFile(io.BytesIO(program))
    problems = [] if elf["e_type"] in ("ET_EXEC", "ET_DYN") else [f"zelcrypt is an ELF file of type {elf['e_type']}"]
    needed = [tag.needed for section in elf.iter_sections() if isinstance(section, DynamicSection)
              for tag in section.iter_tags() if tag.entry.d_tag == "DT_NEEDED"]
    return problems + [f"zelcrypt needs {library}" for library in needed if library.startswith(BUNDLED)]


def check_modules(wheel_name, names):
    python_tag, abi_tag = wheel_name[:-len(".whl")].split("-")[-3:-1]
    suffix = r"\.abi3\.so" if abi_tag == "abi3" else rf"\.cpython-{python_tag[2:]}-[^/]*\.so"
    modules = [name for name in names if name.startswith("zel/") and name.endswith(".so")]
    problems = [f"not built for {abi_tag}: {name}" for name in modules if not re.search(suffix + "$", name)]
    return problems if modules else ["no extension modules"]


def check(path):
    wheel = zipfile.ZipFile(path)
    names = [name for name in wheel.namelist() if not name.endswith("/")]
    wheel_name = path.rsplit("/", 1)[-1]
    dist = re.escape(wheel_name.split("-")[0]) + r"-[^/]+"
    allowed = re.compile(rf"zel/domain/crypto_layer/|{dist}\.dist-info/|{dist}\.data/scripts/|zel_crypto_layer\.libs/")
    problems = [f"outside the package: {name}" for name in names if not allowed.match(name)]
    libs = [name for name in names if name.startswith("zel_crypto_layer.libs/")]
    problems += [f"not bundled: {lib}" for lib in BUNDLED if not any(lib in name for name in libs)]
    tool = [name for name in names if re.match(rf"{dist}\.data/scripts/zelcrypt$", name)]
    problems += check_tool(wheel.read(tool[0])) if tool else ["zelcrypt is missing"]
    return problems + check_modules(wheel_name, names)


if __name__ == "__main__":
    problems = check(sys.argv[1])
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}", file=sys.stderr)
    sys.exit(1 if problems else 0)
