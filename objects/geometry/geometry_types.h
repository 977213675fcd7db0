// The small geometry records and helpers that the object model shares with the mesh code: the
// axis-aligned box and the CRC-32 of a name.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/hashes/crc32.h"
#include "foundation/math/vector_math.h"

// Axis-aligned box, 24 bytes: centre, then the half sizes.
struct AABB {
  Float3 center;
  Float3 extent;
};
static_assert(sizeof(AABB) == 24);

// CRC-32 of a zero-terminated text without its terminator.
inline uint32_t ComputeCrc32String(const char* text) { return Crc32(text, std::strlen(text)); }
