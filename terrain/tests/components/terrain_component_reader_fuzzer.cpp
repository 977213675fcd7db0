// Arbitrary bytes read as a stored TerrainComponent (class 218) by the binary, the byte-swapping and
// the named reader: nothing crashes or leaks, and whatever was read writes and reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "terrain/components/terrain_component.h"
#include "terrain/data/terrain_asset.h"

namespace {

void Check(TerrainComponent& component) {
  if (component.detailDensityFraction != component.detailDensityFraction) {
    // A stored NaN is kept as read; the setter is what clamps.
  }
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  component.Transfer(writer);
  writer.writer.Finish();
  TerrainComponent copy(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<BinaryReader>(copy, bytes.data, bytes.size);
  if (copy.GetLightmapIndexes() != component.GetLightmapIndexes()) std::abort();
  bytes.FreeStorage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] {
        RegisterTerrainAssetClass();
        TerrainComponent::RegisterClass();
      })) {
    std::abort();
  }
  ReadInEveryForm<TerrainComponent>(data, size, "TerrainComponent", Check);
  return 0;
}
