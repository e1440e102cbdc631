#!/usr/bin/env bash
# Renders every entry of the demo pack through plugrender with two Windows builds and compares
# the WAV files' hashes: a change meant to keep the plug-ins' output as it was must show every
# entry identical.
#   scripts/pack-render-compare.sh <before build folder> <after build folder> [work folder]
# Each build folder is a win32 or win64 tree with plugrender.exe, in_ayx.dll and in_nes.dll in
# bin/ (plugrender carries in_mod, in_z0rba and in_exe inside). The pack's data is written by
# the native build's content writers (PP_NATIVE_DIR, default build/native). Entries with a fixed
# length in the catalogue render that long; executable tunes render 3 s of the silence in_exe
# writes while the program runs.
set -euo pipefail
cd "$(dirname "$0")/.."
before=$(cd "${1:?usage: pack-render-compare.sh <before build> <after build> [work folder]}" && pwd)
after=$(cd "${2:?usage: pack-render-compare.sh <before build> <after build> [work folder]}" && pwd)
work=${3:-$(pwd)/build/pack-compare}
native=${PP_NATIVE_DIR:-$(pwd)/build/native}

mkdir -p "$work/data" "$work/before" "$work/after"
for tool in pack_modules pack_in_z0rba pack_in_ayx pack_in_nes; do
  "$native/bin/$tool" "$work/data" >/dev/null
done

# The catalogue's fixed lengths (ms) by file name; the rest play to their end.
declare -A fixed=([sunrise.z0rba]=54000 [dawn.nsf]=120000 [parade.nsf]=150000 [tea.nsf]=97000)

winpath() { local p=$1; echo "Z:${p//\//\\}"; }  # Wine's Z: drive is the root

plugin_for() {  # <build> <file> -> the plug-in argument of plugrender
  case "${2,,}" in
    *.xm|*.it|*.mod|*.s3m|*.zlt) echo in_mod.dll ;;
    *.z0rba) echo in_z0rba.dll ;;
    *.exe) echo in_exe.dll ;;
    *.ayx) winpath "$1/bin/in_ayx.dll" ;;
    *.nsf) winpath "$1/bin/in_nes.dll" ;;
  esac
}

render() {  # <build> <input> <out.wav>
  local build=$1 input=$2 out=$3 name ms_args=()
  name=$(basename "$input")
  if [[ -n "${fixed[$name]:-}" ]]; then ms_args=(--ms "${fixed[$name]}"); fi
  if [[ "$name" == *.exe ]]; then ms_args=(--ms 3000); fi
  "$build/wine-run.sh" "$build/bin/plugrender.exe" "${ms_args[@]}" --timeout 900 \
    "$(plugin_for "$build" "$input")" "$(winpath "$input")" "$(winpath "$out")" >/dev/null
}

# The executable tunes are Windows programs of the build: take the after build's.
for exe in firebird:32k_exe/firebird/firebird.exe lantern:32k_exe/lantern_walk/lantern.exe; do
  src="$after/bin/${exe%%:*}.exe"
  if [ -f "$src" ]; then mkdir -p "$work/data/$(dirname "${exe#*:}")"; cp -f "$src" "$work/data/${exe#*:}"; fi
done

same=0 differ=0
while IFS= read -r input; do
  rel=${input#"$work/data/"}
  key=${rel//\//_}
  render "$before" "$input" "$work/before/$key.wav"
  render "$after" "$input" "$work/after/$key.wav"
  hb=$(sha256sum "$work/before/$key.wav" | cut -c1-16)
  ha=$(sha256sum "$work/after/$key.wav" | cut -c1-16)
  bytes=$(stat -c %s "$work/after/$key.wav")
  if [ "$hb" = "$ha" ]; then verdict=same; same=$((same + 1)); else verdict=DIFFERENT; differ=$((differ + 1)); fi
  printf '%-9s %s %s %10d bytes  %s\n' "$verdict" "$hb" "$ha" "$bytes" "$rel"
done < <(find "$work/data" -type f ! -name '*.stamp' | sort)
echo "$same identical, $differ different"
[ "$differ" -eq 0 ]
