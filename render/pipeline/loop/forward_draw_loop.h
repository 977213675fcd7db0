// The forward draw loop: the draw callback of one chunk of a forward list's sorted pass records. For
// every record it decides whether the draw joins the current batch, sets the per-object built-in
// values that changed (lightmap scale-offsets, level-of-detail fade, ambient probe SH), sets up the
// lights of the pass's light mode and the shadows the object receives, and hands the (node, submesh)
// draw to the render-node batcher; each additional light's pass draws at once, inside that light's
// scissor rectangle. Between records it runs the callbacks of callback nodes whose
// render queue has been reached. The per-object value caches are shared with the other draw loops.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/math/spherical_harmonics.h"
#include "foundation/math/vector_math.h"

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

// Built-in vectors the caches write.
constexpr int32_t kBuiltinLodFade = 60;
constexpr int32_t kBuiltinLightmapScaleOffset = 61;
constexpr int32_t kBuiltinRealtimeLightmapScaleOffset = 62;
// Seven vectors from _HarmonicAr (its index in the built-in name table) to _HarmonicC.
constexpr int32_t kBuiltinProbeSh = 69;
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
