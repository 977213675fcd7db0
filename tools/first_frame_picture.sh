#!/usr/bin/env bash
# Makes docs/first-frame.png: builds the release build, writes the first-frame scene, runs game with a
# window (on a virtual X server when there is no display) and reads frame 3 back through the device
# into a PPM, which tools/ppm_to_png.py turns into the PNG. Further arguments go to the program.
#   tools/first_frame_picture.sh                                              docs/first-frame.png
#   tools/first_frame_picture.sh --out docs/first-frame-vulkan.png -renderer-vulkan   the Vulkan frame
set -euo pipefail
source "$(dirname "$0")/common.sh"
picture="$root/docs/first-frame.png"
if [ "${1:-}" = "--out" ]; then picture="$(realpath -m "$2")"; shift 2; fi
bash "$root/tools/install-deps.sh"
configure "$root/build/release" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DENGINE_TESTS=OFF
cmake --build "$root/build/release" -j "${JOBS:-$jobs}" --target game make_scene -- --quiet
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root/build/release/program/game" "$work/game"
"$root/build/release/tools/content/make_scene" --data-folder "$work/game_Data" --first-frame >/dev/null
run=("$work/game" -start-width 320 -start-height 240 -quit-after-frames 5 -capture-frame 3 "$work/frame3.ppm" "$@")
if [ -n "${DISPLAY:-}" ]; then
  XDG_CONFIG_HOME="$work/config" "${run[@]}" >"$work/log.txt" 2>&1
else
  XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}" >"$work/log.txt" 2>&1
fi
if [ ! -s "$work/frame3.ppm" ]; then
  cat "$work/log.txt" >&2
  echo "first_frame_picture.sh: game wrote no picture of frame 3" >&2
  exit 1
fi
mkdir -p "$(dirname "$picture")"
python3 "$root/tools/ppm_to_png.py" "$work/frame3.ppm" "$picture"
grep -E "^graphics: " "$work/log.txt" || true
echo "wrote $picture"
