#!/usr/bin/env bash
# Builds the release build, writes the sample data folder beside the program and runs game on it.
#   tools/run.sh                 batch mode (null device, no window) for 120 frames of 1/25 s each
#                                (240 fixed steps), then the quit, on one scene that holds every
#                                sample: the first-frame scene (below, with GI, the inverting image
#                                effect and the spot light's cookie) and the batch scene's objects,
#                                among them a row of 50 small boxes ("Pebble 0" to "Pebble 49") beyond
#                                the cubes that the renderer draws as dynamic batches: on frames 1 and
#                                3 and every 30th the log gives the renderers the batch jobs have
#                                transformed so far ("frame 30: dynamic batching has transformed 1500
#                                renderer parts", 50 a frame); the
#                                script "PrimitiveMaker" makes one ready-made shape of each kind and
#                                logs them, the walker's route is logged; the cameras rendered per frame, the
#                                sample's rigid bodies at the end and the falling box script's
#                                collision log are printed, then the 2D colliders with their bodies; every 30th frame the log names the clip
#                                player of the second entity with its clip time and position (x sways
#                                within 0.3 of where the entity starts); the sample terrain "Hills"
#                                (129 x 129 samples, 3 levels) stands beside the falling box, the log
#                                names it, the patches each camera drew on frame 1 and, every 30th
#                                frame, the height of the ball that falls onto its plateau; the sample
#                                particle system "Sparks" stands 5 units in front of the camera, and
#                                every 30th frame the log gives its particle count and the geometry its
#                                camera pass built (160 vertices for the steady 40 particles); beside it
#                                the module sample "Fountain" (drops bouncing on "Fountain Ground" and
#                                splashing as "Splash"), whose line every 30th frame gives its drops and
#                                its bounds, blown towards +x and swaying with the pulsing spherical
#                                zone "Fountain Wind"; the chime's sound emitter stands in front of the
#                                cubes, and the sample script logs the audio output ("SampleCounter:
#                                audio at ...") and, after playing the chime once, "sound playing: yes";
#                                the GUI script lays its label's text "GUI" out once through a text
#                                layout builder and logs the size, lines and characters ("SampleGui:
#                                laid out ..."), after the GUI's default skin it found in the built-in
#                                resources ("SampleGui: default GUI skin ...")
#   tools/run.sh --frames N      batch mode for N frames
#   tools/run.sh --window        with a window (needs an X display) until it is closed or SIGINT: the
#                                first-frame scene (two lit, textured cubes) at 320 x 240 through OpenGL,
#                                with the screen text "game" in the built-in font over the cubes and
#                                an overlay UI: a gradient panel and the label "UI", and the GUI
#                                script's label "GUI" and button "Press", drawn with a word-wrapping
#                                copy of the default style (a click logs "SampleGui: pressed"); cube B sways and turns back and forth about
#                                its place under its clip player, and beside cube A the skinned bar
#                                "Arm" bends at its elbow back and forth (the batch log names its
#                                forearm's turn every 30th frame, within 45 degrees); in front of the
#                                cubes the sample terrain "Hills", lit, in its grass and rock layers,
#                                with 2,000 small green trees (boxes near, cards far off);
#                                between the cubes the sample particle system "Sparks", a cone of warm
#                                soft dots rising 3 units, and right of cube B the blue "Fountain",
#                                its drops bent away from its wind zone; the cubes are lit for GI
#                                (the terrain joins their GI system: its base-map shader's GI input
#                                pass draws it into the upper half of the input images, and the log's
#                                "GI: inputs of system" line counts its texels) and a point light and
#                                a spot light with its cookie light them; behind the cubes and above
#                                them a row of one ready-made shape of each kind (sphere, capsule,
#                                cylinder, cube, plane and quad, from right to left) that the script
#                                "PrimitiveMaker" of its own entity makes at its first frame (the log
#                                names each, "PrimitiveMaker: kind ...")
#   tools/run.sh --gi            batch mode on the first-frame GI scene (make_scene --gi --gi-cube-map): the log names
#                                the GI reload of its one system, the one error of input rendering on
#                                the null device, and at shutdown the runtime's steps (at most one a
#                                frame); with --window the same scene in the window: the input images
#                                drawn through the lit shader's GI input pass, and cube B's face turned
#                                towards cube A tinted red by cube A's emission (the realtime lightmap,
#                                which cube B reads through the cube map the runtime samples from it each
#                                update: the script SampleGiShape's box around cube B lets half of it
#                                through; the log names the cube map and, at shutdown, its passes);
#                                with -gi-debug-view the GI debug view's preview of the cubes'
#                                realtime lightmap over the window, the selected cube's charts in
#                                wireframe over it, stepping to the other cube every 2 seconds
#   tools/run.sh --network       a host and a client game in batch mode on a free loopback port, on the
#                                first-frame scene whose cube B sways and is synchronised: the client
#                                runs 120 frames, then the host quits; the network lines of both are
#                                printed; with -network-secure both turn on connection security (key
#                                exchange, every packet sealed) before the session starts
#   tools/run.sh --cluster       a cluster master and two slaves in batch mode on a free loopback port,
#                                on the first-frame scene with the build settings' cluster switch on:
#                                each runs N frames (--frames, default 120) in frame lockstep and logs
#                                its role and node at start, and every 30th frame its frame, the value
#                                of its next random draw and its frame time (the same on all three);
#                                the cluster lines of all three are printed
#   tools/run.sh --shared-memory the host test program (channel_host) on a virtual X server starts
#                                game on the first-frame scene with the shared-memory channel option:
#                                the host asks for 1280 x 720, reads pictures back, sends key events,
#                                an input reset and hostile values, and keeps the lock for a while; the
#                                host's lines and the program's channel lines (its channel id once and
#                                each size the host asks for) are printed
#   tools/run.sh --game          batch mode on the sample game (make_scene --game) for 8 seconds of game time
#                                (frames of 1/25 s) with the key events the content tool wrote
#                                (game_input.txt): the player runs into its three crates, the agents
#                                follow it; a loopback HTTP server on a free port serves the file the
#                                game downloads. The game's lines ("game: frame N: ...") are printed.
#                                With --window the game in a window until it quits (60 s) or is
#                                closed, played with the keyboard (arrows or WASD)
# Further arguments go to the program; -renderer-d3d11 and -renderer-d3d9 run it on the in-memory
# Direct3D 11 and Direct3D 9 layers built beside it (draws checked and counted, not rasterised; the
# log gives the layer's counts). With --window, -renderer-d3d12 runs it on Direct3D 12 over the
# translation layer built beside it (game_d3d12) on the Vulkan driver (a batch run always takes the
# null device); at shutdown the log gives what the device's pipeline and render-state caches held,
# the device's last reference count and the layer's live objects.
set -euo pipefail
source "$(dirname "$0")/common.sh"
frames=120
window=0
network=0
cluster=0
gi=0
sharedmemory=0
game=0
arguments=()
while [ $# -gt 0 ]; do
  case "$1" in
    --frames) frames="$2"; shift 2 ;;
    --window) window=1; shift ;;
    --network) network=1; shift ;;
    --cluster) cluster=1; shift ;;
    --gi) gi=1; shift ;;
    --shared-memory) sharedmemory=1; shift ;;
    --game) game=1; shift ;;
    *) arguments+=("$1"); shift ;;
  esac
