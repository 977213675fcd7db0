// Arbitrary bytes decoded as every software-decodable block format, at a size and an output format
// taken from the first bytes, as a whole image and as a region of it. The blocks are only as many as
// the input holds (fewer block rows when it is short), so any read past them is the decoder's fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/pixel_formats/block_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    SetLogFilterHook([](int, const char*, va_list) { return false; });
    SetReportHandler([](const char*, int32_t, const char*, int32_t, uint32_t, int32_t, int32_t, intptr_t) {});
    return true;
  }();
  (void)quiet;
  constexpr size_t kHeader = 8;
  if (size < kHeader) return 0;
  const int32_t width = 1 + (data[0] | (data[1] & 1) << 8);   // 1..512
  const int32_t height = 1 + (data[2] | (data[3] & 1) << 8);  // 1..512
  const TextureFormat outputs[3] = {kPixelFormatRGBA32, kPixelFormatRGBAHalf, kPixelFormatRGBAFloat};
  const TextureFormat output = outputs[data[4] % 3];
  const std::vector<uint8_t> blocks(data + kHeader, data + size);  // exactly the input's bytes
  static constexpr TextureFormat kFormats[] = {kPixelFormatDXT1, kPixelFormatDXT3, kPixelFormatDXT5, kPixelFormatBC6H,
                                               kPixelFormatBC7,  kPixelFormatBC4,  kPixelFormatBC5};
  for (TextureFormat format : kFormats) {
    const size_t rowBytes = CalculateImageSize(width, 4, format);
    const int32_t rows = static_cast<int32_t>(blocks.size() / rowBytes);
    const int32_t usedHeight = rows * 4 < height ? rows * 4 : height;
    if (usedHeight == 0) continue;
    const size_t pixelBytes = format != kPixelFormatBC6H ? 4 : (output == kPixelFormatRGBAFloat ? 16 : (output == kPixelFormatRGBAHalf ? 8 : 4));
    const int32_t pitch = (width + 3) / 4 * 4;
    std::vector<uint8_t> destination(static_cast<size_t>(pitch) * ((usedHeight + 3) / 4 * 4) * pixelBytes);
    DecompressBlockImage(format, output, width, usedHeight, blocks.data(), pitch, destination.data());
    const int32_t x = data[5] % width;
    const int32_t y = data[6] % usedHeight;
    const int32_t w = 1 + data[7] % (width - x);
    const int32_t h = 1 + data[5] % (usedHeight - y);
    DecodedBlockRegion region = DecodeBlockRegion(usedHeight, width, blocks.data(), format, x, y, w, h);
    FreeTagged(region.buffer, kMemoryTagThreadTemp);
  }
  return 0;
}
