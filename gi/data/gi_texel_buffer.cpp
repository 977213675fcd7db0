/*
 * Computes the sizes of texel buffers, writes their headers and reads texels and status back. The
 * element count and the byte size in the header serve different ends: Clear goes by the first,
 * while StoredTexelCount goes by the second, and the texel range and the status test build on it.
 * The header's integers are handled byte by byte, lowest byte first, so buffers need no alignment.
 */
#include "gi/data/gi_texel_buffer.h"

#include <cstring>

#include "foundation/math/gradient.h"
#include "gi/data/gi_data_constants.h"

namespace {

int32_t ReadI32(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return static_cast<int32_t>(v);
}
void WriteI32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
float ReadF32(const uint8_t* p) {
  const uint32_t bits = static_cast<uint32_t>(ReadI32(p));
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}
// Six faces with mips down to one texel hold 6 x (4 a^2 - 1) / 3 texels when a is a power of two,
// and 2 more follow. For a = 4 that is 6 x (16 + 4 + 1) = 126, plus 2 = 128.
int64_t CubeTexelCount(int64_t faceSize) { return (24 * faceSize * faceSize - 6) / 3 + 2; }

}  // namespace

uint32_t BytesPerTexel(int32_t format) { return format == 0 ? 16 : format == 1 ? 8 : 0; }

uint64_t GiTexelBufferSize(int64_t count, int32_t format) {
  return static_cast<uint64_t>(count) * BytesPerTexel(format) + kGiTexelBufferHeaderBytes;
}

uint64_t GiCubeTexelBufferSize(int64_t faceSize, int32_t format) {
  return static_cast<uint64_t>(CubeTexelCount(faceSize)) * BytesPerTexel(format) + kGiTexelBufferHeaderBytes;
}

GiHashKey GiTexelBuffer::Key(const uint8_t* buffer) {
  GiHashKey key;
  std::memcpy(key.bytes, buffer + kGiTexelBufferKey, 16);
  return key;
}
int32_t GiTexelBuffer::ElementCount(const uint8_t* buffer) { return ReadI32(buffer + kGiTexelBufferElementCount); }
int32_t GiTexelBuffer::ByteSize(const uint8_t* buffer) { return ReadI32(buffer + kGiTexelBufferByteSize); }
int32_t GiTexelBuffer::NoChangeFlag(const uint8_t* buffer) { return ReadI32(buffer + kGiTexelBufferChangeOverride); }
int32_t GiTexelBuffer::Format(const uint8_t* buffer) { return ReadI32(buffer + kGiTexelBufferElementFormat); }

uint8_t* GiTexelBuffer::Initialize(uint8_t* buffer, const GiHashKey& key, int32_t count, int32_t format) {
  std::memcpy(buffer + kGiTexelBufferKey, key.bytes, 16);
  WriteI32(buffer + kGiTexelBufferElementCount, count);
  // While the byte size is 0, StoredTexelCount would wrap below zero, so the range and status
  // functions must wait until a real size is in the header.
  WriteI32(buffer + kGiTexelBufferByteSize, 0);
  WriteI32(buffer + kGiTexelBufferChangeOverride, 0);
  WriteI32(buffer + kGiTexelBufferElementFormat, format);
  // Zero floats and zero halves are both all-zero bits.
  if (count > 0) std::memset(buffer + kGiTexelBufferHeaderBytes, 0, static_cast<size_t>(count) * BytesPerTexel(format));
  return buffer;
}

