// A 32-bit mask in the layout older records stored (its record at version 1), for the tests' hand-made
// old records: reading them must upgrade the mask the way the current record's reader does.
#pragma once

#include "foundation/math/small_value_types.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/archives/transfer.h"
#include "serialization/transfers/value_array_elements.h"

template <class Archive>
void TransferVersionOneBitMask(Archive& archive, BitMask32& mask, const char* name) {
  if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(name, kTypeNameBitMask, &mask, 0);
    archive.SetVersion(1);
    archive.Transfer(mask.bits, kBitMaskBitsFieldName, kFieldBitMaskValue | kFieldCarried);
    archive.EndField();
  } else {
    archive.Transfer(mask.bits, kBitMaskBitsFieldName);
  }
}
