/*
 * Spreads colour from covered texels into the gaps around them and shrinks the image.
 * DilateAndDownsample drives the rest: it copies the source into one of two scratch buffers, lets
 * DilateImagePass read one and write the other, swaps them after each pass, then halves the result
 * in place and copies it out. Both dilation forms share DilateFromNeighbours and differ only in
 * the neighbours they accept. The texels passed in are only read there, whereas RotateTexelBytes
 * and DownsampleHalf change their argument.
 */
#include "gi/integration/input/gi_input_image_steps.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "gi/integration/gi_integration_constants.h"

namespace {

constexpr float kByteToUnit = 1.0f / 255.0f;
constexpr float kUnitToByte = 255.0f;
// Scratch buffers below this size (alignment slack included) live on the stack.
constexpr size_t kStackScratchBytes = 2000;
constexpr size_t kScratchAlignment = 16;

// accept gets a neighbour's texel index, counted with rowTexels, so a map it looks into must have
// rows of that same length.
template <typename Accept>
bool DilateFromNeighbours(const uint8_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                          int32_t rowTexels, uint8_t* out, Accept accept) {
  float alphaSum = 0.0f;
  float colourSum[3] = {0.0f, 0.0f, 0.0f};
  int32_t count = 0;
  // The window is clipped to the image, so no texel outside it is read; a corner of an image of at
  // least 2 x 2 looks at 4 texels instead of 9.
  const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, height - 1);
  const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, width - 1);
  for (int32_t ny = y0; ny <= y1; ++ny) {
    for (int32_t nx = x0; nx <= x1; ++nx) {
      const int64_t index = static_cast<int64_t>(ny) * rowTexels + nx;
      const uint8_t* texel = source + index * 4;
      if (texel[3] == 0 || !accept(index)) continue;
      const double a = texel[3] * kByteToUnit;
      alphaSum += static_cast<float>(a);
      for (int c = 0; c < 3; ++c) colourSum[c] += static_cast<float>(a * (texel[c] * kByteToUnit));
      ++count;
    }
  }
  // Each counted texel has an alpha above zero, so past this test neither the alpha sum nor the
  // count can be a zero divisor.
  if (count <= kGiDilateMinNeighbours) return false;
  // Weighting by alpha lets a faint neighbour tint the result less than a solid one. Red 255 at
  // alpha 255 with red 0 at alpha 51 gives 1.0 / 1.2 * 255, cut to 212, and the alpha becomes 1.2
  // / 2 * 255 = 153.
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(colourSum[c] / alphaSum * kUnitToByte);
  out[3] = static_cast<uint8_t>(alphaSum / static_cast<float>(count) * kUnitToByte);
  return true;
}

// A block of at least bytes, 16-aligned: on the stack when small, else from the heap (label 1).
class ScratchBlock {
 public:
  explicit ScratchBlock(size_t bytes) {
    if (bytes + kScratchAlignment - 1 < kStackScratchBytes) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(stack_);
      data_ = reinterpret_cast<uint8_t*>((at + kScratchAlignment - 1) & ~(kScratchAlignment - 1));
      return;
    }
    heap_ = static_cast<uint8_t*>(AllocateTagged(bytes, kScratchAlignment, kGiTemporaryLabel,
                                                 kAllocateNoFailureReport, __FILE__, __LINE__));
    // Null when the memory is refused; the user of the block has to test data() before writing.
    data_ = heap_;
  }
  ~ScratchBlock() {
    if (heap_ != nullptr) FreeTagged(heap_, kGiTemporaryLabel);
  }
  // A copy would free the same heap block a second time.
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  uint8_t* data() const { return data_; }

 private:
  alignas(16) uint8_t stack_[kStackScratchBytes / 2];
  uint8_t* heap_ = nullptr;
  uint8_t* data_ = nullptr;
};

void CopyRows(const uint8_t* source, int32_t width, int32_t height, bool reversed, uint8_t* target) {
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (!reversed) {
    std::memcpy(target, source, rowBytes * static_cast<size_t>(height));
    return;
  }
  for (int32_t y = 0; y < height; ++y) {
    // Of 4 rows, target row 0 takes source row 3. The two buffers must not overlap, as memcpy
    // requires.
    std::memcpy(target + static_cast<size_t>(y) * rowBytes, source + static_cast<size_t>(height - 1 - y) * rowBytes,
                rowBytes);
  }
}

}  // namespace

