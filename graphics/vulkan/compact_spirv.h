// The compact SPIR-V encoding: instruction heads and most ids as variable-length integers, result
// ids as differences from the previous result, frequent opcodes renumbered small. The decoder turns
// a stream back into SPIR-V words; the content tool's encoder writes streams with the same table,
// magic and opcode renumbering. Nothing here knows Vulkan, so the fuzz target links it alone.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kCompactSpirvMagic = 0x31565343u;  // "CSV1" in the file
constexpr uint32_t kSpirvMagic = 0x07230203u;
constexpr uint32_t kCompactSpirvVersion10 = 0x00010000u;
constexpr uint32_t kCompactSpirvVersion11 = 0x00010100u;
constexpr size_t kCompactSpirvHeaderSize = 24;
constexpr uint32_t kCompactSpirvLastTableOpcode = 330;
// Not a SPIR-V opcode: a vector shuffle whose components fit one byte; written out as OpVectorShuffle.
constexpr uint32_t kCompactSpirvShuffleOpcode = 13;

struct CompactSpirvOpRecord {
  uint8_t hasResult;
  uint8_t hasType;
  // Operands after the result stored as differences from the result id; negative: that many, each
  // zigzag-encoded.
  int8_t deltaOperands;
  // The remaining operands are varints rather than raw words.
  uint8_t varRest;
};

extern const CompactSpirvOpRecord CompactSpirvOpTable[kCompactSpirvLastTableOpcode + 1];

// Encoded opcode to SPIR-V opcode and back (the renumbering swaps pairs, so it is its own inverse).
uint32_t RemapCompactSpirvOpcode(uint32_t opcode);
// Words the SPIR-V instruction has beyond its encoded length plus one.
uint32_t CompactSpirvImpliedWords(uint32_t spirvOpcode);

// The size in bytes of the SPIR-V the stream decodes to, or 0 when it is not a stream this decoder
// accepts.
uint32_t GetCompactSpirvDecodedSize(const void* data, size_t size);
// Decodes the stream into output (capacity in bytes). False on a header it refuses, an output that is
// too small, and a stream that does not decode to exactly its decoded size; never writes past the
// decoded size nor reads past the input.
bool DecodeCompactSpirv(const void* data, size_t size, uint32_t* output, size_t outputCapacity);
