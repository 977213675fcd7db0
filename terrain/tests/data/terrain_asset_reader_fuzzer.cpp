// Arbitrary bytes read as a stored TerrainAsset (class 156) by the binary, the byte-swapping and the
// named reader: nothing crashes or leaks, and whatever was read survives the after-load repair (the
// heightmap then agrees with itself) and writes and reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "terrain/data/terrain_asset.h"

namespace {

void Check(TerrainAsset& asset) {
  asset.heightmap.AwakeFromLoad();
  const Heightmap& map = asset.heightmap;
  if (map.GetHeights().size != static_cast<size_t>(map.GetResolutionX()) * static_cast<size_t>(map.GetResolutionZ()) &&
      map.GetHeights().size != 0) {
    std::abort();
  }
  (void)map.HeightAt(0.5f, 0.5f);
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] { RegisterTerrainAssetClass(); })) std::abort();
  ReadInEveryForm<TerrainAsset>(data, size, "TerrainAsset", Check);
  return 0;
}
