/*
 * Converts 4:2:0 frames to RGB with table lookups, additions and one clamp per colour byte.
 * BuildTables works out each 8-bit input's contribution in 1/256 steps, and ConvertYuvToRgb sums
 * these for two rows and two columns at a time. The tables are shared by the whole process and are
 * only read once built.
 */
#include "audio/video/yuv_conversion.h"

#include <algorithm>
#include <mutex>

namespace {

struct YuvTables {
  int32_t y[256];
  int32_t rv[256];
  int32_t gv[256];
  int32_t gu[256];
  int32_t bu[256];
  // Index -384 .. 639 (stored from 0): 0 below, the index in 0..255, 255 above.
  uint8_t clamp[1024];
};

YuvTables gTables;
std::once_flag gTablesMade;

void BuildTables() {
  for (int32_t i = 0; i < 256; ++i) {
    // Luma 16 gives (4768 - 4768) >> 8 = 0 and luma 235 gives 65262 >> 8 = 254. In the chroma rows
    // the constant is 128 times the factor, less 128 for rounding, so neutral chroma 128 adds 0:
    // (409 * 128 - 52224) >> 8 = 0.
    gTables.y[i] = (298 * i - 4768) >> 8;
    gTables.rv[i] = (409 * i - 52224) >> 8;
    gTables.gv[i] = (208 * i - 26496) >> 8;
    gTables.gu[i] = (100 * i - 12672) >> 8;
    gTables.bu[i] = (516 * i - 65920) >> 8;
  }
  // The sums run from -19 - 258 = -277 to 278 + 256 = 534, both in blue, so every lookup stays
  // inside the table.
  for (int32_t i = 0; i < 1024; ++i) gTables.clamp[i] = static_cast<uint8_t>(std::clamp(i - 384, 0, 255));
}

inline void WritePixel(uint8_t* pixel, int32_t luma, int32_t red, int32_t green, int32_t blue) {
  const uint8_t* clamp = gTables.clamp + 384;
  pixel[1] = clamp[luma + red];
  pixel[2] = clamp[luma - green];
  pixel[3] = clamp[luma + blue];
}

}  // namespace

void InitYuvTables() { std::call_once(gTablesMade, &BuildTables); }

void ConvertYuvToRgb(uint8_t* destination, int32_t width, int32_t height, int32_t rowBytes, const YuvFrame& frame) {
  if (destination == nullptr || frame.y == nullptr || frame.u == nullptr || frame.v == nullptr) return;
  InitYuvTables();
  // When the sizes differ, the picture's top left corner stays at the destination's top left and
  // the excess is left out.
  const int32_t columns = std::min(width, frame.width);
  const int32_t rows = std::min(height, frame.height);
  const uint8_t* yOrigin = frame.y + static_cast<intptr_t>(frame.offsetY) * frame.yStride + frame.offsetX;
  // The chroma planes have half the resolution both ways, so a luma offset of 16 becomes 8.
  const intptr_t chromaStart = static_cast<intptr_t>(frame.offsetY / 2) * frame.chromaStride + frame.offsetX / 2;
  const uint8_t* uOrigin = frame.u + chromaStart;
  const uint8_t* vOrigin = frame.v + chromaStart;
  for (int32_t r = 0; r < rows; r += 2) {
    const bool secondRow = r + 1 < rows;
    const uint8_t* y0 = yOrigin + static_cast<intptr_t>(r) * frame.yStride;
    const uint8_t* y1 = y0 + frame.yStride;
    const uint8_t* uRow = uOrigin + static_cast<intptr_t>(r / 2) * frame.chromaStride;
    const uint8_t* vRow = vOrigin + static_cast<intptr_t>(r / 2) * frame.chromaStride;
    // The picture is stored bottom-up.
    uint8_t* out0 = destination + static_cast<intptr_t>(height - 1 - r) * rowBytes;
    // One row lower in the picture is one row earlier in memory: with height 4, r = 0 fills rows 3
    // and 2. In the last pass over an odd number of rows, secondRow is false and out1 is not
    // written; it may then lie before destination.
    uint8_t* out1 = out0 - rowBytes;
    for (int32_t c = 0; c < columns; c += 2) {
      // One chroma pair serves up to four pixels, so its three contributions are looked up once
      // per block.
      const int32_t u = uRow[c / 2];
      const int32_t v = vRow[c / 2];
      const int32_t red = gTables.rv[v];
      const int32_t green = gTables.gu[u] + gTables.gv[v];
      const int32_t blue = gTables.bu[u];
      const bool secondColumn = c + 1 < columns;
      WritePixel(out0 + c * 4, gTables.y[y0[c]], red, green, blue);
      if (secondColumn) WritePixel(out0 + (c + 1) * 4, gTables.y[y0[c + 1]], red, green, blue);
      if (secondRow) {
        WritePixel(out1 + c * 4, gTables.y[y1[c]], red, green, blue);
        if (secondColumn) WritePixel(out1 + (c + 1) * 4, gTables.y[y1[c + 1]], red, green, blue);
      }
    }
  }
}
