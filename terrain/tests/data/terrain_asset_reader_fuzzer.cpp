// Arbitrary bytes read as a stored TerrainAsset (class 156) by the binary, the byte-swapping or the
// named reader (the first byte picks which): nothing crashes or leaks, and whatever was read
// survives the after-load repair (the heightmap then agrees with itself, the splat data makes its
// alpha maps and base maps from whatever references and sizes were read, the tree data keeps only
// instances of existing prototypes within the terrain) and writes and reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_table.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"
#include "serialization/tests/fuzz_reading.h"
#include "terrain/data/terrain_asset.h"

namespace {

// Levels 3 to 9 take the after-load's paths of levels 1 and 2 on grids of up to 8193 x 8193
// samples: seconds an input, where the small grids take microseconds. Counts out of range still run.
constexpr int32_t kMaxCheckedLevels = 2;

void Check(TerrainAsset& asset, bool fullSizeFallback) {
  const int32_t levels = asset.heightmap.GetLevels();
  if (levels > kMaxCheckedLevels && levels <= kHeightmapMaxLevels) return;
  asset.heightmap.AwakeFromLoad();
  const Heightmap& map = asset.heightmap;
  if (map.GetHeights().size != static_cast<size_t>(map.GetResolutionX()) * static_cast<size_t>(map.GetResolutionZ()) &&
      map.GetHeights().size != 0) {
    std::abort();
  }
  (void)map.HeightAt(0.5f, 0.5f);
  SplatDatabase& splat = asset.splatDatabase;
  // Sizes that would only make the run slow are kept small: large valid ones, and invalid ones, whose
  // fallback is a map of 512 x 512. The fallback still runs for the one stored size -1 as the binary
  // reader read it into data without layers: the repair is the same whichever reader read the size,
  // and with layers it would make and read back a 512 x 512 alpha map per four layers, most of the
  // run's time (libFuzzer keeps such inputs for their longer loops).
  fullSizeFallback = fullSizeFallback && splat.splatLayers.size == 0 && splat.alphaTextures.size == 0;
  for (int32_t* size : {&splat.alphaMapSize, &splat.baseMapSize}) {
    if (*size > 16 || (*size < 1 && !(*size == -1 && fullSizeFallback))) *size = 16;
  }
  if (splat.splatLayers.size <= 16 && splat.alphaTextures.size <= 16) {
    splat.AwakeFromLoad();
    std::vector<float> weights(static_cast<size_t>(2) * 2 * splat.splatLayers.size);
    if (splat.alphaMapSize >= 2) splat.ReadAlphaRect(0, 0, 2, 2, weights.data());
    // The maps it made are run-time objects of this asset's data: they go with it.
    for (GlobalObjectId id : splat.alphaTextures) {
      Object* object = FindRegisteredObjectById(id);
      if (object != nullptr && IsA(object, &Texture2D::typeInfo)) DestroyObjectNow(object);
    }
    splat.DestroyBaseMaps();
  }
  // The tree edits on whatever was read: no instance of a prototype that does not exist survives
  // them, and every position stays within the terrain.
  TreeDatabase& trees = asset.treeDatabase;
  trees.Validate();
  if (trees.instances.size != 0) {
    const PlacedTree first = trees.instances[0];
    trees.AddInstance(first);
    trees.SetInstance(0, first);
  }
  trees.RemoveInstancesInCircle(0.5f, 0.5f, 0.25f, trees.prototypes.size != 0 ? 0 : -1);
  for (const PlacedTree& tree : trees.instances) {
    if (tree.prototype < 0 || static_cast<size_t>(tree.prototype) >= trees.prototypes.size) std::abort();
    for (float v : {tree.position.x, tree.position.y, tree.position.z}) {
      if (!(v >= 0.0f && v <= kTreeNormalisedMax)) std::abort();
    }
  }
  if (trees.prototypes.size <= 64) {
    trees.RebuildPrototypeRenderData();
    if (trees.prototypeRenderData.size != trees.prototypes.size) std::abort();
  }
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  asset.Transfer(writer);
  writer.writer.Finish();
  TerrainAsset copy(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<BinaryReader>(copy, bytes.data, bytes.size);
  bytes.FreeStorage();
}

}  // namespace

// The first byte picks the reader (binary, byte-swapping or named) of the other bytes: an input
// costs a third of reading them in every form, which matters most when a stored size takes the
// fallback to full-size maps, and each reader's coverage steers its own inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] {
        DefineTextureClasses();
        RegisterTerrainAssetClass();
      })) {
    std::abort();
  }
  std::memset(GetGraphicsCapabilities()->textureFormatSupported, 1, sizeof GetGraphicsCapabilities()->textureFormatSupported);
  TerrainAsset asset(kMemoryTagDefault, 0);
  const int32_t form = data[0] % 3;
  switch (form) {
    case 0: ReadFromFuzzBytes<BinaryReader>(asset, data + 1, size - 1); break;
    case 1: ReadFromFuzzBytes<SwappedBinaryReader>(asset, data + 1, size - 1); break;
    default: ReadNamedFromFuzzBytes(asset, data + 1, size - 1, "TerrainAsset"); break;
  }
  Check(asset, form == 0);
  return 0;
}
