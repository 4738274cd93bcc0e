#!/usr/bin/env bash
# Builds a binary wheel for every CPython 3.9-3.13 found on this machine
# (python3.X on PATH, or under pyenv), repairs each with auditwheel (manylinux
# tag; OpenSSL, PCRE2 and libplist bundled; zelcrypt included) into dist/, then
# installs each offline into a fresh virtual environment of its interpreter and
# runs the Python tests there.
#   scripts/wheels.sh             every interpreter found
#   scripts/wheels.sh 3.9 3.13    only these versions
#   scripts/wheels.sh --ends      only the oldest and the newest found
set -euo pipefail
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

work=build/wheels
mkdir -p dist "$work"
build_options=()
command -v ccache >/dev/null 2>&1 &&
  build_options+=(--config-settings=cmake.define.CMAKE_CXX_COMPILER_LAUNCHER=ccache)

for version in "${versions[@]}"; do
  python=$(find_python "$version")
  tag=cp${version/./}
  echo "== wheel for CPython $version ($python)"
  builder=$work/build-$tag
  [[ -x $builder/bin/python ]] || "$python" -m venv "$builder"
  "$builder/bin/python" -m pip install -q --upgrade pip
  rm -rf "$work/raw-$tag"
  "$builder/bin/python" -m pip wheel -q --no-deps "${build_options[@]}" -w "$work/raw-$tag" .
  rm -f dist/zel_crypto_layer-*-"$tag"-*.whl
  .venv/bin/auditwheel repair -w dist "$work/raw-$tag"/*.whl
  wheel=$(ls dist/zel_crypto_layer-*-"$tag"-*.whl)
  .venv/bin/python scripts/check_wheel.py "$wheel"

  echo "== Python tests against $(basename "$wheel")"
  tester=$work/test-$tag
  rm -rf "$tester"
  "$python" -m venv "$tester"
  "$tester/bin/python" -m pip install -q --upgrade pip
  "$tester/bin/python" -m pip install -q pytest hypothesis cryptography mypy
  "$tester/bin/python" -m pip install -q --no-index --no-deps "$wheel"
  (cd tests && "../$tester/bin/python" -m pytest -q -p no:cacheprovider python)
done
