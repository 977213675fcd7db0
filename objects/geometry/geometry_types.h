// The small geometry records and helpers that the object model shares with the mesh code: the
// axis-aligned box (a foundation value type) and the CRC-32 of a name.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/hashes/crc32.h"
#include "foundation/math/small_value_types.h"

// CRC-32 of a zero-terminated text without its terminator.
inline uint32_t ComputeCrc32String(const char* text) { return Crc32(text, std::strlen(text)); }
