// Arbitrary bytes decoded as a crunched texture, with the shape its header claims (so that the
// decoder gets past the shape check and into the palettes and levels). Built twice: as is, and with
// CRUNCH_FUZZ_SEAL, where both checksums are rewritten to match the bytes first, so that mutations
// reach the palettes, the Huffman tables and the level streams behind the checks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/textures/crunch/crunch_decoder.h"
#include "files/textures/crunch/crunch_format.h"
#include "foundation/reporting/report.h"

#ifdef CRUNCH_FUZZ_SEAL
namespace {

// Sets the header and data checksums of the bytes as the header's sizes (clamped to the input)
// place them.
void Seal(std::vector<uint8_t>& bytes) {
  using namespace crunch;
  const size_t size = bytes.size();
  size_t headerSize = static_cast<size_t>(bytes[kOffsetHeaderSize]) << 8 | bytes[kOffsetHeaderSize + 1];
  if (headerSize < kOffsetDataSize || headerSize > size) headerSize = size;
  size_t dataSize = static_cast<size_t>(bytes[kOffsetDataSize]) << 24 | bytes[kOffsetDataSize + 1] << 16 |
                    bytes[kOffsetDataSize + 2] << 8 | bytes[kOffsetDataSize + 3];
  if (dataSize < headerSize || dataSize > size) dataSize = size;
  const uint16_t dataCrc = Crc16(bytes.data() + headerSize, dataSize - headerSize);
  bytes[kOffsetDataCrc] = static_cast<uint8_t>(dataCrc >> 8);
  bytes[kOffsetDataCrc + 1] = static_cast<uint8_t>(dataCrc);
  const uint16_t headerCrc = Crc16(bytes.data() + kOffsetDataSize, headerSize - kOffsetDataSize);
  bytes[kOffsetHeaderCrc] = static_cast<uint8_t>(headerCrc >> 8);
  bytes[kOffsetHeaderCrc + 1] = static_cast<uint8_t>(headerCrc);
}

}  // namespace
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    return true;
  }();
  (void)quiet;
  if (size < 20 || size > 0xFFFFFFFFu) return 0;
  std::vector<uint8_t> bytes(data, data + size);
#ifdef CRUNCH_FUZZ_SEAL
  if (size < crunch::kFixedHeaderSize) return 0;
  Seal(bytes);
#endif
  const int32_t width = bytes[12] << 8 | bytes[13];
  const int32_t height = bytes[14] << 8 | bytes[15];
  const int32_t levels = bytes[16];
  const int32_t faces = bytes[17];
  uint32_t decodedSize = static_cast<uint32_t>(size);
  int32_t format = 0;
  uint8_t* pixels = DecodeCrunchedTexture(bytes.data(), &decodedSize, &format, levels, width, height, faces, 1);
  if (pixels != nullptr) FreeTagged(pixels, 1);
  return 0;
}
