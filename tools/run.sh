#!/usr/bin/env bash
# Builds the release build and runs the program's main job. Arguments go to the program.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bash "$root/tools/install-deps.sh"
configure "$root/build/release" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DENGINE_TESTS=OFF
cmake --build "$root/build/release" -j "$jobs" --target game -- --quiet
exec "$root/build/release/app/game" "$@"
