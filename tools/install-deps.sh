#!/usr/bin/env bash
# The one place that installs packages. Installs every Debian package the build, the tests and the
# platform layers need; asks apt for a package list only when something is missing, and says nothing
# when everything is already there.
set -euo pipefail

packages=(
  # build and test
  build-essential cmake ninja-build ccache pkg-config
  # the script binding generator reads its tables as YAML
  python3-yaml
  libgtest-dev libgmock-dev libbenchmark-dev xvfb
  clang libclang-rt-14-dev mesa-utils vulkan-tools
  # comparison libraries for benchmarks
  libmimalloc-dev libjemalloc-dev libabsl-dev libtbb-dev libsquish-dev libeigen3-dev libboost-dev
  # libraries the engine links
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev libfontconfig-dev
  # the sample font and the text tests' faces (regular, bold, oblique)
  fonts-dejavu-core fonts-dejavu-extra
  libogg-dev libvorbis-dev libtheora-dev libvpx-dev libssl-dev libcurl4-openssl-dev
  libwebsockets-dev rapidjson-dev libxxhash-dev liblz4-dev lzma-dev libstb-dev
  # the command-line codecs the pack benchmarks compare against
  lz4 xz-utils
  libglu1-mesa-dev libenet-dev
  # the peer layer's connection security: key exchange and authenticated encryption
  libsodium-dev
  # platform layers
  libx11-dev libxrandr-dev libxi-dev libxcursor-dev libxfixes-dev libxtst-dev libxss-dev
  libasound2-dev libevdev-dev libudev-dev libv4l-dev libunwind-dev libdw-dev
  libvkd3d-dev vkd3d-demos libgl1-mesa-dri libegl-dev libgl-dev libvulkan-dev mesa-vulkan-drivers glslang-tools
  vulkan-validationlayers
  libmono-2.0-dev mono-mcs libbullet-dev
  # the 2D broad-phase benchmark's peer (benchmark only)
  libchipmunk-dev
  # the height-sampling benchmark's peer (benchmark only)
  libembree-dev
  # the gradient-noise benchmark's peer (benchmark only)
  libnoise-dev
  # an independent reader of sound files for the codec tests
  libsndfile1-dev
  # the tracker and MP3 codecs' peers and test references (tests and benchmarks only)
  libxmp-dev libmpg123-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "install-deps: installing ${#missing[@]} packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
