// Arbitrary bytes read as the file of one cached generated output: a file is taken only when its
// lengths agree and its block unpacks to exactly the chain its header describes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/memory/memory_manager.h"
#include "render/textures/generated/generator_cache_file.h"
#include "render/textures/generated/generator_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  const bool valid = CheckOutputFileHeader(data, size);
  GeneratorImageDesc desc{};
  if (!ReadOutputFileImage(data, size, desc)) {
    if (desc.pixels != nullptr) std::abort();
    return 0;
  }
  if (!valid || desc.pixels == nullptr) std::abort();
  uint32_t rawSize;
  __builtin_memcpy(&rawSize, data + 16, 4);
  if (rawSize != GetGeneratedChainSize(desc.width, desc.height, desc.format, desc.mipCount)) std::abort();
  // Every byte of the chain was written: reading them all is defined.
  uint32_t sum = 0;
  for (uint32_t i = 0; i < rawSize; ++i) sum += static_cast<const uint8_t*>(desc.pixels)[i];
  (void)sum;
  FreeTagged(desc.pixels, kMemoryTagGeneration);
  return 0;
}
