// The head every enableable component's stored record begins with, for the tests' hand-made records
// of older layouts: the owning entity and the enabled switch, aligned after it.
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/transfers/object_pointer_transfers.h"

struct StoredComponentHead {
  GlobalObjectId owner = 0;
  uint8_t enabled = 1;

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.TransferReference(owner, kComponentOwnerFieldName, kFieldOwnedReference, kEntityReferenceTypeName);
    archive.Transfer(enabled, "enabled", kFieldCarried | kFieldBool);
    archive.Align();
  }
};
