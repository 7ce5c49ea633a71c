#!/bin/sh
# Renders the PNG icons from the SVG; run after changing the SVG and commit both.
set -e
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" murivel-control.svg -o "${size}x${size}/murivel-control.png"
done
