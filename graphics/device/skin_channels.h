// The vertex channels GPU skinning deforms and how a skinned stream's stride names them. A skinned
// mesh's stream 0 holds exactly position, normal and tangent (as present), so its stride tells the
// back-ends which channels the skinning program reads and writes.
#pragma once

#include <cstdint>

// Channel bits of the sets that have a skinning program.
constexpr uint32_t kSkinChannelPosition = 0x1;
constexpr uint32_t kSkinChannelNormal = 0x2;
constexpr uint32_t kSkinChannelTangent = 0x80;

// 12 bytes: position; 24: with the normal; 28: with the tangent; 40: with both. 0 for any other.
constexpr uint32_t SkinChannelsOfStride(int32_t stride) {
  switch (stride) {
    case 12: return kSkinChannelPosition;
    case 24: return kSkinChannelPosition | kSkinChannelNormal;
    case 28: return kSkinChannelPosition | kSkinChannelTangent;
    case 40: return kSkinChannelPosition | kSkinChannelNormal | kSkinChannelTangent;
    default: return 0;
  }
}
