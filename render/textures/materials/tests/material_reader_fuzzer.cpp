// Arbitrary bytes read as a stored Material by the binary and the byte-swapping reader: whatever is
// read, the saved maps and tag overrides stay consistent (sorted, unique) and nothing is built.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/reporting/report.h"
#include "objects/core/object_system_lifecycle.h"
#include "render/textures/materials/material.h"
#include "render/textures/materials/tests/material_fuzz_start.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  Material material(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(material, data, size);
  const MaterialValueBlock* block = material.GetBlock();
  if (block == nullptr) std::abort();
  if ((block->flags & MaterialValueBlock::kPropertiesBuilt) != 0) std::abort();
  for (size_t i = 1; i < block->tagOverrides.size(); ++i) {
    if (block->tagOverrides[i - 1].name >= block->tagOverrides[i].name) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(size, 1u << 20, &SetUpMaterialFuzzing,
                              [&]<class Reader>() { ReadOnce<Reader>(data, size); });
}
