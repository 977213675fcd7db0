/*
 * Evaluates each contributing input into a set of its own or a shared temporary, cuts the written
 * values by the layer's mask and blends the result over what the lower layers left in the output
 * set. AddInput keeps one settings record per input, and Bind makes the kept sets, whose values a
 * layer is later handed as its input defaults. When those sets are switched off or do not match
 * the input count, Evaluate takes one temporary set from the thread's scratch memory. A mixer with
 * exactly one input goes through EvaluateSingle, which writes straight into the output.
 */
#include "animation/nodes/layer_mixer_node.h"

#include "animation/nodes/animation_script_classes.h"
#include "animation/nodes/mixer_node.h"
#include "animation/rig/humanoid_pose_blending.h"
#include "animation/values/value_blending.h"
#include "foundation/reporting/report.h"

LayerMixerNode::LayerMixerNode() {
  inputSets.tag = kMemoryTagGraphLists;
  layers.tag = kMemoryTagGraphLists;
}

LayerMixerNode::~LayerMixerNode() {
  // The list holds plain pointers, so the sets must be destroyed before its storage goes.
  DestroyInputSets();
  inputSets.FreeStorage();
  layers.FreeStorage();
}

ManagedClass* LayerMixerNode::GetManagedClass() { return GetAnimationRuntimeScriptClassCache().layerMixerNode; }

bool LayerMixerNode::AddInput(GraphNode* source, int32_t index) {
  if (!AnimationNode::AddInput(this, source, index)) return false;
  if (!ResizeArrayElements(layers, GetInputCount(), kMemoryTagGraphLists)) {
    ENGINE_REPORT(kReportMemoryError, "Could not add a layer to a layer mixer");
    return false;
  }
  return true;
}

void LayerMixerNode::DestroyInputSets() {
  for (AnimationValueSet* set : inputSets) AnimationValueSet::Destroy(set, allocator);
  inputSets.Clear();
}

bool LayerMixerNode::ResizeInputSets(size_t count, const ValueBindingSet* bindings, bool wantMotion, bool wantPose,
                                     bool singlePose, BlobAllocator& setAllocator) {
  // A matching count keeps the sets and their contents; only the count is compared, not the wanted
  // parts.
  if (inputSets.size == count) return true;
  // The old sets are returned to setAllocator, so it must be the allocator that made them.
  for (AnimationValueSet* set : inputSets) AnimationValueSet::Destroy(set, setAllocator);
  inputSets.Clear();
  if (!ResizeArrayElements(inputSets, count, kMemoryTagGraphLists)) {
    ENGINE_REPORT(kReportMemoryError, "Could not keep the input values of a layer mixer");
    return false;
  }
  for (size_t i = 0; i < count; ++i) {
    inputSets[i] = AnimationValueSet::Create(bindings, wantMotion, wantPose, singlePose, setAllocator);
    if (inputSets[i] == nullptr) {
      // A failure at set 2 destroys sets 0 and 1 and empties the list. The list thus holds either
      // all its sets or none, and Evaluate need only test its size.
      for (size_t k = 0; k < i; ++k) AnimationValueSet::Destroy(inputSets[k], setAllocator);
      inputSets.Clear();
      ENGINE_REPORT(kReportMemoryError, "Could not keep the input values of a layer mixer");
      return false;
    }
  }
  return true;
}

void LayerMixerNode::Bind(const GraphEvalConstants* constants) {
  // Only the first bind makes sets. They start as the defaults because a layer reads its kept set
  // before anything has been evaluated into it; if they cannot be made, evaluation uses scratch
  // memory.
  if (keepInputSets != 0 && bound == 0 &&
      ResizeInputSets(GetInputCount(), constants->bindings, constants->wantMotion != 0, constants->wantPose != 0,
                      constants->singlePose != 0, allocator)) {
    for (AnimationValueSet* set : inputSets) CopyValues(constants->defaults, set->values);
  }
  bound = 1;
}

void LayerMixerNode::Cleanup() {
  if (bound != 0) DestroyInputSets();
  AnimationNode::Cleanup();
}

void LayerMixerNode::GatherClipWeights(float weight, WeightedClipList* list) {
  for (size_t i = 0; i < GetInputCount(); ++i) {
    AnimationNode* node = GetInputNode(i);
    // Weights multiply down the graph: 0.5 from above and an input weight of 0.4 pass 0.2 on.
    const float product = weight * GetInputWeight(static_cast<uint32_t>(i));
    if (node != nullptr && product > 0.0f) node->GatherClipWeights(product, list);
  }
}

GraphEvalInput LayerMixerNode::LayerInput(const GraphEvalInput* input, size_t layer) const {
  GraphEvalInput layerInput = *input;
  if (layer < layers.size) {
    // The layer's additive flag replaces the incoming one, and its humanoid mask, when set,
    // replaces the incoming mask rather than narrowing it. The mask returned is never null, which
    // lets Evaluate dereference it.
    layerInput.additive = layers[layer].additive;
    if (layers[layer].humanoidMask != nullptr) layerInput.humanoidMask = layers[layer].humanoidMask;
  }
  layerInput.humanoidMask = MaskOrAll(layerInput.humanoidMask);
  return layerInput;
}

