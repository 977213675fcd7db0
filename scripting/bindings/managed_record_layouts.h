// The layouts of the value records as the generated C# declares them (offsets and sizes on this
// build, from the binding tables' generator), and their check against the loaded engine assembly:
// a record the runtime lays out otherwise would corrupt every binding that passes it in place, so
// on a mismatch no managed code runs.
#pragma once

#include <cstdint>

#include "platform/script_runtime/script_runtime_entries.h"

struct ManagedRecordFieldLayout {
  const char* name;
  uint32_t offset;
};
struct ManagedRecordLayout {
  const char* nameSpace;
  const char* name;
  uint32_t size;
  const ManagedRecordFieldLayout* fields;
  uint32_t fieldCount;
};

extern const ManagedRecordLayout kManagedRecordLayouts[];
extern const uint32_t kManagedRecordLayoutCount;

// True when every record of the table is laid out so in the image; otherwise false after one
// report per record or field that differs (or is missing).
bool CheckManagedRecordLayouts(ManagedImage* image, const ManagedRecordLayout* layouts, uint32_t count);
inline bool CheckManagedRecordLayouts(ManagedImage* image) {
  return CheckManagedRecordLayouts(image, kManagedRecordLayouts, kManagedRecordLayoutCount);
}
