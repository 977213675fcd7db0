/*
 * Finds the two tables it needs inside a QXRD blob from the counts in the blob's header, then
 * steps through the groups the caller has marked. The markers belong to the caller and are changed
 * during the walk.
 */
#include "gi/data/gi_qxrd_group_cursor.h"

#include <cstring>

namespace {

uint32_t ReadWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}
uint32_t Up(uint32_t value, uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

}  // namespace

uint32_t QxrdGroupCursor::Boundary(int32_t g) const { return ReadWord(boundaries + 4 * static_cast<size_t>(g)); }

QxrdGroupCursor* QxrdGroupCursor::Initialize(const void* qxrdBlob, float* groupMarkers) {
  const auto* blob = static_cast<const uint8_t*>(qxrdBlob);
  const uint32_t n = ReadWord(blob + 8), g = ReadWord(blob + 12), e = ReadWord(blob + 16);
  // With N = 10 and E = 3 this is 32 + 2 x 16 + 8 x 4 = 96, and the boundaries start at 96 + 8 x
  // 10 = 176.
  const size_t direct = 32 + 2 * size_t{Up(n, 8)} + 8 * size_t{Up(e, 2)};
  directEntries = blob + direct;
  boundaries = blob + direct + 8 * size_t{Up(n, 2)};
  markers = groupMarkers;
  group = 0;
  groupCount = static_cast<int32_t>(g) - 1;
  // A blob without boundaries has no group (and no boundary 0 to read).
  firstBoundary = g > 0 ? Boundary(0) : 0;
  Next();
  return this;
}

bool QxrdGroupCursor::Next() {
  for (; group < groupCount; ++group) {
    // Written so that a NaN marker counts as marked.
    const bool marked = !(markers[group] >= 0.0f);
    if (marked && Boundary(group + 1) != Boundary(group)) {
      // Clearing the mark is also what lets the next call move on, because the group index is not
      // advanced here.
      markers[group] = 0.0f;
      return true;
    }
  }
  return false;
}
