// Stored transitions without conditions made into their records with the wide vector registers,
// where the processor has them (chosen once at run time).
#pragma once

#include <cstdint>

// The count (at most 16) stored transitions without conditions at stored, 44 bytes each (their zero
// condition count first), as records at records (48 bytes each, the condition array empty, each
// flag byte 0 or 1, the padding 0) and their slots at slots (just before records), each the distance
// to its record; *outside tells whether a destination is limit or more. Whole registers are moved: up to 64 bytes past
// the stored transitions are read and up to 64 bytes past the records written (the caller's memory
// after them, which it writes afterwards), and the slots are written as 64 bytes. False, with
// nothing written, when the processor lacks the registers.
bool WritePlainTransitionRows(const uint8_t* stored, uint32_t count, uint32_t limit, uint8_t* records, int32_t* slots,
                              bool* outside);
