#!/bin/sh
# Runs every input that a long run kept (FROM/corpus/<target>) once through the
# targets of BUILD, normally the AddressSanitizer build after a run of the
# faster UBSan-only one. Ends with status 1 at the first finding.
#   fuzz/replay.sh BUILD FROM [TARGET...]
set -eu
build=$(cd "$1" && pwd)
from=$(cd "$2" && pwd)
shift 2
if [ $# -eq 0 ]; then
  set -- $(cd "$from/corpus" && ls)
fi
for name in "$@"; do
  [ -x "$build/bin/$name" ] || continue
  log=$build/$name.replay.log
  (cd "$build" && "$build/bin/$name" -runs=0 -max_len=32768 "$from/corpus/$name" > "$log" 2>&1) ||
    { tail -n 60 "$log"; exit 1; }
  echo "== $name: $(ls "$from/corpus/$name" | wc -l) inputs, no finding"
done
