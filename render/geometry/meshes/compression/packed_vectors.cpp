/*
 * Packs integers, floats and quaternions into dense bit streams and reads them back. Integers take
 * the width of the largest value, floats are quantised between their minimum and maximum, and each
 * quaternion takes 32 bits. Packing first sizes the buffer with PrepareBytes and then fills it,
 * and a bit writer must be finished or its last bits are lost. Bits run from least to most
 * significant and words are stored little-endian, so the shortcuts for 8 and 16 bits give the same
 * bytes as the general path and the data does not depend on the machine. Readers stop at the
 * stored item count and take bytes missing from the data as 0.
 */
#include "render/geometry/meshes/compression/packed_vectors.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "foundation/reporting/report.h"

const char* const PackedFloatVector::kTransferTypeName = "PackedFloatVector";
const char* const PackedIntVector::kTransferTypeName = "PackedIntVector";
const char* const PackedQuatVector::kTransferTypeName = "PackedQuatVector";

namespace {

// Takes 0 to 64 bits; LowMask(5) is 31. Zero is handled apart because shifting a 64-bit value by
// 64 is undefined.
inline uint64_t LowMask(uint32_t bits) { return bits == 0 ? 0 : (~0ull >> (64 - bits)); }

// The copy through memcpy allows any alignment of out, and the swap keeps the stored order
// little-endian on every machine.
inline void Store64(uint8_t* out, uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, 8);
}
inline uint64_t Load64(const uint8_t* in) {
  uint64_t word;
  std::memcpy(&word, in, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Appends values of up to 32 bits, least significant bit first, flushing whole 64-bit words.
// Every byte of the output is written, so the buffer needs no zeroing.
struct BitWriter {
  uint8_t* out;
  uint64_t word = 0;
  uint32_t held = 0;

  // The value must have no bits above its width, since it is not masked and would spill into its
  // neighbours. Fewer than 64 bits are held between calls. With 60 held, a 10-bit value gives its
  // low 4 bits to the full word, and the next word starts with the other 6, value >> 4.
  void Put(uint64_t value, uint32_t bits) {
    word |= value << held;
    held += bits;
    if (held >= 64) {
      Store64(out, word);
      out += 8;
      held -= 64;
      word = held != 0 ? value >> (bits - held) : 0;
    }
  }
  // Writes as many bytes as the held bits need and no more: 11 bits take two bytes. Storing a
  // whole word here could run past a buffer sized to the rounded-up byte count.
  void Finish() {
    while (held > 0) {
      *out++ = static_cast<uint8_t>(word);
      word >>= 8;
      held = held > 8 ? held - 8 : 0;
    }
  }
};

// The bits-wide value at bitPosition; bytes past size read 0.
inline uint64_t ReadBits(const uint8_t* data, uint64_t size, uint64_t bitPosition, uint32_t bits) {
  // One 64-bit word is enough for any width in use: at most 7 bits are skipped and 32 are wanted,
  // 39 in all.
  const uint64_t byte = bitPosition >> 3;
  uint64_t word = 0;
  if (byte + 8 <= size) {
    word = Load64(data + byte);
  } else {
    // Near the end a full load would read past the data, so the word is put together from the
    // bytes that exist.
    for (uint64_t k = 0; k < 8 && byte + k < size; ++k) word |= static_cast<uint64_t>(data[byte + k]) << (8 * k);
  }
  return (word >> (bitPosition & 7)) & LowMask(bits);
}

// Makes data hold exactly byteCount bytes, reusing an owned buffer that is large enough. The bytes
// are left for the caller to write.
bool PrepareBytes(DynamicArray<uint8_t>& data, uint64_t byteCount) {
  // A buffer the array does not own is never written to, even when it is large enough; a new one
  // takes its place.
  if (!data.OwnsBuffer() || data.Capacity() < byteCount) {
    DynamicArray<uint8_t> fresh;
    fresh.tag = data.tag;
    if (byteCount != 0 && !fresh.ReserveElements(byteCount)) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for %llu packed bytes",
                    static_cast<unsigned long long>(byteCount));
      return false;
    }
    // The old contents go only after the new room has been had, so a failed reservation leaves
    // data as it was.
    DestroyArrayElements(data);
    data = fresh;
  }
  data.size = byteCount;
  return true;
}

