// Texel buffers: caller-allocated blocks that start with a 32-byte header (key, element count, byte
// size, no-change flag, texel format) and continue with texels of four floats or four halves. The
// runtime writes its results into them and reads them back as inputs. All fields are read and
// written through fixed-width accesses at their offsets: the layout is shared data.
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

struct GiIwObject;

constexpr uint32_t kGiTexelBufferHeaderBytes = 32;
constexpr uint32_t kGiTexelBufferKey = 0;
constexpr uint32_t kGiTexelBufferElementCount = 16;
constexpr uint32_t kGiTexelBufferByteSize = 20;
constexpr uint32_t kGiTexelBufferChangeOverride = 24;  // the no-change flag
constexpr uint32_t kGiTexelBufferElementFormat = 28;

// 16 for format 0 (four floats), 8 for format 1 (four halves), 0 for any other.
uint32_t BytesPerTexel(int32_t format);
// count x BytesPerTexel(format) + 32, computed in 64 bits.
uint64_t GiTexelBufferSize(int64_t count, int32_t format);
// ((24 a^2 - 6) / 3 + 2) texels of the format, plus the header: six faces with their mip levels,
// then the status texel and one more.
uint64_t GiCubeTexelBufferSize(int64_t faceSize, int32_t format);

struct GiTexelRange {
  uint8_t* first;
  uint8_t* end;
  uint32_t texelBytes;
};

struct GiTexelBuffer {
  // Key, count, byte size 0, no-change flag 0, format; count zero texels.
  static uint8_t* Initialize(uint8_t* buffer, const GiHashKey& key, int32_t count, int32_t format);
  // A QXIW object's group output: its key, Q elements, byte size (g2 + g3 + 1) texels plus the
  // header, no-change flag 0, the format, those texels zero. The object is trusted.
  static uint8_t* InitializeForIw(uint8_t* buffer, const GiIwObject* object, int32_t format);
  // The cube output key, 6 a^2 elements, the cube byte size, every texel byte zero.
  static uint8_t* InitializeCube(uint8_t* buffer, int32_t faceSize, int32_t format);
  // Zeroes count texels and the no-change flag.
  static void Clear(uint8_t* buffer);
  // (byte size - 32) / texel size; formats 0 and 1 only.
  static uint32_t StoredTexelCount(const uint8_t* buffer);
  // Entry point for callers walking a buffer's texels as one range: no part of game calls it.
  static GiTexelRange GetTexelRange(uint8_t* buffer);
  // The alpha of the status texel (index stored count - 2) is below the format's threshold.
  static bool IsStatusBelowThreshold(const uint8_t* buffer);

  static GiHashKey Key(const uint8_t* buffer);
  static int32_t ElementCount(const uint8_t* buffer);
  static int32_t ByteSize(const uint8_t* buffer);
  static int32_t NoChangeFlag(const uint8_t* buffer);
  static int32_t Format(const uint8_t* buffer);
};

// The four lanes of one stored texel: floats (format 0), halves widened (format 1), zeros for a
// format without storage.
void ReadTexelLanes(const uint8_t* texel, int32_t format, float out[4]);

// Every non-null buffer of the list, then the extra one when given, passes the status test.
// Entry point for callers testing a list of buffers at once: game's volumes test their sources one by one
// with their own guards; no part of game calls it.
bool AreTexelBuffersBelowThreshold(const uint8_t* const* buffers, int32_t count, const uint8_t* extra);
bool IsTexelBufferBelowThreshold(const uint8_t* buffer);
