// Arbitrary bytes read as a stored generator package, generated material and generated texture by
// the binary, byte-swapping and named readers: whatever is read, the loaded state keeps its rules
// (no stale-cache flag, no legacy bit, inputs to re-apply and unmarked, a stored image only when it
// is exactly its shape's chain).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/textures/generated/generated_material.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/tests/material_fuzz_start.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!TakeFuzzInput(size, 1u << 20, &SetUpMaterialFuzzing)) return 0;
  ReadInEveryForm<GeneratorPackage>(data, size, "GeneratorPackage", [](GeneratorPackage& package) {
    if (package.data == nullptr || package.data->referenceCount.load() != 1) std::abort();
  });
  ReadInEveryForm<GeneratedMaterial>(data, size, "GeneratedMaterial", [](GeneratedMaterial& material) {
    if ((material.state.flags & (kGenFlagCacheStale | kGenFlagLegacyGenerateOnLoad)) != 0) std::abort();
    for (const GeneratorInput& input : material.state.inputs) {
      if ((input.flags & kInputFlagReapply) == 0 || (input.flags & kInputFlagMarked) != 0) std::abort();
    }
  });
  ReadInEveryForm<GeneratedTexture>(data, size, "GeneratedTexture", [](GeneratedTexture& texture) {
    if (texture.outputDesc.formatChoice < 0 || texture.outputDesc.formatChoice > 3) std::abort();
    const StoredImageRecord& image = texture.storedImage;
    if (texture.storedImageData.size != 0 &&
        CalculateMipChainSize(image.width, image.height, image.format, image.mipCount) != texture.storedImageData.size) {
      std::abort();
    }
  });
  return 0;
}
