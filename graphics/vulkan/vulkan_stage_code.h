// The stage code of a Vulkan program blob: a header word, then for each of the five stages (vertex,
// fragment, hull, domain, geometry) the byte offset and byte size of its SPIR-V, plain or in the
// compact encoding. Knows no Vulkan, so the compact-code fuzz target drives it too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"

constexpr int kVulkanStageCount = 5;
constexpr size_t kVulkanProgramBlobHeaderSize = 4 + 8 * kVulkanStageCount;  // 44

// A binding word of the program's parameter records: the binding number (bits 0-15), the set
// number (bits 16-26) and the engine stage mask (bits 27-31).
constexpr uint32_t BindingWordBinding(uint32_t word) { return word & 0xFFFF; }
constexpr uint32_t BindingWordSet(uint32_t word) { return (word >> 16) & 0x7FF; }
constexpr uint32_t BindingWordStages(uint32_t word) { return word >> 27; }
constexpr uint32_t MakeBindingWord(uint32_t binding, uint32_t set, uint32_t stages) {
  return (binding & 0xFFFF) | (set & 0x7FF) << 16 | stages << 27;
}
// The engine stage bits of a binding word.
constexpr uint32_t kEngineStageVertex = 1;
constexpr uint32_t kEngineStageFragment = 2;
constexpr uint32_t kEngineStageHull = 4;
constexpr uint32_t kEngineStageDomain = 8;
constexpr uint32_t kEngineStageGeometry = 16;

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
