// LayerMixerNode: stacks its inputs as layers. Each layer goes over the result of the layers below
// it by its input weight, overriding or added, restricted to the values of its value mask and the
// humanoid parts of its pose mask. Input sets may be kept between evaluations (the default) so that
// a single layer can start from what it produced last time.
#pragma once

#include "animation/nodes/animation_node.h"

struct LayerSettings {
  uint8_t blendsMotion;  // override layers only
  uint8_t additive;
  const ValueMask* valueMask;            // null: every value
  const HumanoidPoseMask* humanoidMask;  // null: the evaluation input's
};

class LayerMixerNode final : public AnimationNode {
 public:
  LayerMixerNode();
  ~LayerMixerNode() override;

  static ManagedClass* GetManagedClass();
  ManagedClass* GetType() const override { return ScriptTypeOr(GetManagedClass()); }
  bool AcceptsScriptClass(ManagedClass* scriptClass) const override {
    return AcceptsOwnClass(GetManagedClass(), scriptClass);
  }

  void Bind(const GraphEvalConstants* constants) override;
  void Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) override;
  // Only inputs whose weight product is above 0 hear of it.
  void GatherClipWeights(float weight, WeightedClipList* list) override;
  void Cleanup() override;

  // Null for an index beyond the layers.
  LayerSettings* GetLayerSettings(size_t index) { return index < layers.size ? &layers[index] : nullptr; }
  // AnimationNode::AddInput, then one layer record per input (new ones zero). False, with the layers
  // unchanged, when the input is refused or the records cannot grow (reported).
  bool AddInput(GraphNode* source, int32_t index);
  // count new sets unless there are count already; false (reported, no sets kept) when memory runs out.
  bool ResizeInputSets(size_t count, const ValueBindingSet* bindings, bool wantMotion, bool wantPose, bool singlePose,
                       BlobAllocator& setAllocator);

  DynamicArray<AnimationValueSet*> inputSets;
  DynamicArray<LayerSettings> layers;
  uint8_t keepInputSets = 1;

 private:
  void DestroyInputSets();
  GraphEvalInput LayerInput(const GraphEvalInput* input, size_t layer) const;
  void EvaluateSingle(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output);
};
