/*
 * Clears, copies and compares the record byte by byte, so 0.0 and -0.0 count as different values.
 */
#include "render/pipeline/loop/probe_blend_record.h"

#include <cstring>

void ProbeBlendRecord::Clear() { std::memset(this, 0, sizeof *this); }
void ProbeBlendRecord::CopyFrom(const ProbeBlendRecord& other) { std::memcpy(this, &other, sizeof *this); }
bool ProbeBlendRecord::Differs(const ProbeBlendRecord& other) const {
  return std::memcmp(this, &other, sizeof *this) != 0;
}
