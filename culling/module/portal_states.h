// The open state of the data block's portals as the live gate components have it: one bit per
// portal (set = open) in 32-bit words, made when the scene renderer set binds a block, and changed
// one bit at a time afterwards.
#pragma once

#include <cstdint>

#include "culling/data/visibility_data_block.h"

// Null when the block has no portals or no loaded scene lists a gate for them: every portal is then
// open. Otherwise (portal count + 31) / 32 words under the kit's tag, 16-aligned; the caller frees
// them. Every gate found learns its portal index.
uint32_t* BuildPortalStateBits(const VisibilityDataBlock* block);
// An index at or beyond the block's portal count is reported as an error and changes nothing.
void SetPortalStateBit(const VisibilityDataBlock* block, uint32_t* bits, int32_t portal, bool open);
