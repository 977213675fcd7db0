// Stored plain states (their transitions without conditions, one leaf on one track) made into their
// records with the wide vector registers, where the processor has them (chosen once at run time).
#pragma once

#include <cstdint>

// The state of count transitions (at most 16) stored at stored (4 + 44 count + 120 bytes: the count,
// the transitions, the leaf's trees and the state's tail), written into state (its 64 bytes) and
// piece (52 count + 128 bytes in the state's reach) as a plain state: the slots and records of the
// transitions, then the leaf's tree index, tree slot, tree, node slot, node and data records, every
// link in place, every flag byte 0 or 1 and the padding 0. Up to 60 bytes past the records are
// written before the leaf is. *plain tells whether the stored bytes hold a plain state (transitions
// without conditions, one track naming its one tree of one leaf with empty tables): when not, state
// and piece hold nothing of use. *outside tells whether a destination is limit or more. False, with
// nothing written, when the processor lacks the registers.
bool WritePlainStateRows(const uint8_t* stored, uint32_t count, uint32_t limit, uint8_t* state, uint8_t* piece,
                         bool* outside, bool* plain);

// A run of plain states stored one after another, written as WritePlainStateRows writes each: state
// i into states + 64 i, its memory bumped from cursor up to end (every piece there in the reach of
// every state of the run). The run stops before the first state that is not whole in left bytes,
// does not fit before end, is not plain or has a destination of limit or more (the caller takes it
// alone; its memory then holds nothing of use), and after count states. stored, left and cursor
// are moved past the states written, and the largest clip and tree index of their leaves kept.
struct PlainStateRun {
  const uint8_t* stored;
  uint64_t left;
  uint8_t* cursor;
  const uint8_t* end;
  uint8_t* states;
  uint32_t count;
  uint32_t limit;
  int32_t largestClipIndex;
  int32_t largestTreeIndex;
};
// The number of states written (0 when the processor lacks the registers).
uint32_t WritePlainStateRun(PlainStateRun& run);
