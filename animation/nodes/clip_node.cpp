#include "animation/nodes/clip_node.h"

#include <cmath>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_memory.h"
#include "animation/graphs/graph_stage_scheduler.h"
#include "animation/nodes/animation_script_classes.h"
#include "animation/nodes/mixer_node.h"
#include "animation/rig/clip_humanoid_pose.h"
#include "animation/rig/humanoid_pose_blending.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/values/clip_values.h"
#include "animation/values/pose_value_transfers.h"
#include "animation/values/value_blending.h"
#include "foundation/reporting/report.h"

namespace {

// The previous clip time of an entered state moves back by this, so that an event at the state's
// very start fires.
constexpr double kEnteredEventMargin = 1e-5;
constexpr int32_t kUnsupportedReportLine = 471;
constexpr ReportFlags kUnsupportedReportFlags = 512;

float Normalised(float seconds, float length) { return length == 0.0f ? 0.0f : seconds / length; }

// Whether the clip's value map has an index array for every kind of value the graph evaluates. The
// map is laid out by the controller's bindings and the values by its value set: damaged data (a
// skeleton whose description could not be read) can leave a kind with values but no array.
bool MapCoversValues(const ClipValueMap& map, const AnimatedValueArray* values) {
  if (values == nullptr) return true;
  return (values->positions.count == 0 || map.positions != nullptr) &&
         (values->rotations.count == 0 ||
          (map.rotations != nullptr && map.eulerRotations != nullptr && map.rotationOrders != nullptr)) &&
         (values->scales.count == 0 || map.scales != nullptr) && (values->floats.count == 0 || map.floats != nullptr) &&
         (values->ints.count == 0 || map.ints != nullptr);
}

struct BoundaryValues {
  AnimatedValueArray* start = nullptr;
  AnimatedValueArray* stop = nullptr;
  AnimatedValueArray* reference = nullptr;

  bool Build(const ValueBindingSet* bindings, BlobAllocator& allocator) {
    start = BuildValueArray(bindings, allocator);
    stop = BuildValueArray(bindings, allocator);
    reference = BuildValueArray(bindings, allocator);
    return start != nullptr && stop != nullptr && reference != nullptr;
  }
  void Free(BlobAllocator& allocator) {
    FreeValueArray(start, allocator);
    FreeValueArray(stop, allocator);
    FreeValueArray(reference, allocator);
  }
};

}  // namespace

ClipNode::ClipNode() { SetNodeKind(kAnimationNodeKindClip); }

// The binding's memory only: the script object is told of the destruction by the node's owner.
ClipNode::~ClipNode() {
  if (curveSampler != nullptr) FreeStreamedClipCache(curveSampler, allocator);
  FreeSampleBuffers();
}

ManagedClass* ClipNode::GetManagedClass() { return GetAnimationRuntimeScriptClassCache().clipNode; }

void ClipNode::SetClip(ClipAsset* clipAsset) {
  clip = clipAsset;
  SetDuration(clipAsset != nullptr ? clipAsset->GetStopTime() : 0.0);
}

void ClipNode::SetTime(double seconds) {
  previousTime = time;
  time = static_cast<float>(seconds);
}

void ClipNode::PrepareFrame(GraphFrameData* frame, GraphNode*) {
  if (GetPlayState() == kGraphPlayStatePaused) return;
  if (frame->frameCount == lastFrame) return;
  const float step = static_cast<float>(frame->time.seconds - frame->previousTime.seconds);
  previousTime = time;
  time = static_cast<float>(static_cast<double>(time) + static_cast<double>(step) * static_cast<double>(advanceSpeed));
  lastFrame = frame->frameCount;
  SetMessageMask(kClipMessageNone);
  if (playPhase == 1) {
    playPhase = 2;
  } else if (playPhase == 0 && step != 0.0f) {
    SetMessageMask(kClipMessageEntered);
    playPhase = 1;
  }
}

void ClipNode::WarnUnsupported(int32_t, int32_t) {
  ReportMessage("This operation is not supported on clip nodes", 0, __FILE__, kUnsupportedReportLine,
                kUnsupportedReportFlags, 0, 0, 0);
}

void ClipNode::FreeSampleBuffers() {
  FreeCurveValueBuffer(currentSamples, allocator);
  FreeCurveValueBuffer(previousSamples, allocator);
  currentSamples = nullptr;
  previousSamples = nullptr;
}

