// Arbitrary bytes as an RTEX file: read through the chunk reader from memory. Nothing may crash,
// leak or allocate more than the bytes could hold.
#include <cstddef>
#include <cstdint>

#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/streams/gi_memory_stream.h"
#include "gi/runtime/streams/rtex_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DefaultGiAllocator allocator;
  GiSetAllocator(&allocator);
  GiMemoryStream stream(data, size);
  RtexTexture texture;
  if (ReadRtexForm(texture, stream) && texture.texels != nullptr) {
    // A texture that was read writes back.
    GiMemoryStream out;
    WriteRtexForm(texture, out);
  }
  return 0;
}