uint8_t* GiTexelBuffer::InitializeCube(uint8_t* buffer, int32_t faceSize, int32_t format) {
  const uint64_t bytes = GiCubeTexelBufferSize(faceSize, format);
  std::memcpy(buffer + kGiTexelBufferKey, kGiCubeOutputKey.bytes, 16);
  // Counts the top mip level only: for faceSize 4 it is 96, while the byte size below covers all
  // 128 texels.
  WriteI32(buffer + kGiTexelBufferElementCount, 6 * faceSize * faceSize);
  WriteI32(buffer + kGiTexelBufferByteSize, static_cast<int32_t>(bytes));
  WriteI32(buffer + kGiTexelBufferChangeOverride, 0);
  WriteI32(buffer + kGiTexelBufferElementFormat, format);
  std::memset(buffer + kGiTexelBufferHeaderBytes, 0, bytes - kGiTexelBufferHeaderBytes);
  return buffer;
}

// Key, byte size and format stay as they are. Texels beyond the element count, such as a cube
// buffer's lower mips and status texel, keep their contents.
void GiTexelBuffer::Clear(uint8_t* buffer) {
  const int32_t count = ElementCount(buffer);
  if (count > 0) {
    std::memset(buffer + kGiTexelBufferHeaderBytes, 0, static_cast<size_t>(count) * BytesPerTexel(Format(buffer)));
  }
  WriteI32(buffer + kGiTexelBufferChangeOverride, 0);
}

uint32_t GiTexelBuffer::StoredTexelCount(const uint8_t* buffer) {
  // A byte size of 2080 in format 0 gives (2080 - 32) / 16 = 128. Any format but 0 or 1 has a
  // texel size of 0 and would divide by zero.
  return (static_cast<uint32_t>(ByteSize(buffer)) - kGiTexelBufferHeaderBytes) / BytesPerTexel(Format(buffer));
}

GiTexelRange GiTexelBuffer::GetTexelRange(uint8_t* buffer) {
  const uint32_t texelBytes = BytesPerTexel(Format(buffer));
  uint8_t* first = buffer + kGiTexelBufferHeaderBytes;
  return GiTexelRange{first, first + static_cast<uint64_t>(StoredTexelCount(buffer)) * texelBytes, texelBytes};
}

bool GiTexelBuffer::IsStatusBelowThreshold(const uint8_t* buffer) {
  const int32_t format = Format(buffer);
  // The buffer must store at least two texels. In a cube buffer with faceSize 4 this is index 126,
  // the first one after the mips.
  const uint64_t status = static_cast<uint64_t>(StoredTexelCount(buffer)) - 2;
  float alpha = 0.0f;
  const uint8_t* texel = buffer + kGiTexelBufferHeaderBytes + status * BytesPerTexel(format);
  // Alpha is the fourth lane: byte 12 of a float texel, byte 6 of a half texel.
  if (format == 0) alpha = ReadF32(texel + 12);
  if (format == 1) alpha = HalfToFloat(static_cast<uint16_t>(texel[6] | (texel[7] << 8)));
  const float threshold = format == 1 ? kGiHalfStatusThreshold : kGiFloatStatusThreshold;
  // An alpha equal to the threshold, or a NaN, is not below it.
  return threshold > alpha;
}

void ReadTexelLanes(const uint8_t* texel, int32_t format, float out[4]) {
  for (int c = 0; c < 4; ++c) {
    if (format == 0) {
      out[c] = ReadF32(texel + 4 * c);
    } else if (format == 1) {
      out[c] = HalfToFloat(static_cast<uint16_t>(texel[2 * c] | (texel[2 * c + 1] << 8)));
    } else {
      out[c] = 0.0f;
    }
  }
}

// Stops at the first buffer that fails. Null entries are skipped, so an empty list without an
// extra buffer gives true.
bool AreTexelBuffersBelowThreshold(const uint8_t* const* buffers, int32_t count, const uint8_t* extra) {
  for (int32_t i = 0; i < count; ++i) {
    if (buffers[i] != nullptr && !GiTexelBuffer::IsStatusBelowThreshold(buffers[i])) return false;
  }
  return extra == nullptr || GiTexelBuffer::IsStatusBelowThreshold(extra);
}

bool IsTexelBufferBelowThreshold(const uint8_t* buffer) { return GiTexelBuffer::IsStatusBelowThreshold(buffer); }