float ClipNode::ClipLength() const { return clipData != nullptr ? clipData->stopTime - clipData->startTime : 0.0f; }

void ClipNode::Bind(const GraphEvalConstants* constants) {
  const ClipRuntimeData* current = clip != nullptr ? clip->GetRuntimeData() : nullptr;
  if (current != clipData || (clip == nullptr && curveSampler != nullptr)) Refresh();
  if (bound == 0) {
    for (uint32_t i = 0; clip != nullptr && current != nullptr && i < constants->clipCount; ++i) {
      const GraphClipTableEntry& entry = constants->clipTable[i];
      if (entry.clip != current) continue;
      if (!MapCoversValues(entry.map, constants->defaults)) {
        // Left unbound, the clip's values take their defaults.
        ENGINE_ERROR("A clip's bindings do not cover the values its controller evaluates; the clip is not played");
        break;
      }
      valueMap = &entry.map;
      const ClipCurveData* curves = current->Curves();
      uint32_t count = entry.valueCount;
      if (constants->sharedValueCounts == 0) count = curves != nullptr ? CurveDataCurveCount(curves) : 0;
      clipData = current;
      curveSampler = curves != nullptr ? MakeStreamedClipCache(curves, count, allocator) : nullptr;
      if (curves != nullptr) {
        currentSamples = MakeClipValueBuffer(curves, allocator);
        previousSamples = MakeClipValueBuffer(curves, allocator);
        if (currentSamples == nullptr || previousSamples == nullptr) FreeSampleBuffers();
      }
      break;
    }
  }
  bound = 1;
}

void ClipNode::Cleanup() {
  if (bound != 0) {
    if (curveSampler != nullptr) FreeStreamedClipCache(curveSampler, allocator);
    FreeSampleBuffers();
    clipData = nullptr;
    valueMap = nullptr;
    curveSampler = nullptr;
  }
  AnimationNode::Cleanup();
}

void ClipNode::GatherClips(AnimationClipList* list) {
  if (clip != nullptr) list->PushBack(clip);
  AnimationNode::GatherClips(list);
}

void ClipNode::GatherClipWeights(float weight, WeightedClipList* list) {
  const bool entered = (messageMask & kClipMessageEntered) != 0;
  const bool left = (messageMask & kClipMessageLeft) != 0;
  if (playPhase != 0 && clip != nullptr && clipData != nullptr && clip->events.size != 0 &&
      (weight > 0.0f || entered || left)) {
    const float length = ClipLength() == 0.0f ? 1.0f : ClipLength();
    WeightedClip record{clip, time / length, previousTime / length, stateInfo, clip->GetObjectId(), weight,
                        stateInfo.speedMultiplier * speed};
    const bool loop = clipData->flags[kClipOptionLoopTime] != 0;
    const float phase = clipData->parameters[kClipPhaseOffset] + phaseOffset;
    const bool reverse = time < 0.0f;
    auto toClipTime = [&](float normalised, float* cycles) {
      float inCycle = 0.0f;
      return ComputeClipTime(normalised, clipData->startTime, clipData->stopTime, phase, loop, speed, &inCycle, cycles,
                             reverse);
    };
    float currentCycles = 0.0f;
    float previousCycles = 0.0f;
    record.currentTime = toClipTime(record.currentTime, &currentCycles);
    record.previousTime = toClipTime(record.previousTime, &previousCycles);
    if (currentCycles > previousCycles && record.speed > 0.0f) {
      record.currentTime += (currentCycles - previousCycles) * length;
    } else if (currentCycles < previousCycles && record.speed < 0.0f) {
      record.currentTime -= (previousCycles - currentCycles) * length;
    }
    const bool forward = record.speed > 0.0f;
    if (entered) {
      record.previousTime = static_cast<float>(record.previousTime + (forward ? -kEnteredEventMargin : kEnteredEventMargin));
    } else if (left && loop && stateMemory != nullptr) {
      float exitCycles = 0.0f;
      float exit = toClipTime(stateMemory->transitionStartTime, &exitCycles);
      if (exitCycles != 0.0f && exit == 0.0f) exit += length;
      exit += stateMemory->fixedDuration != 0 ? stateMemory->transitionDuration : stateMemory->transitionDuration * length;
      if (!(record.currentTime < exit)) {
        record.currentTime = exit;
        if (record.previousTime > exit) record.previousTime = exit;
      }
    }
    list->PushBack(record);
  }
  AnimationNode::GatherClipWeights(weight, list);
}

