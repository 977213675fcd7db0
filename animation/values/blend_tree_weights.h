// Blend-tree weights: a walk over a tree of blend nodes (parents before children) that divides the
// root's weight of 1 among the children of every inner node by the node's type (one-dimensional
// thresholds, two-dimensional sectors, polar or cartesian gradient bands, direct parameters) and lists
// the clip leaves that receive weight with the tree's weighted duration. Weights are always finite: a
// degenerate configuration (coincident or collinear children, parameters that are not numbers) gives
// weights from a well-defined fallback, and a node whose parameter is not bound gives its children 0.
#pragma once

#include <cstdint>

#include "animation/controller/blend_tree_records.h"
#include "animation/controller/controller_records.h"
#include "animation/values/clip_root_motion.h"

// The controller's parameters a tree reads.
struct BlendTreeParameters {
  const ValueBindingSet* bindings;
  const AnimatedValueArray* values;
};

class MotionAssetBase;

// The controller's clips by leaf clip index, as runtime data or, when motions is set, as the motions
// themselves (their length operation); an index outside or a null entry counts as a clip of length 0.
struct BlendTreeClips {
  const ClipRuntimeData* const* clips;
  uint32_t count;
  MotionAssetBase* const* motions = nullptr;
};

// The leaf list and workspace are sized by the caller for the tree (leaves and nodes).
void EvaluateBlendTree(const BlendTreeDefinition* tree, const BlendTreeParameters& parameters, BlendLeafList* leafList,
                       BlendTreeWorkspace* workspace, const BlendTreeClips& clips);
// Types 0 to 3 at (x, y); other types leave the weights.
void ComputeBlendNodeWeights(const BlendNodeDefinition* node, BlendTreeWorkspace* workspace, float* childWeights,
                             float x, float y);
void Blend1DWeights(const BlendNode1dData* data, float* weights, float x);
void Blend2DSectorWeights(const BlendNode2dData* data, float* weights, float x, float y);
void Blend2DPolarGradientWeights(const BlendNode2dData* data, float* weights, BlendVector2* polar, float x, float y);
void Blend2DCartesianGradientWeights(const BlendNode2dData* data, float* weights, BlendVector2* offsets, float x,
                                     float y);
float PolarBandInfluence(const BlendNode2dData* data, const BlendVector2* polar, uint32_t i, uint32_t j, float x,
                         float y);

// A tree of one leaf playing clipIndex at speed 1; null (reported, nothing kept) when memory runs out.
BlendTreeDefinition* MakeSingleClipBlendTree(int32_t clipIndex, BlobAllocator& allocator);
// Every node with its arrays, the node array, then the tree; null does nothing.
void FreeBlendTree(BlendTreeDefinition* tree, BlobAllocator& allocator);
void FreeBlendNode(BlendNodeDefinition* node, BlobAllocator& allocator);
