// Arbitrary bytes read as a stored TerrainComponent (class 218) and as a stored VegetationComponent
// (class 193) by the binary, the byte-swapping and the named reader: nothing crashes or leaks, and
// whatever was read writes and reads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/data/terrain_asset.h"

namespace {

template <class T>
std::vector<uint8_t> WriteAndRead(T& component, T& copy) {
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  component.Transfer(writer);
  writer.writer.Finish();
  ReadFromFuzzBytes<BinaryReader>(copy, bytes.data, bytes.size);
  std::vector<uint8_t> out(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  return out;
}

void CheckVegetation(VegetationComponent& component) {
  VegetationComponent copy(kMemoryTagDefault, 0);
  WriteAndRead(component, copy);
  if (copy.responseSource != component.responseSource) std::abort();
}

void Check(TerrainComponent& component) {
  if (component.detailDensityFraction != component.detailDensityFraction) {
    // A stored NaN is kept as read; the setter is what clamps.
  }
  TerrainComponent copy(kMemoryTagDefault, 0);
  WriteAndRead(component, copy);
  if (copy.GetLightmapIndexes() != component.GetLightmapIndexes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  if (!StartQuietObjectSystemOnce([] {
        RegisterTerrainAssetClass();
        TerrainComponent::RegisterClass();
        RegisterVegetationComponentClass();
      })) {
    std::abort();
  }
  ReadInEveryForm<TerrainComponent>(data, size, "TerrainComponent", Check);
  ReadInEveryForm<VegetationComponent>(data, size, "VegetationComponent", CheckVegetation);
  return 0;
}
