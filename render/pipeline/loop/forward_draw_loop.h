// The forward draw loop: the draw callback of one chunk of a forward list's sorted pass records. For
// every record it decides whether the draw joins the current batch, sets the per-object built-in
// values that changed (lightmap scale-offsets, level-of-detail fade, ambient probe SH, realtime-
// lightmap volume, reflection probes, the vertex-lightmap matrix), sets up the
// lights of the pass's light mode and the shadows the object receives, and hands the (node, submesh)
// draw to the render-node batcher; each additional light's pass draws at once, inside that light's
// scissor rectangle. Between records it runs the callbacks of callback nodes whose
// render queue has been reached. The per-object value caches are shared with the other draw loops.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/spherical_harmonics.h"
#include "foundation/math/vector_math.h"
#include "render/pipeline/loop/probe_blend_record.h"
#include "render/pipeline/loop/realtime_lightmap_records.h"

class RenderDevice;
class RenderNodeQueue;
class RenderNodeBatcher;
struct RenderNode;
struct ShaderRenderState;
struct ForwardDrawChunk;
struct ForwardListData;

// A callback node: one of the nodes after the queue's ordinary ones whose custom data is this record
// with kind 1. Its queue places it in the queue order; its callback draws it.
constexpr int32_t kCallbackNodeKind = 1;
using RenderCallbackNodeFunction = void (*)(RenderNodeQueue* queue, int32_t nodeIndex, ShaderRenderState* state);
struct RenderCallbackNodeData {
  int32_t kind;
  int32_t queue;
  RenderCallbackNodeFunction callback;
};

// Bit 24 of the state flags: cleared whenever a callback node runs and at the end of a chunk.
constexpr uint32_t kStateFlagPassChain = 1u << 24;
// Keyword bits of a negative and a positive level-of-detail fade.
constexpr int32_t kLodFadeNegativeKeyword = 22;
constexpr int32_t kLodFadePositiveKeyword = 23;

// Built-in vectors the first caches write: the indices of "_LodFade", "_LightmapScaleOffset",
// "_DynamicLightmapScaleOffset" and "_HarmonicAr" (the first of seven) in the built-in name table,
// which shaders read them by.
constexpr int32_t kBuiltinLodFade = 60;
constexpr int32_t kBuiltinLightmapScaleOffset = 61;
constexpr int32_t kBuiltinRealtimeLightmapScaleOffset = 62;
constexpr int32_t kBuiltinProbeSh = 63;  // seven vectors
constexpr int32_t kProbeShVectorCount = 7;
// The level-of-detail fade's 16 steps and their scale (S, T), the tolerance of negative fades and the
// SH packing factor K.
constexpr float kLodFadeSteps = 16.0f;
constexpr float kLodFadeStepScale = 1.0f / 16.0f;
constexpr float kNegativeFadeTolerance = 1.0f / 512.0f;
constexpr float kProbeShPackFactor = 3.0f;

// The seven packed vectors of 27 SH coefficients.
void PackProbeSh(const SphericalHarmonicsL2& sh, Float4 out[kProbeShVectorCount]);
// Keyword 22 for a negative fade, 23 for a positive one, neither for zero.
void SetLodFadeKeywords(ShaderRenderState& state, float fade);

// The lightmap scale-offsets of the node: written when the node has a lightmap and no static batch,
// else the default (1, 1, 0, 0) once until a lightmapped node comes. A change flushes a pending batch.
struct LightmapStState {
  bool defaultWritten = false;
  void Apply(const RenderNode& node, RenderDevice& device, RenderNodeBatcher& batcher);
};
// The fade value of the node by sign class, 16-step level for positive fades and a tolerance for
// negative ones.
struct LodFadeState {
  bool written = false;
  float fade = 0.0f;
  void Apply(float value, RenderDevice& device, RenderNodeBatcher& batcher);
};
// The object's ambient SH as seven packed vectors.
struct ProbeShState {
  bool written = false;
  SphericalHarmonicsL2 sh{};
  void Apply(const SphericalHarmonicsL2& value, RenderDevice& device, RenderNodeBatcher& batcher);
};

// The values of the realtime-lightmap volume the node lies in (its volume index into the view's
// records; outside every volume the default record): three vectors, the world-to-volume matrix and
// the volume texture. Written when the index changes. Init resolves the value names once per chunk;
// a name the built-in tables hold is also written into the device's built-in values, one they lack
// into the chunk state's global sheet (when given).
struct DynamicLightmapState {
  static constexpr int32_t kNotWritten = -2;
  int32_t index = kNotWritten;
  const RealtimeLightmapRecord* defaultRecord = nullptr;
  ShaderRenderState* state = nullptr;
  int32_t vectorIds[3] = {};
  int32_t matrixId = 0;
  int32_t textureId = 0;
  void Init(const RealtimeLightmapRecord& fallback, ShaderRenderState* chunkState);
  void Apply(int32_t volumeIndex, const RealtimeLightmapRecords& records, RenderDevice& device,
             RenderNodeBatcher& batcher);
};
// The node's two reflection probes: per probe the box maximum, the box minimum with the probe's
// weight, the sampling position with the box-projection value and the decode values, and the cube
// texture. Written when any byte of the record differs.
struct ReflectionProbeState {
  bool written = false;
  ProbeBlendRecord record{};
  int32_t vectorIds[2][4] = {};
  int32_t textureIds[2] = {};
  void Init();
  void Apply(const ProbeBlendRecord& value, RenderDevice& device, RenderNodeBatcher& batcher);
};
// The last vertex-lightmap matrix a chunk wrote, and the chunk state whose global sheet keeps it.
struct VertexLightmapMatrixState {
  bool written = false;
  Matrix44 matrix;
  int32_t matrixId = 0;
  ShaderRenderState* state = nullptr;
  void Init(ShaderRenderState* chunkState);
};
constexpr int32_t kReflectionCubeDimension = 4;
// The identity with the scale and offset of the node's first lightmap scale-offset (the identity for
// a node without lightmap or in a static batch), for the vertex-lit lightmapped passes.
Matrix44 ComputeVertexLightmapMatrix(const RenderNode& node);
// Sets it for every draw of light modes 2 and 3 (written when it changes, which sends a pending batch
// out first).
void SetVertexLightmapMatrix(const RenderNode& node, VertexLightmapMatrixState& state, RenderDevice& device,
                             RenderNodeBatcher& batcher);

// Fills each chunk's callback-node and queue cursors for its first record (the nodes of earlier
// chunks' queues are theirs). The block is frame memory; the job frees it.
void AssignChunkCallbackCursors(ForwardDrawChunk* const* chunks, const ForwardListData* data, uint32_t chunkCount,
                                int32_t queueLow, uint32_t chunkSize);
// Schedules AssignChunkCallbackCursors after *handle, which becomes its handle.
void ScheduleChunkCallbackCursors(JobHandle* handle, ForwardDrawChunk* const* chunks, ForwardListData* data,
                                  uint32_t chunkCount, int32_t queueLow, uint32_t chunkSize);

void DrawForwardChunk(ForwardDrawChunk* chunk, ForwardListData* data);
// The device's draw-callback form of DrawForwardChunk.
void DrawForwardChunkCallback(void* chunk, void* data);
