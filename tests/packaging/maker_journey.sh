#!/usr/bin/env bash
# The maker's journey from the kit alone: unpacks the maker's archive into an empty folder whose
# path holds a space and a letter beyond ASCII (as below C:\Users\José) and runs, under Wine,
# only the programs and files of the unpacked kit, on a character folder whose name holds both
# too: qvkit.exe sample, qvkit.exe import of the Blender-made example, qvkit.exe check --strict,
# showcase.exe to a GIF (decoded here by stb, which did not write it, with the frame count the
# showcase reported), qvkit.exe export to a .glb that the Khronos validator accepts, and
# qvkit.exe package to a players' archive that unpacks and that its own qvkit.exe finds clean.
# Nothing of the build tree is run but Wine's launcher (scripts/wine-run) and the two checkers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ $# -ne 3 ]; then
  echo "usage: maker_journey.sh KIT.zip GIF_FRAMES VALIDATE.mjs" >&2
  echo "  GIF_FRAMES: the gif_frames program; VALIDATE.mjs: the validator script, run by node" >&2
  exit 2
fi
# The kit and the counter by absolute path, since the journey runs from the kit's folder.
kit_zip=$(realpath "$1") gif_frames=$(realpath "$2") validate=$(realpath "$3")
wine_run="$root/scripts/wine-run"
# Wine reads the arguments it hands on in the locale's encoding: UTF-8, whatever the caller's.
export LC_ALL=C.UTF-8
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
kit="$base/José/maker kit"
mkdir -p "$base/José"
mkdir "$kit"
unzip -q "$kit_zip" -d "$kit"
cd "$kit"

step() { echo "journey: $*"; }
fail() { echo "journey: error: $*" >&2; exit 1; }
# Run a program of the kit from the kit's folder, with Windows paths relative to it.
kit_run() { "$wine_run" "$kit/$1" "${@:2}"; }

step "the players' archive and its read-me in the kit"
ls -- tovik-*-win32.zip >/dev/null 2>&1 || fail "the kit holds no players' archive"
[ -f tovik-readme.txt ] || fail "the kit holds no players' read-me"
ls -- tovik-blender-*.zip >/dev/null 2>&1 || fail "the kit holds no Blender add-on zip"

step "qvkit.exe sample"
kit_run qvkit.exe sample "sample copié" >/dev/null
[ -f "sample copié/system/tovikmdl/tovikmdl.ini" ] || fail "qvkit.exe sample wrote no tovikmdl.ini"

step "qvkit.exe import of the Blender-made example"
example=$(cd examples && ls -- *.glb | head -n 1)
[ -n "$example" ] || fail "the kit's examples folder holds no .glb"
kit_run qvkit.exe import "examples\\$example" "my charactér" || fail "qvkit.exe import refused $example"

step "qvkit.exe check --strict"
kit_run qvkit.exe check --strict "my charactér" >check.txt 2>check-diagnostics.txt ||
  { cat check.txt check-diagnostics.txt >&2; fail "qvkit.exe check --strict failed on the import"; }

step "showcase.exe to a GIF"
kit_run showcase.exe "my charactér" --brief --out "my charactér.gif" >showcase.txt ||
  { cat showcase.txt >&2; fail "showcase.exe failed"; }
reported=$(sed -n 's/^showcase: \([0-9][0-9]*\) frames (.*/\1/p' showcase.txt | tail -n 1)
[ -n "$reported" ] || { cat showcase.txt >&2; fail "showcase.exe reported no frame count"; }
read -r width height frames < <("$gif_frames" "my charactér.gif")
[ "$frames" -eq "$reported" ] ||
  fail "the GIF decodes to $frames frames; showcase.exe said it wrote $reported"
[ "$frames" -ge 60 ] || fail "the GIF has only $frames frames"
step "the GIF: ${width}x${height}, $frames frames"

step "qvkit.exe export to a .glb"
kit_run qvkit.exe export "my charactér" "my charactér.glb" || fail "qvkit.exe export failed"
node "$validate" "my charactér.glb" || fail "the validator refused the exported file"

step "qvkit.exe package to a players' archive"
kit_run qvkit.exe package "my charactér" "my charactér for players.zip" ||
  fail "qvkit.exe package refused the folder"
players="$base/players é"
mkdir "$players"
unzip -q "my charactér for players.zip" -d "$players"
for file in tovik.dll qvkit.exe tovik-readme.txt system/tovikmdl/tovikmdl.ini \
  "system/tovikmtn/Animation List.ini"; do
  [ -f "$players/$file" ] || fail "the players' archive holds no $file"
done
cmp -s "$players/tovik.dll" tovik.dll || fail "the players' archive holds another tovik.dll"
# As a player checks it, with the archive's own qvkit.exe from its own folder.
(cd "$players" && "$wine_run" "$players/qvkit.exe" check --strict . >check.txt 2>&1) ||
  { cat "$players/check.txt" >&2; fail "the unpacked players' archive does not check clean"; }
step "every text file of the kit and of what qvkit.exe wrote ends its lines with CR LF"
while IFS= read -r -d '' file; do
  if LC_ALL=C grep -q -v $'\r$' "$file"; then fail "$file has a line without CR LF"; fi
done < <(find . \( -name '*.txt' -o -name '*.ini' -o -name '*.html' -o -name '*.py' \) \
           ! -name 'check*.txt' ! -name 'showcase.txt' -print0)
step "done: every step ran from the unpacked kit"
