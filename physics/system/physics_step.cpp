/*
 * Runs physics within a frame through three hooks that share the system's list of interpolation
 * records. Before the fixed steps, smoothed transforms are set back to the simulated poses; each
 * step then records the old poses, simulates, writes the new ones to the transforms and delivers
 * events; after the steps, a pose blended or moved ahead in time is shown. The actor keeps the
 * true pose throughout, so smoothing alters only the transform. Transform messages are switched
 * off around both write passes and must be switched on again afterwards.
 */
#include "physics/system/physics_step.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/frame/frame_hooks.h"
#include "app/frame_clock.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/math/quaternion.h"
#include "foundation/reporting/report_once.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component.h"
#include "objects/entities/component_messages.h"
#include "objects/interfaces/vehicle_module_interface.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/system/physics3d_system.h"
#include "platform/os/os_thread.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_math.h"
#include "physics/system/physics_messages.h"
#include "platform/physics_sdk/px_actor.h"
#include "platform/physics_sdk/px_scene.h"

namespace {

// The step's completion task: its run marks the step done for the helping main thread.
class StepCompletionTask : public PxLightCpuTask {
 public:
  // May run on a job worker. The release store pairs with the acquire load in the wait loop of
  // SimulatePhysicsStep, so the main thread sees what was written before it.
  void run() override { done.store(true, std::memory_order_release); }
  const char* getName() const override { return "physics step completion"; }
  std::atomic<bool> done{false};
};

// One task serves every step. That works because SimulatePhysicsStep does not go on until the task
// has run, so two steps never share it.
StepCompletionTask gCompletionTask;

constexpr uint32_t kIdleSpinsBeforeYield = 256;

// A queued error is reported with the error bit of the long form.
constexpr uint32_t kPendingErrorFlags = 0x100;

// Sleeping bodies count as absent: they have not moved, so the passes below leave their transforms
// alone.
PxRigidDynamic* AwakeDynamicActor(const RigidBodyComponent* body) {
  if (body == nullptr || body->GetActor() == nullptr) return nullptr;
  PxRigidDynamic* dynamic = body->GetActor();
  return dynamic->isSleeping() ? nullptr : dynamic;
}


// Texts longer than the buffer are cut by snprintf, which still terminates them. The list is
// emptied after the walk, so that no node is unlinked under the iteration and no warning is
// reported again at the next step.
void ReportPendingWarnings(Physics3DSystem& system) {
  system.pendingWarnings.ForEach([](PhysicsListNode& node) {
    const PendingPhysicsWarning* warning = node.Owner<PendingPhysicsWarning>();
    const Component* component = warning->component;
    const int32_t objectId = component != nullptr ? static_cast<int32_t>(component->GetObjectId()) : 0;
    // The text names the object the component belongs to.
    char message[1024];
    if (component != nullptr) {
      const char* name = component->GetName();
      std::snprintf(message, sizeof message, "%s (object '%s', %s)", warning->text.CStr(), name != nullptr ? name : "",
                    component->GetTypeInfo()->className);
    } else {
      std::snprintf(message, sizeof message, "%s", warning->text.CStr());
    }
    ReportMessageOnce(message, warning->isWarning ? kReportWarning : kPendingErrorFlags, objectId, __FILE__, __LINE__);
  });
  system.pendingWarnings.UnlinkAll();
}

bool WorldRunsWithClock(FrameClock*& clock) {
  clock = GetFrameClock();
  return clock != nullptr && IsWorldRunningThisFrame();
}

}  // namespace

// Undoes the smoothing shown in the previous frame, so that code in the fixed steps sees simulated
// poses. When no fixed step is due there is nothing to prepare, and the shown pose stays until the
// interpolation hook replaces it.
void ApplySimulatedPosesBeforeSteps() {
  FrameClock* clock = nullptr;
  if (!WorldRunsWithClock(clock) || !clock->IsFixedStepDue()) return;
  Physics3DSystem* system = GetPhysics3DSystem();
  if (system == nullptr) return;
  system->interpolatedBodies.ForEach([](PhysicsListNode& node) {
    RigidBodyComponent* body = node.Owner<InterpolationRecord>()->body;
    PxRigidDynamic* actor = AwakeDynamicActor(body);
    TransformComponent* transform = body->GetTransform();
    if (actor == nullptr || transform == nullptr) return;
    const PxTransform pose = actor->getGlobalPose();
    // The body is already at this pose, so the transform changes without notification.
    transform->SetWorldPositionAndRotationWithoutNotify(ToFloat3(pose.p), ToQuat(pose.q));
  });
}

void SimulatePhysicsStepHook() {
  FrameClock* clock = nullptr;
  if (!WorldRunsWithClock(clock)) return;
  SimulatePhysicsStep(GetPhysics3DSystem(), clock->fixed.delta);
}

