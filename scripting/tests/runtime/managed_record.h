// Test helper: a managed object as a record the stored-object helper transfers, through the
// object's transfer programs.
#pragma once

#include "scripting/serialization/managed_transfer_programs.h"

struct ManagedRecord {
  static constexpr const char* kTransferTypeName = "ManagedRecord";
  ManagedObject* instance;
  ManagedClass* klass;
  ScriptClassRecord* record;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferManagedObject(archive, instance, klass, record);
  }
};
