#!/usr/bin/env bash
# Sets everything up on a fresh machine, then runs every test: the C++ core's
# unit tests (plain and under AddressSanitizer + UndefinedBehaviorSanitizer),
# the fuzz targets for a bounded time, and the Python tests against the
# package installed in .venv and against the repaired wheels of the oldest and
# the newest CPython found.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"  # cmake, ninja and zelcrypt of the set-up

jobs=2
for variant in release sanitize; do
  dir=build/core-$variant
  flags=(-DZEL_BUILD_TESTS=ON -DZEL_BUILD_PYTHON=OFF -DZEL_BUILD_CLI=OFF)
  [[ $variant == sanitize ]] && flags+=(-DZEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  echo "== C++ core tests ($variant)"
  cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
done

bash scripts/fuzz.sh

echo "== Python tests"
# From outside the source tree, so the installed package is what is tested.
(cd tests && ../.venv/bin/python -m pytest -q -p no:cacheprovider python)

bash scripts/wheels.sh --ends
