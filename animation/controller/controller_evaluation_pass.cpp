// The two passes of the controller animation component over every component of a stage: the update
// (one evaluation job per component, then clip events and root motion on the main thread) and the
// write (one job per component writing its pose to its own transforms through the quiet setters,
// then the bound float and integer values and the queued transform changes on the main thread).
#include <algorithm>
#include <chrono>
#include <cmath>

#include "animation/bindings/clip_binding_set.h"
#include "animation/bindings/rig_value_bindings.h"
#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/humanoid_rig_steps.h"
#include "animation/controller/temporary_pointer_list.h"
#include "animation/nodes/controller_node.h"
#include "animation/rig/skeleton_pose_operations.h"
#include "animation/values/pose_value_transfers.h"
#include "app/frame_clock.h"
#include "foundation/jobs/job_scheduling.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"

namespace {

// A quaternion below this squared length counts as no rotation.
constexpr double kQuaternionLengthThreshold = 1e-12;

// q applied to v, in double precision.
Float3 Rotate(const Quat& q, const Float3& v) {
  // With t = 2 * cross(q.xyz, v), the result is v + w * t + cross(q.xyz, t), which is a rotation
  // as long as q has unit length. For a quarter turn about z, q = (0, 0, 0.7071, 0.7071) and v =
  // (1, 0, 0) give t = (0, 1.4142, 0) and the result (0, 1, 0).
  const double x = q.x, y = q.y, z = q.z, w = q.w;
  const double tx = 2.0 * (y * v.z - z * v.y);
  const double ty = 2.0 * (z * v.x - x * v.z);
  const double tz = 2.0 * (x * v.y - y * v.x);
  return Float3{static_cast<float>(v.x + w * tx + (y * tz - z * ty)),
                static_cast<float>(v.y + w * ty + (z * tx - x * tz)),
                static_cast<float>(v.z + w * tz + (x * ty - y * tx))};
}

// The product applies b first and then a. Multiply(root, delta) therefore turns by a delta given
// in the root's own frame, and Multiply(parentInverse, world) gives a rotation relative to the
// parent. Swapping the arguments changes the result.
Quat Multiply(const Quat& a, const Quat& b) {
  return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// This equals the inverse for a unit quaternion, which is why the parent's rotation is normalized
// before it is passed in.
Quat Conjugate(const Quat& q) { return Quat{-q.x, -q.y, -q.z, q.w}; }

// The temporary pose matrices handed to the skinning hook, and freed by it.
RegionBlobAllocator gTemporaryPoseAllocator{kMemoryTagThreadTemp};

Quat NormalizedOrIdentity(const Quat& q) {
  const double length = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
  // The negated comparison also sends a NaN length to identity, which a plain "less than" test
  // would let through. The threshold is on the squared length, so 1e-12 stands for a length of
  // 1e-6.
  if (!(length > kQuaternionLengthThreshold)) return Quat{0, 0, 0, 1};
  const double inverse = 1.0 / std::sqrt(length);
  return Quat{float(q.x * inverse), float(q.y * inverse), float(q.z * inverse), float(q.w * inverse)};
}

Float3 ToFloat3(const Vector4f& v) { return Float3{v.x, v.y, v.z}; }
Quat ToQuat(const Vector4f& v) { return Quat{v.x, v.y, v.z, v.w}; }
Vector4f FromFloat3(const Float3& v) { return Vector4f{v.x, v.y, v.z, 0}; }
Vector4f FromQuat(const Quat& q) { return Vector4f{q.x, q.y, q.z, q.w}; }

// Restricts object destruction for the life of the scope (the previous bits come back after).
class DestroyRestriction {
 public:
  // The setter hands back the bits it replaced, so nested scopes unwind to the state each one
  // found.
  DestroyRestriction() : previous_(SetObjectDestroyRestriction(1)) {}
  ~DestroyRestriction() { SetObjectDestroyRestriction(previous_); }
  DestroyRestriction(const DestroyRestriction&) = delete;
  DestroyRestriction& operator=(const DestroyRestriction&) = delete;

 private:
  uint32_t previous_;
};

// The frame's motion delta carried into transform; on a humanoid rig the delta's position lanes
// are in units of the character's height (humanScale), else humanScale is 1.
void ApplyMotionDelta(const RootMotionOutput& motion, float humanScale, PoseTransform& transform) {
  const PoseTransform d = MotionDeltaFromVelocities(&motion);
  const Quat q = ToQuat(transform.rotation);
  const Vector4f& s = transform.scale;
  // The step is scaled by the transform's scale and turned by its rotation as they were before
  // this delta, so the position has to be computed before rotation and scale are updated. With
  // scale 2, humanScale 0.9 and a delta of 0.1 along z, the step is 0.18 along the rotated z axis.
  const Float3 moved = Rotate(q, Float3{s.x * d.position.x * humanScale, s.y * d.position.y * humanScale,
                                        s.z * d.position.z * humanScale});
  transform.position = Vector4f{transform.position.x + moved.x, transform.position.y + moved.y,
                                transform.position.z + moved.z, transform.position.w};
  transform.rotation = FromQuat(Multiply(q, ToQuat(d.rotation)));
  // s refers to the very scale being assigned; the new vector is complete before it is stored, so
  // the lanes read here are still the old ones.
  transform.scale = Vector4f{s.x * d.scale.x, s.y * d.scale.y, s.z * d.scale.z, s.w};
}

using ComponentList = TemporaryPointerList<ControllerAnimationComponent>;

// A running total that nothing resets; a caller who wants the cost of one frame takes the
// difference of two readings.
double gGroupWaitMilliseconds = 0.0;  // main thread only

// Schedules one job per listed component and blocks until the whole group is done. The jobs get a
// pointer to the caller's list, so returning before they end would leave them reading a list that
// may be gone.
void RunGroup(ParallelJobFunction function, ComponentList& list) {
  if (list.items.size == 0) return;
  JobHandle group{};
  ScheduleParallelJob(&group, function, &list.items, static_cast<int32_t>(list.items.size), nullptr, 0);
  // The clock starts after scheduling, so the total counts the blocked time and not the cost of
  // queueing the jobs.
  const auto start = std::chrono::steady_clock::now();
  WaitForJob(&group);
  gGroupWaitMilliseconds += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The untyped pointer has to be the address of a ComponentList's items, as RunGroup passes it; the
// index is the job's position in that array.
ControllerAnimationComponent* ComponentAt(void* components, uint32_t index) {
  return (*static_cast<DynamicArray<ControllerAnimationComponent*>*>(components))[index];
}

}  // namespace

double ControllerAnimationComponent::GetGroupWaitMilliseconds() { return gGroupWaitMilliseconds; }

void ControllerAnimationComponent::UpdateStageCallback(DynamicArray<GraphOutputEntry>* outputs) {
  RunStage(*outputs, true, false, false);
}

void ControllerAnimationComponent::WriteStageCallback(DynamicArray<GraphOutputEntry>* outputs) {
  RunStage(*outputs, false, true, false);
}

// Runs the update half, the write half or both over the given outputs. The stage callbacks ask for
// one half each without force, while EvaluateNow asks for both with force, which lets in
// components that ShouldEvaluate would turn away and makes this method step their controllers. An
// empty list leaves the time step at 0.
void ControllerAnimationComponent::RunStage(DynamicArray<GraphOutputEntry>& outputs, bool doUpdate, bool doWrite,
                                            bool force) {
  // One step for all, from the first entry's clock.
  float timeStep = 0.0f;
  if (outputs.size != 0 && outputs[0].graph != nullptr) {
    const GraphFrameData& frame = outputs[0].graph->frameData;
    timeStep = static_cast<float>(frame.time.seconds - frame.previousTime.seconds);
  }
  const FrameClock* clock = GetFrameClock();
  const float unscaledStep = clock != nullptr ? static_cast<float>(clock->unscaledDelta) : 0.0f;

  if (doUpdate) {
    ComponentList update;
    // Each entry adds at most one component, so room for outputs.size pointers covers the pushes
    // below.
    if (!update.items.ReserveElements(outputs.size)) return;  // reported by the allocator
    for (GraphOutputEntry& entry : outputs) {
      if (entry.root == nullptr) continue;
      auto* component = static_cast<ControllerAnimationComponent*>(entry.output);
      // The source has to be set from the entry before GetSourceNode is asked for it on the next
      // line.
      component->SetOutputSource(entry.root, entry.port);
      if (component->GetSourceNode() == nullptr) continue;
      if (!component->ShouldEvaluate() && !force) continue;
      if (!component->EnsureBound()) continue;
      // EnsureBound has succeeded by now, which the read of rootState relies on. An invisible
      // component whose culling mode skips everything is still evaluated while firstFrame is
      // nonzero.
      if (component->rig.rootState->firstFrame == 0 && component->visible == 0 &&
          component->cullingMode == kCullingSkipAll) {
        continue;
      }
      update.items.PushBack(component);
    }
    for (ControllerAnimationComponent* component : update.items) {
      const float step = component->updateMode == kUpdateIgnoringTimeScale && GetGlobalModeFlag() ? unscaledStep : timeStep;
      // With historyMode 2 a negative speed moves through the recorded history instead of stepping
      // the controller; WriteBoundValues records that history while the speed is zero or more.
      const bool rewinding = component->historyMode == 2 && component->speed < 0.0f;
      if (rewinding) {
        component->ReplaySeek(component->history.GetCurrentTime() + step);
      } else {
        component->rig.settings->timeStep = step;
      }
      // Replayed, the controller advances only by what the last seek left over.
      if (component->IsReplaying()) {
        component->rig.settings->timeStep = component->pendingDeltaTime;
        // Cleared once taken, so the same remainder is not applied again in the next update.
        component->pendingDeltaTime = 0.0f;
      }
      component->rig.settings->keepVelocities = component->rigOptionByte;
      // A job still running for this component has to end before secondFlag is cleared and the
      // next evaluation is scheduled on the same rig.
      WaitForJob(&component->pendingJob);
      // The global matrices belong to an earlier pose from here on. Until WritePose sets the flag
      // again, GetWorldPoseMatrices builds its matrices from the pose instead of returning the
      // stored ones.
      component->rig.rootState->secondFlag = 0;
      // The scheduler's walk of the stage stepped the controller already; an immediate evaluation
      // has no walk, and a replayed controller does not step itself: both are stepped here.
      if (force || component->IsReplaying()) component->PrepareControllerFrame(component->rig.settings->timeStep);
    }
    RunGroup(&EvaluateJob, update);
    {
      // Clip events and state callbacks run while the update list holds plain pointers to
      // components, so object destruction is restricted until the loop is over.
      DestroyRestriction restricted;
      for (ControllerAnimationComponent* component : update.items) {
        // The binding is tested before each call, since a handler run by the clip events may have
        // unbound the component.
        if (component->IsBound()) component->FireClipEvents();
        if (component->IsBound()) component->DispatchStateCallbacks(7);
      }
    }
    // Root motion has a loop of its own, so the clip events and state callbacks of the whole list
    // come before the first component is moved.
    for (ControllerAnimationComponent* component : update.items) {
      if (!component->IsBound()) continue;
      component->ApplyRootMotion();
      for (AnimationNode* node : component->controllerNodes) {
        if (node->GetNodeKind() == kAnimationNodeKindController) static_cast<ControllerNode*>(node)->MarkStarted();
      }
      // The write pass leaves invisible components out and so does not reach the same call in
      // WriteBoundValues; it is made here for them instead.
      if (component->visible == 0) RootStateRecord::KeepFlagIfZero(component->rig.rootState, timeStep);
    }
  }

  if (doWrite) {
    ComponentList written;
    ComponentList humanoid;
    uint32_t maxLayers = 0;
    if (!written.items.ReserveElements(outputs.size) || !humanoid.items.ReserveElements(outputs.size)) return;
    for (GraphOutputEntry& entry : outputs) {
      auto* component = static_cast<ControllerAnimationComponent*>(entry.output);
      if (!component->ShouldEvaluate() && !force) continue;
      // A component that lost its binding gets another chance here, but not while it is inside
      // WriteBoundValues, whose busy flag blocks a rebind in the middle of the writes.
      if (!component->IsBound() && (component->busyFlags & kBusyWritingValues) == 0 && component->OwnerActive()) {
        component->Bind();
      }
      if (component->controllerAsset != 0 && component->ownNode != nullptr &&
          component->ownNode->GetRequests() != nullptr) {
        // The speed is handed on before the visibility test below, so an invisible component's
        // controller receives it too.
        component->ownNode->GetRequests()->speed = component->speed;
      }
      if (!component->IsBound() || component->visible == 0) continue;
      written.items.PushBack(component);
      for (const AnimationNode* node : component->controllerNodes) {
        if (node == nullptr || node->GetNodeKind() != kAnimationNodeKindController) continue;
        const uint32_t layers = static_cast<const ControllerNode*>(node)->GetLayerCount();
        // The largest layer count among the written components sets the number of IK rounds below.
        // With controllers of 1 and 3 layers there are three rounds for the whole humanoid list.
        if (layers > maxLayers) maxLayers = layers;
      }
      // A humanoid component goes into both lists. Its goal hint and solve flags are set for the
      // first solve, and the write flag below is shared with the other rigs.
      if (component->HasHumanoidSkeleton()) {
        humanoid.items.PushBack(component);
        component->rig.passFlags[kRigPassGoalHints] = 1;
        component->rig.passFlags[kRigPassSolve] = 1;
      }
      component->rig.passFlags[kRigPassWritePose] = 1;
    }
    if (humanoid.items.size != 0) {
      // Foot goals come first, the solve uses them, and the write puts the result on the
      // transforms. This full round is finished before the first IK callback, so callbacks start
      // from this frame's pose.
      RunGroup(&EvaluateRigJob, humanoid);
      RunGroup(&SolveRigJob, humanoid);
      RunGroup(&WritePoseJob, humanoid);
      // Per layer, the components whose layer asks for IK are told, then solved and written again.
      for (uint32_t layer = 0; layer < maxLayers; ++layer) {
        for (ControllerAnimationComponent* component : humanoid.items) {
          const bool wanted = component->LayerWantsIK(layer);
          if (wanted) component->RunLayerIKCallback(static_cast<int32_t>(layer));
          // The callback may have unbound the component, so the flags are touched only if the rig
          // is still there.
          if (component->IsBound()) {
            // Goal hints belong to the first solve; the solves repeated per layer run without
            // them. A component whose layer did not ask for IK has its solve and write flags
            // cleared and passes through both jobs unchanged.
            component->rig.passFlags[kRigPassGoalHints] = 0;
            component->rig.passFlags[kRigPassSolve] = wanted ? 1 : 0;
            component->rig.passFlags[kRigPassWritePose] = wanted ? 1 : 0;
          }
        }
        RunGroup(&SolveRigJob, humanoid);
        RunGroup(&WritePoseJob, humanoid);
      }
    }
    // WritePose clears its flag when it runs, so humanoid components already written above return
    // at once here and the remaining rigs get their single write.
    RunGroup(&WritePoseJob, written);
    DestroyRestriction restricted;
    for (ControllerAnimationComponent* component : written.items) component->WriteBoundValues(timeStep, unscaledStep);
  }
}

// Evaluates and writes this one component immediately, outside the stage's walk, by building a
// one-entry output list and running both halves of RunStage with force. An inactive owner or a
// missing source node makes it do nothing.
void ControllerAnimationComponent::EvaluateNow(float timeStep) {
  if (!OwnerActive()) return;
  if (!source.IsValid()) Bind();
  EnsureBound();
  AnimationNode* node = GetSourceNode();
  if (node == nullptr) return;
  EvaluationGraph temporary;
  // RunStage takes its step as time minus previous time, so a start of 0 makes the difference the
  // requested step: 0.02 in gives 0.02 out.
  temporary.frameData.previousTime.seconds = 0.0;
  temporary.frameData.time.seconds = timeStep;
  DynamicArray<GraphOutputEntry> list;
  list.tag = kMemoryTagThreadTemp;
  // PushBack returns null when the entry could not be stored, and then the evaluation is skipped.
  // The entry points at the graph on this stack frame, which outlives the call.
  if (list.PushBack(GraphOutputEntry{&temporary, this, -1, node, 0}) != nullptr) RunStage(list, true, true, true);
  list.FreeStorage();
}

void ControllerAnimationComponent::PrepareControllerFrame(float timeStep) {
  // Only a live controller node that is the component's own current source is stepped here; for
  // another source node the call has no effect.
  if (ownNode == nullptr || !ownNode->IsLive() || GetSourceNode() != ownNode) return;
  ControllerMemory* memory = ownNode->GetMemory();
  // A controller whose componentWord is still 0 is marked as started, except when the step is zero
  // and the component is one that ShouldEvaluate accepts.
  if (memory->componentWord == 0 && (timeStep != 0.0f || !ShouldEvaluate())) {
    memory->componentWord = ControllerNode::kPlayPhaseStarted;
  }
  ownNode->Step(timeStep);
  AnimationNode::BindTree(ownNode, &evalConstants);
}

// Evaluates one component on a job thread, then collects the weighted clips into clipPlayback,
// which FireClipEvents consumes on the main thread after the group has finished.
void ControllerAnimationComponent::EvaluateJob(void* components, uint32_t index) {
  ControllerAnimationComponent* component = ComponentAt(components, index);
  if (!component->IsBound()) return;
  component->EvaluateController();
  AnimationNode* source = component->GetSourceNode();
  // A clip event can call EvaluateNow on the same component. FireClipEvents is then still walking
  // clipPlayback, so gathering into it would change the array under that loop.
  if (source != nullptr && (component->busyFlags & kBusyFiringClipEvents) == 0) {
    source->GatherClipWeights(1.0f, &component->clipPlayback);
  }
}

void ControllerAnimationComponent::EvaluateController() {
  // The motion results are reset first because the method has several early returns; a component
  // without a root node or motion output then reports no movement instead of last frame's.
  motionDeltaPosition = Float3{0, 0, 0};
  velocity = Float3{0, 0, 0};
  angularVelocity = Float3{0, 0, 0};
  motionDeltaRotation = Quat{0, 0, 0, 1};
  SkeletonWorkspace* workspace = rig.workspace;
  AnimationValueSet set{workspace->values, workspace->written, workspace->motion, workspace->secondHumanPose,
                        rig.settings->noSecondPose != 0 ? nullptr : workspace->humanPose};
  GraphEvalInput input{rig.settings, 0, nullptr, nullptr};
  GraphEvalOutput output{&set, 0};
  AnimationNode* root = ownNode != nullptr && GetSourceNode() == ownNode ? ownNode : GetSourceNode();
  if (root == nullptr) return;
  if (root->needsPreEvaluate != 0) root->PreEvaluate(&evalConstants, nullptr);
  if (root->needsBind != 0) AnimationNode::BindTree(root, &evalConstants);
  // Reset, Evaluate and Finish share the same input and output and have to stay in this order;
  // output.changed is read after the last of them.
  ResetEvaluationOutput(&evalConstants, &input, &output);
  root->Evaluate(&evalConstants, &input, &output);
  FinishEvaluationOutput(&evalConstants, &input, &output);
  rig.settings->adjustFeetGoals = output.changed;
  const HumanoidRigSteps& steps = GetHumanoidRigSteps();
  // The rig steps are function pointers that may be null, in which case the step is left out.
  if (steps.applyMotionDeltaWithFeetPivot != nullptr) steps.applyMotionDeltaWithFeetPivot(rig);

  // The alignment bends the step in the rig's own units, before the height scales the target match.
  AlignToTarget();
  alignCompleted = 0;

  // A humanoid rig's clips move the root in units of the character's height.
  const HumanoidDescription* human = SkeletonHasHumanMapping(rig.description) ? rig.description->GetHuman() : nullptr;
  const float humanScale = human != nullptr ? human->rootHeight : 1.0f;
  RootMotionOutput* motion = workspace->motion;
  if (human != nullptr && motion != nullptr) {
    // The root transform is scaled in place in the workspace, so the reads below must not apply
    // the height again. The velocities are left alone and get the height through k.
    motion->rootTransform.position.x *= humanScale;
    motion->rootTransform.position.y *= humanScale;
    motion->rootTransform.position.z *= humanScale;
  }
  // Root motion, in world space.
  if (motion == nullptr) return;
  const float s = rig.rootState->previousRoot.scale.x;
  // k turns the clip's linear motion into world units. With a root scale of 2 and a root height of
  // 0.9 it is 1.8 when a pose is wanted and 2 when only motion or absolute cycles are. With none
  // of the three, the method returns and the zeros set at the top stand.
  float k = s;
  if (evalConstants.wantPose != 0) {
    k = s * humanScale;
  } else if (evalConstants.wantMotion == 0 && evalConstants.absoluteCycles == 0) {
    return;
  }
  // Taken before ApplyMotionDelta turns the root, so delta and velocities are expressed with the
  // rotation the root had at the start of the step.
  const Quat rotation = GetRootRotation();
  const Vector4f delta = DeltaPositionFromVelocity(motion);
  motionDeltaPosition = Rotate(rotation, Float3{delta.x * k, delta.y * k, delta.z * k});
  motionDeltaRotation = NormalizedOrIdentity(ToQuat(RotationVectorToQuaternion(motion)));
  velocity = Rotate(rotation, Float3{motion->velocity.x * k, motion->velocity.y * k, motion->velocity.z * k});
  angularVelocity = Rotate(rotation, ToFloat3(motion->angularVelocity));
  // This moves the stored root itself. GetRootPosition and GetRootRotation return the advanced
  // placement afterwards, and that is what ApplyRootMotionToTransform writes to the entity.
  if (human != nullptr || evalConstants.wantMotion != 0) ApplyMotionDelta(*motion, humanScale, rig.rootState->previousRoot);
  // Read after the delta was applied, so the target part and the feet pivot below are placed
  // relative to the new root and not the old one.
  const PoseTransform& t = rig.rootState->previousRoot;
  const Quat q = ToQuat(t.rotation);
  const Float3 offset = Rotate(q, Float3{t.scale.x * motion->rootTransform.position.x,
                                         t.scale.y * motion->rootTransform.position.y,
                                         t.scale.z * motion->rootTransform.position.z});
  targetPartPosition = Float3{t.position.x + offset.x, t.position.y + offset.y, t.position.z + offset.z};
  targetPartRotation = NormalizedOrIdentity(Multiply(q, ToQuat(motion->rootTransform.rotation)));
  // The pivot of a rig without human description is taken at unit scale.
  const float f = humanScale;
  const Vector4f& pivotPoint = rig.rootState->pivotPoint;
  const Float3 pivot =
      Rotate(q, Float3{t.scale.x * pivotPoint.x * f, t.scale.y * pivotPoint.y * f, t.scale.z * pivotPoint.z * f});
  feetPivotPoint = Float3{t.position.x + pivot.x, t.position.y + pivot.y, t.position.z + pivot.z};
}

void ControllerAnimationComponent::FireClipEvents() {
  // An event handler can lead back here through EvaluateNow; the busy flag makes that inner call
  // return, so events are not fired twice from the same list.
  if ((busyFlags & kBusyFiringClipEvents) != 0) return;
  busyFlags |= kBusyFiringClipEvents;
  if (fireClipEvents != 0 && source.IsValid()) {
    // The binding is tested on each round because a handler can unbind the component, and the
    // remaining clips are then dropped.
    for (size_t i = 0; i < clipPlayback.size && IsBound(); ++i) {
      const WeightedClip& record = clipPlayback[i];
      if (record.clip == nullptr) continue;
      struct {
        GlobalObjectId clip;
        float weight;
        float speed;
      } clipInfo{record.clipId, record.weight, record.speed};
      // The sign bit chooses backward playback, so a speed of -0.0 counts as backward too, unlike
      // a test for less than zero.
      record.clip->FireClipEventsInRange(record.previousTime, record.currentTime, this, &record.state, &clipInfo,
                                         std::signbit(record.speed));
    }
  }
  // The list is emptied even when events are switched off or the source is invalid, so clips of
  // this update do not fire in the next one.
  FreeAndEmpty(clipPlayback);
  busyFlags &= ~kBusyFiringClipEvents;
}

// An unbound rig has no stored root and yields identity; a degenerate stored rotation does so too
// through the normalization.
Quat ControllerAnimationComponent::GetRootRotation() const {
  if (rig.bound == 0 || rig.rootState == nullptr) return Quat{0, 0, 0, 1};
  return NormalizedOrIdentity(ToQuat(rig.rootState->previousRoot.rotation));
}

Float3 ControllerAnimationComponent::GetRootPosition() const {
  if (rig.bound == 0 || rig.rootState == nullptr) return Float3{0, 0, 0};
  return ToFloat3(rig.rootState->previousRoot.position);
}

// Moves the entity after evaluation. A replay shows the recorded root and stops there. Otherwise
// an override message and the state callbacks may claim the motion, absolute cycles set the local
// transform directly, and unclaimed motion goes through ApplyRootMotionToTransform. Bound root
// values are written last.
void ControllerAnimationComponent::ApplyRootMotion() {
  Entity* owner = GetOwner();
  TransformComponent* transform = owner != nullptr ? GetTransformOfEntity(owner) : nullptr;
  if (transform == nullptr) return;
  // ApplyRootMotionToTransform refuses to work without this flag, so it has an effect only during
  // this method, including when called from a callback sent below. Each way out from here has to
  // clear it.
  busyFlags |= kBusyApplyingRootMotion;
  if (IsReplaying()) {
    // The recorded root is shown as it was; the controller's own motion is not applied.
    if (applyMotionToEntity != 0) transform->SetWorldPositionAndRotation(GetRootPosition(), GetRootRotation());
    if (IsBound() && HasRootBindings(*controllerValues, applyMotionToEntity != 0)) {
      WriteRootValues(*controllerValues, *rig.workspace->values, *transform, applyMotionToEntity != 0);
    }
    busyFlags &= ~kBusyApplyingRootMotion;
    return;
  }
  bool handled = false;
  sentMotionOverride = 0;
  if ((owner->GetCombinedComponentFlags() & (1u << 6)) != 0) {
    handled = true;
    sentMotionOverride = 1;
    SendMessageToEntity(kMessageRootMotionOverride, kEmptyMessagePayload);
  }
  {
    DestroyRestriction restricted;
    // The dispatch stands left of the || so that it runs even when the override message has
    // already set handled; swapped, the short circuit would skip the callbacks.
    handled = DispatchStateCallbacks(8) || handled;
  }
  if (IsBound()) {
    const RootMotionOutput* motion = rig.workspace->motion;
    const bool clipsMoveRoot = clipBindings != nullptr && clipBindings->core != nullptr && clipBindings->core->ownerWord != 0;
    // With absolute cycles the placement comes from the clips as a local position and rotation, so
    // neither handled nor applyMotionToEntity holds it back.
    if (evalConstants.absoluteCycles != 0 && ((motion != nullptr && clipsMoveRoot) || HasHumanoidSkeleton()) &&
        motion != nullptr) {
      transform->SetLocalPosition(ToFloat3(motion->currentMotion.position));
      transform->SetLocalRotation(NormalizedOrIdentity(ToQuat(motion->currentMotion.rotation)));
    } else if (!handled && applyMotionToEntity != 0) {
      ApplyRootMotionToTransform();
    }
    // The binding is tested again because the motion message sent by ApplyRootMotionToTransform
    // can end it. Root values follow the motion and so win where both set the same property.
    if (IsBound() && HasRootBindings(*controllerValues, applyMotionToEntity != 0 || evalConstants.absoluteCycles != 0)) {
      WriteRootValues(*controllerValues, *rig.workspace->values, *transform, applyMotionToEntity != 0);
    }
    // The transform is the authority at the end: if the root was moved to x = 5 but a handler left
    // the entity at 4.8, the next step starts from 4.8.
    if (rig.rootState != nullptr) {
      // Changes others made to the transform carry into the next update.
      rig.rootState->previousRoot.position = FromFloat3(transform->GetWorldPosition());
      rig.rootState->previousRoot.rotation = FromQuat(transform->GetWorldRotation());
    }
  }
  busyFlags &= ~kBusyApplyingRootMotion;
}

void ControllerAnimationComponent::ApplyRootMotionToTransform() {
  if ((busyFlags & kBusyApplyingRootMotion) == 0 || IsReplaying()) return;
  // The receiver gets the address of this stack record, which is valid only during the send, and
  // answers by setting handled in it.
  RootMotionRecord payload{motionDeltaPosition, GetRootRotation(), 0.0f, 0};
  if (rig.bound != 0 && rig.workspace != nullptr && rig.workspace->motion != nullptr) {
    payload.gravityWeight = rig.workspace->motion->bakedVerticalWeight;
  }
  SendMessageToEntity(RootMotionMessage, MessagePayload{nullptr, reinterpret_cast<intptr_t>(&payload), 0});
  // The message can unbind the component, so the binding is tested along with the receiver's
  // answer before the stored root is used.
  if (!IsBound() || payload.handled != 0) return;
  // With linear and angular velocity exactly zero the transform is not written at all, so a
  // standing character is not moved onto the stored root.
  const bool moving = velocity.x != 0 || velocity.y != 0 || velocity.z != 0 || angularVelocity.x != 0 ||
                      angularVelocity.y != 0 || angularVelocity.z != 0;
  if (!moving) return;
  if (TransformComponent* transform = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr) {
    transform->SetWorldPositionAndRotation(GetRootPosition(), GetRootRotation());
  }
}

void ControllerAnimationComponent::WritePoseJob(void* components, uint32_t index) {
  ControllerAnimationComponent* component = ComponentAt(components, index);
  // The job may be run for a component with nothing to write; WritePose checks its own pass flag.
  if (component->IsBound()) component->WritePose();
}

void ControllerAnimationComponent::EvaluateRigJob(void* components, uint32_t index) {
  ControllerAnimationComponent* component = ComponentAt(components, index);
  if (!component->IsBound()) return;
  const HumanoidRigSteps& steps = GetHumanoidRigSteps();
  // The foot step is told to reuse the pose when no second pose was evaluated or when the layers
  // are all single.
  const bool reusePose = component->rig.settings->noSecondPose != 0 || component->AllLayersSingle();
  if (steps.adjustFootGoals != nullptr) steps.adjustFootGoals(component->rig, reusePose);
}

void ControllerAnimationComponent::SolveRigJob(void* components, uint32_t index) {
  ControllerAnimationComponent* component = ComponentAt(components, index);
  if (component->IsBound()) component->SolveRig();
}

void ControllerAnimationComponent::SolveRig() {
  // Unlike the write flag, this one is not cleared here; RunStage sets it again for each layer
  // round. The goals are applied before the retarget, which carries the solved human pose over to
  // the skeleton.
  if (rig.passFlags[kRigPassSolve] == 0) return;
  const HumanoidRigSteps& steps = GetHumanoidRigSteps();
  if (steps.applyHumanGoals != nullptr) steps.applyHumanGoals(rig, rig.passFlags[kRigPassGoalHints] != 0);
  if (steps.retargetToSkeleton != nullptr) steps.retargetToSkeleton(rig);
}

void ControllerAnimationComponent::WritePose() {
  if (rig.passFlags[kRigPassWritePose] == 0) return;
  // Clearing the flag limits each request to one write, which lets the final group over all
  // written components include the humanoid ones.
  rig.passFlags[kRigPassWritePose] = 0;
  TransformComponent* own = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  SkeletonWorkspace* workspace = rig.workspace;
  const bool humanoid = SkeletonHasHumanMapping(rig.description);
  // With bound transforms the values go straight to them, after the humanoid pose if there is one.
  // Without them, the rest of the method rebuilds the skeleton's pose and derives the transforms
  // from global matrices.
  if (bindToTransforms != 0) {
    if (humanoid && rig.skeletonValues != nullptr && workspace->pose != nullptr) {
      WriteBoundTransforms(*rig.skeletonValues, workspace->pose->Transforms(), true);
    }
    // The entity's own transform is written on the main thread (root motion and root values).
    WriteTransformValues(*controllerValues, *workspace->values, own);
    return;
  }
  const Skeleton* skeleton = rig.description != nullptr ? rig.description->GetSkeleton() : nullptr;
  // Without node bindings (a controller refused at bind time) there are no values to read a pose from.
  if (skeleton == nullptr || skeleton->nodeCount == 0 || workspace->pose == nullptr || workspace->matrices == nullptr ||
      workspace->values == nullptr || evalConstants.nodeBindings == nullptr) {
    return;
  }
  const int32_t* humanMap = humanoid ? rig.description->mainToHumanNodes.Elements() : nullptr;
  // The reference pose is passed along with the values, and on a humanoid rig the map from main to
  // human nodes as well; null stands for no map.
  ReadPoseFromValues(skeleton->nodeCount, rig.description->GetReferencePose(), workspace->values,
                     evalConstants.nodeBindings, workspace->pose, humanMap, true);
  // Node 0 takes the root's world placement before the matrices are built, and the parent chain
  // carries it on to the other nodes.
  if (!humanoid) workspace->pose->Transforms()[0] = rig.rootState->previousRoot;
  PoseToMatrices(workspace->pose, workspace->matrices);
  MatricesLocalToGlobal(skeleton, workspace->matrices, workspace->matrices);
  WriteSkeletonPoseToTransforms(controllerValues, workspace->pose, workspace->matrices, rig.skeletonValues);
  rig.rootState->secondFlag = 1;  // the global matrices hold this frame's pose
}

void ControllerAnimationComponent::WriteSkeletonPoseToTransforms(const BoundValueSet* values, const SkeletonPose* pose,
                                                                 const PoseMatrixArray* matrices,
                                                                 const SkeletonTransformBindings* skeletonValues) const {
  if (skeletonValues == nullptr || skeletonValues->nodeTransforms == nullptr) return;
  const Skeleton* skeleton = rig.description->GetSkeleton();
  const TransformComponent* own = GetOwner() != nullptr ? GetTransformOfEntity(GetOwner()) : nullptr;
  // The smallest of the three counts bounds the loop, so bindings, pose and matrices of different
  // lengths are not read past their ends.
  const uint32_t count = std::min(skeletonValues->nodeCount, std::min(pose->count, matrices->count));
  for (uint32_t i = 0; i < count; ++i) {
    TransformComponent* transform = skeletonValues->nodeTransforms[i];
    // The entity's own transform follows root motion on the main thread.
    if (transform == nullptr || transform == own) continue;
    // Node 0 carries the root's world placement, so the global pose is in world space; the transform
    // takes it relative to its parent.
    const Vector4f& column = matrices->Matrices()[i].columns[3];
    Float3 position{column.x, column.y, column.z};
    Quat rotation = NormalizedOrIdentity(ToQuat(GlobalRotationWithMirroring(skeleton, pose, static_cast<int32_t>(i))));
    if (const TransformComponent* parent = transform->GetParent()) {
      const Quat inverse = Conjugate(NormalizedOrIdentity(parent->GetWorldRotation()));
      const Float3 origin = parent->GetWorldPosition();
      const Float3 scale = parent->GetWorldScaleDiagonal();
      const Float3 local = Rotate(inverse, Float3{position.x - origin.x, position.y - origin.y, position.z - origin.z});
      // World minus parent origin, turned into the parent's frame, is divided by the parent's
      // scale: world x 3 under an unrotated parent at 1 with scale 2 gives local 1. An axis with
      // scale 0 yields 0 instead of a division by zero.
      position = Float3{scale.x != 0 ? local.x / scale.x : 0, scale.y != 0 ? local.y / scale.y : 0,
                        scale.z != 0 ? local.z / scale.z : 0};
      rotation = NormalizedOrIdentity(Multiply(inverse, rotation));
    }
    transform->SetLocalPositionQuiet(Float4{position.x, position.y, position.z, 0});
    transform->SetLocalRotationQuiet(rotation);
    // Scale is written just for nodes marked in the mask; the others keep the scale their
    // transform already has.
    if (values != nullptr && values->nodeMask != nullptr && values->nodeMask[i] != 0) {
      const Vector4f& scale = pose->Transforms()[i].scale;
      transform->SetLocalScaleQuiet(Float4{scale.x, scale.y, scale.z, 0});
    }
  }
}

// Returns global matrices for the current pose, or null when there are none or memory ran out, in
// which case rootRotation is left unset. If temporary comes back non-null the caller owns those
// matrices and has to hand them to ReleaseTemporaryPoseMatrices; otherwise the result belongs to
// the workspace.
PoseMatrixArray* ControllerAnimationComponent::GetWorldPoseMatrices(PoseMatrixArray** temporary, int32_t rootNode,
                                                                   Quat* rootRotation) const {
  *temporary = nullptr;
  const SkeletonWorkspace* workspace = rig.workspace;
  if (workspace == nullptr || workspace->matrices == nullptr || workspace->pose == nullptr) return nullptr;
  const Skeleton* skeleton = rig.description->GetSkeleton();
  if (rig.rootState != nullptr && rig.rootState->secondFlag != 0) {
    *rootRotation = ToQuat(GlobalRotationWithMirroring(skeleton, workspace->pose, rootNode));
    return workspace->matrices;
  }
  // The write pass left no global matrices (the pose went to transforms): build them from the pose.
  SkeletonPose* pose = BlobBuilder::NewPoseArray(skeleton, gTemporaryPoseAllocator);
  PoseMatrixArray* matrices = pose != nullptr ? NewPoseMatrixArray(skeleton, gTemporaryPoseAllocator) : nullptr;
  if (matrices == nullptr) {
    if (pose != nullptr) BlobAllocator::FreeWithChild(pose, gTemporaryPoseAllocator);
    return nullptr;  // reported by the allocator
  }
  // The root placement goes into a copy, so the workspace's own pose keeps its node 0.
  CopyPose(workspace->pose, pose);
  if (pose->count != 0 && rig.rootState != nullptr) pose->Transforms()[0] = rig.rootState->previousRoot;
  PoseToMatrices(pose, matrices);
  MatricesLocalToGlobal(skeleton, matrices, matrices);
  *rootRotation = ToQuat(GlobalRotationWithMirroring(skeleton, pose, rootNode));
  // The pose copy is needed until the root rotation has been read from it; the matrices stay alive
  // for the caller.
  BlobAllocator::FreeWithChild(pose, gTemporaryPoseAllocator);
  *temporary = matrices;
  return matrices;
}

void ControllerAnimationComponent::ReleaseTemporaryPoseMatrices(PoseMatrixArray* matrices) {
  // Null is accepted, so a caller can pass the temporary pointer on without testing it. The
  // allocator has to be the one GetWorldPoseMatrices used.
  if (matrices != nullptr) BlobAllocator::FreeWithChild(matrices, gTemporaryPoseAllocator);
}

void ControllerAnimationComponent::WriteBoundValues(float timeStep, float unscaledStep) {
  if (!OwnerActive()) return;
  // While this flag is set, RunStage does not bind the component again, which matters if a value
  // written here leads to another evaluation.
  busyFlags |= kBusyWritingValues;
  WriteFloatValues(*controllerValues, *rig.workspace->values);
  if (IsBound()) WriteIntValues(*controllerValues, *rig.workspace->values);
  if (bindToTransforms != 0 || rig.description != nullptr) {
    // The pose jobs used the quiet setters; the changes they queued are sent out here, on the main
    // thread, once the bound values are in place.
    if (TransformComponent* transform = GetTransformOfEntity(GetOwner())) transform->DispatchPendingChanges();
  }
  const float step = updateMode == kUpdateIgnoringTimeScale && GetGlobalModeFlag() ? unscaledStep : timeStep;
  if (controllerAsset != 0 && ownNode != nullptr && historyMode == 2 && speed >= 0.0f && rig.rootState != nullptr) {
    // The recorded step is scaled by the speed, so a step of 0.02 at speed 0.5 adds 0.01 to the
    // history. Negative speeds are excluded, since the update pass then moves back through these
    // records.
    history.Record(step * speed, rig.rootState, ownNode->GetMemory(), ownNode->GetMemoryBlockBytes());
  }
  if (rig.rootState != nullptr) RootStateRecord::KeepFlagIfZero(rig.rootState, timeStep);
  busyFlags &= ~kBusyWritingValues;
}
