/*
 * Expands a compact SPIR-V stream back into ordinary SPIR-V words. A caller asks for the decoded
 * byte size first, supplies a buffer at least that large, then decodes. The decoder copies the
 * header fields and rebuilds one instruction per loop pass, with a per-opcode table choosing how
 * operands are read. Result and decoration ids are stored as differences, so instructions must be
 * decoded in order from the start.
 */
#include "graphics/vulkan/compact_spirv.h"

#include <cstring>

namespace {

uint32_t ReadWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The read side of one stream: varints never fail, raw words and bytes do at the end.
struct Reader {
  const uint8_t* position;
  const uint8_t* end;

  bool AtEnd() const { return position >= end; }

  uint32_t Varint() {
    uint32_t value = 0;
    uint32_t shift = 0;
    while (position < end) {
      const uint8_t byte = *position++;
      // Seven bits per byte, lowest first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. Bits from shift
      // 32 up are dropped, since such a shift is undefined, but their bytes are still consumed.
      if (shift < 32) value |= static_cast<uint32_t>(byte & 0x7F) << shift;
      shift += 7;
      if ((byte & 0x80) == 0) break;
    }
    return value;
  }

  bool Raw(uint32_t* word) {
    if (end - position < 4) return false;
    *word = ReadWord(position);
    position += 4;
    return true;
  }

  bool Byte(uint8_t* byte) {
    if (position >= end) return false;
    *byte = *position++;
    return true;
  }
};

// Maps unsigned codes to signed steps in two's complement: 1 is -1, 2 is 1, 3 is -2.
uint32_t Zigzag(uint32_t z) { return (z & 1) != 0 ? ~(z >> 1) : (z >> 1); }

bool HeaderAccepted(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr || (size & ~static_cast<size_t>(3)) < 20) return false;
  if (ReadWord(bytes) != kCompactSpirvMagic) return false;
  const uint32_t version = ReadWord(bytes + 4);
  if (version != kCompactSpirvVersion10 && version != kCompactSpirvVersion11) return false;
  return size >= kCompactSpirvHeaderSize;
}

}  // namespace

uint32_t GetCompactSpirvDecodedSize(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!HeaderAccepted(bytes, size)) return 0;
  return ReadWord(bytes + 20);
}

bool DecodeCompactSpirv(const void* data, size_t size, uint32_t* output, size_t outputCapacity) {
  const uint32_t decodedSize = GetCompactSpirvDecodedSize(data, size);
  // A decoded size below the SPIR-V header could not even hold the five header words.
  if (decodedSize < 20 || output == nullptr || outputCapacity < decodedSize) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  const size_t limit = decodedSize / 4;  // words that may be written
  output[0] = kSpirvMagic;
  for (int i = 1; i < 5; ++i) output[i] = ReadWord(bytes + 4 * i);
  size_t written = 5;
  Reader in{bytes + kCompactSpirvHeaderSize, bytes + size};
  uint32_t prevResult = 0;
  uint32_t prevDecorate = 0;
  while (!in.AtEnd()) {
    const uint32_t head = in.Varint();
    // Opcode and length interleave so that small values of both fit a short varint: the low
    // nibbles sit in bits 0-3 and 4-7, the rest in bits 8-19 and 20-31.
    const uint32_t encodedOpcode = ((head >> 4) & 0xFFF0) | (head & 0xF);
    const uint32_t encodedLength = ((head >> 16) & 0xFFF0) | ((head >> 4) & 0xF);
    uint32_t opcode = RemapCompactSpirvOpcode(encodedOpcode);
    const uint32_t wordCount = encodedLength + 1 + CompactSpirvImpliedWords(opcode);
    const bool compact = opcode == kCompactSpirvShuffleOpcode;
    if (compact) opcode = 79;
    // written never exceeds limit, so the subtraction cannot wrap.
    if (limit - written < wordCount) return false;
    uint32_t* out = output + written;
    out[0] = opcode | wordCount << 16;
    uint32_t i = 1;
    const CompactSpirvOpRecord* record =
        opcode <= kCompactSpirvLastTableOpcode ? &CompactSpirvOpTable[opcode] : nullptr;
    if (record != nullptr) {
      if (record->hasType && i < wordCount) out[i++] = in.Varint();
      if (record->hasResult && i < wordCount) {
        prevResult += Zigzag(in.Varint());
        out[i++] = prevResult;
      }
    }
    if ((opcode == 71 || opcode == 72) && i < wordCount) {
      prevDecorate += in.Varint();
      out[i++] = prevDecorate;
    }
    if (record != nullptr && record->deltaOperands != 0) {
      const bool zigzag = record->deltaOperands < 0;
      int deltas = zigzag ? -record->deltaOperands : record->deltaOperands;
      for (; deltas > 0 && i < wordCount; --deltas) {
        uint32_t value = in.Varint();
        if (zigzag) value = Zigzag(value);
        // Operands count back from the latest result id, which already includes this instruction's
        // own: 50 with value 3 gives 47.
        out[i++] = prevResult - value;
      }
    }
    if (compact && wordCount <= 9) {
      uint8_t components = 0;
      if (!in.Byte(&components)) return false;
      // Two bits per component, highest pair first: 0x1B yields 0, 1, 2, 3.
      for (int shift = 6; i < wordCount; shift -= 2) out[i++] = (components >> shift) & 3;
    } else if (record != nullptr && record->varRest) {
      while (i < wordCount) out[i++] = in.Varint();
    } else {
      while (i < wordCount) {
        if (!in.Raw(&out[i])) return false;
        ++i;
      }
    }
    written += wordCount;
  }
  // Also rejects a size that is not a multiple of four; after a failure the output may be partly
  // written.
  return written * 4 == decodedSize;
}
