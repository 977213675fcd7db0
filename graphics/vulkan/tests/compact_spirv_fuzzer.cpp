// Arbitrary bytes through the compact SPIR-V size query and decode, and, as a program blob, through
// the stage code extraction. The input and every output are allocated to their exact sizes, so any
// read or write past them is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/vulkan/compact_spirv.h"
#include "graphics/vulkan/vulkan_stage_code.h"

namespace {
// Decoded sizes above this are left out: zeroing, decoding and reading megabytes an input measured
// the allocator and the memory bus, and a quarter megabyte already spans every path of the decoder.
constexpr uint32_t kMaxDecoded = 256u << 10;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> input(data, data + size);
  input.shrink_to_fit();
  const uint32_t decodedSize = GetCompactSpirvDecodedSize(input.data(), input.size());
  if (decodedSize != 0 && decodedSize <= kMaxDecoded) {
    std::vector<uint32_t> out((decodedSize + 3) / 4);
    out.shrink_to_fit();
    const bool ok = DecodeCompactSpirv(input.data(), input.size(), out.data(), decodedSize);
    if (ok && out[0] != kSpirvMagic) __builtin_trap();
  }
  // The same bytes as a program blob: stage records whose code may lie anywhere. Compact stages that
  // claim huge decoded sizes would only measure the allocator.
  if (input.size() >= kVulkanProgramBlobHeaderSize) {
    for (int stage = 0; stage < kVulkanStageCount; ++stage) {
      uint32_t offset;
      uint32_t stageSize;
      std::memcpy(&offset, input.data() + 4 + 8 * stage, 4);
      std::memcpy(&stageSize, input.data() + 8 + 8 * stage, 4);
      if (offset < input.size() && stageSize <= input.size() - offset &&
          GetCompactSpirvDecodedSize(input.data() + offset, stageSize) > kMaxDecoded) {
        continue;
      }
      DynamicArray<uint8_t> decoded;
      const StageCode code = ExtractStageCode(input.data(), input.size(), stage, decoded);
      if (code.status == StageCodeStatus::kPlain || code.status == StageCodeStatus::kDecoded) {
        volatile uint8_t sink = 0;
        for (size_t k = 0; k < code.size; ++k) sink = sink + static_cast<const uint8_t*>(code.code)[k];
        (void)sink;
      }
      decoded.FreeStorage();
    }
  }
  return 0;
}
