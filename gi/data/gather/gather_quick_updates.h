// Bringing a system's gather outputs up to date when only override colours changed: each changed
// input's committed contribution leaves every element it reaches and its new colour enters, without
// an image. Also the outputs' default entries and the two texel readers of the full gathers.
#pragma once
#include <emmintrin.h>

#include <cstdint>

#include "gi/data/gather/gather_input_state.h"
#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_cube_map_request.h"

// The callers checked the state, the object and the dirty words; true.
bool UpdateWordOutputOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject,
                               GiIwOutputRecord* wordOutput);
bool UpdatePairOutputOverrides(GiGatherInputState* state, const GiGatherObject* gatherObject,
                               GiIwOutputRecord* pairOutput);

// Every entry (the record's count) the encoding of the zero colour.
void FillWordOutputDefault(GiIwOutputRecord* record);
void FillPairOutputDefault(GiIwOutputRecord* record);

// Texel (x, y) of 4-byte texels: word trunc(y x rowPitch / 4) + x. Squared: (r^2, g^2, b^2, a) in
// units of 1/255; RGBM: the colour times a x scale / 255, alpha 1.
__m128 ReadImageTexelSquared(const GiImageDesc& image, int32_t x, int32_t y);
__m128 ReadImageTexelRgbm(const GiImageDesc& image, int32_t x, int32_t y);

// The pair output's lanes limited to 0..kGatherHalfUpper (upper bound first, so NaN gives the bound)
// as four binary16 values, lane 0 lowest.
uint64_t GiEncodePairEntry(__m128 value);
