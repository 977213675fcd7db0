// Arbitrary texture descriptions against arbitrary data through the CPU half of an upload: the first
// 14 bytes give the requested format, the storage choice, width, height, depth, mips, layers, the
// claimed byte count and how far the staging buffer falls short; the rest is the data. Source and
// staging are allocated to their exact sizes, so any read or write past them is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/reporting/report.h"
#include "graphics/vulkan/vulkan_formats.h"
#include "graphics/vulkan/vulkan_upload_layout.h"
#include "graphics/pixel_formats/texture_format.h"

namespace {
// Small textures reach every path of the layout and the conversions; megabytes per input would only
// slow the run to a few inputs a second.
constexpr uint64_t kMaxStaging = 1u << 18;
constexpr uint32_t kMaxSide = 129;

// Refusals are the expected answer to most inputs; their log lines would only slow the run.
bool DropLine(int, const char*, va_list) { return false; }

uint32_t Read16(const uint8_t* bytes) { return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetLogFilterHook(DropLine);
  if (size < 14) return 0;
  const int32_t requested = data[0] % kTextureFormatLimit;
  // Storage: the format itself, one of its fallbacks, or any format at all.
  int32_t storage = requested;
  const uint8_t choice = data[1];
  if (choice < 128) {
    for (int step = 0; step < choice % 4 && GetTextureFormatFallback(storage) != 0; ++step) {
      storage = GetTextureFormatFallback(storage);
    }
  } else {
    storage = choice % kTextureFormatLimit;
  }
  const VkExtent3D extent = {Read16(data + 2) % kMaxSide, Read16(data + 4) % kMaxSide, data[6] % 9u};
  const int32_t mips = data[7] % 13;
  VulkanTextureSource source;
  source.layers = data[8] % 8;
  const uint32_t claim = Read16(data + 9) | static_cast<uint32_t>(data[11]) << 16;
  const uint32_t shortfall = data[12] | static_cast<uint32_t>(data[13] & 0x3) << 8;
  data += 14;
  size -= 14;
  if (!IsValidUploadShape(source.layers, extent, mips)) return 0;
  // The shape is sized before anything is allocated: a refused or oversized shape costs nothing,
  // where a source of megabytes zeroed and filled ahead of the check held the run to a few
  // thousand inputs a second in page faults.
  const uint64_t needed = ComputeUploadSize(source.layers, extent, mips, storage);
  if (needed > kMaxStaging) return 0;
  // Up to twice (and a little past) what the shape needs, so that short, exact and generous claims
  // all stay reachable.
  const size_t claimed = claim % (2 * needed + 257);
  // The source holds exactly the claimed bytes: the given data, repeated.
  std::vector<uint8_t> pixels(claimed);
  if (size != 0 && claimed != 0) {
    size_t filled = std::min(size, claimed);
    std::memcpy(pixels.data(), data, filled);
    while (filled < claimed) {
      const size_t more = std::min(filled, claimed - filled);
      std::memcpy(pixels.data() + filled, pixels.data(), more);
      filled += more;
    }
  }
  source.pixels = claimed != 0 ? pixels.data() : nullptr;
  source.byteCount = claimed;
  const uint64_t stagingSize = needed > shortfall ? needed - shortfall : 0;
  std::vector<uint8_t> staging(stagingSize);
  DynamicArray<VkBufferImageCopy> regions;
  if (BuildUploadRegions(source.layers, extent, mips, storage, GetVulkanFormat(storage, false), regions)) {
    for (const VkBufferImageCopy& region : regions) {
      if (region.bufferOffset > needed) __builtin_trap();
    }
  }
  regions.FreeStorage();
  FillUploadStaging(source, extent, mips, requested, storage, staging.empty() ? nullptr : staging.data(), stagingSize);
  return 0;
}