void InterpolatePhysicsPosesHook() {
  FrameClock* clock = nullptr;
  if (!WorldRunsWithClock(clock)) return;
  InterpolatePhysicsPoses(GetPhysics3DSystem(), clock->frame.time, clock->fixed.time, clock->fixed.delta);
}

void SimulatePhysicsStep(Physics3DSystem* system, float dt) {
  if (system == nullptr) return;
  // Comes before the checks for a scene, so queued warnings are reported even when nothing can be
  // simulated.
  ReportPendingWarnings(*system);
  PxScene* scene = GetPhysicsScene();
  if (GetPhysicsSdk() == nullptr || scene == nullptr) return;

  // Keeps the pose before the step as the start of the blend. With several steps in one frame each
  // overwrites the last, leaving the pose before the final step. Clearing reset marks the record
  // as usable again, for extrapolated bodies too.
  system->interpolatedBodies.ForEach([](PhysicsListNode& node) {
    InterpolationRecord* record = node.Owner<InterpolationRecord>();
    record->reset = 0;
    if (record->body->GetPoseSmoothing() != kBodyInterpolate || record->body->GetActor() == nullptr) return;
    const PxTransform pose = record->body->GetActor()->getGlobalPose();
    record->previousPosition = ToFloat3(pose.p);
    record->previousRotation = ToQuat(pose.q);
  });

  PxSimulationStatistics statistics;
  scene->getSimulationStatistics(statistics);
  // Scenes without dynamic bodies (and without vehicles or a debugger connection) are not stepped.
  VehicleModuleInterface* vehicleModule = GetVehicleModuleInterface();
  const bool vehicles = vehicleModule != nullptr && vehicleModule->HasWork();
  if (statistics.nbDynamicBodies == 0 && !vehicles && !IsVisualDebuggerConnected()) return;
  if (vehicles) vehicleModule->Update(dt);

  // Must precede simulate: a flag left over from the previous step would end the wait below at
  // once.
  gCompletionTask.done.store(false, std::memory_order_relaxed);
  gCompletionTask.setContinuation(*scene->getTaskManager(), nullptr);
  scene->simulate(dt, &gCompletionTask, nullptr, 0, true);
  // setContinuation gave the task a reference of ours and simulate holds its own. Unless ours is
  // dropped here, the task never runs and the loop below never ends.
  gCompletionTask.removeReference();
  // Helps with jobs until the step is done; with nothing to help, waits a moment in the processor
  // before giving up the time slice, so that a short wait costs no system call.
  uint32_t idle = 0;
  while (!gCompletionTask.done.load(std::memory_order_acquire)) {
    // A job that was run resets the count. After 255 fruitless rounds in a row with a pause, each
    // further one yields.
    if (HelpRunOneJob()) {
      idle = 0;
    } else if (++idle < kIdleSpinsBeforeYield) {
      OsSpinPause();
    } else {
      std::this_thread::yield();
    }
  }
  // The results must be fetched before poses are read below and before the scene can be simulated
  // again.
  scene->fetchResults(true);
  CountSimulatedPhysicsStep();

  // The moves below come from the simulation itself and must not be announced to physics as
  // changes made from outside.
  system->SetTransformMessagesEnabled(false);
  // Buckets go from parents to children. A child's world pose written before its parent's would be
  // carried along when the parent moves.
  for (PhysicsList& bucket : system->depthBuckets) {
    bucket.ForEach([](PhysicsListNode& node) {
      RigidBodyComponent* body = node.Owner<RigidBodyComponent>();
      PxRigidDynamic* actor = AwakeDynamicActor(body);
      if (actor == nullptr) return;
      // Comes before the pose is read, so that any correction to the actor reaches the transform.
      if (body->GetAxisLocks() != 0) body->ApplyConstraints();
      TransformComponent* transform = body->GetTransform();
      // These bodies follow their transform, so writing the actor's pose back would overwrite the
      // source of their target.
      if ((body->GetStateBits() & kKinematicTargetFromTransform) != 0 || transform == nullptr) return;
      const PxTransform pose = actor->getGlobalPose();
      transform->SetWorldPositionAndRotation(ToFloat3(pose.p), ToQuat(pose.q));
      const Float3 velocity = ToFloat3(actor->getLinearVelocity());
      // The payload points to a local variable. Receivers must copy the velocity and not keep the
      // address.
      body->SendMessageToEntity(RigidBodyVelocityMessage,
                                MessagePayload{nullptr, reinterpret_cast<intptr_t>(&velocity), 0});
    });
  }
  system->SetTransformMessagesEnabled(true);
  // Messages are on again by now, so transforms moved by event receivers are announced as usual.
  DeliverPhysicsEvents(*system);
}

