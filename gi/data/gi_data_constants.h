// Constants of the GI data the runtime and the engine side share: the reserved keys and the status
// thresholds of texel buffers.
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"

// Stands for "no object": the key of null list entries and of failed key reads. All bytes 0xFF.
constexpr GiHashKey kGiInvalidKey = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF}};
// The key of a caller's own cube output buffer in key tables ("GI cube output").
constexpr GiHashKey kGiCubeOutputKey = {{0x47, 0x49, 0x20, 0x63, 0x75, 0x62, 0x65, 0x20, 0x6F, 0x75, 0x74, 0x70, 0x75,
                                         0x74, 0x00, 0x01}};
// A buffer's status texel below these (in alpha) means it changed too little to recompute from.
constexpr float kGiHalfStatusThreshold = 1.0e-3f;
constexpr float kGiFloatStatusThreshold = 1.0e-4f;
