// The particle vertex record: which words each vertex channel bit adds, in the order the billboard
// writer emits them (the tangent last), and the engine vertex slot each channel is declared on.
#pragma once

#include <cstdint>

constexpr int32_t kParticleVertexChannelCount = 14;
constexpr uint32_t kParticleChannelNormal = 1u << 1;
constexpr uint32_t kParticleChannelTangent = 1u << 2;
constexpr uint32_t kParticleChannelColor = 1u << 3;
constexpr uint32_t kParticleChannelTexCoord0 = 1u << 4;
constexpr uint32_t kParticleChannelTexCoord1Blend = 1u << 5;
constexpr uint32_t kParticleChannelSize = 1u << 7;
constexpr uint32_t kParticleChannelRotation = 1u << 8;
constexpr uint32_t kParticleChannelVelocity = 1u << 9;
constexpr uint32_t kParticleChannelAge = 1u << 10;
constexpr uint32_t kParticleChannelScriptVector0 = 1u << 11;
constexpr uint32_t kParticleChannelScriptVector1 = 1u << 12;
constexpr uint32_t kParticleChannelRandom = 1u << 13;
constexpr uint32_t kParticleChannelsAll = (1u << kParticleVertexChannelCount) - 1;
// The mesh-particle default before the mesh's own channels: position and colour.
constexpr uint32_t kMeshParticleBaseChannels = 9;
// The largest vertex record (every channel).
constexpr uint32_t kMaxParticleVertexStride = 176;

// Channel bits in the order their words follow one another in a vertex.
constexpr int32_t kParticleChannelEmitOrder[kParticleVertexChannelCount] = {0, 1, 3, 4, 5, 6, 7,
                                                                            8, 9, 10, 11, 12, 13, 2};
// 4-byte words of each channel bit.
constexpr uint8_t kParticleChannelWords[kParticleVertexChannelCount] = {3, 3, 4, 1, 2, 4, 4, 3, 3, 3, 2, 4, 4, 4};

// The byte offset of every enabled channel bit (offsets may be null); returns the stride.
uint32_t ComputeParticleVertexOffsets(uint32_t mask, uint32_t* offsets);

// The mask the writers and the declaration are built from for a custom mask: position always, and the
// first texture coordinates whenever the blended second ones are asked for (the declaration has no
// slot for the second set without the first).
uint32_t CompleteParticleChannelMask(uint32_t mask);
