#!/usr/bin/env bash
# render_trace.sh SHOWCASE RESULTS: draws the showcase trace in RESULTS (written by the Windows
# tree's showcase_run_test under Wine) with the native showcase program into a GIF; exit 77
# (skipped) when that program has not been built.
set -euo pipefail
program=$1 results=$2
if [ ! -x "$program" ]; then
  echo "no native showcase at $program (build the linux-i386 tree first): skipped"
  exit 77
fi
rm -f "$results/wine.gif"
"$program" --from-trace "$results/showcase.trace.json" --check "$results/sample.check.json" \
  --out "$results/wine.gif" | tee "$results/wine.log"
# GIF89a, and at least 60 frames drawn.
[ "$(head -c 6 "$results/wine.gif")" = "GIF89a" ]
frames=$(sed -n 's/^showcase: \([0-9]*\) frames.*/\1/p' "$results/wine.log")
[ "${frames:-0}" -ge 60 ]
