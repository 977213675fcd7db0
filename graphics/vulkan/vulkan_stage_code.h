// The stage code of a Vulkan program blob: a header word, then for each of the five stages (vertex,
// fragment, hull, domain, geometry) the byte offset and byte size of its SPIR-V, plain or in the
// compact encoding. Knows no Vulkan, so the compact-code fuzz target drives it too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"

constexpr int kVulkanStageCount = 5;
constexpr size_t kVulkanProgramBlobHeaderSize = 4 + 8 * kVulkanStageCount;  // 44

enum class StageCodeStatus : uint8_t {
  kAbsent,       // offset or size 0
  kPlain,        // code points into the blob (or into out when the blob's copy is not word aligned)
  kDecoded,      // code points into out
  kOutOfBlob,    // offset and size reach past the blob
  kDecodeFailed, // compact code that does not decode
  kNoMemory,     // the decoded code could not be held
};

struct StageCode {
  const void* code = nullptr;
  size_t size = 0;
  StageCodeStatus status = StageCodeStatus::kAbsent;
};

// The SPIR-V of one stage of a blob of at least kVulkanProgramBlobHeaderSize bytes. Compact code is
// decoded into out (resized to the decoded size).
StageCode ExtractStageCode(const uint8_t* blob, size_t blobSize, int stage, DynamicArray<uint8_t>& out);

// Plain SPIR-V as the driver may take it: whole 32-bit words opening with the SPIR-V magic.
bool IsWholeSpirv(const void* code, size_t size);
