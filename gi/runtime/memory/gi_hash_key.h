// The 128-bit key of GI objects and data: the engine's Hash128, ordered by its two little-endian
// 64-bit halves (first half first, both unsigned).
#pragma once

#include "foundation/hashes/hash128.h"

struct GiString;

using GiHashKey = Hash128;

inline bool GiHashKeyLess(const GiHashKey& a, const GiHashKey& b) { return Hash128::Less(a, b); }
inline bool GiHashKeyNotEqual(const GiHashKey& a, const GiHashKey& b) { return !(a == b); }

// The key as four 32-bit hexadecimal numbers: high and low word of the first half, then of the
// second.
void FormatGiHashKey(const GiHashKey& key, GiString* output);
