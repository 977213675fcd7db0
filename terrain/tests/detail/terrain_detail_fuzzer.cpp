// Arbitrary bytes read as a stored ground-cover store by the binary and the byte-swapping readers,
// then the after-load repair (layers of missing kinds dropped, a resolution that does not fit
// refused), every kind made a quad of one texture, rectangles of cover read and painted where the
// bytes say, and the meshes of every block built in every shape: nothing crashes, reads or writes
// out of bounds, or leaks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_table.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "serialization/tests/fuzz_reading.h"
#include "terrain/detail/terrain_detail_store.h"

namespace {

class FlatOwner final : public TerrainDetailOwner {
 public:
  void NotifyChanged(uint32_t) override {}
  float GetInterpolatedHeight(float u, float v) const override { return u - v; }
  Float3 GetInterpolatedNormal(float, float) const override { return {0.0f, 1.0f, 0.0f}; }
  int32_t GetReportObjectId() const override { return 0; }
};

Texture2D* SharedTexture() {
  static Texture2D* texture = [] {
    Texture2D* made = NewTexture2DObject(kSetupCreatedAtRunTime, kMemoryTagDefault);
    if (made != nullptr) made->InitTexture(4, 4, 4, 0, 1, -1, nullptr);
    return made;
  }();
  return texture;
}

// Deterministic values from the input, for the rectangles.
struct ByteStream {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  int32_t Next() {
    uint32_t value = 0;
    for (int32_t i = 0; i < 4; ++i) value = value << 8 | (size != 0 ? data[(at++) % size] : 0u);
    return static_cast<int32_t>(value);
  }
};

void Exercise(TerrainDetailStore& store, const uint8_t* data, size_t size) {
  store.DropInvalidLayers();
  const int64_t cells = static_cast<int64_t>(store.blocksPerSide) * store.cellsPerBlockSide;
  if (cells < 0 || cells > kDetailMaxCellsPerSide) std::abort();
  for (const DetailBlock& block : store.blocks) {
    const size_t layer = static_cast<size_t>(store.cellsPerBlockSide) * static_cast<size_t>(store.cellsPerBlockSide);
    if (block.cover.bytes.size != block.kindIndices.bytes.size * layer) std::abort();
    for (uint8_t kind : block.kindIndices.bytes) {
      if (kind >= store.kinds.size) std::abort();
    }
  }
  // Every kind a quad of one texture, in the shape it was read with; at most a few hundred kinds.
  if (store.kinds.size > 300) store.kinds.size = 300;
  Texture2D* texture = SharedTexture();
  for (DetailKind& kind : store.kinds) {
    kind.fromObject = 0;
    kind.sourceTexture = texture != nullptr ? texture->GetObjectId() : 0;
  }
  store.RefreshKinds();
  ByteStream stream{data, size};
  std::vector<int32_t> grid;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t x = stream.Next() % 4096, y = stream.Next() % 4096;
    const int32_t width = stream.Next() % 64, height = stream.Next() % 64;
    const int32_t kind = stream.Next() % 400;
    grid.assign(static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)), stream.Next());
    (void)store.GetUsedKinds(x, y, width, height, nullptr);
    store.GetCover(x, y, width, height, kind, grid.data(), grid.size());
    store.SetCover(x, y, width, height, kind, grid.data(), grid.size());
  }
  // The blocks' meshes; big grids only their first blocks, so that a run stays short.
  const int32_t n = std::min(store.blocksPerSide, 8);
  for (int32_t by = 0; by < n; ++by) {
    for (int32_t bx = 0; bx < n; ++bx) {
      for (int32_t shape = 0; shape < 3; ++shape) {
        Mesh* mesh = store.BuildBlockMesh(bx, by, 100.0f, 10.0f, 100.0f, shape, 1.0f);
        if (mesh != nullptr && mesh->GetVertexCount() > kDetailMeshVertexLimit) std::abort();
        DestroyObjectNow(mesh);
      }
    }
  }
}

template <class Reader>
void ReadAndExercise(const uint8_t* data, size_t size) {
  FlatOwner owner;
  TerrainDetailStore store(&owner, nullptr);
  ReadFromFuzzBytes<Reader>(store, data, size);
  Exercise(store, data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] {
        DefineTextureClasses();
        DefineMeshClass();
      })) {
    std::abort();
  }
  std::memset(GetGraphicsCapabilities()->textureFormatSupported, 1,
              sizeof GetGraphicsCapabilities()->textureFormatSupported);
  ReadAndExercise<BinaryReader>(data, size);
  ReadAndExercise<SwappedBinaryReader>(data, size);
  return 0;
}