void RotateTexelBytes(uint8_t* texels, int64_t texelCount) {
  for (int64_t i = 0; i < texelCount; ++i) {
    uint8_t* texel = texels + i * 4;
    const uint8_t first = texel[0];
    texel[0] = texel[1];
    texel[1] = texel[2];
    texel[2] = texel[3];
    texel[3] = first;
  }
}

bool DilateTexel(const uint8_t* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowTexels,
                 uint8_t* out) {
  return DilateFromNeighbours(source, x, y, width, height, rowTexels, out, [](int64_t) { return true; });
}

bool DilateTexelWithinChart(const uint8_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                            int32_t rowTexels, const int32_t* charts, uint8_t* out) {
  // The uncovered centre has a chart number too; comparing with it keeps colour from running into
  // a chart that lies next to it in the atlas.
  const int32_t chart = charts[static_cast<int64_t>(y) * rowTexels + x];
  return DilateFromNeighbours(source, x, y, width, height, rowTexels, out,
                              [charts, chart](int64_t index) { return charts[index] == chart; });
}

// Source and target must be different buffers. Done in place, a texel just filled would feed its
// right and lower neighbours in the same pass, and coverage would spread further than the one
// texel a pass allows.
void DilateImagePass(const uint8_t* source, uint8_t* target, int32_t width, int32_t height, int32_t rowTexels,
                     const GiChartMask* mask) {
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int64_t offset = (static_cast<int64_t>(y) * rowTexels + x) * 4;
      if (source[offset + 3] != 0) {
        std::memcpy(target + offset, source + offset, 4);
      } else if (mask != nullptr && mask->charts != nullptr) {
        DilateTexelWithinChart(source, x, y, width, height, rowTexels, mask->charts, target + offset);
      } else {
        DilateTexel(source, x, y, width, height, rowTexels, target + offset);
      }
    }
  }
}

void DownsampleHalf(uint8_t* texels, int32_t width, int32_t height) {
  const int32_t halfWidth = width / 2, halfHeight = height / 2;
  for (int32_t y = 0; y < halfHeight; ++y) {
    for (int32_t x = 0; x < halfWidth; ++x) {
      // At width 5 the output rows are 2 texels long: output (1, 1) is texel 3 and reads texels
      // 12, 13, 17 and 18.
      const uint8_t* top = texels + (static_cast<int64_t>(2 * y) * width + 2 * x) * 4;
      const uint8_t* bottom = top + static_cast<int64_t>(width) * 4;
      uint8_t* out = texels + (static_cast<int64_t>(y) * halfWidth + x) * 4;
      // The output never runs ahead of the rows and columns it still reads.
      for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>((top[c] + top[c + 4] + bottom[c] + bottom[c + 4]) / 4);
    }
  }
}


bool DilateAndDownsample(const uint8_t* texels, int32_t width, int32_t height, uint8_t* output, int32_t levels,
                         int32_t passes, bool dilate, const GiChartMask* mask, bool sourceRowsReversed) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (!dilate) {
    CopyRows(texels, width, height, sourceRowsReversed, output);
    return true;
  }
  ScratchBlock front(bytes), back(bytes);
  if (front.data() == nullptr || back.data() == nullptr) {
    ReportMessage("GI: no memory to dilate an input image", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return false;
  }
  uint8_t* a = front.data();
  uint8_t* b = back.data();
  CopyRows(texels, width, height, sourceRowsReversed, a);
  // DilateImagePass leaves a texel without covered neighbours unwritten, so the second buffer has
  // to start as uncovered; stale memory would pass for colour and coverage.
  std::memset(b, 0, bytes);
  for (int32_t pass = 0; pass < passes; ++pass) {
    DilateImagePass(a, b, width, height, width, mask);
    // After the swap a holds the newest result, so with 0 passes the halving works on the plain
    // copy.
    std::swap(a, b);
  }
  // Halving follows dilation because it takes a plain mean: empty texels at a chart's border would
  // darken the colour.
  for (int32_t level = 0; level < levels; ++level) {
    DownsampleHalf(a, width, height);
    width /= 2;
    height /= 2;
  }
  // The sizes are the halved ones here: 100 x 60 at 2 levels leaves 25 x 15 texels, 1500 bytes.
  std::memcpy(output, a, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  return true;
}
