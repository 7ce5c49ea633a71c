#!/bin/sh
# Runs every fuzz target of BUILD (a -DMURIVEL_FUZZ=ON build folder) for SECONDS
# each, one after the other on one core. Each target's corpus lives in
# BUILD/corpus/<target> and is seeded from the examples, the test fixtures and
# fuzz/seeds; the inputs in fuzz/regressions/<target> (ones that once found a
# fault) are run first. Ends with status 1 at the first finding.
#   fuzz/run.sh BUILD SECONDS [TARGET...]   (FUZZ_SEED=N: the same inputs each run;
#   FUZZ_RUNS=N: stop a target after N executions if that comes first)
set -eu
build=$(cd "$1" && pwd)
seconds=$2
shift 2
top=$(cd "$(dirname "$0")/.." && pwd)

seeds_of() {
  case $1 in
    fuzz_sequence) echo "$top/examples $top/data/std.inc $top/tests/data/sequence" ;;
    fuzz_runner) echo "$top/examples $top/data/std.inc" ;;
    fuzz_editor) echo "$top/examples $top/tests/data/sequence" ;;
    fuzz_diagnostics) echo "$top/tests/data/edid" ;;
    fuzz_settings) echo "$top/fuzz/seeds/settings $top/fuzz/seeds/project" ;;
    fuzz_project) echo "$top/fuzz/seeds/project" ;;
    fuzz_seqmap) echo "$top/fuzz/seeds/seqmap" ;;
    fuzz_listings) echo "$top/fuzz/seeds/listings $top/fuzz/seeds/seqmap" ;;
    fuzz_unit_records) echo "$top/fuzz/seeds/unit_records" ;;
    fuzz_network) echo "$top/fuzz/seeds/network" ;;
    fuzz_frames) echo "$top/fuzz/seeds/frames" ;;
  esac
}

if [ $# -eq 0 ]; then
  set -- $(cd "$build/bin" && ls fuzz_* 2>/dev/null)
fi
for name in "$@"; do
  target=$build/bin/$name
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  for seed in $(seeds_of "$name"); do
    [ -e "$seed" ] || continue
    find "$seed" -type f ! -name '*.edid-decode.txt' ! -name 'README.txt' -size -64k \
      -exec cp -n {} "$corpus/" \; 2>/dev/null || true
  done
  options="-max_total_time=$seconds -print_final_stats=1${FUZZ_SEED:+ -seed=$FUZZ_SEED}${FUZZ_RUNS:+ -runs=$FUZZ_RUNS}"
  case $name in
    # Long sources, deep includes and macro chains need room.
    fuzz_sequence | fuzz_runner)
      options="$options -max_len=32768 -len_control=0 -dict=$top/fuzz/sequence.dict" ;;
    *) options="$options -max_len=4096" ;;
  esac
  echo "== $name"
  regressions=$top/fuzz/regressions/$name
  if [ -d "$regressions" ] && [ -n "$(ls "$regressions")" ]; then
    "$target" "$regressions"/* > "$build/$name.regressions.log" 2>&1 ||
      { cat "$build/$name.regressions.log"; exit 1; }
  fi
  # One core, out of the way of other work; the fuzzer's own files go to BUILD.
  (cd "$build" && nice "$target" $options "$corpus" > "$build/$name.log" 2>&1) ||
    { tail -n 60 "$build/$name.log"; exit 1; }
  grep -E '^stat::number_of_executed_units|^stat::average_exec_per_sec' "$build/$name.log" |
    sed 's/^stat::/   /'
done
