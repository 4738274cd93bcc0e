#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs each for FUZZ_SECONDS (default 30) on
# a scratch copy of its seed corpus, two at a time. A crash, a leak, a
# sanitizer report or a failed property fails the script; the input that did
# it is kept as build/fuzz-ci/artifacts/<target>-*.
#   FUZZ_SECONDS=5 scripts/fuzz.sh            all targets, 5 s each
#   scripts/fuzz.sh base64 text               only these targets
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -d .venv/bin ]] && export PATH="$PWD/.venv/bin:$PATH"  # cmake and ninja of the set-up
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-2}
dir=build/fuzz-ci

echo "== fuzz targets (clang, ASan + UBSan)"
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEL_BUILD_FUZZERS=ON -DZEL_SANITIZE=ON -DZEL_BUILD_PYTHON=OFF -DZEL_BUILD_CLI=OFF -DZEL_BUILD_TESTS=OFF >/dev/null
if (($# > 0)); then
  targets=("$@")
else
  read -ra targets <<<"$(tr ';' ' ' <"$dir/fuzz/fuzzers.txt")"
fi
cmake --build "$dir" -j "$jobs" --target "${targets[@]/%/_fuzz}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$dir/artifacts" "$dir/logs"

run_one() {
  local name=$1 corpus=$scratch/$1
  cp -r "fuzz/corpus/$name" "$corpus"
  # Each worker may use a quarter of the machine's memory at most.
  if "$dir/fuzz/${name}_fuzz" -max_total_time="$seconds" -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/$name-" "$corpus" >"$dir/logs/$name.log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$name.log")
    printf '%-18s ok   %10s executions in %ss\n' "$name" "$runs" "$seconds"
  else
    printf '%-18s FAILED (log: %s)\n' "$name" "$dir/logs/$name.log"
    grep -m 20 -E 'property failed|ERROR: |SUMMARY|runtime error' "$dir/logs/$name.log" || true
    return 1
  fi
}

status=0
pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  if ((${#pids[@]} >= jobs)); then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
