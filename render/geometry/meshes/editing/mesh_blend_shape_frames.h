// Adding blend-shape frames to a mesh from dense per-vertex deltas, and reading a frame back as dense
// deltas: what scripts build and inspect blend shapes with. Frames are only ever added to the last
// channel, with weights rising, so every channel's frames stay one contiguous, ordered run. Each
// operation checks everything first and changes nothing when it refuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/small_value_types.h"

class Mesh;

enum BlendShapeFrameResult : int32_t {
  kBlendShapeFrameDone = 0,
  kBlendShapeFrameMissingDeltas,       // no position deltas
  kBlendShapeFrameLengthMismatch,      // a given delta array does not hold one value per vertex
  kBlendShapeFrameNotLastChannel,      // the name is a channel that is not the last one
  kBlendShapeFrameWeightNotAscending,  // the weight is not above the channel's last frame's
  kBlendShapeFrameChannelOutOfRange,
  kBlendShapeFrameFrameOutOfRange,
  kBlendShapeFrameNoMemory,
};

// Dense deltas, one per vertex when given; normals and tangents may be absent (null, count 0).
struct BlendShapeFrameDeltas {
  const Float3* positions;
  size_t positionCount;
  const Float3* normals;
  size_t normalCount;
  const Float3* tangents;
  size_t tangentCount;
};

// Appends a frame of the weight to the channel of that name (a new channel after the last one when
// there is none of that name).
BlendShapeFrameResult AddBlendShapeFrame(Mesh& mesh, const char* name, float weight,
                                         const BlendShapeFrameDeltas& deltas);
// The channel's frame f as dense deltas into the given arrays (zero where the frame has none).
BlendShapeFrameResult GetBlendShapeFrameVertices(const Mesh& mesh, int32_t channel, int32_t frame,
                                                 const BlendShapeFrameDeltas& out);
// Checks only: the channel index, then the frame index within it.
BlendShapeFrameResult CheckBlendShapeFrameIndex(const Mesh& mesh, int32_t channel, int32_t frame);
// The weight at which the frame applies in full; 0 outside the frames.
float GetBlendShapeFrameWeight(const Mesh& mesh, int32_t channel, int32_t frame);
