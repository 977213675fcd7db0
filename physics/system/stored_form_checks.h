// What the readers of the physics components share: whether a binary store was cut short, so that
// nothing of what was read is taken, and what a stored setting that is not a number becomes (its
// default; the ranges of the setters hold).
#pragma once

#include <algorithm>
#include <cmath>

#include "foundation/math/vector_math.h"
#include "serialization/archives/archives.h"

template <class Archive>
bool StoreCutShort(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
    return archive.reader.HasFailed();
  } else {
    return false;
  }
}

inline float StoredInRange(float value, float fallback, float low, float high) {
  return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

inline Float3 StoredFinite(const Float3& value) {
  return std::isfinite(value.x) && std::isfinite(value.y) && std::isfinite(value.z) ? value : Float3{0.0f, 0.0f, 0.0f};
}
