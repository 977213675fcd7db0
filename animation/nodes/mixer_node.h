// MixerNode: blends its inputs by their input weights into one result. The weighted sums are never
// divided by the total weight: the defaults (or the identity rotation) fill the shortfall.
#pragma once

#include "animation/nodes/animation_node.h"

class MixerNode : public AnimationNode {
 public:
  static ManagedClass* GetManagedClass();
  ManagedClass* GetType() const override;
  bool AcceptsScriptClass(ManagedClass* scriptClass) const override;
  void Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) override;
};

// The scratch memory of one evaluation on the calling thread: its temporary label, served from the
// relocatable region so that the offsets inside a scratch set never span two heaps.
BlobAllocator& EvaluationScratch();
