// One look-up a named reader recorded: what must be the same pointers and indices for it to be
// replayed, and its result. Kept in the reader's plan and, once recorded, with the stored tree it
// was recorded on, so that every reader after it replays the same steps.
#pragma once

#include <cstddef>
#include <cstdint>

// NamedReadStep::marks bits.
constexpr uint8_t kNamedStepMatchIsArray = 1;
// A plain field at a recorded distance: neither an element nor a field of any type, and only fixed
// sizes lie between the scan and the match (with the rounding of kNamedStepAlignedAfterScan), or
// the scan node is a string whose end the reader keeps (kNamedStepPastString). A step so marked is
// replayed inline.
constexpr uint8_t kNamedStepScalarAtDistance = 2;
// The distance is the size of a fixed-size scan node stored aligned after it: the match starts at
// the scan position plus the distance, rounded up to a multiple of 4.
constexpr uint8_t kNamedStepAlignedAfterScan = 4;
// The look-up accepted any stored type.
constexpr uint8_t kNamedStepAcceptAnyType = 8;
// A fixed-size array element, placed by the array cursor at replay.
constexpr uint8_t kNamedStepElement = 16;
// The match is the sibling after a scan node of the common string shape whose end follows from its
// characters (skip is -1): when the reader read that string last, at the scan position, the match
// starts where the string ended.
constexpr uint8_t kNamedStepPastString = 32;
// The most steps a run names (see NamedReadStep::runLength); a longer run is taken up again by its
// step after them.
constexpr uint16_t kMaxNamedStepRun = UINT16_MAX;

// The scan node, a child of the parent, also names the parent. 32 bytes: a long plan streams
// through them.
struct NamedReadStep {
  const char* fieldName;
  const char* typeName;
  // A child is never the tree's first node, so index 0 (the null iterator's) never matches.
  int32_t scanIndex;  // -1: the parent had no child left to scan
  int32_t matchIndex;
  // Bytes from the scan position to the match when only fixed sizes lie between (before the
  // rounding of kNamedStepAlignedAfterScan); else -1.
  int32_t skip;
  int8_t result;  // kFieldPresent or kFieldPresentFixedSize
  uint8_t marks;  // kNamedStep* bits
  // Only in a plan a stored tree holds, which no reader rewrites: how many steps after this one
  // continue a run of plain fields in one parent, each at its recorded distance from the one
  // before, so that a reader that took this step takes them by their names and types alone. 0 in a
  // plan being recorded.
  uint16_t runLength;
  static uint8_t Marks(uint8_t matchIsArray, bool acceptAnyType, bool element, int32_t skip,
                       bool alignedAfterScan = false, bool pastString = false) {
    const bool plain = !acceptAnyType && !element;
    const bool atDistance = skip >= 0 || (pastString && skip < 0);
    return static_cast<uint8_t>((matchIsArray != 0 ? kNamedStepMatchIsArray : 0) |
                                (plain && atDistance ? kNamedStepScalarAtDistance : 0) |
                                (alignedAfterScan ? kNamedStepAlignedAfterScan : 0) |
                                (acceptAnyType ? kNamedStepAcceptAnyType : 0) | (element ? kNamedStepElement : 0) |
                                (pastString && skip < 0 ? kNamedStepPastString : 0));
  }
  bool AcceptsAnyType() const { return (marks & kNamedStepAcceptAnyType) != 0; }
  bool IsElement() const { return (marks & kNamedStepElement) != 0; }
  // Where the match starts for a scan at scanPosition; skip must be known.
  uint64_t MatchPosition(uint64_t scanPosition) const {
    const uint64_t position = scanPosition + static_cast<uint32_t>(skip);
    return (marks & kNamedStepAlignedAfterScan) != 0 ? (position + 3) & ~uint64_t(3) : position;
  }
};
static_assert(sizeof(NamedReadStep) == 32);

struct LayoutTreeNode;

// Runs shorter than this are not marked: taking up a run and writing back after it cost about as
// much as replaying a few steps one by one.
constexpr uint16_t kMinNamedStepRun = 3;
// Fills in the runLength of every step of a finished plan of count steps recorded on the tree
// nodes of nodeCount nodes.
void MarkNamedStepRuns(NamedReadStep* steps, size_t count, const LayoutTreeNode* nodes, size_t nodeCount);
