// What the readers of the physics components share: whether a binary store was cut short, so that
// nothing of what was read is taken.
#pragma once

#include "serialization/archives/archives.h"

template <class Archive>
bool StoreCutShort(Archive& archive) {
  if constexpr (Archive::kKind == ArchiveKind::kBinaryReader || Archive::kKind == ArchiveKind::kSwappedBinaryReader) {
    return archive.reader.HasFailed();
  } else {
    return false;
  }
}
