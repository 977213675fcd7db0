#include "audio/video/capture_format_search.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int64_t kFirstCandidate = 999999;
constexpr int64_t kFirstBest = 9999999;

// The value the scan from minimum to maximum in steps of step keeps: the first that equals wanted,
// else the first that is strictly closer than every earlier one (starting from kFirstCandidate).
// Worked out from the lattice instead of walked, so a huge range costs nothing.
int64_t ClosestInRange(int64_t minimum, int64_t maximum, int64_t step, int64_t wanted, bool* exact) {
  *exact = false;
  int64_t candidate = kFirstCandidate;
  if (minimum > maximum) return candidate;
  const int64_t last = minimum + (maximum - minimum) / step * step;
  int64_t best;
  if (wanted <= minimum) {
    best = minimum;
  } else if (wanted >= last) {
    best = last;
  } else {
    const int64_t below = minimum + (wanted - minimum) / step * step;
    const int64_t above = below + step;
    // On a tie the lower value comes first in the scan and stays.
    best = (above <= last && std::llabs(above - wanted) < std::llabs(below - wanted)) ? above : below;
  }
  if (best == wanted) {
    *exact = true;
    return best;
  }
  return std::llabs(best - wanted) < std::llabs(candidate - wanted) ? best : candidate;
}

int64_t AdjustFrameTime(int64_t frameTime, const CaptureCapability& capability) {
  // The stored value is 32 bits wide; it is compared as a signed 64-bit number.
  const int64_t value = static_cast<int32_t>(frameTime);
  if (value < capability.minFrameInterval) return capability.minFrameInterval;
  if (value > capability.maxFrameInterval) return capability.maxFrameInterval;
  return value;
}

}  // namespace

CaptureFormatChoice FindClosestFormat(const CaptureCapability* capabilities, size_t count, int32_t wantedWidth,
                                      int32_t wantedHeight, int64_t requestedFrameTime) {
  CaptureFormatChoice found;
  int64_t adjusted = requestedFrameTime;
  int64_t bestWidth = kFirstBest, bestHeight = kFirstBest;
  for (size_t i = 0; capabilities != nullptr && i < count; ++i) {
    const CaptureCapability& c = capabilities[i];
    if (wantedWidth == 0 && wantedHeight == 0) {
      found.width = c.maxWidth;
      found.height = c.maxHeight;
      found.subtype = c.subtype;
      adjusted = AdjustFrameTime(adjusted, c);
      break;
    }
    if (c.granularityX < 1 || c.granularityY < 1) continue;
    bool exactWidth = false, exactHeight = false;
    const int64_t width = ClosestInRange(c.minWidth, c.maxWidth, c.granularityX, wantedWidth, &exactWidth);
    const int64_t height = ClosestInRange(c.minHeight, c.maxHeight, c.granularityY, wantedHeight, &exactHeight);
    if (exactWidth && exactHeight) {
      found.width = wantedWidth;
      found.height = wantedHeight;
      found.subtype = c.subtype;
      adjusted = AdjustFrameTime(adjusted, c);
      break;
    }
    if (std::llabs(wantedHeight - height) + std::llabs(wantedWidth - width) <
        std::llabs(wantedHeight - bestHeight) + std::llabs(wantedWidth - bestWidth)) {
      found.width = static_cast<int32_t>(width);
      found.height = static_cast<int32_t>(height);
      found.subtype = c.subtype;
      bestWidth = width;
      bestHeight = height;
      adjusted = AdjustFrameTime(adjusted, c);
    }
  }
  found.frameTime = requestedFrameTime != -1 ? adjusted : -1;
  return found;
}
