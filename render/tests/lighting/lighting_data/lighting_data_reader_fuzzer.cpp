// Arbitrary bytes read as a stored lighting data holder by the binary and the byte-swapping reader:
// the reader never goes past the data, the lightmap mode stays 0 to 2 and the entry index names
// only stored entries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/core/object_table.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  auto* holder =
      static_cast<LightingDataHolder*>(CreateObjectOfType(&LightingDataHolder::typeInfo, 0, kMemoryTagDefault, 0));
  if (holder == nullptr) std::abort();
  ReadFromFuzzBytes<Reader>(*holder, data, size);
  if (holder->GetLightmapMode() < 0 || holder->GetLightmapMode() > 2) std::abort();
  const LightingDataTable& table = holder->GetGiSceneData();
  if (table.entryIndex.size > table.entries.size) std::abort();
  for (const LightingEntryKey& key : table.entryIndex) {
    if (key.entry < 0 || static_cast<size_t>(key.entry) >= table.entries.size) std::abort();
  }
  DestroyObjectNow(holder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 16, [] { DefineLightingDataHolderClass(); },
                              [&]<class Reader>() { ReadOnce<Reader>(data, size); });
}
