// The cursor over the marked groups of a lightmap readback mapping (a QXRD blob): the caller marks
// the groups to read back with a negative marker, and each step consumes the next mark.
#pragma once
#include <cstdint>

struct QxrdGroupCursor {
  const uint8_t* directEntries;  // the N 8-byte entries (u16, u16, u32) of the second table
  const uint8_t* boundaries;     // G 32-bit group boundaries into those entries
  float* markers;                // one per group: negative (or not a number) marks it
  uint32_t firstBoundary;
  int32_t group;
  int32_t groupCount;  // G - 1

  // Lays the cursor over a QXRD blob (trusted: validated when loaded) and the caller's markers, then
  // moves to the first marked group (Next).
  QxrdGroupCursor* Initialize(const void* qxrdBlob, float* groupMarkers);
  // From the current group on, the first marked group whose range is not empty: its mark becomes
  // 0 and the cursor stays on it (true). Past the last group false, no marker changed. Marked groups
  // with an empty range are passed over and keep their marks.
  bool Next();
  // The boundary of group g (0 to G - 1).
  uint32_t Boundary(int32_t g) const;
};
