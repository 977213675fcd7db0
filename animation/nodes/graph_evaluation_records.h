// What passes through one evaluation of an animation graph: the owner's per-graph constants, the
// per-evaluation input a node may hand on modified, and the output every node fills; with the reset
// before the root is evaluated and the completion after it (unwritten values take their defaults,
// motion deltas become velocities).
#pragma once

#include <cstdint>

#include "animation/clips/clip_blob.h"
#include "animation/rig/humanoid_pose.h"
#include "animation/rig/rig_description.h"
#include "animation/values/animated_value_array.h"
#include "animation/values/animation_value_set.h"
#include "animation/values/clip_values.h"
#include "animation/values/human_motion_settings.h"
#include "animation/values/value_bindings.h"

// The skeleton binding of the main skeleton's nodes to values; its records belong to the skeleton
// binding code and are only passed through here.
struct NodeValueBinding;

struct GraphClipTableEntry {
  const ClipBlob* clip;
  uint32_t valueCount;
  ClipValueMap map;
};

struct GraphEvalConstants {
  const ValueBindingSet* bindings;   // every value set of the graph is built from it
  const AnimatedValueArray* defaults;
  const RigDescription* rig;
  const NodeValueBinding* nodeBindings;
  const GraphClipTableEntry* clipTable;
  uint32_t clipCount;
  int32_t bakedWeightSlot;  // the float value of the baked vertical weight, -1 for none
  int32_t intStride;        // byte stride of the clips' integer tables
  uint8_t sharedValueCounts;
  uint8_t wantMotion;
  uint8_t wantPose;
  uint8_t singlePose;
  uint8_t absoluteCycles;
};

struct GraphEvalInput {
  const HumanMotionSettings* settings;
  uint8_t additive;  // values relative to the clips' reference values
  const HumanoidPoseMask* humanoidMask;
  const AnimatedValueArray* inputDefaults;  // null: the constants' defaults
};

struct GraphEvalOutput {
  AnimationValueSet* values;
  uint8_t changed;  // nodes OR their change reports in
};

// Clears the written mask; resets the motion record when motion or a pose is wanted and the poses
// when a pose is wanted.
void ResetEvaluationOutput(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output);
// Every value nobody wrote takes its default. When motion or a pose is wanted the motion record takes
// the settings' time step, and unless velocities are kept its velocities' x, y, z are divided by the
// step (zero vectors for a step of exactly 0).
void FinishEvaluationOutput(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output);
