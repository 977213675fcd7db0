// Arbitrary bytes read as a stored shader variant list and as a stored built-in resource registry by
// the binary and the byte-swapping reader: the readers never go past the data, every list read is
// sorted and free of duplicates, and the registry's name index holds each of its pairs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "files/builtin_resource_registry.h"
#include "objects/core/object_table.h"
#include "render/pipeline/shaders/shader_variant_list.h"
#include "serialization/shader/shader.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  auto* list = static_cast<ShaderVariantList*>(
      CreateObjectOfType(&ShaderVariantList::typeInfo, 0, kMemoryTagDefault, 0));
  auto* registry = static_cast<BuiltinResourceRegistry*>(
      CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
  if (list == nullptr || registry == nullptr) std::abort();
  ReadFromFuzzBytes<Reader>(*list, data, size);
  for (const auto& [id, entries] : list->shaders) {
    for (size_t i = 1; i < entries.size(); ++i) {
      if (!ShaderVariantEntry::Less(entries[i - 1], entries[i])) std::abort();
    }
  }
  ReadFromFuzzBytes<Reader>(*registry, data, size);
  if (registry->GetEntries().Size() != registry->entries.objectNames.size) std::abort();
  DestroyObjectNow(list);
  DestroyObjectNow(registry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ReadInBothByteOrders(
      size, 1u << 16,
      [] {
        DefineShaderClass();
        DefineBuiltinResourceRegistryClass();
        DefineShaderVariantListClass();
      },
      [&]<class Reader>() { ReadOnce<Reader>(data, size); });
}
