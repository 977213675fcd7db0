# Shared by the build scripts: the project root and the number of parallel jobs.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
configure() {  # configure BUILD_DIR CMAKE_ARGS...
  local dir="$1"; shift
  cmake -S "$root" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}
