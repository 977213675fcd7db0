// The generated geometry of impostors: each instance copies its card's outline, every corner a
// 36-byte vertex of the instance position, the corner and the instance values, for the vertex
// shader to expand towards the camera. Instances of a batch are gathered into groups of one card,
// each small enough for 16-bit indices. And the camera basis the shader expands cards with.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "render/pipeline/impostors/impostor_data.h"

// Position (3 floats), texture coordinate 0 (2) and texture coordinate 1 (4): channel mask 25.
constexpr uint32_t kImpostorChannelMask = 25;
constexpr int32_t kImpostorVertexStride = 36;

struct ImpostorInstance {
  const ImpostorData* data;  // the grouping key
  Float3 position;
  float widthScale;
  float heightScale;
  float viewAngle;
  int32_t fourthValue;
};

struct ImpostorVertex {
  Float3 position;
  Float2 corner;
  float widthScale;
  float heightScale;
  float viewAngle;
  float fourthValue;
};
static_assert(sizeof(ImpostorVertex) == kImpostorVertexStride);

// Instances [first, end): every template index plus the instance's vertex base (from vertexBase,
// growing by the card's vertex count per instance) into indexOut, then one vertex per template
// corner and instance into vertexOut.
void GenerateImpostorGeometry(ImpostorVertex* vertexOut, uint16_t* indexOut, const ImpostorData& data,
                              const ImpostorInstance* instances, int32_t first, int32_t end, int32_t vertexBase);

// Instances a draw of this card may hold: 65535 / its vertex count (0 without vertices).
int32_t ImpostorGroupLimit(const ImpostorData& data);
// Whether an instance is drawn at all: both scales above 0.
bool IsImpostorInstanceShown(const ImpostorInstance& instance);

// Gathers the next group from instances[first, count): the first shown instance and the following
// shown ones of the same card, moved (swapped) together right after it, up to the card's limit.
// Returns the group's end; *groupFirst is its first instance (count when none is left).
int32_t GatherImpostorGroup(ImpostorInstance* instances, int32_t first, int32_t count, int32_t* groupFirst);

// An angle in [0, one full turn).
float WrapImpostorViewAngle(float angle);

// From a world-to-camera matrix: forward = its third row, right = normalise(forward x up) or, when
// that is degenerate, its first row; outForward = normalise(up x right); the angle of right about
// the vertical, atan2(-right.x, right.z), in [0, one full turn).
void ComputeImpostorCameraBasis(const Matrix44& view, Float3* outRight, Float3* outForward, float* outAngle);
