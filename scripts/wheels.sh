#!/usr/bin/env bash
# Builds into dist/ the sdist and the binary wheels for every CPython 3.9-3.13
# found on this machine (python3.X on PATH, or under pyenv): one wheel per
# interpreter and, when 3.12 or later is among them, one for the stable ABI
# (cp312-abi3), which every CPython from 3.12 on installs. Each wheel is
# repaired with auditwheel (manylinux tag; OpenSSL, PCRE2 and libplist bundled
# for the Python modules, linked into zelcrypt), checked, then installed
# offline into a fresh virtual environment of each interpreter here that it
# serves, where the Python tests run. The sdist is installed with pip into a
# fresh environment of the newest, which builds it from source.
#   scripts/wheels.sh             every interpreter found
#   scripts/wheels.sh 3.9 3.13    only these versions
#   scripts/wheels.sh --ends      only the oldest and the newest found
set -euo pipefail
shopt -s inherit_errexit  # a failing step inside build_wheel's $(...) fails the run
cd "$(dirname "$0")/.."
[[ -x .venv/bin/auditwheel ]] || bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"  # cmake and ninja of the set-up
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

# The interpreter of CPython version $1 (3.X), or nothing.
find_python() {
  local version=$1 candidate
  local pyenv_root=${PYENV_ROOT:-$HOME/.pyenv}
  for candidate in "$(command -v "python$version" || true)" "$pyenv_root"/versions/"$version".*/bin/python"$version"; do
    [[ -n $candidate && -x $candidate ]] || continue
    # A virtual environment's interpreter (.venv's own, first on PATH) is no
    # base to make fresh environments from.
    if [[ $("$candidate" -c 'import sys; print(sys.implementation.name, "%d.%d" % sys.version_info[:2],
                                             sys.prefix == sys.base_prefix)' 2>/dev/null) == "cpython $version True" ]]; then
      echo "$candidate"
      return
    fi
  done
}

versions=()
case "${1:-}" in
  ""|--ends) candidates=(3.9 3.10 3.11 3.12 3.13) ;;
  *) candidates=("$@") ;;
esac
for version in "${candidates[@]}"; do
  [[ -n $(find_python "$version") ]] && versions+=("$version")
done
if ((${#versions[@]} == 0)); then
  echo "no CPython 3.9-3.13 found" >&2
  exit 1
fi
if [[ ${1:-} == --ends && ${#versions[@]} -gt 2 ]]; then
  versions=("${versions[0]}" "${versions[-1]}")
fi
# The versions built that the stable-ABI wheel serves.
stable_abi_versions=()
for version in "${versions[@]}"; do
  ((${version#3.} >= 12)) && stable_abi_versions+=("$version")
done

work=build/wheels
mkdir -p dist "$work"
build_options=(--config-settings=cmake.define.ZEL_STATIC_TOOL=ON
               --config-settings=cmake.define.ZEL_STATIC_LIBRARY_DIR="$(bash scripts/static-libraries.sh)")
command -v ccache >/dev/null 2>&1 &&
  build_options+=(--config-settings=cmake.define.CMAKE_CXX_COMPILER_LAUNCHER=ccache)

echo "== sdist"
rm -f dist/zel_crypto_layer-*.tar.gz
# build_sdist says what it is first: the file name is the last line.
sdist=dist/$(.venv/bin/python -c 'import sys; from scikit_build_core.build import build_sdist; print(build_sdist(sys.argv[1]))' dist |
             tail -n1)
# It builds with pip where the libraries are: its files are all the build needs.
python=$(find_python "${versions[-1]}")
tester=$work/test-sdist
rm -rf "$tester"
"$python" -m venv "$tester"
"$tester/bin/python" -m pip install -q --upgrade pip
"$tester/bin/python" -m pip install -q "$sdist"
(cd "$tester" && bin/python -c 'from zel.domain.crypto_layer import sha256_hash; print(sha256_hash("text"))' && bin/zelcrypt --version)

# Builds, repairs and checks the wheel tagged $1-$2 (cp312-cp312, cp312-abi3)
# with the interpreter of version $3 and further pip options; prints its path.
build_wheel() {
  local tag=$1-$2 python builder=$work/build-cp${3/./} raw=$work/raw-$1-$2
  python=$(find_python "$3")
  shift 3
  echo "== wheel $tag ($python)" >&2
  [[ -x $builder/bin/python ]] || "$python" -m venv "$builder"
  "$builder/bin/python" -m pip install -q --upgrade pip >&2
  rm -rf "$raw"
  "$builder/bin/python" -m pip wheel -q --no-deps "${build_options[@]}" "$@" -w "$raw" . >&2
  rm -f dist/zel_crypto_layer-*-"$tag"-*.whl
  .venv/bin/auditwheel repair -w dist "$raw"/*.whl >&2
  local wheel
  wheel=$(ls dist/zel_crypto_layer-*-"$tag"-*.whl)
  .venv/bin/python scripts/check_wheel.py "$wheel"
  echo "$wheel"
}

# Installs the wheel $1, by its file name, into a fresh environment of
# version $2 (left in build/wheels/test-<version>-<abi tag>) and runs the
# Python tests there.
test_wheel() {
  local wheel=$1 python tester
  python=$(find_python "$2")
  tester=$work/test-$2-$(basename "$wheel" | cut -d- -f4)
  echo "== Python $2 tests against $(basename "$wheel")"
  rm -rf "$tester"
  "$python" -m venv "$tester"
  "$tester/bin/python" -m pip install -q --upgrade pip
  "$tester/bin/python" -m pip install -q pytest hypothesis cryptography mypy
  "$tester/bin/python" -m pip install -q --no-index --no-deps "$wheel"
  (cd tests && "../$tester/bin/python" -m pytest -q -p no:cacheprovider python)
}

for version in "${versions[@]}"; do
  tag=cp${version/./}
  wheel=$(build_wheel "$tag" "$tag" "$version")
  test_wheel "$wheel" "$version"
done

if ((${#stable_abi_versions[@]})); then
  # Built with the oldest interpreter it serves; the limited API of 3.12 is
  # what every module uses, whichever interpreter builds it.
  wheel=$(build_wheel cp312 abi3 "${stable_abi_versions[0]}" --config-settings=wheel.py-api=cp312)
  for version in "${stable_abi_versions[@]}"; do
    test_wheel "$wheel" "$version"
  done
fi
echo "== in dist/:"
ls -1 dist
