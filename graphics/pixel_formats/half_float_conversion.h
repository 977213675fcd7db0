// The image engine's half-float conversions. Two float-to-half rules coexist: the rounding one here
// (pixel converters) and the truncating FloatToHalf of foundation/math (the half bilinear rows store
// with it, as every other caller does). The tables live for the whole run.
#pragma once

#include <cstdint>

// Builds HalfToFloatTable and FloatToHalfBaseTable; called once at start-up, and again by the first
// conversion when start-up did not (later calls do nothing).
void InitHalfTables();
// 65,536 float bit patterns, one per half.
const uint32_t* HalfToFloatTable();
// 512 entries indexed by the float's sign and exponent bits (bits >> 23): the half's sign and
// exponent for exponents 113..141, 0 elsewhere.
const uint16_t* FloatToHalfBaseTable();

// Rounds to the nearest half, ties away from zero. A finite value too large for a half gives
// infinity and raises FE_OVERFLOW; values below 2^-25 give 0 (either sign).
uint16_t FloatToHalfRounded(float value);
// HalfToFloat through the table.
float HalfToFloatFromTable(uint16_t bits);