void ClipNode::Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  output->changed |= reportsChange;
  AnimationValueSet* set = output->values;
  const bool wantMotion = constants->wantMotion != 0 || constants->wantPose != 0;
  if (clipData == nullptr) {
    if (leaveDefaultsUnmarked == 0) {
      ValueMask::Fill(set->written, 1);
      CopyValues(input->inputDefaults != nullptr ? input->inputDefaults : constants->defaults, set->values);
    }
    if (wantMotion && set->motion != nullptr) RootMotionOutput::Reset(set->motion);
    if (constants->wantPose != 0) {
      if (set->pose != nullptr) HumanoidPose::Reset(set->pose);
      if (set->secondPose != nullptr) HumanoidPose::Reset(set->secondPose);
    }
    return;
  }
  EvaluateBound(constants, input, output);
}

void ClipNode::EvaluateBound(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  AnimationValueSet* set = output->values;
  const bool wantPose = constants->wantPose != 0;
  const bool wantMotion = (constants->wantMotion != 0 || wantPose) && set->motion != nullptr;
  const ClipRuntimeData* data = clipData;
  const ClipCurveData* curves = data->Curves();
  const float length = ClipLength();
  ClipMotionParams params{Normalised(time, length), Normalised(previousTime, length), speed, mirror, phaseOffset,
                          constants->absoluteCycles, 1};
  const bool loop = data->flags[kClipOptionLoopTime] != 0;
  const float phase = data->parameters[kClipPhaseOffset] + phaseOffset;
  const bool currentNegative = params.currentTime < 0.0f;
  float currentInCycle = 0.0f;
  auto clipTimeOf = [&](float normalised, float* inCycle) {
    float cycles = 0.0f;
    return ComputeClipTime(normalised, data->startTime, data->stopTime, phase, loop, speed, inCycle, &cycles,
                           currentNegative);
  };

  BlobAllocator& scratch = EvaluationScratch();
  const bool keptBuffers = currentSamples != nullptr;
  CurveValueBuffer* current = keptBuffers ? currentSamples : MakeClipValueBuffer(curves, scratch);
  CurveValueBuffer* previous = !wantMotion ? nullptr : keptBuffers ? previousSamples : MakeClipValueBuffer(curves, scratch);
  const auto releaseBuffers = [&] {
    if (keptBuffers) return;
    FreeCurveValueBuffer(current, scratch);
    FreeCurveValueBuffer(previous, scratch);
  };
  BoundaryValues boundary;
  const bool loopPose = loop && data->flags[kClipOptionLoopPose] != 0;
  const bool additive = input->additive != 0;
  const bool needBoundary = loopPose || additive;
  if (current == nullptr || (wantMotion && previous == nullptr) ||
      (needBoundary && !boundary.Build(constants->bindings, scratch))) {
    // Reported by the makers; the output stays as the caller reset it.
    releaseBuffers();
    boundary.Free(scratch);
    return;
  }
  if (wantMotion) {
    float inCycle = 0.0f;
    SampleClipCurves(curves, clipTimeOf(params.previousTime, &inCycle), curveSampler, previous);
  }
  SampleClipCurves(curves, clipTimeOf(params.currentTime, &currentInCycle), curveSampler, current);
  RootMotionOutput* motion = set->motion;
  if (wantMotion) {
    params.relativeToStart = relativeToStart;
    ComputeClipRootMotion(data, &params, previous->values, current->values, motion, wantPose);
  }
  const bool markDefaults = leaveDefaultsUnmarked == 0;
  const AnimatedValueArray* defaults =
      markDefaults && input->inputDefaults != nullptr ? input->inputDefaults : constants->defaults;
  WriteSampledClipValues(defaults, current->values, valueMap, static_cast<uint32_t>(constants->intStride), set->values,
                         set->written, markDefaults ? 1 : 0);
  if (needBoundary) {
    WriteClipBoundaryValues(data, valueMap, set->written, boundary.start, boundary.stop, boundary.reference);
  }
  if (wantPose && set->pose != nullptr) {
    EvaluateClipHumanoidPose(data, &params, current->values, motion, set->pose);
    if (additive) {
      // The pose relative to the clip's reference, its root placed by the current motion.
      alignas(16) HumanoidPose reference;
      ReadClipReferenceHumanoidPose(data, &params, &reference);
      reference.root = ComposeTransforms(motion->currentMotion, reference.root);
      SubtractHumanoidPose(set->pose, set->pose, &reference);
      for (HumanoidGoal& goal : set->pose->goals) goal.transform = PoseTransform::Identity();
      RootMotionOutput::Reset(motion);
    }
    if (set->secondPose != nullptr) HumanoidPose::Copy(set->secondPose, set->pose, false);
  }
  const RigDescription* rig = constants->rig;
  if (constants->wantMotion != 0 && !wantPose && motion != nullptr && rig != nullptr && rig->rootNodeIndex != -1) {
    if (additive) {
      RootMotionOutput::Reset(motion);
    } else if (const Skeleton* chain = rig->GetRootChainSkeleton()) {
      SkeletonPose* local = BlobBuilder::NewPoseArray(chain, scratch);
      SkeletonPose* global = BlobBuilder::NewPoseArray(chain, scratch);
      if (local != nullptr && global != nullptr && constants->nodeBindings != nullptr) {
        if (loopPose) {
          RemoveRootChainMotion(rig, constants->nodeBindings, boundary.start, motion->startMotion, local, global);
          RemoveRootChainMotion(rig, constants->nodeBindings, boundary.stop, motion->stopMotion, local, global);
        }
        RemoveRootChainMotion(rig, constants->nodeBindings, set->values, motion->currentMotion, local, global);
      }
      if (local != nullptr) FreeSkeletonPose(local, scratch);
      if (global != nullptr) FreeSkeletonPose(global, scratch);
    }
  }
  if (motion != nullptr && wantMotion) {
    const int32_t slot = constants->bakedWeightSlot;
    if (slot != -1 && static_cast<uint32_t>(slot) < set->written->floats.count && set->written->Floats()[slot] != 0) {
      motion->bakedVerticalWeight = set->values->Floats()[slot];
    } else if (!wantPose && (rig == nullptr || rig->rootNodeIndex == -1)) {
      motion->bakedVerticalWeight = 1.0f;
    } else {
      motion->bakedVerticalWeight = data->flags[kClipOptionBakeVertical] != 0 ? 1.0f : 0.0f;
    }
    const HumanMotionSettings* settings = input->settings;
    // Clip nodes hand on deltas: the output's completion turns the blend back into velocities.
    if (settings == nullptr || settings->keepVelocities == 0) {
      for (Vector4f* v : {&motion->velocity, &motion->angularVelocity}) {
        v->x *= motion->deltaTime;
        v->y *= motion->deltaTime;
        v->z *= motion->deltaTime;
      }
    }
    if (settings != nullptr && settings->targetPart != -1) {
      float targetInCycle = 0.0f;
      SampleClipCurves(curves, clipTimeOf(settings->targetTime, &targetInCycle), curveSampler, current);
      ClipMotionParams targetParams = params;
      targetParams.absoluteCycles = 1;
      targetParams.currentTime = targetParams.previousTime = settings->targetTime;
      alignas(16) RootMotionOutput target;
      RootMotionOutput::Reset(&target);
      ComputeClipRootMotion(data, &targetParams, current->values, current->values, &target, wantPose);
      motion->rootTransform = target.currentMotion;
      const int32_t part = settings->targetPart;
      if (wantPose && part >= 1 && part <= 5) {
        alignas(16) HumanoidPose targetPose;
        HumanoidPose::InitIdentity(&targetPose);
        EvaluateClipHumanoidPose(data, &targetParams, current->values, &target, &targetPose);
        const PoseTransform& partTransform = part == 1 ? targetPose.root : targetPose.goals[part - 2].transform;
        motion->rootTransform = ComposeTransforms(motion->rootTransform, partTransform);
      }
      motion->rootTransform = RelativeTransform(motion->currentMotion, motion->rootTransform);
    }
  }
  if (additive) MakeValuesRelative(boundary.reference, set->values, set->written);
  if (loopPose) AddWeightedValueDifference(boundary.start, boundary.stop, set->values, currentInCycle, set->written);
  boundary.Free(scratch);
  releaseBuffers();
}
