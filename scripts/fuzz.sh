#!/bin/sh
# Builds the fuzz targets of fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-asan and runs them one after another.
#
#   scripts/fuzz.sh                      each target for 15 s (the smoke run of scripts/test.sh)
#   scripts/fuzz.sh SECONDS [TARGET...]  SECONDS in all, split evenly across the targets named
#                                        (default: every target)
#
# Each target starts from its checked-in seeds (fuzz/corpus/TARGET) plus what
# earlier runs found (build-asan/fuzz/corpus/TARGET, which grows). A crash,
# leak or time-out is minimised into fuzz/crashes/ and printed with the one
# command that replays it; the script then exits non-zero.
set -e
cd "$(dirname "$0")/.."
root=$(pwd)
dir=build-asan
./scripts/deps.sh
all_targets=$(cd fuzz && ls -d corpus/*/ | sed 's|corpus/||; s|/$||')
total=${1:-}
[ $# -gt 0 ] && shift
targets=${*:-$all_targets}
count=$(echo $targets | wc -w)
if [ -z "$total" ]; then
  each=15
else
  each=$((total / count))
  [ "$each" -lt 1 ] && each=1
fi
./scripts/build.sh "$dir" $targets

# Every sanitizer report ends the input as a crash; the leak check runs too.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p fuzz/crashes
# The targets that go through files write a few per input: in memory when
# the machine has a tmpfs, where that costs a third of the time on disk.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
TMPDIR=$(mktemp -d "$shm/mirla-fuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
failed=""
summary=""
for t in $targets; do
  work="$dir/fuzz/corpus/$t"
  artifacts="$dir/fuzz/artifacts/$t"
  log="$dir/fuzz/$t.log"
  mkdir -p "$work" "$artifacts"
  rm -f "$artifacts"/*
  echo "== $t: ${each}s"
  status=0
  "$dir/fuzz/$t" "$work" "fuzz/corpus/$t" -max_total_time="$each" -timeout=10 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  # The last status line: coverage (cov: edges, ft: features) and the corpus.
  stats=$(grep -E '^#[0-9]+.*cov:' "$log" | tail -n 1 |
    sed -E 's/^#([0-9]+).*cov: ([0-9]+) ft: ([0-9]+) corp: ([^ ]+).*/execs \1  cov: \2  ft: \3  corp: \4/')
  summary="$summary$t: $stats
"
  echo "   $stats"
  if [ "$status" -ne 0 ]; then
    for a in "$artifacts"/*; do
      [ -f "$a" ] || continue
      kind=$(basename "$a" | cut -d- -f1)
      out="fuzz/crashes/$t-$(basename "$a")"
      # A crash shrinks to the smallest input that still crashes; a leak or
      # time-out is kept as found (minimising those takes as long as the run).
      if [ "$kind" = crash ]; then
        "$dir/fuzz/$t" -minimize_crash=1 -max_total_time=60 -exact_artifact_path="$out" "$a" >/dev/null 2>&1 || true
      fi
      [ -f "$out" ] || cp "$a" "$out"
      echo "   FOUND ($kind): $out"
      echo "   replay: $root/$dir/fuzz/$t $root/$out"
    done
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -n 5 | sed 's/^/   /'
    echo "   log: $root/$log"
    failed="$failed $t"
  fi
done
echo "== coverage"
printf '%s' "$summary"
if [ -n "$failed" ]; then
  echo "fuzzing found faults in:$failed"
  exit 1
fi
