#pragma once
// Per-object reflection probe choice: the overlap of a probe's box with an object's bounds, the order
// of candidate probes, the weight of the first of the two chosen, and the blend record built from a
// camera's copy of the packed probe data.
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "render/pipeline/loop/probe_blend_record.h"

struct RenderNode;

struct CubeProbeSample {
  TextureId texture;
  float decode[4];
  Float3 position;
  float boxProjection;
  int32_t importance;
};

struct ProbeCandidate {
  int32_t slot;
  float overlap;
  int32_t importance;
};

// What ComputeBlendFactor reads of one of the two chosen probes.
struct BlendSide {
  ProbeBox box;
  float overlap;
  int32_t importance;
};

// A camera's copy of the cube probes' packed data and the default record.
struct ProbeDataSnapshot {
  DynamicArray<ProbeBox> cubeBoxes;
  DynamicArray<CubeProbeSample> cubeSamples;
  ProbeBlendRecord defaultBlend;
};

ProbeBox ProbeBoxFromAABB(const AABB& bounds);
// The volume of the intersection (at least kMinBlendVolume), or kNoOverlapValue for disjoint boxes.
float ComputeBoxOverlap(const ProbeBox& a, const ProbeBox& b);
// True when x comes before y for an object centred at query.
bool CompareProbeCandidates(const Float3& query, const ProbeCandidate& x, const ProbeBox& xBox,
                            const ProbeCandidate& y, const ProbeBox& yBox);
// The weight of the first probe; second null when there is only one.
float ComputeBlendFactor(const ProbeBox& bounds, const BlendSide& first, const BlendSide* second, int32_t mode);
// Modes: 1 the two best probes blended, 2 as 1 with a single probe fading into the sky by its
// coverage, 3 the first only. A forced slot (not -1) is the only candidate and implies mode 3.
void ComputeBlendRecord(const ProbeDataSnapshot& snapshot, const AABB& bounds, int32_t forcedSlot,
                        int32_t forcedImportance, int32_t mode, ProbeBlendRecord* out);
// Whether light probes light the node: its light-probe mode (flag bits 16-17) when allowProbeMode, or
// its probes-by-hint bit (13) when allowHintBit, and neither lightmap index names a lightmap.
bool RenderNodeUsesLightProbes(const RenderNode& node, bool allowProbeMode, bool allowHintBit);
// The node's reflection mode (flag bits 14 and 15): 0 takes defaultRecord, the others blend over the
// node's probe-lookup box with its forced slot and importance.
void ComputeBlendRecordForNode(const ProbeDataSnapshot& snapshot, const RenderNode& node,
                               const ProbeBlendRecord& defaultRecord, ProbeBlendRecord* out);
