#!/usr/bin/env bash
# Runs addon_journey.py in Blender with a user configuration, scripts folder and temporary folder
# of its own below WORK (made afresh), so installing the add-on touches nothing of the machine's
# Blender:  run_journey.sh WORK ZIP QVKIT SHOWCASE
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ $# -ne 4 ]; then
  echo "usage: run_journey.sh WORK ZIP QVKIT SHOWCASE" >&2
  exit 2
fi
work=$1
rm -rf "$work"
mkdir -p "$work/config" "$work/scripts" "$work/tmp" "$work/empty"
work=$(cd "$work" && pwd)
export BLENDER_USER_CONFIG="$work/config" BLENDER_USER_SCRIPTS="$work/scripts" TMPDIR="$work/tmp"
exec "$root/scripts/blender-run" "$root/tests/blender_addon/addon_journey.py" -- \
  --zip "$2" --qvkit "$3" --showcase "$4" --work "$work"
