// What a Direct3D 12 draw counts: primitives, vertices, draw calls and batches per draw record,
// when the device collects statistics.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/device/frame_statistics.h"

// Adds one record's figures: instances (0 counts as 1) x primitives of the drawn count (indices
// when indexed, else vertices) and instances x vertices, a draw call, and a batch for the first
// record of a batch.
void CountD3D12DrawRecord(FrameStatistics* statistics, const DrawRange& range, bool indexed, bool firstOfBatch);
