// Arbitrary bytes read as a stored volume, 2D array, cube array and sparse texture by the binary and
// the byte-swapping reader: whatever is read, a texture that keeps pixels holds exactly the bytes its
// dimensions address, and reading its last level stays inside them.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/textures/cube_array_texture.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/sparse_texture.h"
#include "render/textures/texture2d_array.h"
#include "render/textures/texture3d.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

uint64_t Expected(const Texture3D& t) {
  return CalculateVolumeChainSize(t.format, t.mipCount, t.width, t.height, t.depth);
}
uint64_t Expected(const Texture2DArray& t) {
  return static_cast<uint64_t>(t.depth) * CalculateMipChainSize(t.width, t.height, t.format, t.mipCount);
}
uint64_t Expected(const CubeArrayTexture& t) {
  return static_cast<uint64_t>(t.cubeCount) * 6 * CalculateMipChainSize(t.width, t.width, t.format, t.mipCount);
}

// Reads the last level's texels through the class's own pixel access.
void TouchLastLevel(Texture3D& t) {
  const int32_t mip = t.mipCount - 1;
  const int64_t texels = static_cast<int64_t>(std::max(t.width >> mip, 1)) * std::max(t.height >> mip, 1) *
                         std::max(t.depth >> mip, 1);
  if (texels > (1 << 16)) return;
  std::vector<ColorRGBA32> colors(static_cast<size_t>(texels));
  t.GetPixelsRGBA32(colors.data(), mip);
}
void TouchLastLevel(Texture2DArray& t) {
  std::vector<ColorRGBA32> colors(1 << 16);
  t.GetPixelsRGBA32(static_cast<int64_t>(colors.size()), colors.data(), t.depth - 1, t.mipCount - 1);
}
void TouchLastLevel(CubeArrayTexture& t) {
  std::vector<ColorRGBA32> colors(1 << 16);
  t.GetPixelsRGBA32(colors.data(), static_cast<int64_t>(colors.size()), 5, t.cubeCount - 1, t.mipCount - 1);
}

template <class Reader, class T>
void ReadPlain(const uint8_t* data, size_t size) {
  T texture(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(texture, data, size);
  if (texture.pixelData.data == nullptr) return;
  if (texture.pixelData.size != Expected(texture)) std::abort();
  TouchLastLevel(texture);
}

template <class Reader>
void ReadAll(const uint8_t* data, size_t size) {
  ReadPlain<Reader, Texture3D>(data, size);
  ReadPlain<Reader, Texture2DArray>(data, size);
  ReadPlain<Reader, CubeArrayTexture>(data, size);
  SparseTexture sparse(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(sparse, data, size);
  // A loaded sparse texture has no device texture until it is created.
  if (sparse.created) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 20, [] {},
                              [&]<class Reader>() { ReadAll<Reader>(data, size); });
}