// The OR of all values has the bit width of the largest, and ORs vectorise where unsigned maxima do not.
template <typename T>
T AllBits(const T* __restrict values, uint32_t count) {
  T bits = 0;
  for (uint32_t i = 0; i < count; ++i) bits |= values[i];
  return bits;
}

// Handles widths of 1 and 2 bytes, low byte first. Values must already fit the width, as the cast
// drops anything above it.
template <typename T>
void PackWholeBytes(const T* __restrict values, uint32_t count, uint32_t width, uint8_t* __restrict out) {
  if (width == 1) {
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(values[i]);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      auto value = static_cast<uint16_t>(values[i]);
      if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap16(value);
      std::memcpy(out + 2 * i, &value, 2);
    }
  }
}

// Any width: two values at a time go into the word as one value of twice the bits (at most 64),
// which halves the chain of dependent steps through it. The state carries over between blocks.
struct PairWriter {
  uint8_t* out;
  uint64_t word = 0;
  uint32_t held = 0;

  template <typename T>
  void PutPairs(const T* __restrict values, uint32_t count, uint32_t bits) {
    const uint32_t pairBits = 2 * bits;
    for (uint32_t i = 0; i + 1 < count; i += 2) {
      // Forms one value of twice the width, the first of the two in the low bits. At 10 bits, the
      // values 3 and 5 become 3 + 5 * 1024 = 5123.
      const uint64_t pair = static_cast<uint64_t>(values[i]) | (static_cast<uint64_t>(values[i + 1]) << bits);
      word |= pair << held;  // held < 64
      const uint32_t total = held + pairBits;
      if (total >= 64) {
        Store64(out, word);
        out += 8;
        held = total - 64;
        // When the word fills exactly, nothing carries over. The test is needed because two 32-bit
        // values make pairBits 64, and a shift by 64 is undefined.
        word = held != 0 ? pair >> (pairBits - held) : 0;
      } else {
        held = total;
      }
    }
    // A leftover single value goes through a BitWriter that takes over the state and hands it
    // back. Blocks have an even length, so this happens in the last block at most.
    if ((count & 1) != 0) {
      BitWriter writer{out, word, held};
      writer.Put(values[count - 1], bits);
      out = writer.out;
      word = writer.word;
      held = writer.held;
    }
  }
  // Works on a copy of the state and leaves this writer unchanged, so it is called once, after the
  // last block.
  void Finish() {
    BitWriter writer{out, word, held};
    writer.Finish();
  }
};

// Values are packed block by block, each block scanned for its bits while it is in the cache, so the
// input is read from memory once. A block that needs more bits than the blocks before it starts the
// packing again at the wider width (at most once per width).
constexpr uint32_t kPackBlock = 4096;  // even, so pairs never straddle blocks

// The first block sets the starting width. If its largest value is 100 the width is 7 bits; a 300
// in a later block needs 9, and packing starts over at 9. When all values are 0 the width is 0 and
// the count alone is stored.
template <typename T>
bool PackValues(PackedIntVector& vector, const T* values, uint32_t count) {
  uint32_t bits = count != 0 ? static_cast<uint32_t>(std::bit_width(static_cast<uint64_t>(
                                   AllBits(values, count < kPackBlock ? count : kPackBlock))))
                             : 0;
  for (;;) {
    // 64-bit arithmetic: the bit total of a 32-bit-wide vector passes 2^32.
    const uint64_t byteCount = (static_cast<uint64_t>(count) * bits + 7) / 8;
    if (!PrepareBytes(vector.data, byteCount)) return false;
    // Made anew on each pass, because packing restarts at the first byte and PrepareBytes may have
    // replaced the buffer.
    PairWriter writer{vector.data.data};
    uint32_t widened = bits;
    for (uint32_t first = 0; first < count && widened == bits; first += kPackBlock) {
      const uint32_t length = count - first < kPackBlock ? count - first : kPackBlock;
      const T* block = values + first;
      const auto blockBits = static_cast<uint32_t>(std::bit_width(static_cast<uint64_t>(AllBits(block, length))));
      // Checked before any of the block is written: a value wider than the current width would
      // overwrite the bits of its neighbours.
      if (blockBits > bits) {
        widened = blockBits;
        break;
      }
      if (bits == 8 || bits == 16) {
        // Byte-wide blocks find their place from the index of their first value, so the writer
        // stays empty for these widths and needs no Finish.
        PackWholeBytes(block, length, bits / 8, vector.data.data + static_cast<uint64_t>(first) * (bits / 8));
      } else if (bits != 0) {
        writer.PutPairs(block, length, bits);
      }
    }
    if (widened != bits) {
      bits = widened;
      continue;
    }
    if (bits != 8 && bits != 16 && bits != 0) writer.Finish();
    break;
  }
  vector.itemCount = count;
  vector.bitSize = static_cast<uint8_t>(bits);
  return true;
}

