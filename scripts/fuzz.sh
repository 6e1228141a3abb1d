#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in a sanitized tree (scripts/sanitized-build.sh;
# FUZZ_BUILD_DIR, build-fuzz unless given) and runs each for FUZZ_SECONDS
# seconds, starting from the seeds and from what earlier runs kept.
#   scripts/fuzz.sh [seconds] [target…]     (targets: manifest, edit-json, …)
# Exits non-zero when a target found a crash; the input is kept as
# <build>/findings/<target>/crash-… to replay with: <build>/bin/fuzz-<target> <file>
# With FUZZ_RESULTS set, writes a line "passed TARGET" or "failed TARGET" for
# each target into that file (the test run's summary reads it).
set -euo pipefail

cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-${FUZZ_SECONDS:-30}}"
shift || true
BUILD="${FUZZ_BUILD_DIR:-build-fuzz}"

# The fuzz targets are built in the sanitized tree, with clang (installed
# when missing), beside the sanitizer tests that share its modules.
bash scripts/sanitized-build.sh "$BUILD" orlentis-fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$BUILD"/bin/fuzz-*; do targets+=("$(basename "$binary" | sed 's/^fuzz-//')"); done
fi

"$BUILD/bin/orlentis-fuzz-seeds" "$BUILD/seeds"
failed=()
for target in "${targets[@]}"; do
  corpus="$BUILD/corpus/$target"
  findings="$BUILD/findings/$target"
  mkdir -p "$corpus" "$findings"
  seeds=()
  [ -d "$BUILD/seeds/$target" ] && seeds=("$BUILD/seeds/$target")
  echo "== $target: ${SECONDS_EACH}s"
  # A single input may take 10 s and 2 GB at most: more is a finding too.
  if ! ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" UBSAN_OPTIONS="print_stacktrace=1" \
      QT_QPA_PLATFORM=offscreen \
      "$BUILD/bin/fuzz-$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
      -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "${seeds[@]}" \
      > "$BUILD/fuzz-$target.log" 2>&1; then
    failed+=("$target")
    tail -40 "$BUILD/fuzz-$target.log"
    [ -z "${FUZZ_RESULTS:-}" ] || echo "failed fuzz-$target" >>"$FUZZ_RESULTS"
  else
    [ -z "${FUZZ_RESULTS:-}" ] || echo "passed fuzz-$target" >>"$FUZZ_RESULTS"
    # Executions, coverage (edges and features) and corpus at the end.
    grep -E "^#[0-9]+[[:space:]]+DONE|^Done" "$BUILD/fuzz-$target.log" | tail -2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Findings in: ${failed[*]} (see $BUILD/findings/ and $BUILD/fuzz-<target>.log)"
  exit 1
fi
echo "No findings."
