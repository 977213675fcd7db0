// Arbitrary bytes read as a stored Texture2D by the binary and the byte-swapping reader: whatever
// is read, the texture's pixel store holds every byte its sizes address, or it holds none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/texture2d.h"
#include "render/tests/fuzz_entry.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

template <class Reader>
void ReadOnce(const uint8_t* data, size_t size) {
  Texture2D texture(kMemoryTagDefault, 0);
  ReadFromFuzzBytes<Reader>(texture, data, size);
  const TextureImageData* image = texture.imageData;
  if (image != nullptr && image->HasPixels()) {
    const uint64_t needed = static_cast<uint64_t>(image->imageCount) *
                            CalculateMipChainSize(image->width, image->height, image->format, image->mipCount);
    if (!IsCrunchedFormat(image->format) && image->GetPixelByteCount() < needed) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!TakeFuzzInput(size, 1u << 20, [] {})) return 0;
  // A stored texture may ask for pixels its bytes do not hold (a readable texture of the largest
  // size with no stored pixels): such blocks are refused as out of memory, the failure path.
  FailAllocationsAbove limit(size_t{256} << 20);
  ReadOnce<BinaryReader>(data, size);
  ReadOnce<SwappedBinaryReader>(data, size);
  return 0;
}
