#include "serialization/layouts/named_read_step.h"

#include "serialization/layouts/layout_tree.h"

namespace {
// Whether the step after one continues a run from it: both plain fields at a recorded distance in
// one parent (the later one's scan is the earlier one's match), the later one a node without
// children (a record's fields open its frame) apart by fixed sizes without rounding.
bool Continues(const NamedReadStep& before, const NamedReadStep& after, const LayoutTreeNode* nodes, size_t nodeCount) {
  if ((before.marks & kNamedStepScalarAtDistance) == 0 || (after.marks & kNamedStepScalarAtDistance) == 0 ||
      (after.marks & kNamedStepAlignedAfterScan) != 0 || after.skip < 0 || after.scanIndex != before.matchIndex) {
    return false;
  }
  const size_t match = static_cast<size_t>(after.matchIndex);
  return match < nodeCount && (match + 1 == nodeCount || nodes[match + 1].depth <= nodes[match].depth);
}
}  // namespace

void MarkNamedStepRuns(NamedReadStep* steps, size_t count, const LayoutTreeNode* nodes, size_t nodeCount) {
  if (count == 0) return;
  steps[count - 1].runLength = 0;
  // From the end: a step that the next one continues starts a run one longer than the next one's
  // (a run past the most steps a length holds still covers as many as it can name).
  for (size_t i = count - 1; i-- > 0;) {
    const uint16_t next = steps[i + 1].runLength;
    steps[i].runLength = !Continues(steps[i], steps[i + 1], nodes, nodeCount) ? 0
                         : next < kMaxNamedStepRun                           ? static_cast<uint16_t>(next + 1)
                                                                             : next;
  }
  for (size_t i = 0; i < count; ++i) {
    if (steps[i].runLength < kMinNamedStepRun) steps[i].runLength = 0;
  }
}
