"""Checks a repaired wheel: every file lies in the package's namespace, its
.dist-info, its scripts (zelcrypt: auditwheel leaves a launcher among the
scripts and moves the program to zel_crypto_layer.scripts/) or its bundled
libraries, and OpenSSL, PCRE2 and libplist are among those libraries.

    python scripts/check_wheel.py dist/zel_crypto_layer-...whl"""
import re
import sys
import zipfile

BUNDLED = ("libcrypto", "libpcre2-8", "libplist")


def check(path):
    names = [name for name in zipfile.ZipFile(path).namelist() if not name.endswith("/")]
    dist = re.escape(path.rsplit("/", 1)[-1].split("-")[0]) + r"-[^/]+"
    allowed = re.compile(rf"zel/domain/crypto_layer/|{dist}\.dist-info/|{dist}\.data/scripts/|zel_crypto_layer\.(libs|scripts)/")
    problems = [f"outside the package: {name}" for name in names if not allowed.match(name)]
    libs = [name for name in names if name.startswith("zel_crypto_layer.libs/")]
    problems += [f"not bundled: {lib}" for lib in BUNDLED if not any(lib in name for name in libs)]
    if not any(re.match(rf"{dist}\.data/scripts/zelcrypt$", name) for name in names):
        problems.append("zelcrypt is missing")
    return problems


if __name__ == "__main__":
    problems = check(sys.argv[1])
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}", file=sys.stderr)
    sys.exit(1 if problems else 0)