// The input weight is not read here: a lone input is evaluated at full strength, with only the
// masks applied.
void LayerMixerNode::EvaluateSingle(const GraphEvalConstants* constants, const GraphEvalInput* input,
                                    GraphEvalOutput* output) {
  AnimationValueSet* set = output->values;
  AnimationNode* node = GetInputNode(0);
  // An empty single input contributes nothing.
  if (node == nullptr) {
    ResetEvaluationOutput(constants, input, output);
    return;
  }
  const bool kept = keepInputSets != 0 && inputSets.size != 0;
  GraphEvalInput layerInput = LayerInput(input, 0);
  layerInput.inputDefaults = kept ? inputSets[0]->values : nullptr;
  node->Evaluate(constants, &layerInput, output);
  if (layers.size != 0 && layers[0].valueMask != nullptr) ValueMask::And(set->written, layers[0].valueMask);
  if (constants->wantPose != 0 && set->pose != nullptr) {
    ApplyHumanoidPoseMask(set->pose, layerInput.humanoidMask);
  }
  if (kept) {
    // The input wrote into the output set, so the masked result is copied back for the next
    // evaluation to start from.
    AnimationValueSet::Copy(set, inputSets[0], constants->wantMotion != 0, constants->wantPose != 0,
                            layerInput.humanoidMask);
  }
}

void LayerMixerNode::Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  const size_t count = GetInputCount();
  if (count == 1) {
    EvaluateSingle(constants, input, output);
    return;
  }
  AnimationValueSet* set = output->values;
  const bool wantMotion = constants->wantMotion != 0;
  const bool wantPose = constants->wantPose != 0;
  // Every value starts pending (it still takes the default as its base); inverted at the end, the
  // mask marks what the layers wrote.
  ValueMask::Fill(set->written, 1);
  if ((wantMotion || wantPose) && set->motion != nullptr) RootMotionOutput::Reset(set->motion);
  if (wantPose) {
    if (set->pose != nullptr) HumanoidPose::Reset(set->pose);
    if (set->secondPose != nullptr) HumanoidPose::Reset(set->secondPose);
  }
  // The sizes must match exactly because the loop indexes the kept sets by input number.
  const bool kept = keepInputSets != 0 && inputSets.size == count;
  BlobAllocator& scratch = EvaluationScratch();
  AnimationValueSet* temporary = nullptr;
  if (!kept) {
    temporary = AnimationValueSet::Create(constants->bindings, wantMotion, wantPose, constants->singlePose != 0, scratch);
    if (temporary == nullptr) {
      // Reported by the maker: no layer is applied.
      ValueMask::Invert(set->written);
      return;
    }
  }
  const HumanoidDescription* human = constants->rig != nullptr ? constants->rig->GetHuman() : nullptr;
  for (size_t c = 0; c < count; ++c) {
    const float weight = GetInputWeight(static_cast<uint32_t>(c));
    AnimationNode* node = GetInputNode(c);
    // The negated comparison also skips a NaN weight.
    if (node == nullptr || !(weight > 0.0f)) continue;
    AnimationValueSet* layerSet = kept ? inputSets[c] : temporary;
    GraphEvalInput layerInput = LayerInput(input, c);
    // A kept layer starts from its own previous values; null selects the constants' defaults.
    layerInput.inputDefaults = kept ? inputSets[c]->values : nullptr;
    GraphEvalOutput part{layerSet, 0};
    node->Evaluate(constants, &layerInput, &part);
    output->changed |= part.changed;
    // An input without a record acts as an override layer that blends no motion and has no masks
    // of its own.
    const LayerSettings settings = c < layers.size ? layers[c] : LayerSettings{};
    if (settings.valueMask != nullptr) ValueMask::And(layerSet->written, settings.valueMask);
    BlendValueLayer(constants->defaults, layerSet->values, layerSet->written, weight, settings.additive, set->values,
                    set->written);
    // The motion record also serves the pose. With a pose wanted but blendsMotion 0, the blend
    // still runs, with its motion argument false and its pose argument true.
    if (settings.additive == 0 && ((wantMotion && settings.blendsMotion != 0) || wantPose) && set->motion != nullptr &&
        layerSet->motion != nullptr) {
      RootMotionOutput::Blend(set->motion, layerSet->motion, weight, wantMotion && settings.blendsMotion != 0, wantPose,
                              layerInput.humanoidMask);
    }
    if (wantPose && set->pose != nullptr && layerSet->pose != nullptr) {
      // The mask is copied because the original may be shared with other layers and evaluations,
      // and the bits cleared below belong to this rig alone.
      HumanoidPoseMask mask = *layerInput.humanoidMask;
      // Hands the rig does not have are not layered.
      if (human == nullptr || human->hasFirstHand == 0) mask.words[kPoseMaskFirstHandBit / 32] &= ~(1u << (kPoseMaskFirstHandBit % 32));
      if (human == nullptr || human->hasSecondHand == 0) {
        mask.words[(kPoseMaskFirstHandBit + 1) / 32] &= ~(1u << ((kPoseMaskFirstHandBit + 1) % 32));
      }
      auto layerPose = settings.additive != 0 ? AddPoseLayer : BlendPoseLayer;
      layerPose(set->pose, layerSet->pose, weight, &mask);
      // The second pose is layered only when the mask includes the root.
      if (set->secondPose != nullptr && layerSet->secondPose != nullptr && HumanoidPoseMask::Test(&mask, kPoseMaskRootBit)) {
        layerPose(set->secondPose, layerSet->secondPose, weight, &mask);
      }
    }
  }
  AnimationValueSet::Destroy(temporary, scratch);
  // If only the second of three values was layered, pending 1, 0, 1 becomes written 0, 1, 0, so
  // FinishEvaluationOutput gives defaults to the first and third.
  ValueMask::Invert(set->written);
}
