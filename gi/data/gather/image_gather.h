// The full gathers: every output element's colour from the input image, as the weighted mean of its
// references' samples (an overridden input contributes its colour instead of its samples). Word
// output from an 8-bit colour-with-alpha image, pair output from an RGBM image with its scale.
#pragma once
#include <cstdint>

#include "gi/data/gather/gather_input_state.h"
#include "gi/data/gather/gather_layouts.h"
#include "gi/data/gi_cube_map_request.h"

// Sample positions are shifted right by shift before they address the image. The table is trusted
// (the update operations' callers pass validated data); commits the record array's override colours
// and clears its dirty word. True.
bool GatherWordOutputFromImage(GiGatherInputState* state, const uint8_t* gatherTable, const GiImageDesc& image,
                               int32_t shift, GiIwOutputRecord* wordOutput);
bool GatherPairOutputFromImage(GiGatherInputState* state, const uint8_t* gatherTable, const GiImageDesc& image,
                               int32_t shift, GiIwOutputRecord* pairOutput);
