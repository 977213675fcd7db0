/*
 * Stores a target as its signed distance from the field's own address, so a field that moves
 * without its target must be set again.
 */
#include "serialization/archives/relative_offset.h"

#include "foundation/reporting/report.h"

bool RelativeOffset::Set(const void* target) {
  if (target == nullptr) {
    offset = 0;
    return true;
  }
  const int64_t distance = static_cast<int64_t>(reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(this));
  // A field at 0x1000 with its target at 0xFF0 stores -16.
  if (distance == 0 || distance >= (int64_t{1} << 31) || distance < -(int64_t{1} << 31)) {
    offset = 0;
    ENGINE_REPORT(kReportError, "A relocatable record's target lies %lld bytes from its offset field, outside the 32-bit range",
                  static_cast<long long>(distance));
    return false;
  }
  offset = static_cast<int32_t>(distance);
  return true;
}
