/*
 * Packs a SPIR-V module into a smaller byte stream. The header is checked and rewritten, then the
 * instructions are walked by their word counts, each becoming a head varint followed by its
 * operands. Many ids are stored as differences from the last result id or the last decorated id;
 * both are carried from instruction to instruction, so the order of their updates is part of the
 * format.
 */
#include "tools/content/compact_spirv_encoder.h"

#include "graphics/vulkan/compact_spirv.h"

namespace {

// Seven bits a byte, lowest first, with the top bit set on every byte but the last: 300 becomes AC
// 02.
void PutVarint(std::vector<uint8_t>& out, uint32_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<uint8_t>(value));
}

void PutWord(std::vector<uint8_t>& out, uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(word >> shift));
}

// Moves the sign into the lowest bit so that small steps either way stay short: 3 gives 6 and -3
// gives 5.
uint32_t ZigzagEncode(uint32_t difference) {
  const int32_t value = static_cast<int32_t>(difference);
  return value >= 0 ? static_cast<uint32_t>(value) << 1 : (~static_cast<uint32_t>(value) << 1) | 1;
}

// The encoded opcode of a SPIR-V opcode (the renumbering is its own inverse).
uint32_t EncodedOpcode(uint32_t spirvOpcode) { return RemapCompactSpirvOpcode(spirvOpcode); }

bool EncodeInstruction(const uint32_t* in, uint32_t wordCount, uint32_t& prevResult, uint32_t& prevDecorate,
                       std::vector<uint8_t>& out) {
  const uint32_t opcode = in[0] & 0xFFFF;
  // Opcodes the decoder would read as something else.
  if (opcode == kCompactSpirvShuffleOpcode) return false;
  bool compact = false;
  if (opcode == 79 && wordCount >= 5 && wordCount <= 9) {
    compact = true;
    for (uint32_t k = 5; k < wordCount; ++k) compact = compact && in[k] < 4;
  }
  const uint32_t codedOpcode = compact ? kCompactSpirvShuffleOpcode : opcode;
  const uint32_t implied = CompactSpirvImpliedWords(codedOpcode);
  if (wordCount < 1 + implied) return false;
  const uint32_t length = wordCount - 1 - implied;
  const uint32_t encoded = compact ? kCompactSpirvShuffleOpcode : EncodedOpcode(opcode);
  // The low four bits of opcode and length come first, so opcode 5 with length 3 is the single
  // byte 35 hex.
  const uint32_t head = (encoded & 0xF) | (length & 0xF) << 4 | (encoded & 0xFFF0) << 4 | (length & 0xFFF0) << 16;
  PutVarint(out, head);
  uint32_t i = 1;
  const CompactSpirvOpRecord* record =
      opcode <= kCompactSpirvLastTableOpcode ? &CompactSpirvOpTable[opcode] : nullptr;
  if (record != nullptr) {
    if (record->hasType && i < wordCount) PutVarint(out, in[i++]);
    if (record->hasResult && i < wordCount) {
      PutVarint(out, ZigzagEncode(in[i] - prevResult));
      // Updated before the operands below, which are therefore measured from this instruction's
      // own result when it has one.
      prevResult = in[i++];
    }
  }
  if ((opcode == 71 || opcode == 72) && i < wordCount) {
    PutVarint(out, in[i] - prevDecorate);
    prevDecorate = in[i++];
  }
  if (record != nullptr && record->deltaOperands != 0) {
    const bool zigzag = record->deltaOperands < 0;
    int deltas = zigzag ? -record->deltaOperands : record->deltaOperands;
    for (; deltas > 0 && i < wordCount; --deltas) {
      const uint32_t difference = prevResult - in[i++];
      PutVarint(out, zigzag ? ZigzagEncode(difference) : difference);
    }
  }
  if (compact) {
    // Two bits a component, the first one highest: 0 1 2 3 packs to 1B hex. Absent components are
    // written as 0, and the length in the head gives the real count.
    uint8_t components = 0;
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t value = i + k < wordCount ? in[i + k] : 0;
      components |= static_cast<uint8_t>(value << (6 - 2 * k));
    }
    out.push_back(components);
  } else if (record != nullptr && record->varRest) {
    for (; i < wordCount; ++i) PutVarint(out, in[i]);
  } else {
    for (; i < wordCount; ++i) PutWord(out, in[i]);
  }
  return true;
}

}  // namespace

bool EncodeCompactSpirv(const uint32_t* words, size_t wordCount, std::vector<uint8_t>& out) {
  out.clear();
  if (words == nullptr || wordCount < 5 || words[0] != kSpirvMagic) return false;
  if (words[1] != kCompactSpirvVersion10 && words[1] != kCompactSpirvVersion11) return false;
  if (wordCount * 4 > UINT32_MAX) return false;
  PutWord(out, kCompactSpirvMagic);
  for (int k = 1; k < 5; ++k) PutWord(out, words[k]);
  PutWord(out, static_cast<uint32_t>(wordCount * 4));
  uint32_t prevResult = 0;
  uint32_t prevDecorate = 0;
  for (size_t position = 5; position < wordCount;) {
    const uint32_t count = words[position] >> 16;
    // A zero count would never advance and one past the end would read outside the words, so both
    // are refused before encoding.
    if (count == 0 || count > wordCount - position ||
        !EncodeInstruction(words + position, count, prevResult, prevDecorate, out)) {
      out.clear();
      return false;
    }
    position += count;
  }
  return true;
}
