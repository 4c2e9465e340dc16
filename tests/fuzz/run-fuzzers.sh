#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and
# runs each for a while from the committed seeds. Fails when a target finds
# a crash, a hang or a sanitizer report.
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_RUNS     run each target for this many executions instead, without
#                 a time limit (the long runs: FUZZ_RUNS=10000000)
#   FUZZ_JOBS     build jobs (default 2)
#   FUZZ_TARGETS  the targets to run, separated by blanks (default: all)
#   FUZZ_PARALLEL targets run at the same time (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-60}
runs=${FUZZ_RUNS:-}
jobs=${FUZZ_JOBS:-2}
parallel=${FUZZ_PARALLEL:-$(nproc)}
targets=(fuzz_ascii_decoder fuzz_binary_decoder fuzz_template_reader fuzz_description_reader fuzz_command_parser
         fuzz_modbus_confirmation fuzz_stream_framer)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELQUIN_FUZZ=ON -DVELQUIN_TESTS=OFF -DVELQUIN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
[ -z "${FUZZ_TARGETS:-}" ] || read -ra targets <<<"$FUZZ_TARGETS"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

# The longest input a target is given. The XML readers take files up to
# 4 MB (MaxXmlFileBytes in src/panel/BoundedXml.h): their fuzzers may grow
# inputs one byte past that (and the description's leading type byte), so
# that depth, node and size refusals are all within reach. The packet and
# reply parsers see at most 512 bytes at a time; the stream framer is given
# a stream of several packets' length.
max_len_of() {
  case $1 in
    fuzz_template_reader) echo 4194305 ;;
    fuzz_description_reader) echo 4194306 ;;
    *) echo 4096 ;;
  esac
}

# Runs one target from a copy of its seeds; its report goes to
# $results/<target>.out and its verdict to $results/<target>.ok or .failed.
run_target() {
  local target=$1 corpus
  corpus=$(mktemp -d)
  cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  local limit longest
  longest=$(max_len_of "$target")
  if [ -n "$runs" ]; then
    limit=(-runs="$runs")
    echo "== $target for $runs executions" >"$results/$target.out"
  else
    limit=(-max_total_time="$seconds")
    echo "== $target for ${seconds}s" >"$results/$target.out"
  fi
  if (cd "$corpus" && "$build/tests/fuzz/$target" "${limit[@]}" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$longest" -print_final_stats=1 "$corpus" >"$corpus.log" 2>&1); then
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$corpus.log" \
      >>"$results/$target.out" || true
    rm -rf "$corpus" "$corpus.log"
    touch "$results/$target.ok"
  else
    tail -n 60 "$corpus.log" >>"$results/$target.out"
    echo "$target failed; the input that failed it is in $corpus" >>"$results/$target.out"
    touch "$results/$target.failed"
  fi
}

running=0
for target in "${targets[@]}"; do
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

passed=0
failed=0
for target in "${targets[@]}"; do
  cat "$results/$target.out"
  if [ -e "$results/$target.ok" ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz targets: $passed of ${#targets[@]} ran clean"
[ "$failed" -eq 0 ]
