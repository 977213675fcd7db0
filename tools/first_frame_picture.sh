#!/usr/bin/env bash
# Makes the README's pictures: builds the release build, writes the scene of tools/run.sh --window,
# runs game with a window (on a virtual X server when there is no display) at a fixed capture rate
# of 25 frames a second and reads frame 30 back through the device into a PPM, which
# tools/ppm_to_png.py turns into the PNG. Every picture is 320 x 240.
#   tools/first_frame_picture.sh                        docs/first-frame.png (OpenGL),
#                                                       docs/first-frame-vulkan.png (-renderer-vulkan) and
#                                                       docs/first-frame-d3d12.png (-renderer-d3d12, over
#                                                       the translation layer on the Vulkan driver)
#   tools/first_frame_picture.sh --out FILE ARGS...     one picture, the further arguments going to the
#                                                       program
set -euo pipefail
source "$(dirname "$0")/common.sh"
pictures=("$root/docs/first-frame.png" "$root/docs/first-frame-vulkan.png" "$root/docs/first-frame-d3d12.png")
options=("" "-renderer-vulkan" "-renderer-d3d12")
if [ "${1:-}" = "--out" ]; then
  pictures=("$(realpath -m "$2")")
  shift 2
  options=("$*")
fi
bash "$root/tools/install-deps.sh"
configure "$root/build/release" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DENGINE_TESTS=OFF
cmake --build "$root/build/release" -j "${JOBS:-$jobs}" --target game game_d3d12 make_scene -- --quiet
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The Direct3D 12 translation layer's library lies beside the program, where -renderer-d3d12 loads it.
cp "$root/build/release/program/game" "$root/build/release/program/libgame_d3d12.so" "$work/"
# The window scene of tools/run.sh, its scripts' managed code beside it.
"$root/build/release/tools/content/make_scene" --data-folder "$work/game_Data" --first-frame --text --ui --gui \
  --animation --particles --particle-modules --terrain --gi --local-lights --spot-cookie --primitives >/dev/null
mkdir -p "$work/game_Data/managed/plugins" "$work/game_Data/managed/config"
cp -r "$root/build/release/data/managed/." "$work/game_Data/managed/"
for i in "${!pictures[@]}"; do
  picture="${pictures[$i]}"
  # shellcheck disable=SC2206 # the options are words
  extra=(${options[$i]})
  rm -f "$work/frame30.ppm"
  run=("$work/game" -start-width 320 -start-height 240 -start-fullscreen 0 -capture-frame-rate 25
       -quit-after-frames 35 -capture-frame 30 "$work/frame30.ppm" "${extra[@]}")
  if [ -n "${DISPLAY:-}" ]; then
    XDG_CONFIG_HOME="$work/config" "${run[@]}" >"$work/log.txt" 2>&1
  else
    XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}" >"$work/log.txt" 2>&1
  fi
  if [ ! -s "$work/frame30.ppm" ]; then
    cat "$work/log.txt" >&2
    echo "first_frame_picture.sh: game wrote no picture of frame 30" >&2
    exit 1
  fi
  mkdir -p "$(dirname "$picture")"
  python3 "$root/tools/ppm_to_png.py" "$work/frame30.ppm" "$picture"
  grep -E "^graphics: " "$work/log.txt" || true
  echo "wrote $picture"
done
