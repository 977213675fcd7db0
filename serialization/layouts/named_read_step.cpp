#include "serialization/layouts/named_read_step.h"

namespace {
// Whether the step after one continues a run from it: both plain fields at a recorded distance in
// one parent (the later one's scan is the earlier one's match), of one type, apart by a size
// without rounding.
bool Continues(const NamedReadStep& before, const NamedReadStep& after) {
  return (before.marks & kNamedStepScalarAtDistance) != 0 && (after.marks & kNamedStepScalarAtDistance) != 0 &&
         (after.marks & kNamedStepAlignedAfterScan) == 0 && after.scanIndex == before.matchIndex &&
         after.typeName == before.typeName && after.skip > 0;
}
}  // namespace

void MarkNamedStepRuns(NamedReadStep* steps, size_t count) {
  if (count == 0) return;
  steps[count - 1].runLength = 0;
  // From the end: a step continues the run of the one after it when the distances agree.
  for (size_t i = count - 1; i-- > 0;) {
    NamedReadStep& step = steps[i];
    const NamedReadStep& next = steps[i + 1];
    if (!Continues(step, next)) {
      step.runLength = 0;
    } else if (next.runLength != 0 && steps[i + 2].skip == next.skip) {
      // A run past the most steps a length holds still covers as many as it can name.
      step.runLength = next.runLength < kMaxNamedStepRun ? static_cast<uint16_t>(next.runLength + 1) : kMaxNamedStepRun;
    } else {
      step.runLength = 1;
    }
  }
}
