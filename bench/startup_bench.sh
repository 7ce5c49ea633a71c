#!/usr/bin/env bash
# Time from process start to the first painted main window of the desktop
# program with the embedded simulated unit, and its resident memory then.
# Usage: bench/startup_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
exe=$build/bin/murivel-control
display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null' EXIT
sleep 1
home=$(mktemp -d)
for i in $(seq "$runs"); do
  start=$(date +%s%3N)
  line=$(HOME=$home DISPLAY=$display MURIVEL_STARTUP_REPORT=1 "$exe" --simulate 2>&1 | grep first-paint-ms)
  painted=$(echo "$line" | awk '{print $2}')
  echo "run $i: $((painted - start)) ms to first paint, RSS $(echo "$line" | cut -d' ' -f4-)"
done
rm -rf "$home"
