// DXT block encoding over stb_dxt.
#include "graphics/pixel_formats/dxt_compression.h"

#include <cstring>

#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

// The destination must hold partial blocks at full size: 5x5 pixels with alpha write 2 * 2 blocks,
// 64 bytes. Source rows are tightly packed, width pixels apart.
void CompressImageToDXT(int32_t width, int32_t height, const ColorRGBA32* pixels, uint8_t* destination,
                        bool withAlpha, bool dither) {
  if (width <= 0 || height <= 0 || pixels == nullptr || destination == nullptr) return;
  const int blockBytes = withAlpha ? 16 : 8;
  for (int32_t by = 0; by < height; by += 4) {
    for (int32_t bx = 0; bx < width; bx += 4) {
      ColorRGBA32 block[16];
      const int32_t columns = width - bx < 4 ? width - bx : 4;
      const int32_t rows = height - by < 4 ? height - by : 4;
      for (int32_t r = 0; r < rows; ++r) {
        ColorRGBA32* row = block + r * 4;
        // The 64-bit product keeps the pixel offset of a large image from overflowing int32_t.
        std::memcpy(row, pixels + static_cast<int64_t>(by + r) * width + bx, static_cast<size_t>(columns) * 4);
        // Missing columns repeat the valid ones: 1 -> all pixel 0, 2 -> 0 1 0 1, 3 -> 0 1 2 1.
        if (columns == 1) row[1] = row[2] = row[3] = row[0];
        if (columns == 2) row[2] = row[0], row[3] = row[1];
        if (columns == 3) row[3] = row[1];
      }
      // Missing rows repeat from the top, and row r - rows is already filled when it is copied: 2
      // valid rows give 0 1 0 1, 3 give 0 1 2 0, unlike the 0 1 2 1 of columns.
      for (int32_t r = rows; r < 4; ++r) std::memcpy(block + r * 4, block + (r - rows) * 4, 16);
      stb_compress_dxt_block(destination, reinterpret_cast<const unsigned char*>(block), withAlpha ? 1 : 0,
                             dither ? STB_DXT_DITHER : STB_DXT_NORMAL);
      destination += blockBytes;
    }
  }
}
