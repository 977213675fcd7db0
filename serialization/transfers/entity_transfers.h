// The stored forms of Entity that its transfers read besides the current one.
#pragma once

#include <cstdint>

#include "serialization/transfers/object_pointer_transfers.h"

// A component slot as versions 4 and older stored it: a class id (ignored on reading) and the
// component.
struct StoredComponentPair {
  static constexpr const char* kTransferTypeName = "pair";
  int32_t classId;
  GlobalObjectId component;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(classId, kPairFirstFieldName);
    archive.TransferReference(component, kPairSecondFieldName, 0, kComponentReferenceTypeName);
  }
};
