#include "animation/nodes/mixer_node.h"

#include "animation/nodes/animation_script_classes.h"
#include "animation/rig/humanoid_pose_blending.h"
#include "animation/values/value_blending.h"

BlobAllocator& EvaluationScratch() {
  thread_local RegionBlobAllocator scratch{kMemoryTagThreadTemp};
  return scratch;
}

ManagedClass* MixerNode::GetManagedClass() { return GetAnimationRuntimeScriptClassCache().mixerNode; }

ManagedClass* MixerNode::GetType() const {
  ManagedClass* scriptType = GraphNode::GetType();
  return scriptType != nullptr ? scriptType : GetManagedClass();
}

bool MixerNode::AcceptsScriptClass(ManagedClass* scriptClass) const {
  if (scriptClass == nullptr) return false;
  return scriptClass == GetManagedClass() || AnimationNode::AcceptsScriptClass(scriptClass);
}

void MixerNode::Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  AnimationValueSet* set = output->values;
  const bool wantPose = constants->wantPose != 0;
  const bool wantMotion = (constants->wantMotion != 0 || wantPose) && set->motion != nullptr;
  size_t positive = 0;
  AnimationNode* only = nullptr;
  float onlyWeight = 0.0f;
  for (size_t i = 0; i < GetInputCount(); ++i) {
    AnimationNode* node = GetInputNode(i);
    const float weight = GetInputWeight(static_cast<uint32_t>(i));
    if (node == nullptr || !(weight > 0.0f)) continue;
    if (positive++ == 0) {
      only = node;
      onlyWeight = weight;
    }
  }
  if (positive == 0) {
    ResetEvaluationOutput(constants, input, output);
    return;
  }
  if (positive == 1 && onlyWeight == 1.0f) {
    only->Evaluate(constants, input, output);
    return;
  }
  BlobAllocator& scratch = EvaluationScratch();
  ValueWeights* weights = BuildValueWeights(constants->bindings, scratch);
  AnimationValueSet* temporary =
      AnimationValueSet::Create(constants->bindings, constants->wantMotion != 0, wantPose, constants->singlePose != 0, scratch);
  ValueMask::Clear(set->written);
  if (weights == nullptr || temporary == nullptr) {
    // Reported by the makers: nothing is mixed.
    ResetEvaluationOutput(constants, input, output);
    if (weights != nullptr) FreeValueWeights(weights, scratch);
    AnimationValueSet::Destroy(temporary, scratch);
    return;
  }
  if (wantMotion) RootMotionOutput::ClearForAccumulation(set->motion);
  if (wantPose) {
    if (set->pose != nullptr) HumanoidPose::ClearForAccumulation(set->pose);
    if (set->secondPose != nullptr) HumanoidPose::ClearForAccumulation(set->secondPose);
  }
  float weightSum = 0.0f;
  for (size_t i = 0; i < GetInputCount(); ++i) {
    AnimationNode* node = GetInputNode(i);
    const float weight = GetInputWeight(static_cast<uint32_t>(i));
    if (node == nullptr || !(weight > 0.0f)) continue;
    weightSum += weight;
    GraphEvalOutput part{temporary, 0};
    // Each input starts from an empty mask: what an earlier input wrote is not this one's.
    ResetEvaluationOutput(constants, input, &part);
    node->Evaluate(constants, input, &part);
    output->changed |= part.changed;
    AccumulateWeightedValues(set->values, weights, set->written, temporary->values, temporary->written, weight);
    if (wantMotion && temporary->motion != nullptr) {
      RootMotionOutput::AccumulateWeighted(set->motion, temporary->motion, weight, constants->wantMotion != 0, wantPose,
                                           input->humanoidMask);
    }
    if (wantPose) {
      if (set->pose != nullptr && temporary->pose != nullptr) AccumulateWeightedPose(set->pose, temporary->pose, weight);
      if (set->secondPose != nullptr && temporary->secondPose != nullptr) {
        AccumulateWeightedPose(set->secondPose, temporary->secondPose, weight);
      }
    }
  }
  CompleteWeightedValues(set->values, set->written, weights, input->additive != 0 ? nullptr : constants->defaults);
  if (wantMotion) {
    RootMotionOutput::FinishAccumulation(set->motion, constants->wantMotion != 0, wantPose, input->humanoidMask, weightSum);
  }
  if (wantPose) {
    if (set->pose != nullptr) CompleteWeightedPose(set->pose, weightSum);
    if (set->secondPose != nullptr) CompleteWeightedPose(set->secondPose, weightSum);
  }
  FreeValueWeights(weights, scratch);
  AnimationValueSet::Destroy(temporary, scratch);
}