void DeliverPhysicsEvents(Physics3DSystem& system) {
  {
    // Receivers may destroy entities only once the passes are done with them.
    const uint32_t saved = SetObjectDestroyRestriction(kDestroyRestrictionEntities);
    system.ProcessTriggerEvents();
    system.SendTriggerPersistMessages();
    system.DispatchCollisionMessages();
    // Puts back the saved value instead of clearing it, so a restriction set by a caller survives.
    SetObjectDestroyRestriction(saved);
  }
  system.ProcessBrokenJoints();
  system.ErasePendingTriggerPairs();
}

// With frame time 1.03, fixed time 1.02 and a delta of 0.02, t is 0.01 and alpha 0.5. Only alpha
// is clamped; t may be negative or exceed one step. A delta of zero or less gives alpha 1, the
// current pose.
InterpolationTiming ComputeInterpolationTiming(double frameTime, double fixedTime, float fixedDelta) {
  const float t = static_cast<float>(frameTime) - static_cast<float>(fixedTime);
  float alpha = fixedDelta > 0.0f ? t / fixedDelta : 1.0f;
  // Written as a negation so that a NaN also becomes 0.
  if (!(alpha > 0.0f)) alpha = 0.0f;
  if (alpha > 1.0f) alpha = 1.0f;
  return {t, alpha};
}

void ExtrapolatePose(const Float3& position, const Quat& rotation, const Float3& linearVelocity,
                     const Float3& angularVelocity, float t, Float3& positionOut, Quat& rotationOut) {
  positionOut = position + linearVelocity * t;
  rotationOut = rotation;
  const float speed = angularVelocity.Magnitude();
  // Avoids dividing by a speed near zero. The rotation is already copied to the output at this
  // point.
  if (speed < kExtrapolationAngularEpsilon) return;
  const float half = 0.5f * speed * t;
  // Dividing by the speed makes the axis a unit vector in the same step. For (0, 2, 0) over 0.5
  // seconds, half is 0.5 and the turn is about (0, 0.479, 0, 0.878).
  const float s = std::sin(half) / speed;
  const Quat turn{angularVelocity.x * s, angularVelocity.y * s, angularVelocity.z * s, std::cos(half)};
  const float length = std::sqrt(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z + turn.w * turn.w);
  if (length < kExtrapolationAngularEpsilon) return;
  // The angular velocity is in world space, so the turn is applied on the left, after the present
  // rotation.
  rotationOut = turn * rotation;
}

void InterpolatePhysicsPoses(Physics3DSystem* system, double frameTime, double fixedTime, float fixedDelta) {
  if (system == nullptr || !system->interpolationActive) return;
  system->SetTransformMessagesEnabled(false);
  // Bodies are cut off by class as well, since a shown pose is not a move the simulation should
  // take over.
  SetClassTransformMessages(kClassIdRigidBodyComponent, false);
  const InterpolationTiming timing = ComputeInterpolationTiming(frameTime, fixedTime, fixedDelta);
  system->interpolatedBodies.ForEach([&](PhysicsListNode& node) {
    InterpolationRecord* record = node.Owner<InterpolationRecord>();
    RigidBodyComponent* body = record->body;
    PxRigidDynamic* actor = AwakeDynamicActor(body);
    TransformComponent* transform = body->GetTransform();
    // While reset is set, no step has recorded a starting pose since, and blending would begin
    // from a stale one.
    if (record->reset != 0 || actor == nullptr || transform == nullptr) return;
    const PxTransform pose = actor->getGlobalPose();
    const Float3 current = ToFloat3(pose.p);
    Float3 position;
    Quat rotation;
    if (body->GetPoseSmoothing() == kBodyInterpolate) {
      // The shown pose trails the simulation by up to one step: from 2 to 6 with alpha 0.25 gives
      // 1.5 + 1.5 = 3.
      position = current * timing.alpha + record->previousPosition * (1.0f - timing.alpha);
      rotation = QuaternionSlerp(record->previousRotation, ToQuat(pose.q), timing.alpha);
    } else if (body->GetPoseSmoothing() == kBodyExtrapolate) {
      // Starts from the current pose and uses the unclamped time t, not alpha, because velocities
      // are per second.
      ExtrapolatePose(current, ToQuat(pose.q), ToFloat3(actor->getLinearVelocity()), ToFloat3(actor->getAngularVelocity()),
                      timing.t, position, rotation);
    } else {
      return;
    }
    transform->SetWorldPositionAndRotation(position, rotation);
  });
  system->SetTransformMessagesEnabled(true);
  SetClassTransformMessages(kClassIdRigidBodyComponent, true);
}
