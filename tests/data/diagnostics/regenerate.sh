#!/bin/sh
# Rewrites the golden EDID listings from the fixtures in tests/data/edid.
# Review every change (git diff) before committing it.
# Usage: tests/data/diagnostics/regenerate.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool=${1:-build}/bin/murivel
fixtures="$here/../edid"
for listing in "$here"/*.listing; do
  name=$(basename "$listing" .listing)
  "$tool" edid "$fixtures/$name.bin" > "$listing"
done
