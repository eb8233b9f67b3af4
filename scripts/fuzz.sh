#!/usr/bin/env bash
# Fuzzing: builds the libFuzzer targets (CMake preset "fuzz": clang with ASan and UBSan)
# and runs each on its seeds in fuzz/corpus/<target> (with fuzz/<target>.dict, where
# there is one, as a dictionary of tokens).
#
#   scripts/fuzz.sh --short                  every seed once, then 20 s of fuzzing per target
#                                            with a fixed seed (the test command runs this)
#   scripts/fuzz.sh --time SECONDS [TARGET]  fuzz each target (or the ones named) that long
#   scripts/fuzz.sh --replay                 every seed once, no fuzzing
#
# The corpus a run grows stays under the build folder (build/fuzz/run/<target>/corpus),
# so that later runs start from it; inputs that crash are written to
# build/fuzz/run/<target>/ and fail the run. FUZZ_BUILD_DIR names another build folder.
# At the end a table gives, per target, the inputs executed, the edges covered and the
# features (libFuzzer's finer coverage measure).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(stream_decoder_fuzz lzma_decoder_fuzz archive_fuzz config_block_fuzz panel_dib_fuzz manifest_fuzz)
declare -A max_len=(
  [stream_decoder_fuzz]=24576  # a header frame and two data frames, and then some
  [lzma_decoder_fuzz]=24576
  [archive_fuzz]=24576
  [config_block_fuzz]=2100     # a block with the longest valid payload
  [panel_dib_fuzz]=8192
  [manifest_fuzz]=4096
)

mode=""
seconds=0
chosen=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short) mode=fuzz; seconds=20; shift ;;
    --replay) mode=replay; shift ;;
    --time) mode=fuzz; seconds="${2:?--time needs seconds}"; shift 2 ;;
    -h|--help) sed -n '2,/^set /p' "$0" | sed '$d'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) chosen+=("$1"); shift ;;
  esac
done
[ -n "$mode" ] || { echo "usage: scripts/fuzz.sh --short | --replay | --time SECONDS [TARGET...]" >&2; exit 2; }
[ ${#chosen[@]} -gt 0 ] && targets=("${chosen[@]}")

build="${FUZZ_BUILD_DIR:-build/fuzz}"
cmake --preset fuzz -G Ninja -B "$build" >/dev/null
cmake --build "$build" -j2 --target "${targets[@]}"

failed=0
summary=()
for target in "${targets[@]}"; do
  binary="$build/fuzz/$target"
  seeds="fuzz/corpus/$target"
  work="$build/run/$target"
  mkdir -p "$work/corpus"
  log="$work/last.log"

  # Every seed once: the inputs that crashed before stay fixed.
  if ! "$binary" -runs=0 "$seeds" >"$log" 2>&1; then
    echo "fuzz.sh: $target fails on a seed; see $log" >&2
    tail -n 30 "$log" >&2
    failed=1
    continue
  fi
  if [ "$mode" = replay ]; then
    summary+=("$(printf '%-20s %5d seeds replayed' "$target" "$(ls "$seeds" | wc -l)")")
    continue
  fi

  # New inputs go into the work corpus (the first folder); the seeds are only read.
  dictionary=()
  [ -f "fuzz/$target.dict" ] && dictionary=(-dict="fuzz/$target.dict")
  if ! "$binary" -max_total_time="$seconds" -seed=1 -max_len="${max_len[$target]}" -timeout=10 \
       -rss_limit_mb=2048 -artifact_prefix="$work/" -print_final_stats=1 "${dictionary[@]}" \
       "$work/corpus" "$seeds" >"$log" 2>&1; then
    echo "fuzz.sh: $target found a crash, a hang or a failed check; see $log" >&2
    grep -E "check failed|ERROR|SUMMARY|Test unit written" "$log" >&2 || tail -n 30 "$log" >&2
    failed=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  summary+=("$(printf '%-20s %9s inputs in %4s s   cov %5s   ft %6s   corpus %5d' "$target" "$runs" "$seconds" \
               "$cov" "$ft" "$(ls "$work/corpus" | wc -l)")")
done

printf '%s\n' "${summary[@]}"
exit $failed
