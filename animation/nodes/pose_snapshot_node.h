// PoseSnapshotNode: captures what its parent evaluated into last time, once, when asked (while a
// state transition is interrupted), and replays it on every evaluation.
#pragma once

#include "animation/nodes/animation_node.h"

class PoseSnapshotNode final : public AnimationNode {
 public:
  ~PoseSnapshotNode() override;

  void Bind(const GraphEvalConstants* constants) override;
  void Cleanup() override;
  // Captures values when a capture is pending, then the base pre-evaluation.
  void PreEvaluate(const GraphEvalConstants* constants, AnimationValueSet* values) override;
  void Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) override;

  uint8_t capturePending = 0;
  AnimationValueSet* snapshot = nullptr;
};
