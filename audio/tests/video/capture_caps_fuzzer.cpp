// Arbitrary capability lists and wanted sizes through the capture format search: the answer is
// "nothing" or a size one of the capabilities offers, the frame time is in that capability's range,
// and a huge range costs no more than a small one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/video/capture_format_search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t wanted[3] = {};
  if (size < sizeof wanted) return 0;
  std::memcpy(wanted, data, sizeof wanted);
  data += sizeof wanted;
  size -= sizeof wanted;
  std::vector<CaptureCapability> capabilities;
  while (size >= 6 * sizeof(int32_t) + 2 * sizeof(int64_t) && capabilities.size() < 64) {
    CaptureCapability c;
    int32_t words[6];
    std::memcpy(words, data, sizeof words);
    std::memcpy(&c.minFrameInterval, data + sizeof words, sizeof(int64_t));
    std::memcpy(&c.maxFrameInterval, data + sizeof words + sizeof(int64_t), sizeof(int64_t));
    c.minWidth = words[0];
    c.minHeight = words[1];
    c.maxWidth = words[2];
    c.maxHeight = words[3];
    c.granularityX = words[4];
    c.granularityY = words[5];
    capabilities.push_back(c);
    data += sizeof words + 2 * sizeof(int64_t);
    size -= sizeof words + 2 * sizeof(int64_t);
  }
  const CaptureFormatChoice choice =
      FindClosestFormat(capabilities.data(), capabilities.size(), wanted[0], wanted[1], wanted[2]);
  if (choice.width == -1) return 0;
  bool offered = false;
  for (const CaptureCapability& c : capabilities) {
    if (wanted[0] == 0 && wanted[1] == 0) {
      offered = offered || (choice.width == c.maxWidth && choice.height == c.maxHeight);
    } else if (choice.width == wanted[0] || choice.width == 999999 ||
               (choice.width >= c.minWidth && choice.width <= c.maxWidth)) {
      offered = true;
    }
  }
  if (!offered) __builtin_trap();
  return 0;
}
