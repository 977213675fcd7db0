// MixerNode: blends its inputs by their input weights into one result. The weighted sums are never
// divided by the total weight: the defaults (or the identity rotation) fill the shortfall.
#pragma once

#include "animation/nodes/animation_node.h"

class MixerNode : public AnimationNode {
 public:
  static ManagedClass* GetManagedClass();
  ManagedClass* GetType() const override { return ScriptTypeOr(GetManagedClass()); }
  bool AcceptsScriptClass(ManagedClass* scriptClass) const override {
    return AcceptsOwnClass(GetManagedClass(), scriptClass);
  }
  ~MixerNode() override;

  // Makes the mixing records of the bindings, so that an evaluation allocates nothing; without them
  // (memory refused) each evaluation makes its own from the scratch memory.
  void Bind(const GraphEvalConstants* constants) override;
  void Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) override;
  void Cleanup() override;

 private:
  void FreeMixRecords();

  AnimationValueSet* mixSet = nullptr;
  ValueWeights* mixWeights = nullptr;
};

// The scratch memory of one evaluation on the calling thread: its temporary label, served from the
// relocatable region so that the offsets inside a scratch set never span two heaps.
BlobAllocator& EvaluationScratch();
// The humanoid mask of an evaluation input, or the full mask when it names none.
const HumanoidPoseMask* MaskOrAll(const HumanoidPoseMask* mask);
