#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs each for a
# bounded time: first every saved regression input once, then fuzzing from the seeds that
# the program's own writers make plus the corpus kept from earlier runs.
#   tools/fuzz.sh [BUILD_FOLDER] [SECONDS_PER_TARGET]
# A crash stops the script with a non-zero status; its input lands in
# BUILD_FOLDER/fuzz-findings/. Once the bug is fixed, keep that input as a regression case
# in tests/fuzz/regressions/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-20}
jobs=${JOBS:-$(nproc)}
targets=(kro tiff archive raster png jpeg jp2 webp icc state lines record restore heif slide)
# The files a job leaves in its output folder are small and their readers short: the state,
# lines and builder's state readers are covered within seconds, the record parser (with every
# layout's file names behind it) takes longer.
# The JPEG 2000, WebP, HEIF and slide readers are thin over their libraries (libheif's HEVC
# and AV1 plugins, OpenSlide), which fuzz themselves.
declare -A share=([state]=5 [lines]=5 [restore]=5 [record]=2 [jp2]=2 [webp]=2 [heif]=2 [slide]=2)

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DARDENTILE_FUZZ=ON -DARDENTILE_APP=OFF -DARDENTILE_BROWSER_TESTS=OFF -DARDENTILE_WERROR=ON >/dev/null
cmake --build "$build" --target ardentile_fuzz -j "$jobs"

bin="$build/fuzz"
rm -rf "$build/fuzz-seeds"
export LSAN_OPTIONS=suppressions=$PWD/tests/fuzz/lsan.supp
# The seed writer is not under test: what the encoders it calls leak (x265) is not looked for.
ASAN_OPTIONS=detect_leaks=0 "$bin/fuzz_seeds" "$build/fuzz-seeds"
mkdir -p "$build/fuzz-findings"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# OpenSlide allocates a tile's stored size as the file claims it before reading it (and then
# fails the read): one allocation past libFuzzer's malloc limit, which is the rss limit unless
# given, without the memory ever being used. The rss limit still holds what is used.
declare -A mallocLimit=([slide]=65536)
# Any input that takes longer than this many seconds is reported as a failure: a reader that
# is slow on a few hundred bytes is one that a crafted file can stall.
slow=1

total=0
for target in "${targets[@]}"; do
  regressions="tests/fuzz/regressions/$target"
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  limits=(-rss_limit_mb=2048 -malloc_limit_mb="${mallocLimit[$target]:-2048}")
  shopt -s nullglob
  cases=("$regressions"/*)
  shopt -u nullglob
  if ((${#cases[@]})); then
    "$bin/fuzz_$target" "${limits[@]}" -timeout="$slow" "${cases[@]}" >"$build/fuzz-$target-replay.log" 2>&1 || {
      tail -40 "$build/fuzz-$target-replay.log"
      echo "fuzz: a regression input of $target fails again" >&2
      exit 1
    }
  fi
  # A target whose inputs never failed has no folder of them in the repository.
  dirs=("$corpus" "$build/fuzz-seeds/$target")
  [ -d "$regressions" ] && dirs+=("$regressions")
  log="$build/fuzz-$target.log"
  time=$((seconds / ${share[$target]:-1}))
  ((time > 0)) || time=1
  if ! "$bin/fuzz_$target" -max_total_time="$time" -timeout="$slow" "${limits[@]}" \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$target-" \
      "${dirs[@]}" >"$log" 2>&1; then
    tail -60 "$log"
    echo "fuzz: $target found a failure; its input is in $build/fuzz-findings/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(ls "$corpus" | wc -l)
  echo "fuzz: $target: ${runs:-0} runs in ${time}s, ${#cases[@]} regression inputs replayed, corpus $units inputs"
  total=$((total + ${runs:-0}))
done
echo "fuzz: $total runs in all, no failure"
echo "fuzz: ${#targets[@]} passed, 0 failed"
