// The stored managed fields of a script component read on a loading thread, where no managed
// instance can be made: the rest of the object's data (and, for the named reader, the stored layout)
// is kept, and read into the instance once the main thread has bound it.
#pragma once

#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "serialization/archives/archives.h"

struct ScriptClassRecord;
struct DeferredManagedFields;

// Null when the data could not be kept (reported).
DeferredManagedFields* CaptureManagedFields(BinaryReader& archive);
DeferredManagedFields* CaptureManagedFields(SwappedBinaryReader& archive);
// The named reader stands in the object's root field.
DeferredManagedFields* CaptureManagedFields(NamedFieldReader& archive);
// Reads the kept fields into the instance (nothing for a null instance), then frees them.
void ApplyDeferredManagedFields(DeferredManagedFields* fields, ManagedObject* instance, ManagedClass* scriptClass,
                                ScriptClassRecord* record, const char* className);
void FreeDeferredManagedFields(DeferredManagedFields* fields);
