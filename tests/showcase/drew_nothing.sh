#!/usr/bin/env bash
# drew_nothing.sh WINE_RUN QVKIT_EXE REFHOST_EXE TOVIK_DLL SHOWCASE_EXE WORK: showcase.exe (with
# the build tree's programs, which the kit lays out beside it) on a folder whose body file
# the plug-in rejects, under Wine, names the rejected file as Windows writes a path (backslashes,
# drive Z:) and writes no GIF.
set -euo pipefail
wine_run=$1 qvkit=$2 refhost=$3 library=$4 showcase=$5 work=$6
rm -rf "$work" && mkdir -p "$work"
"$wine_run" "$qvkit" sample "Z:$work/damaged" >/dev/null
printf 'garbage' >"$work/damaged/system/tovikmdl/tovik_body.qv2mdl"
status=0
"$wine_run" "$showcase" "Z:$work/damaged" --brief --out "Z:$work/damaged.gif" \
  --qvkit "Z:$qvkit" --refhost "Z:$refhost" --library "Z:$library" \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
errors=$(tr -d '\r' <"$work/err.txt")
fail() { echo "drew_nothing: $*"; echo "$errors"; exit 1; }
[ "$status" -eq 1 ] || fail "exit status $status, expected 1"
[[ "$errors" == *'the plug-in drew nothing of Z:'* ]] || fail "no \"drew nothing\" line"
[[ "$errors" == *'system\tovikmdl\tovik_body.qv2mdl: the model file was rejected'* ]] ||
  fail "the rejected file is not named with backslashes"
[[ "$errors" != *'system/tovikmdl'* ]] || fail "a path with \"/\" in the message"
[ ! -e "$work/damaged.gif" ] || fail "a GIF was written"
echo "drew_nothing: named with backslashes, no GIF"