template <typename T>
void UnpackWholeBytes(const uint8_t* __restrict in, T* __restrict out, uint32_t count, uint32_t width) {
  if (width == 1) {
    for (uint32_t i = 0; i < count; ++i) out[i] = static_cast<T>(in[i]);
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      uint16_t value;
      std::memcpy(&value, in + 2 * i, 2);
      if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap16(value);
      out[i] = static_cast<T>(value);
    }
  }
}

// Writes the smaller of count and the stored item count; output beyond that is left untouched.
template <typename T>
void UnpackValues(const PackedIntVector& vector, T* out, uint32_t count) {
  const uint32_t n = count < vector.itemCount ? count : vector.itemCount;
  const uint32_t bits = vector.bitSize > 32 ? 32 : vector.bitSize;
  const uint64_t size = vector.data.size;
  const uint8_t* in = vector.data.data;
  // The shortcut needs the data to cover all n values. Shorter data falls through to the general
  // path, which reads missing bytes as 0.
  if ((bits == 8 || bits == 16) && static_cast<uint64_t>(n) * (bits / 8) <= size) {
    UnpackWholeBytes(in, out, n, bits / 8);
    return;
  }
  if (bits == 0) {
    for (uint32_t i = 0; i < n; ++i) out[i] = 0;
    return;
  }
  const uint64_t mask = LowMask(bits);
  // Whole 64-bit loads while eight bytes remain from the value's first byte, then the tail. Each
  // value's position is computed on its own, so the loads do not wait on one another.
  const uint64_t fast = size >= 8 ? ((size - 8) * 8) / bits + 1 : 0;
  // With 20 bytes of 10-bit values, fast is 96 / 10 + 1 = 10. Value 9 starts at bit 90, in byte
  // 11, and its load ends at byte 18, inside the data; later values go through ReadBits.
  const uint32_t whole = static_cast<uint32_t>(fast < n ? fast : n);
  for (uint32_t i = 0; i < whole; ++i) {
    const uint64_t position = static_cast<uint64_t>(i) * bits;
    out[i] = static_cast<T>((Load64(in + (position >> 3)) >> (position & 7)) & mask);
  }
  for (uint32_t i = whole; i < n; ++i) out[i] = static_cast<T>(ReadBits(in, size, static_cast<uint64_t>(i) * bits, bits));
}

// Strides are given in bytes and need not keep floats aligned, so the value is copied out instead
// of read through a float pointer.
inline float ReadFloatAt(const uint8_t* base) {
  float value;
  std::memcpy(&value, base, 4);
  return value;
}

}  // namespace

bool PackedIntVector::PackU32(const uint32_t* values, uint32_t count) { return PackValues(*this, values, count); }
bool PackedIntVector::PackU16(const uint16_t* values, uint32_t count) { return PackValues(*this, values, count); }
bool PackedIntVector::PackU8(const uint8_t* values, uint32_t count) { return PackValues(*this, values, count); }
void PackedIntVector::UnpackU32(uint32_t* out, uint32_t count) const { UnpackValues(*this, out, count); }
void PackedIntVector::UnpackU16(uint16_t* out, uint32_t count) const { UnpackValues(*this, out, count); }

