// Blend shapes of a mesh: the channel look-ups, building a sparse frame from dense deltas, and
// adding the frames a channel weight selects to interleaved vertices (a skin job's) or to four
// indexed vertices held as structure of arrays.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "render/geometry/meshes/mesh/mesh.h"

struct SkinJob;

// A delta counts when its length is above this; a frame weight counts when above the other.
constexpr float kBlendShapeDeltaThreshold = 1e-5f;
constexpr float kBlendShapeWeightThreshold = 1e-5f;

// Channel i's name; the empty name outside the channels.
const char* GetBlendShapeChannelName(const MeshBlendShapeData& data, int32_t index);
// The first channel with the name (whole string) or the hash; -1 when none.
int32_t FindBlendShapeChannelByName(const MeshBlendShapeData& data, const char* name);
int32_t FindBlendShapeChannelByHash(const MeshBlendShapeData& data, uint32_t hash);
// The name as a shared string under tag 16, its hash and the frame range.
void InitBlendShapeChannel(BlendShapeChannel& channel, const char* name, int32_t firstFrame, int32_t frameCount);
// Frees the records, frames and full weights and releases every channel name.
// Entry point for callers outside the engine: nothing in game calls it.
void ClearBlendShapeData(MeshBlendShapeData& data);
// Appends one record; false (reported, unchanged) when memory runs out.
bool AppendBlendShapeVertex(MeshBlendShapeData& data, const BlendShapeVertex& record);

// Appends the frame's records (vertices whose position, normal or tangent delta counts) and fills
// the frame; normal and tangent deltas may be null. False (reported) when memory runs out.
bool BuildBlendShapeFrame(const Float3* positionDeltas, const Float3* normalDeltas, const Float3* tangentDeltas,
                          DynamicArray<BlendShapeVertex>& vertices, BlendShapeRecord& frame, uint32_t vertexCount);
// Zero-fills each given output (vertexCount x 3 floats) and writes the frame's deltas at their
// vertex indices (normals and tangents only when the frame has them).
void ExtractBlendShapeFrame(Float3* positions, Float3* normals, Float3* tangents,
                            const DynamicArray<BlendShapeVertex>& vertices, const BlendShapeRecord& frame,
                            uint32_t vertexCount);
// The first j >= 1 whose full weight is not below the weight, minus one (frameCount - 1 when none).
int32_t FindBlendFrameSegment(int32_t frameCount, const float* fullWeights, float weight);

// The source vertices copied to output with every weighted channel's frames added.
void ApplyBlendShapesToSkinJob(const SkinJob& job, uint8_t* output);
void ApplyBlendShapeFrame(const BlendShapeRecord& frame, const MeshBlendShapeData& data, float weight,
                          const SkinJob& job, uint8_t* output);
// Four lanes: positions and normals each as x[4], y[4], z[4]; tangents are not touched.
void ApplyBlendShapesToQuad(const SkinJob& job, const uint32_t vertexIndices[4], float* positions, float* normals);
void ApplyBlendShapeFrameToQuad(const BlendShapeRecord& frame, const MeshBlendShapeData& data, float weight,
                                const SkinJob& job, const uint32_t vertexIndices[4], float* positions,
                                float* normals);

// The frames a channel weight applies, with their weights (before the limit to 1): at most two.
struct BlendFrameSelection {
  int32_t frames[2];
  float weights[2];
  int32_t count;
};
BlendFrameSelection SelectBlendFrames(const MeshBlendShapeData& data, const BlendShapeChannel& channel, float weight);
