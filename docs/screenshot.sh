#!/bin/sh
# Takes the README's picture of the main window again: murivel-control on its
# embedded simulated unit, on a virtual X display, saved to docs/main-window.png.
# Usage: docs/screenshot.sh [BUILD_DIR]   (default: build)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# A fresh HOME: the picture never shows the user's own settings or window size.
HOME="$home" MURIVEL_SCREENSHOT="$here/main-window.png" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/murivel-control" --simulate
