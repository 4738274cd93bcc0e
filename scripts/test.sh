#!/usr/bin/env bash
# Sets everything up on a fresh machine, then runs every test: the C++ core's
# unit tests (plain, under AddressSanitizer + UndefinedBehaviorSanitizer, on
# the portable POSIX platform, and cross-built for Windows under Wine), the
# fuzz targets for a bounded time, the Python tests against the package
# installed in .venv, the floor benchmark's check that no call has slowed
# past its bound, and the Python tests against the repaired wheels of the
# oldest and the newest CPython found and, on the newest, against the
# stable-ABI wheel.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"  # cmake, ninja and zelcrypt of the set-up

jobs=2
for variant in release sanitize portable; do
  dir=build/core-$variant
  flags=(-DZEL_BUILD_TESTS=ON -DZEL_BUILD_PYTHON=OFF -DZEL_BUILD_CLI=OFF)
  [[ $variant == sanitize ]] && flags+=(-DZEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  # The POSIX platform as macOS and the BSDs build it.
  [[ $variant == portable ]] && flags+=(-DZEL_PORTABLE_POSIX=ON)
  echo "== C++ core tests ($variant)"
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
done

# The core, its tests and zelcrypt.exe cross-built for Windows, run under Wine.
bash scripts/windows.sh

bash scripts/fuzz.sh

echo "== Python tests"
# From outside the source tree, so the installed package is what is tested.
(cd tests && ../.venv/bin/python -m pytest -q -p no:cacheprovider python)

echo "== floor benchmark: every call against the OpenSSL work it cannot avoid"
(cd bench && ../.venv/bin/python bench_floor.py --check)

bash scripts/wheels.sh --ends
