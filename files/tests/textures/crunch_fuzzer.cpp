// Arbitrary bytes decoded as a crunched texture, with the shape its header claims (so that the
// decoder gets past the shape check and into the palettes and levels).
#include <cstddef>
#include <cstdint>

#include "files/textures/crunch/crunch_decoder.h"
#include "foundation/reporting/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    return true;
  }();
  (void)quiet;
  if (size < 20 || size > 0xFFFFFFFFu) return 0;
  const int32_t width = data[12] << 8 | data[13];
  const int32_t height = data[14] << 8 | data[15];
  const int32_t levels = data[16];
  const int32_t faces = data[17];
  uint32_t decodedSize = static_cast<uint32_t>(size);
  int32_t format = 0;
  uint8_t* pixels = DecodeCrunchedTexture(data, &decodedSize, &format, levels, width, height, faces, 1);
  if (pixels != nullptr) FreeTagged(pixels, 1);
  return 0;
}
