/*
 * Keeps one private copy of an animation value set and plays it back. Bind creates the copy,
 * PreEvaluate fills it when a capture is pending, Evaluate writes it to the output, and Cleanup or
 * the destructor returns it to the allocator.
 */
#include "animation/nodes/pose_snapshot_node.h"

#include "animation/nodes/mixer_node.h"

PoseSnapshotNode::~PoseSnapshotNode() { AnimationValueSet::Destroy(snapshot, allocator); }

void PoseSnapshotNode::Bind(const GraphEvalConstants* constants) {
  // Only the first binding creates the set, so binding again does not drop what was captured.
  if (bound == 0) {
    snapshot = AnimationValueSet::Create(constants->bindings, constants->wantMotion != 0, constants->wantPose != 0,
                                         constants->singlePose != 0, allocator);
  }
  bound = 1;
}

void PoseSnapshotNode::Cleanup() {
  if (bound != 0) {
    AnimationValueSet::Destroy(snapshot, allocator);
    snapshot = nullptr;
  }
  AnimationNode::Cleanup();
}

void PoseSnapshotNode::PreEvaluate(const GraphEvalConstants* constants, AnimationValueSet* values) {
  // The request is cleared only after a real copy; with no values to read yet it stays pending for
  // a later pre-evaluation.
  if (capturePending != 0 && snapshot != nullptr && values != nullptr) {
    HumanoidPoseMask all;
    HumanoidPoseMask::SetAll(&all);
    AnimationValueSet::Copy(values, snapshot, constants->wantMotion != 0, constants->wantPose != 0, &all);
    capturePending = 0;
  }
  AnimationNode::PreEvaluate(constants, values);
}

void PoseSnapshotNode::Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  // Without a snapshot (its memory was refused at binding) the node contributes nothing.
  if (snapshot == nullptr) {
    ResetEvaluationOutput(constants, input, output);
    return;
  }
  AnimationValueSet::Copy(snapshot, output->values, constants->wantMotion != 0, constants->wantPose != 0,
                          MaskOrAll(input->humanoidMask));
}
