// Writes a system's transfer blob for the compact-weight solve: one block of texels, each a weighted
// sum of the same inputs with 4-bit weights (used squared), laid out field by field as the solve
// reads it (header, block descriptor, source identifiers and values, zero quad neighbour flags, then
// the block's arrays). No copies and no directional texels. The content tool and tests build the
// blobs their systems solve with it.
#pragma once

#include <cstdint>
#include <vector>

#include "gi/runtime/memory/gi_hash_key.h"

struct GiTransferInput {
  uint16_t source = 0;   // which input buffer of the solve
  uint32_t element = 0;  // its element index there
  uint16_t scale = 0;    // times 1/4096
};
struct GiTransferTexel {
  uint16_t x = 0, y = 0;
  std::vector<uint8_t> weights;  // one 4-bit weight per input (0 to 15), in input order
};
struct GiTransferDescription {
  uint16_t width = 0, height = 0;
  std::vector<GiHashKey> sourceKeys;    // one per source: the solve's source count
  // Per source the stored texel count the solve entry expects of its buffer, less one (the key
  // table's value the entry matches the posted buffer against); empty: 0 for every source.
  std::vector<uint32_t> sourceValues;
  std::vector<GiTransferInput> inputs;  // grouped by source, sources ascending
  std::vector<GiTransferTexel> texels;
};

// The blob's bytes; empty when the description does not fit the block's fields (inputs out of
// source order or naming no source, source values not one per source, a weight above 15, a texel outside width x height, a missing
// weight, more than 65535 inputs or texels).
std::vector<uint8_t> WriteCompactTransferBlob(const GiTransferDescription& description);
