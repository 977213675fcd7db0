// The native record of a managed handle that lets it go when the handle is finalised: what the record
// still holds (null by the time it is freed), whether a user holds the record, and whether the handle
// owns it. A record in use outlives its handle: its user frees it.
#pragma once

#include <cstdint>

#include "scripting/managed_strings.h"

struct NativeHandleRecord {
  void* held;
  int32_t inUse;
  int32_t owned;
};

// Owned by its handle, not in use, holding nothing; null (reported) without memory.
// Entry point for native code that gives a managed NativeHandle its record; the release row frees it.
NativeHandleRecord* CreateNativeHandleRecord();
// The handle lets the record go: nothing unless the handle owns it; a record in use is only disowned;
// otherwise it is freed, with an error first when it still holds something.
void ReleaseNativeHandleRecord(NativeHandleRecord* record);
// Frees the record (null: nothing).
void FreeNativeHandleRecord(NativeHandleRecord* record);
// The release of a managed handle's record from its finaliser: the handle's word is cleared at once,
// the record let go on the main thread.
void ReleaseNativeHandleOfManaged(ManagedObject* handle);