// Goes over the input twice: once for the minimum and maximum, then to store each value as a step
// between them. The input is chunkCount groups of itemsPerChunk floats, with group starts
// chunkStride bytes apart.
bool PackedFloatVector::Pack(const float* values, uint32_t itemsPerChunk, uint32_t chunkStride, uint32_t chunkCount,
                             int32_t bits, bool growBitsByRange) {
  const uint64_t total = static_cast<uint64_t>(itemsPerChunk) * chunkCount;
  if (total > 0xFFFFFFFFull) {
    ENGINE_REPORT(kReportError, "%llu floats are more than a packed vector holds", static_cast<unsigned long long>(total));
    return false;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(values);
  float minimum = 0.0f;
  float maximum = 0.0f;
  for (uint32_t k = 0; k < chunkCount; ++k) {
    for (uint32_t i = 0; i < itemsPerChunk; ++i) {
      const float value = ReadFloatAt(base + static_cast<uint64_t>(chunkStride) * k + 4ull * i);
      // The first value starts both limits. Starting from 0 would widen the range for data that
      // lies wholly above or below 0.
      if (k == 0 && i == 0) {
        minimum = maximum = value;
      } else {
        minimum = value < minimum ? value : minimum;
        maximum = value > maximum ? value : maximum;
      }
    }
  }
  const float valueRange = maximum - minimum;
  // Adds a bit for each doubling of the range above 1 and takes one away for each halving below
  // it. At 12 bits a range of 8 gives 15, so the step stays near 1/4096. An infinite range is left
  // out, because its logarithm cannot be converted to an integer.
  if (growBitsByRange && valueRange > 0.0f && std::isfinite(valueRange)) {
    bits += static_cast<int32_t>(std::ceil(std::log2(valueRange)));
  }
  bits = bits < 0 ? 0 : (bits > 32 ? 32 : bits);
  // When all values are equal, start alone restores them and no bits are stored.
  if (!(minimum != maximum)) bits = 0;  // also for an empty input
  const uint64_t byteCount = (total * static_cast<uint64_t>(bits) + 7) / 8;
  if (!PrepareBytes(data, byteCount)) return false;
  itemCount = static_cast<uint32_t>(total);
  range = valueRange;
  start = minimum;
  bitSize = static_cast<uint8_t>(bits);
  if (bits == 0) return true;
  const uint64_t largestQ = LowMask(static_cast<uint32_t>(bits));
  const auto steps = static_cast<float>(largestQ);
  const float scale = valueRange > 0.0f ? 1.0f / valueRange : 0.0f;
  BitWriter writer{data.data};
  for (uint32_t k = 0; k < chunkCount; ++k) {
    for (uint32_t i = 0; i < itemsPerChunk; ++i) {
      const float value = ReadFloatAt(base + static_cast<uint64_t>(chunkStride) * k + 4ull * i);
      // With 4 bits and values from -1 to 1, a 0 gives t = 0.5, then 7.5 steps, and 8 after
      // rounding. Unpack returns 8 * 2 / 15 - 1, about 0.067, which is within half a step.
      float t = (value - start) * scale;
      t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;  // NaN reads as 0
      const float product = t * steps;
      const float rounded = product + 0.5f;
      // With 32 bits the float form of 2^32 - 1 is 2^32: keep the value inside its bits.
      const double q = std::floor(static_cast<double>(rounded));
      const uint64_t stored = q >= static_cast<double>(largestQ) ? largestQ : static_cast<uint64_t>(q);
      writer.Put(stored, static_cast<uint32_t>(bits));
    }
  }
  writer.Finish();
  return true;
}

void PackedFloatVector::Unpack(float* out, uint32_t itemsPerChunk, uint32_t chunkStride, uint32_t startItem,
                               int32_t chunkCount) const {
  if (itemsPerChunk == 0) return;
  // A negative chunkCount asks for as many whole chunks as the stored items make. startItem counts
  // floats, not chunks.
  const uint32_t chunks = chunkCount < 0 ? itemCount / itemsPerChunk : static_cast<uint32_t>(chunkCount);
  const uint32_t bits = bitSize > 32 ? 32 : bitSize;
  // At 0 bits the mask is 0, so the division is skipped and every item reads as start.
  const float scale = bits == 0 ? 0.0f : range / static_cast<float>(LowMask(bits));
  auto* target = reinterpret_cast<uint8_t*>(out);
  uint64_t item = startItem;
  for (uint32_t k = 0; k < chunks; ++k) {
    for (uint32_t i = 0; i < itemsPerChunk; ++i, ++item) {
      // Stops at the last stored item, leaving the rest of the output as the caller had it.
      if (item >= itemCount) return;
      float value = start;
      if (bits != 0) {
        const auto q = static_cast<float>(ReadBits(data.data, data.size, item * bits, bits));
        const float scaled = q * scale;
        value = scaled + start;
      }
      std::memcpy(target + static_cast<uint64_t>(chunkStride) * k + 4ull * i, &value, 4);
    }
  }
}

// Stores three of the four components and drops the one of largest magnitude, which Unpack
// rebuilds from unit length, so the input has to be normalised. Each quaternion takes 3 + 9 + 10 +
// 10 = 32 bits, hence four bytes each.
bool PackedQuatVector::Pack(const Quat* quaternions, uint32_t count) {
  if (!PrepareBytes(data, 4ull * count)) return false;
  BitWriter writer{data.data};
  for (uint32_t q = 0; q < count; ++q) {
    const float components[4] = {quaternions[q].x, quaternions[q].y, quaternions[q].z, quaternions[q].w};
    uint32_t largest = 0;
    float magnitude = std::fabs(components[0]);
    bool negative = components[0] < 0.0f;
    for (uint32_t c = 1; c < 4; ++c) {
      if (std::fabs(components[c]) > magnitude) {  // ties keep the earlier component
        largest = c;
        magnitude = std::fabs(components[c]);
        negative = components[c] < 0.0f;
      }
    }
    // The low two bits give the index of the dropped component and the third its sign: a negative
    // w as the largest gives 3 | 4 = 7.
    writer.Put(largest | (negative ? 4u : 0u), 3);
    for (uint32_t c = 0; c < 4; ++c) {
      if (c == largest) continue;
      // The component after the dropped one, wrapping from w to x, gets 9 bits so that the total
      // comes to 32. Unpack has to repeat this rule exactly, or every later read is out of step.
      const uint32_t bits = c == (largest + 1) % 4 ? 9 : 10;
      float t = (components[c] + 1.0f) * 0.5f;
      t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;
      // The fraction is cut off, not rounded: a component of 0 at 10 bits gives 511.5 and is
      // stored as 511, which reads back as about -0.001.
      writer.Put(static_cast<uint32_t>(t * static_cast<float>(LowMask(bits))), bits);
    }
  }
  writer.Finish();
  itemCount = count;
  return true;
}

// The caller provides room for itemCount quaternions. The components are read in the order Pack
// wrote them, skipping the dropped one.
void PackedQuatVector::Unpack(Quat* out) const {
  uint64_t position = 0;
  for (uint32_t q = 0; q < itemCount; ++q) {
    const auto header = static_cast<uint32_t>(ReadBits(data.data, data.size, position, 3));
    position += 3;
    const uint32_t largest = header & 3;
    float components[4];
    float sum = 0.0f;
    for (uint32_t c = 0; c < 4; ++c) {
      if (c == largest) continue;
      const uint32_t bits = c == (largest + 1) % 4 ? 9 : 10;
      const auto stored = static_cast<float>(ReadBits(data.data, data.size, position, bits));
      position += bits;
      components[c] = stored / (0.5f * static_cast<float>(LowMask(bits))) - 1.0f;
      sum += components[c] * components[c];
    }
    const float rest = 1.0f - sum;
    // Quantising can bring the sum of squares slightly above 1; the clamp then gives 0 instead of
    // the root of a negative number.
    components[largest] = std::sqrt(rest > 0.0f ? rest : 0.0f);
    if ((header & 4) != 0) components[largest] = -components[largest];
    out[q] = {components[0], components[1], components[2], components[3]};
  }
}