done
case "$frames" in ''|*[!0-9]*) echo "run.sh: --frames takes a whole number" >&2; exit 2 ;; esac
bash "$root/tools/install-deps.sh"
configure "$root/build/release" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DENGINE_TESTS=OFF
# The Direct3D layers are built beside the program, where -renderer-d3d11 and -renderer-d3d9 load them
# from.
build_targets=(game game_d3d11 game_d3d9 game_d3d12 make_scene channel_host)
if [ -t 1 ]; then
  # On a terminal the build tool's own one-line status shows the progress.
  cmake --build "$root/build/release" -j "$jobs" --target "${build_targets[@]}"
else
  # Into a file or a pipe: a short progress line every 20 seconds (and the last one), so that a long
  # first build reads as a build and not as a hang; warnings and errors pass through whole.
  cmake --build "$root/build/release" -j "$jobs" --target "${build_targets[@]}" | {
    shown=-20 step=""
    while IFS= read -r line; do
      case "$line" in
        \[*/*\]*)
          step="${line%%]*}"; step="${step#[}"
          if [ $((SECONDS - shown)) -ge 20 ]; then echo "build: step $step"; shown=$SECONDS; fi ;;
        *) echo "$line" ;;
      esac
    done
    if [ -n "$step" ]; then echo "build: step $step, done"; fi
  }
fi
data="$root/build/release/program/game_Data"
rm -rf "$data/managed"
# The content tool puts the sample's scripts into the data folder's managed-code folder; the managed
# runtime library and the engine's assembly join them there.
if [ "$game" -eq 1 ]; then
  "$root/build/release/tools/content/make_scene" --data-folder "$data" --entities 0 --game
elif [ "$gi" -eq 1 ]; then
  "$root/build/release/tools/content/make_scene" --data-folder "$data" --entities 0 --first-frame --gi --gi-cube-map
elif [ "$network" -eq 1 ]; then
  "$root/build/release/tools/content/make_scene" --data-folder "$data" --entities 0 --first-frame --animation --network-sync
elif [ "$sharedmemory" -eq 1 ]; then
  "$root/build/release/tools/content/make_scene" --data-folder "$data" --entities 0 --first-frame
elif [ "$cluster" -eq 1 ]; then
  "$root/build/release/tools/content/make_scene" --data-folder "$data" --entities 0 --first-frame --animation --cluster
elif [ "$window" -eq 1 ]; then
  "$root/build/release/tools/content/make_scene" --data-folder "$data" --first-frame --text --ui --gui --animation \
    --particles --particle-modules --terrain --gi --local-lights --spot-cookie --primitives
else
  "$root/build/release/tools/content/make_scene" --data-folder "$data" --entities 16 --batch-objects --animation \
    --particles --particle-modules --terrain --gi --image-effect --local-lights --spot-cookie --chime --gui
fi
mkdir -p "$data/managed"
cp -r "$root/build/release/data/managed/." "$data/managed/"
mkdir -p "$data/managed/plugins" "$data/managed/config"
if [ "$game" -eq 1 ]; then
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  log="$(mktemp)"
  # The server answers on loopback only, from the data folder.
  python3 -m http.server --bind 127.0.0.1 --directory "$data" "$port" >/dev/null 2>&1 &
  server=$!
  trap 'kill "$server" 2>/dev/null || true; rm -f "$log"' EXIT
  for _ in $(seq 100); do python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null && break; sleep 0.1; done
  url="http://127.0.0.1:$port/game_download.bin"
  status=0
  if [ "$window" -eq 1 ]; then
    "$root/build/release/program/game" -start-width 320 -start-height 240 -game-seconds 60 -game-url "$url" \
      "${arguments[@]}" >"$log" 2>&1 || status=$?
  else
    "$root/build/release/program/game" -batchmode -capture-frame-rate 25 -quit-after-frames 1000 -game-seconds 8 \
      -input-script "$data/game_input.txt" -game-url "$url" "${arguments[@]}" >"$log" 2>&1 || status=$?
  fi
  grep -E '^(game: |scripted input: )' "$log" || echo "no game lines logged"
  echo "exit code $status"
  exit "$status"
fi
if [ "$window" -eq 1 ]; then
  exec "$root/build/release/program/game" -start-width 320 -start-height 240 "${arguments[@]}"
fi
if [ "$sharedmemory" -eq 1 ]; then
  picture="$(mktemp --suffix=.ppm)"
  trap 'rm -f "$picture"' EXIT
  # The virtual screen is larger than the host's 1280 x 720.
  xvfb-run -a -s '-noreset -screen 0 1920x1080x24' "$root/build/release/network/channel_host" "$$" "$picture" -- \
    "$root/build/release/program/game" -start-width 320 -start-height 240 "${arguments[@]}" |
    grep -E '^host:|shared-memory channel' || true
  exit 0
fi
if [ "$network" -eq 1 ]; then
  port="$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  hostlog="$(mktemp)"
  clientlog="$(mktemp)"
  trap 'rm -f "$hostlog" "$clientlog"' EXIT
  "$root/build/release/program/game" -batchmode -network-host "$port" "${arguments[@]}" >"$hostlog" 2>&1 &
  host=$!
  for _ in $(seq 600); do grep -q '^network: server on port' "$hostlog" && break; sleep 0.1; done
  "$root/build/release/program/game" -batchmode -quit-after-frames "$frames" -network-connect "127.0.0.1:$port" \
    "${arguments[@]}" >"$clientlog" 2>&1 || true
  kill -INT "$host" 2>/dev/null || true
  wait "$host" || true
  echo "host:"
  grep '^network: ' "$hostlog" | sed 's/^/  /' || echo "  no network lines"
  echo "client:"
  grep '^network: ' "$clientlog" | sed 's/^/  /' || echo "  no network lines"
  exit 0
fi
if [ "$cluster" -eq 1 ]; then
  port="$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  logs=("$(mktemp)" "$(mktemp)" "$(mktemp)")
  trap 'rm -f "${logs[@]}"' EXIT
  # The waits for the other nodes have no limit of their own: each node is bounded here.
  timeout -s KILL 600 "$root/build/release/program/game" -batchmode -quit-after-frames "$frames" \
    -master 2 "127.0.0.1:$port" x 30000 "${arguments[@]}" >"${logs[0]}" 2>&1 &
  nodes=($!)
  for node in 0 1; do
    timeout -s KILL 600 "$root/build/release/program/game" -batchmode -quit-after-frames "$frames" \
      -follow "$node" "127.0.0.1:$port" 127.0.0.1:0 30000 "${arguments[@]}" >"${logs[$((node + 1))]}" 2>&1 &
    nodes+=($!)
  done
  for pid in "${nodes[@]}"; do wait "$pid" || true; done
  names=(master "slave 0" "slave 1")
  for i in 0 1 2; do
    echo "${names[$i]}:"
    grep -i '^cluster: ' "${logs[$i]}" | sed 's/^/  /' || echo "  no cluster lines"
  done
  exit 0
fi
# The program logs the number of cameras it rendered whenever it changes from one frame to the next.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
"$root/build/release/program/game" -batchmode -quit-after-frames "$frames" -capture-frame-rate 25 "${arguments[@]}" |
  tee "$log" || status=$?
echo "cameras rendered per frame:"
awk -v last="$frames" '
  /^frame [0-9]+: [0-9]+ cameras rendered/ { sub(":", "", $2); if (n) print "  frames " from "-" ($2 - 1) ": " count; from = $2; count = $3; n++ }
  END { if (n) print "  frames " from "-" last ": " count; else print "  none" }' "$log"
# A titled section of the log: the lines matching pattern, indented (with the prefix strip taken off
# where given), or the words for none.
section() {
  local title=$1 pattern=$2 none=$3 strip=${4:-}
  echo "$title"
  grep "$pattern" "$log" | sed "s/^$strip/  /" || echo "  $none"
}
section "falling box script:" '^FallingBoxLog: ' "no collision logged"
section "falling 2D square script:" '^FallingSquare2DLog: ' "no collision logged"
section "2D colliders at shutdown:" '^physics2d: collider ' "none" "physics2d: "
section "particles:" '^particles: frame ' "none logged" "particles: "
section "terrain:" '^terrain: ' "no terrain logged"
section "GI:" '^GI: ' "nothing logged"
section "ready-made shapes and the image effect:" '^PrimitiveMaker: \|^SampleImageInvert: ' "none logged"
section "navigation:" '^navigation: ' "none logged"
exit "$status"
