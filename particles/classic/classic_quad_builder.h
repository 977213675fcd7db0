// The classic renderer's draw: the per-camera snapshot a render node carries, the 36-byte vertex it
// writes (four per particle, no indices, drawn as quads) and the builder that turns the particle copy
// into camera-facing, rotated, stretched, flat or upright quads in world space. Main thread, inside
// the camera's render loop.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"
#include "objects/rendering/renderable.h"
#include "particles/classic/classic_particle.h"

struct ClassicQuadVertex {
  Float3 position;
  Float3 normal;
  Rgba8Color color;
  Float2 uv;
};
static_assert(sizeof(ClassicQuadVertex) == 36, "the classic vertex is 36 bytes");

constexpr int32_t kClassicQuadVertexStride = static_cast<int32_t>(sizeof(ClassicQuadVertex));
// Position, normal, colour and the first texture coordinates.
constexpr uint32_t kClassicQuadChannels = 0xFu;

// Render modes.
constexpr int32_t kClassicModeBillboard = 0;
constexpr int32_t kClassicModeStretched = 1;
constexpr int32_t kClassicModeSortedBillboard = 2;
constexpr int32_t kClassicModeStretchedWide = 3;
constexpr int32_t kClassicModeFlat = 4;
constexpr int32_t kClassicModeUpright = 5;

struct ClassicQuadBatch {
  Matrix44 particleToWorld;
  Matrix44 worldToCamera;
  Float3 cameraVelocity;
  Quat cameraRotation;
  float sizeScale;
  float sizeBias;
  float cameraStretch;
  float stretchSpeed;
  float stretchLength;
  int32_t renderMode;
  int32_t frameTotal;
  uint8_t worldSimulation;
  int32_t particleCount;
  ClassicParticle* particleCopy;
  int32_t tileCount;
  FloatRect* tileCopy;
};

// Writes batch.particleCount × 4 vertices to out. swapRedBlue exchanges the colour's red and blue
// bytes for devices that read vertex colours in that order. false (reported, nothing written past
// what was built) only when the sorted order finds no memory.
bool BuildClassicQuads(ClassicQuadVertex* out, const ClassicQuadBatch& batch, const ClassicParticle* particles,
                       const FloatRect* tiles, bool swapRedBlue);

// The node's draw: a chunk of the current device's dynamic vertex buffer, the quads, the identity
// object-to-world matrix, the node's shader values and the draw with the classic declaration.
void ClassicQuadDrawCallback(RenderNode* nodes, int32_t nodeIndex, const uint32_t* appliedPass, int32_t extra);

// What the last draw of a classic node gave the device: particles drawn and the vertices written.
struct ClassicDrawSummary {
  uint64_t draws;
  int32_t particles;
  int32_t vertices;
};
const ClassicDrawSummary& GetLastClassicDraw();
