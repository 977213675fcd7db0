/*
 * Finds one stage's SPIR-V in a program blob and returns it in place, copied for alignment or
 * decoded from the compact form. Callers must look at the status as well as the pointer.
 */
#include "graphics/vulkan/vulkan_stage_code.h"

#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "graphics/vulkan/compact_spirv.h"

namespace {

// Copied with memcpy because a blob may start at an address that is not a multiple of four.
uint32_t ReadWord(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return word;
}

bool Resize(DynamicArray<uint8_t>& out, size_t size) {
  return ResizeArrayElements(out, size, kMemoryTagDefault);
}

}  // namespace

StageCode ExtractStageCode(const uint8_t* blob, size_t blobSize, int stage, DynamicArray<uint8_t>& out) {
  StageCode result;
  if (blob == nullptr || blobSize < kVulkanProgramBlobHeaderSize || stage < 0 || stage >= kVulkanStageCount) {
    return result;
  }
  // Stage 2, for example, has its offset at byte 20 and its size at byte 24.
  const uint32_t offset = ReadWord(blob + 4 + 8 * stage);
  const uint32_t size = ReadWord(blob + 8 + 8 * stage);
  if (offset == 0 || size == 0) return result;
  // Subtracting avoids the wrap that offset + size could cause; the first test keeps the
  // subtraction from going below zero.
  if (offset > blobSize || size > blobSize - offset) {
    result.status = StageCodeStatus::kOutOfBlob;
    return result;
  }
  const uint8_t* code = blob + offset;
  const uint32_t decodedSize = GetCompactSpirvDecodedSize(code, size);
  if (decodedSize == 0) {
    result.status = StageCodeStatus::kPlain;
    result.size = size;
    // Aligned code is not copied, so the result is valid only as long as the blob.
    if ((reinterpret_cast<uintptr_t>(code) & 3) == 0) {
      result.code = code;
      return result;
    }
    // The driver reads the code as 32-bit words.
    if (!Resize(out, size)) {
      result.status = StageCodeStatus::kNoMemory;
      return result;
    }
    std::memcpy(out.data, code, size);
    result.code = out.data;
    return result;
  }
  if (!Resize(out, decodedSize)) {
    result.status = StageCodeStatus::kNoMemory;
    return result;
  }
  // Decoded words are written through a 4-aligned buffer (the array's alignment is at least 4).
  const bool decoded = DecodeCompactSpirv(code, size, reinterpret_cast<uint32_t*>(out.data), out.size);
  // Set even when decoding failed, so only the status tells whether the words are usable.
  result.code = out.data;
  result.size = decodedSize;
  result.status = decoded ? StageCodeStatus::kDecoded : StageCodeStatus::kDecodeFailed;
  return result;
}

bool IsWholeSpirv(const void* code, size_t size) {
  // Twenty bytes are the five-word SPIR-V header.
  if (code == nullptr || size < 20 || size % 4 != 0) return false;
  return ReadWord(static_cast<const uint8_t*>(code)) == kSpirvMagic;
}
