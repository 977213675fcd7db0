/*
 * Blends the contributing inputs by accumulating weighted values, motion and poses into the output
 * set, then completing the sums. Evaluate first counts the inputs that have a node and a positive
 * weight: none gives a reset output, and a single one at weight 1 evaluates straight into the
 * output. Otherwise each input is evaluated in turn into one working set and added from there.
 * Bind makes that set and the per-value weights ahead of time, and Cleanup or the destructor frees
 * them; without them the thread's scratch memory serves.
 */
#include "animation/nodes/mixer_node.h"

#include "animation/nodes/animation_script_classes.h"
#include "animation/rig/humanoid_pose_blending.h"
#include "animation/values/value_blending.h"

BlobAllocator& EvaluationScratch() {
  // One allocator per thread needs no lock, but what is taken from it must be freed on the same
  // thread.
  thread_local RegionBlobAllocator scratch{kMemoryTagThreadTemp};
  return scratch;
}

const HumanoidPoseMask* MaskOrAll(const HumanoidPoseMask* mask) {
  // The full mask is built once, on first use, and shared by all callers, so the result is never
  // null.
  static const HumanoidPoseMask all = [] {
    HumanoidPoseMask full{};
    HumanoidPoseMask::SetAll(&full);
    return full;
  }();
  return mask != nullptr ? mask : &all;
}

ManagedClass* MixerNode::GetManagedClass() { return GetAnimationRuntimeScriptClassCache().mixerNode; }

MixerNode::~MixerNode() { FreeMixRecords(); }

void MixerNode::FreeMixRecords() {
  AnimationValueSet::Destroy(mixSet, allocator);
  if (mixWeights != nullptr) FreeValueWeights(mixWeights, allocator);
  // Cleanup and the destructor can both come here, so the pointers must not keep freed records;
  // Evaluate also reads a null mixSet as having none.
  mixSet = nullptr;
  mixWeights = nullptr;
}

void MixerNode::Bind(const GraphEvalConstants* constants) {
  if (bound == 0 && mixSet == nullptr) {
    mixWeights = BuildValueWeights(constants->bindings, allocator);
    mixSet = AnimationValueSet::Create(constants->bindings, constants->wantMotion != 0, constants->wantPose != 0,
                                       constants->singlePose != 0, allocator);
    // The records are kept as a pair or not at all, because Evaluate tests only mixSet before
    // using both.
    if (mixWeights == nullptr || mixSet == nullptr) FreeMixRecords();
  }
  bound = 1;
}

void MixerNode::Cleanup() {
  if (bound != 0) FreeMixRecords();
  AnimationNode::Cleanup();
}

void MixerNode::Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  AnimationValueSet* set = output->values;
  const bool wantPose = constants->wantPose != 0;
  // The motion record is filled for a pose alone too, not just when motion is wanted.
  const bool wantMotion = (constants->wantMotion != 0 || wantPose) && set->motion != nullptr;
  // Whether none, one or more inputs contribute: the search stops at the second.
  size_t positive = 0;
  AnimationNode* only = nullptr;
  float onlyWeight = 0.0f;
  for (size_t i = 0; i < GetInputCount() && positive < 2; ++i) {
    const float weight = GetInputWeight(static_cast<uint32_t>(i));
    AnimationNode* node = weight > 0.0f ? GetInputNode(i) : nullptr;
    if (node == nullptr) continue;
    if (positive++ == 0) {
      only = node;
      onlyWeight = weight;
    }
  }
  if (positive == 0) {
    ResetEvaluationOutput(constants, input, output);
    return;
  }
  // The shortcut needs a weight of exactly 1. A lone input at 0.5 must still be mixed, so that the
  // defaults can supply the other half.
  if (positive == 1 && onlyWeight == 1.0f) {
    only->Evaluate(constants, input, output);
    return;
  }
  // The bound records serve while they have the shape this evaluation wants.
  const bool kept = mixSet != nullptr && (mixSet->motion != nullptr) == (constants->wantMotion != 0 || wantPose) &&
                    (mixSet->pose != nullptr) == wantPose && (mixSet->secondPose == nullptr) == (constants->singlePose != 0 || !wantPose);
  BlobAllocator& scratch = EvaluationScratch();
  ValueWeights* weights = kept ? mixWeights : BuildValueWeights(constants->bindings, scratch);
  AnimationValueSet* temporary =
      kept ? mixSet
           : AnimationValueSet::Create(constants->bindings, constants->wantMotion != 0, wantPose,
                                       constants->singlePose != 0, scratch);
  const auto release = [&] {
    // Kept records outlive the evaluation; only scratch ones are freed, on the failure path as
    // well as at the end.
    if (kept) return;
    if (weights != nullptr) FreeValueWeights(weights, scratch);
    AnimationValueSet::Destroy(temporary, scratch);
  };
  ValueMask::Clear(set->written);
  if (weights == nullptr || temporary == nullptr) {
    // Reported by the makers: nothing is mixed.
    ResetEvaluationOutput(constants, input, output);
    release();
    return;
  }
  if (wantMotion) RootMotionOutput::ClearForAccumulation(set->motion);
  if (wantPose) {
    if (set->pose != nullptr) HumanoidPose::ClearForAccumulation(set->pose);
    if (set->secondPose != nullptr) HumanoidPose::ClearForAccumulation(set->secondPose);
  }
  float weightSum = 0.0f;
  for (size_t i = 0; i < GetInputCount(); ++i) {
    const float weight = GetInputWeight(static_cast<uint32_t>(i));
    AnimationNode* node = weight > 0.0f ? GetInputNode(i) : nullptr;
    if (node == nullptr) continue;
    // The total is needed later to complete the motion and the poses: weights 0.5 and 0.25 give
    // 0.75, a shortfall of 0.25.
    weightSum += weight;
    GraphEvalOutput part{temporary, 0};
    // Each input starts from an empty mask: what an earlier input wrote is not this one's.
    ResetEvaluationOutput(constants, input, &part);
    node->Evaluate(constants, input, &part);
    output->changed |= part.changed;
    AccumulateWeightedValues(set->values, weights, set->written, temporary->values, temporary->written, weight);
    if (wantMotion && temporary->motion != nullptr) {
      RootMotionOutput::AccumulateWeighted(set->motion, temporary->motion, weight, constants->wantMotion != 0, wantPose,
                                           MaskOrAll(input->humanoidMask));
    }
    if (wantPose) {
      if (set->pose != nullptr && temporary->pose != nullptr) AccumulateWeightedPose(set->pose, temporary->pose, weight);
      if (set->secondPose != nullptr && temporary->secondPose != nullptr) {
        AccumulateWeightedPose(set->secondPose, temporary->secondPose, weight);
      }
    }
  }
  // With weights 0.5 and 0.25, values 10 and 20 and a default of 4, the sum 10 gains 0.25 times 4
  // and ends at 11. Additive values are relative to a reference, so no default is mixed into them.
  CompleteWeightedValues(set->values, set->written, weights, input->additive != 0 ? nullptr : constants->defaults);
  if (wantMotion) {
    RootMotionOutput::FinishAccumulation(set->motion, constants->wantMotion != 0, wantPose, MaskOrAll(input->humanoidMask),
                                         weightSum);
  }
  if (wantPose) {
    if (set->pose != nullptr) CompleteWeightedPose(set->pose, weightSum);
    if (set->secondPose != nullptr) CompleteWeightedPose(set->secondPose, weightSum);
  }
  release();
}
