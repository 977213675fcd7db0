/*
 * Runs the 2D physics module: it registers the classes, hooks script binding, start and stop into
 * the module registry, and steps the scene's world. A fixed step saves the old poses, advances the
 * world, writes body poses back to the transforms, then runs effectors, joint breaks and contact
 * messages. Between steps InterpolatePoses moves smoothed bodies from the recorded poses. Bodies,
 * effectors and joints hang in the module's lists by nodes of their own, and membershipChanged
 * makes the next write-back rebuild the interpolation list. Contact queries go to the scene's
 * tracker.
 */
#include "physics2d_bindings.gen.h"
#include "physics2d/module/physics2d_module.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "app/frame_clock.h"
#include "foundation/math/quaternion.h"
#include "objects/destruction/object_destruction.h"

#include "app/modules/module_registry.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/entities/component_messages.h"
#include "objects/transforms/transform.h"
#include "objects/core/load_activation_queue.h"
#include "objects/entities/entity.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/edge_collision_2d.h"
#include "physics2d/colliders/polygon_collision_2d.h"
#include "physics2d/colliders/primitive_colliders_2d.h"
#include "physics2d/contacts/collision_script_object_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/effects/contact_effect_component_2d.h"
#include "physics2d/joints/joint_component_2d.h"
#include "physics2d/effects/contact_surfaces_2d.h"
#include "physics2d/effects/effect_component_2d.h"
#include "physics2d/effects/fluid_volume_2d.h"
#include "physics2d/effects/force_fields_2d.h"
#include "physics2d/joints/joint_kinds_2d.h"
#include "physics2d/joints/track_elastic_axle_joints_2d.h"
#include "physics2d/module/physics2d_scene.h"
#include "physics2d/module/physics2d_system.h"
#include "physics2d/module/step_participants_2d.h"
#include "physics2d/module/surface_material_2d.h"
#include "physics2d/queries/physics2d_queries.h"
#include "physics2d/rotation_2d.h"

namespace {

// One slot shared by the script binding, start and stop callbacks.
ModuleSlot gPhysics2DSlot{"Physics2D"};

// The collider classes list lives with the scene's label.
constexpr MemoryTag kMemoryTagColliderClasses = 35;

// The classes a later step builds keep their place with a null registration.
const Physics2DClassRegistration kPhysics2DClasses[kPhysics2DClassCount] = {
    {kClassIdPhysics2DSystem, &RegisterPhysics2DSystemClass},
    {kClassIdRigidBodyComponent2D, &RigidBodyComponent2D::RegisterClass},
    {kClassIdSurfaceMaterial2D, &SurfaceMaterial2D::RegisterClass},
    {kClassIdCollisionComponent2D, &CollisionComponent2D::RegisterClass},
    {kClassIdCircleCollision2D, &CircleCollision2D::RegisterClass},
    {kClassIdCapsuleCollision2D, &CapsuleCollision2D::RegisterClass},
    {kClassIdPolygonCollision2D, &PolygonCollision2D::RegisterClass},
    {kClassIdBoxCollision2D, &BoxCollision2D::RegisterClass},
    {kClassIdEdgeCollision2D, &EdgeCollision2D::RegisterClass},
    {230, &JointComponent2D::RegisterClass},
    {229, &PointPairJointComponent2D::RegisterClass},
    {232, &SpanJointComponent2D::RegisterClass},
    {256, &BrakeJointComponent2D::RegisterClass},
    {233, &SwivelJointComponent2D::RegisterClass},
    {254, &OffsetJointComponent2D::RegisterClass},
    {234, &TrackJointComponent2D::RegisterClass},
    {231, &ElasticJointComponent2D::RegisterClass},
    {257, &DragJointComponent2D::RegisterClass},
    {255, &BondJointComponent2D::RegisterClass},
    {235, &AxleJointComponent2D::RegisterClass},
    {246, &EffectComponent2D::RegisterClass},
    {247, &SteadyForceComponent2D::RegisterClass},
    {248, &ContactEffectComponent2D::RegisterClass},
    {249, &DirectionalFieldComponent2D::RegisterClass},
    {253, &FluidVolumeComponent2D::RegisterClass},
    {250, &RadialFieldComponent2D::RegisterClass},
    {251, &OneWaySurfaceComponent2D::RegisterClass},
    {252, &ConveyorSurfaceComponent2D::RegisterClass},
};

// The concrete classes below the collider base, as the registry knows them once numbered.
void CollectColliderClasses(DynamicArray<TypeInfo*>& out) {
  // Without a registry or a registered collider base the list stays empty, and
  // SetColliderTransformMessages then has no class to switch.
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->FindTypeById(kClassIdCollisionComponent2D) == nullptr) return;
  DynamicArray<ClassId> ids;
  ids.tag = kMemoryTagColliderClasses;
  registry->FindAllDerivedClassIds(kClassIdCollisionComponent2D, ids, 1);
  for (ClassId id : ids) {
    if (TypeInfo* type = registry->FindTypeById(id)) {
      // On failure the types gathered so far are kept. Classes left out are not reached by
      // SetColliderTransformMessages.
      if (out.PushBack(type) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "No memory for the 2D collider class list");
        break;
      }
    }
  }
  ids.FreeStorage();
}

// True for infinity and NaN, the float values whose eight exponent bits are all set. 1.0f is
// 0x3F800000, which fails the test. Copying the bits avoids reading a float through an integer
// pointer.
bool HasAllExponentBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7F800000u) == 0x7F800000u;
}

// Each rigid body's position and sleep state, then each collider's name, kind, body and shape count, in the log, while the objects still exist.
void LogColliders2D() {
  // A subtree count of zero leaves no class range to search, so the bodies are skipped; the
  // colliders have their own test further down.
  if (RigidBodyComponent2D::typeInfo.subtreeCount != 0) {
    DynamicArray<Object*> bodies;
    bodies.tag = kMemoryTagColliderClasses;
    CollectObjectsOfClass(&RigidBodyComponent2D::typeInfo, bodies, 0);
    for (Object* object : bodies) {
      const auto* body = static_cast<const RigidBodyComponent2D*>(object);
      // A component without an engine body has no simulated position to show.
      if (body->GetEngineBody() == nullptr) continue;
      const Float2 position = body->GetPosition();
      LogFormatted("physics2d: rigid body '%s' at (%.3f, %.3f), %s\n", body->GetName(), static_cast<double>(position.x),
                   static_cast<double>(position.y), body->IsBodyResting() ? "asleep" : "awake");
    }
    bodies.FreeStorage();
  }
  if (CollisionComponent2D::typeInfo.subtreeCount == 0) return;
  DynamicArray<Object*> colliders;
  colliders.tag = kMemoryTagColliderClasses;
  CollectObjectsOfClass(&CollisionComponent2D::typeInfo, colliders, 0);
  for (Object* object : colliders) {
    auto* collider = static_cast<CollisionComponent2D*>(object);
    const size_t shapes = collider->bodyShapes.size;
    const char* plural = shapes == 1 ? "" : "s";
    // Three cases: a collider on a rigid body, one whose shapes hang on the static body, and one
    // that has no rigid body and no shapes.
    if (RigidBodyComponent2D* rigidBody = RigidBodyOfEngineBody(collider->GetEngineBody())) {
      LogFormatted("physics2d: collider '%s' (%s) on rigid body '%s', %zu shape%s\n", collider->GetName(),
                   collider->GetKindName(), rigidBody->GetName(), shapes, plural);
    } else if (shapes > 0) {
      LogFormatted("physics2d: collider '%s' (%s) on the static body, %zu shape%s\n", collider->GetName(),
                   collider->GetKindName(), shapes, plural);
    } else {
      LogFormatted("physics2d: collider '%s' (%s) without shapes\n", collider->GetName(), collider->GetKindName());
    }
  }
  colliders.FreeStorage();
}

}  // namespace

// The pointer carries no length; the table has kPhysics2DClassCount entries.
const Physics2DClassRegistration* GetPhysics2DClassRegistrations() { return kPhysics2DClasses; }

// Can run more than once, since it is also handed to AddModuleClassRegistration; the break message
// is therefore appended through the call that adds it once. Classes register in table order, which
// puts the joint base and then the point pair base ahead of the kinds built on them.
void RegisterPhysics2DClasses() {
  // The joints' break message is no built-in one: it is listed before the numbering. It carries the
  // joint, as its abstract class.
  JointBreak2DMessage.parameterType = &JointComponent2D::typeInfo;
  AppendMessageDescriptorsOnce({&JointBreak2DMessage});
  AppendContactPairMessages2D();
  for (const Physics2DClassRegistration& entry : kPhysics2DClasses) {
    if (entry.registerClass != nullptr) entry.registerClass();
  }
}

int32_t BindPhysics2DScripts(void*) {
  // The bindings' class cache is freed and rebuilt with the managed classes (RegisterScriptClassCache).
  RegisterPhysics2DBindings();
  RegisterPhysics2DJointBindings();
  RegisterPhysics2DEffectBindings();
  RegisterPhysics2DSettingsBindings();
  RegisterPhysics2DJointKindBindings();
  RegisterPhysics2DQueryBindings();
  RegisterPhysics2DBodyBindings();
  RegisterPhysics2DColliderBindings();
  return 0;
}

// A second call while a module exists does nothing. Running out of memory is reported but still
// returns 0, so start-up goes on and GetPhysics2DModule gives null.
int32_t StartPhysics2DModule(void*) {
  if (GetPhysics2DModuleInterface() != nullptr) return 0;
  void* block =
      AllocateTagged(sizeof(Physics2DModule), 16, kMemoryTagPhysics2DModuleInterface, 1, __FILE__, __LINE__);
  // The object is built inside a tagged block, so StopPhysics2DModule has to run the destructor by
  // hand and free the block under the same tag.
  SetPhysics2DModuleInterface(block != nullptr ? new (block) Physics2DModule() : nullptr);
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the 2D physics module; 2D physics stays absent");
    return 0;
  }
  // The engine's start-up may have made the scene record first (its class static init runs with
  // the object system): the record takes the interface now.
  if (CurrentPhysics2DScene != nullptr && CurrentPhysics2DScene->moduleInterface == nullptr) {
    CurrentPhysics2DScene->moduleInterface = GetPhysics2DModuleInterface();
  }
  AddCallbackOnce(GetEngineEventList(kEventListBeforeDestroyAllObjects), &LogColliders2D);
  InstallCollisionScriptView2D(true);
  LogFormatted("physics2d: module started\n");
  return 0;
}

int32_t StopPhysics2DModule(void*) {
  Physics2DModuleInterface* object = GetPhysics2DModuleInterface();
  // The callback and the script view are taken back before the null test, so this happens even if
  // no module object was ever made.
  GetEngineEventList(kEventListBeforeDestroyAllObjects).Remove(&LogColliders2D);
  InstallCollisionScriptView2D(false);
  if (object == nullptr) return 0;
  // Read now, because the closing log line is written after the object is gone.
  const uint64_t steps = static_cast<Physics2DModule*>(object)->GetFixedStepCount();
  // A record that outlives the module (the engine's shutdown stops the modules first) keeps no
  // pointer to it.
  if (CurrentPhysics2DScene != nullptr && CurrentPhysics2DScene->moduleInterface == object) {
    CurrentPhysics2DScene->moduleInterface = nullptr;
  }
  object->~Physics2DModuleInterface();
  FreeTagged(object, kMemoryTagPhysics2DModuleInterface);
  SetPhysics2DModuleInterface(nullptr);
  LogFormatted("physics2d: module stopped after %llu fixed steps\n", static_cast<unsigned long long>(steps));
  return 0;
}

void RegisterPhysics2DIntegrationModule() {
  // Now when the object model is registering its classes, and again whenever it does.
  RegisterPhysics2DClasses();
  AddModuleClassRegistration(&RegisterPhysics2DClasses);
  ModuleRegistry* registry = GetModuleRegistry();
  // The classes are registered by now; without a registry there is just nowhere to hook the
  // binding, start and stop.
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&BindPhysics2DScripts, &gPhysics2DSlot);
  registry->moduleStart.Add(&StartPhysics2DModule, &gPhysics2DSlot);
  registry->moduleStop.Add(&StopPhysics2DModule, &gPhysics2DSlot);
}

// The collider classes are gathered once, here. They must be registered and numbered before the
// module starts, or their transform messages would stay on during write-backs.
Physics2DModule::Physics2DModule() {
  colliderClasses.tag = kMemoryTagColliderClasses;
  CollectColliderClasses(colliderClasses);
}

// The nodes sit inside bodies, effectors and joints, which can outlive the module. Unlinking them
// leaves none pointing at list heads that are about to disappear.
Physics2DModule::~Physics2DModule() {
  for (PhysicsList& list : bodiesByDepth) list.UnlinkAll();
  steppedEffectors.UnlinkAll();
  breakableJoints.UnlinkAll();
  interpolatedBodies.UnlinkAll();
  colliderClasses.FreeStorage();
}

// Advances the scene by one fixed step. With no world, or a locked one, it returns false before
// anything changes, the step count included. Without a clock or settings the default step and pass
// counts apply.
bool Physics2DModule::RunFixedStep() {
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (world == nullptr || world->IsLocked()) return false;
  const FrameClock* clock = GetFrameClock();
  const float fixedDelta = clock != nullptr ? clock->fixed.delta : kDefaultFixedDelta;
  // Has to come before Advance: the pose from the last step becomes the start of the next blend.
  // If x was 1.0 after the last step and is 1.2 after this one, a blend of 0.5 shows 1.1. Bodies
  // without smoothing have their pose marked invalid, so InterpolatePoses passes over them.
  interpolatedBodies.ForEach([](PhysicsListNode& node) {
    auto* body = node.Owner<RigidBodyComponent2D>();
    if (body->takesPart == 0) return;
    if (body->poseSmoothing != 0) {
      CommitPose(body->poseRecord);
    } else {
      ResetPose(body->poseRecord, false);
    }
  });
  const Physics2DSystem* settings = GetPhysics2DSystem();
  world->Advance(fixedDelta, settings != nullptr ? settings->velocityPasses : kDefaultVelocityPasses,
                 settings != nullptr ? settings->positionPasses : kDefaultPositionPasses);
  // The colliders must not rebuild for moves that physics makes itself, and the rigid bodies ignore
  // the notifications of their own write-backs.
  SetWritingPoses(true);
  SetColliderTransformMessages(false);
  WriteBackPoses(fixedDelta);
  // Cleared after the write-back, which reads it for every body. Effectors and message handlers
  // run later, so a body they add or remove sets it again for the next step.
  membershipChanged = 0;
  SetColliderTransformMessages(true);
  SetWritingPoses(false);
  // Effectors, joint breaks and contact messages run with transform messages back on, so moves
  // made by handlers reach the colliders.
  StepEffectors(fixedDelta);
  BreakOverloadedJoints(fixedDelta);
  if (ContactPairTracker2D* tracker = GetMessageTracker()) {
    // The earlier restriction is put back, not simply cleared, so one set further out survives.
    const uint32_t previous = SetObjectDestroyRestriction(kDestroyRestrictionEntities);
    tracker->DispatchMessages();
    SetObjectDestroyRestriction(previous);
  }
  ++fixedStepCount;
  return true;
}

// Copies engine poses to the transforms, shallow bodies first. World poses are written, so a
// parent has to be placed before its children; moving it afterwards would carry along children
// already placed.
void Physics2DModule::WriteBackPoses(float) {
  // Emptied here and filled again in the loop below, which leaves the interpolation list in depth
  // order, parents before children, as InterpolatePoses also needs.
  if (membershipChanged != 0) interpolatedBodies.UnlinkAll();
  for (int32_t depth = 0; depth < kDepthListCount2D; ++depth) {
    bodiesByDepth[depth].ForEach([this, depth](PhysicsListNode& node) {
      auto* body = node.Owner<RigidBodyComponent2D>();
      if (body->takesPart == 0) return;
      // Glides end before the tests below, so a body that has come to rest during the step ends
      // its glide too.
      body->EndPositionGlide();
      body->EndAngleGlide();
      BodyPoseRecord2D& record = body->poseRecord;
      // Joins the list ahead of the early returns: a sleeping body has to stay listed, since
      // waking it does not set membershipChanged here.
      if (membershipChanged != 0 && body->poseSmoothing != 0) interpolatedBodies.Append(record.interpolationNode);
      Body2DCore* engineBody = body->GetEngineBody();
      if (engineBody == nullptr) return;
      // A static body at the root never moves; under a parent it follows whatever moved the parent.
      if (body->IsBodyResting() && !(body->bodyKind == kBodyKindStatic2D && depth > 0)) return;
      TransformComponent* transform = body->GetTransform();
      if (transform == nullptr) return;
      // An infinite or NaN pose must not reach the transform. The body is reset first, and the
      // pose is read from it afterwards.
      if (HasAllExponentBits(engineBody->transform.position.x) || HasAllExponentBits(engineBody->transform.position.y) ||
          HasAllExponentBits(engineBody->motion.a)) {
        body->ResetInvalidBody();
      }
      // The engine knows x, y and one angle; depth and any tilt come from the transform. A
      // transform at (1, 2, 5) with its body at (1.5, 2) ends at (1.5, 2, 5).
      Float3 position;
      Quat rotation;
      transform->GetWorldPositionAndRotation(&position, &rotation);
      position.x = engineBody->transform.position.x;
      position.y = engineBody->transform.position.y;
      rotation = ReplaceZRotation(rotation, engineBody->motion.a);
      // Marks the transform change as the body's own write-back while the call runs.
      record.writingPose = 1;
      transform->SetWorldPositionAndRotation(position, rotation);
      record.writingPose = 0;
      // The current pose is what the simulation reached and the written pose is what the transform
      // shows. They agree here and drift apart once InterpolatePoses writes a pose in between.
      record.currentPosition = record.writtenPosition = position;
      record.currentRotation = record.writtenRotation = rotation;
    });
  }
}

// Effectors without a collider stay listed but are skipped until they have one.
void Physics2DModule::StepEffectors(float fixedDelta) {
  steppedEffectors.ForEach([fixedDelta](PhysicsListNode& node) {
    auto* effector = node.Owner<SteppedEffector2D>();
    if (effector->GetColliderCount() != 0) effector->StepEffector(fixedDelta);
  });
}

// Tests the joints against their limits after the step, then sends the break message and destroys
// those that gave way.
void Physics2DModule::BreakOverloadedJoints(float fixedDelta) {
  // A break handler may destroy joints or change other joints' break values, which moves them in
  // the list: the pass runs over a snapshot and finds each joint again by its id before asking it.
  struct Entry {
    BreakableJoint2D* joint;
    Component* component;
    GlobalObjectId id;
  };
  DynamicArray<Entry> entries;
  entries.tag = kMemoryTagDefault;
  bool complete = true;
  breakableJoints.ForEach([&](PhysicsListNode& node) {
    auto* joint = node.Owner<BreakableJoint2D>();
    Component* component = joint->GetJointComponent();
    // A failed append does not stop the walk, but it gives up the whole pass: with part of the
    // list, which joints break would depend on their order.
    if (entries.PushBack(Entry{joint, component, component != nullptr ? component->GetObjectId() : 0}) == nullptr) {
      complete = false;
    }
  });
  if (!complete) {
    ReportFormatted(kReportMemoryError, __FILE__, __LINE__, 0, "No memory for the joints' break test; none breaks");
    entries.FreeStorage();
    return;
  }
  for (const Entry& entry : entries) {
    // A joint destroyed by an earlier handler is no longer registered under its id at that address.
    if (entry.component != nullptr && FindRegisteredObjectById(entry.id) != entry.component) continue;
    BreakableJoint2D* joint = entry.joint;
    const float forceLimit = joint->GetForceToBreak();
    const float torqueLimit = joint->GetTorqueToBreak();
    bool breaks = false;
    // kNoLimit skips the query altogether. The limit itself still holds: a force of (3, 4) has
    // length 5, which breaks a limit of 4.9 but not one of 5. Torque is asked for only if the
    // force did not already break the joint.
    if (forceLimit != kNoLimit) {
      const Float2 force = joint->GetConstraintForce(fixedDelta);
      breaks = std::sqrt(force.x * force.x + force.y * force.y) > forceLimit;
    }
    if (!breaks && torqueLimit != kNoLimit) breaks = joint->GetConstraintTorque(fixedDelta) > torqueLimit;
    // A joint without a component has nothing to send a message for and nothing to destroy.
    if (!breaks || entry.component == nullptr) continue;
    Component* component = entry.component;
    if (component->GetOwner() != nullptr) {
      // Entities cannot be destroyed freely while the handler runs; the earlier restriction comes
      // back right after the message.
      const uint32_t previous = SetObjectDestroyRestriction(kDestroyRestrictionEntities);
      SendMessageToEntity(component->GetOwner(), JointBreak2DMessage,
                          MessagePayload{joint->GetAbstractJointType(), reinterpret_cast<intptr_t>(component), 0});
      SetObjectDestroyRestriction(previous);
    }
    // The break handler may have destroyed the joint already: it is found again by its id.
    Object* object = FindRegisteredObjectById(entry.id);
    if (object == nullptr) object = LoadObjectFromFile(entry.id);
    if (object == nullptr || !IsA(object, &Component::typeInfo)) continue;
    // A component that no longer has an owner is left alone.
    if (static_cast<Component*>(object)->GetOwner() != nullptr) DestroyObject(object, false);
  }
  entries.FreeStorage();
}

// A tracker set on the module comes before the scene's own. Null means there is neither, and
// RunFixedStep then sends no contact messages.
ContactPairTracker2D* Physics2DModule::GetMessageTracker() const {
  if (messageTracker != nullptr) return messageTracker;
  return CurrentPhysics2DScene != nullptr ? &CurrentPhysics2DScene->contactListener : nullptr;
}

// Places smoothed bodies for the frame being drawn, between or beyond the fixed steps. It returns
// false if no body is listed or there is no clock, and then no transform is touched.
bool Physics2DModule::InterpolatePoses() {
  if (interpolatedBodies.Empty()) return false;
  const FrameClock* clock = GetFrameClock();
  if (clock == nullptr) return false;
  SetColliderTransformMessages(false);
  SetClassTransformMessages(kClassIdRigidBodyComponent2D, false);
  // Time since the last fixed step, as a share of one step. A frame at 10.03 after a step at
  // 10.02, with steps of 0.02, gives 0.01 elapsed and a blend of 0.5. A zero step length takes
  // UnitLimit, and the clamp covers a frame time behind the fixed time.
  const double elapsed = clock->frame.time - clock->fixed.time;
  const double delta = clock->fixed.delta;
  double blend = delta > 0.0 ? elapsed / delta : static_cast<double>(UnitLimit);
  blend = blend < 0.0 ? 0.0 : (blend > UnitLimit ? UnitLimit : blend);
  interpolatedBodies.ForEach([elapsed, blend](PhysicsListNode& node) {
    auto* body = node.Owner<RigidBodyComponent2D>();
    BodyPoseRecord2D& record = body->poseRecord;
    // A body may be listed without a previous pose, for example before its first CommitPose;
    // blending from that would start at a stale place.
    if (body->takesPart == 0 || record.poseValid == 0 || body->poseSmoothing == 0) return;
    // A sleeping body does not move, so the pose its transform has is kept.
    if (body->GetEngineBody() != nullptr && body->IsBodyResting()) return;
    TransformComponent* transform = body->GetTransform();
    if (transform == nullptr) return;
    Float3 position = record.currentPosition;
    Quat rotation = record.currentRotation;
    // Mode 1 blends from the previous pose to the current one, so the picture trails the
    // simulation by up to a step.
    if (body->poseSmoothing == 1) {
      const float a = static_cast<float>(blend);
      const Float3& from = record.previousPosition;
      const Float3& to = record.currentPosition;
      position = Float3{from.x * (1.0f - a) + to.x * a, from.y * (1.0f - a) + to.y * a, from.z * (1.0f - a) + to.z * a};
      rotation = QuaternionSlerp(record.previousRotation, record.currentRotation, a);
    } else {
      // Other modes run ahead from the current pose with the body's velocity: x 4 at speed 3 after
      // 0.01 seconds shows 4.03. Depth is unchanged.
      const float e = static_cast<float>(elapsed);
      const Float2 velocity = body->CurrentVelocity();
      position.x += e * velocity.x;
      position.y += e * velocity.y;
      const float spinDegrees = body->CurrentSpinDegrees();
      // Almost no spin leaves the rotation exactly as the step left it.
      if (std::fabs(spinDegrees) > SmallValueEpsilon) {
        const float spinRadians = static_cast<float>(spinDegrees * DegreesToRadians);
        rotation = ZTurnRotation2D(spinRadians * e) * record.currentRotation;
      }
    }
    record.writingPose = 1;
    transform->SetWorldPositionAndRotation(position, rotation);
    record.writingPose = 0;
    // Only the written pose follows the drawn one. The current pose stays where the step put it,
    // so the next frame starts from there again and errors do not add up.
    record.writtenPosition = position;
    record.writtenRotation = rotation;
  });
  SetClassTransformMessages(kClassIdRigidBodyComponent2D, true);
  SetColliderTransformMessages(true);
  return true;
}

// Marks the particles whose path to their next position meets a collider. A group holds four
// particles, one per lane. Lanes without a hit keep the result they came with, so the caller has
// to clear results beforehand.
void Physics2DModule::TestParticlesInColliders(const ParticleBlock<ParticleGroupWithResults>& blocks,
                                               CollisionComponent2D* const* colliders, int32_t colliderCount) {
  if (colliders == nullptr) return;
  for (uint32_t g = 0; g < blocks.groupCount; ++g) {
    ParticleGroupWithResults& group = blocks.groups[g];
    for (int32_t lane = 0; lane < 4; ++lane) {
      RayInput2D ray;
      ray.start = Float2{group.x[lane], group.y[lane]};
      ray.end = Float2{group.nextX[lane], group.nextY[lane]};
      ray.maxFraction = UnitLimit;
      for (int32_t c = 0; c < colliderCount; ++c) {
        if (colliders[c] == nullptr) continue;
        for (const BodyShape2D* bodyShape : colliders[c]->bodyShapes) {
          const Transform2D& transform = bodyShape->body->transform;
          RayHit2D hit;
          // The point test catches a particle that already starts inside a shape; the ray catches
          // one that enters on the way.
          if (bodyShape->shape->ContainsPoint(transform, ray.start) ||
              bodyShape->shape->CastRay(&hit, ray, transform, 0)) {
            group.result[lane] = 1;
            break;  // the collider's other shapes are not needed
          }
        }
      }
    }
  }
}

// Leaves room for a single hit, so the count is 1 when something was hit and 0 otherwise.
bool Physics2DModule::CastRay3DClosest(const Float3& origin, const Float3& direction, float maxDistance,
                                       uint32_t layerMask, CastHit2D& hit) {
  return TraceDepthRay(origin, direction, maxDistance, layerMask, nullptr, &hit, 1) == 1;
}

void Physics2DModule::CastParticleBatches(const ParticleBlock<ParticleGroup>& blocks, uint32_t particleCount,
                                          DynamicArray<ParticleCollisionRecord>& out, uint32_t layerMask, intptr_t) {
  CastParticleBatches2D(blocks, particleCount, out, layerMask);
}

int32_t Physics2DModule::ResolveColliderIds(const GlobalObjectId* ids, CollisionComponent2D** out, int32_t count) {
  return ResolveColliderIds2D(ids, out, count);
}

// The rigid body's entity comes before the collider's own: a hit on a child collider gives the
// entity that carries the body.
Entity* Physics2DModule::GetEntityOfHit(const CastHit2D& hit) {
  CollisionComponent2D* collider = hit.hitCollider;
  if (collider == nullptr) return nullptr;
  if (RigidBodyComponent2D* rigidBody = collider->GetAttachedRigidBody(false)) return rigidBody->GetOwner();
  return collider->GetOwner();
}

Float2& Physics2DModule::GetRigidBodyVelocity(Float2& out, RigidBodyComponent2D* body) {
  out = body != nullptr ? body->CurrentVelocity() : Float2{0.0f, 0.0f};
  return out;
}

uint8_t Physics2DModule::GetKinematicPairsFlag(RigidBodyComponent2D* body) {
  return body != nullptr ? body->kinematicPairsAll : 0;
}

// Pairs are kept with the smaller object id first, so the order of the arguments does not matter:
// ids 12 and 7 are looked up as 7 and 12. IgnoreCollisionPair has to sort the same way.
bool Physics2DModule::IsPairIgnored(const Object* colliderA, const Object* colliderB) {
  if (colliderA == nullptr || colliderB == nullptr || colliderA == colliderB) return false;
  if (colliderB->GetObjectId() < colliderA->GetObjectId()) std::swap(colliderA, colliderB);
  return ignoredPairs.Find(colliderA, colliderB) != nullptr;
}

// Adds or removes a pair and returns whether the set changed. A null collider, or a collider
// paired with itself, is refused.
bool Physics2DModule::IgnoreCollisionPair(const Object* colliderA, const Object* colliderB, bool ignore) {
  if (colliderA == nullptr || colliderB == nullptr || colliderA == colliderB) return false;
  if (colliderB->GetObjectId() < colliderA->GetObjectId()) std::swap(colliderA, colliderB);
  bool changed = false;
  if (ignore) {
    ignoredPairs.Insert(colliderA, colliderB, 1, &changed);
  } else {
    changed = ignoredPairs.Erase(colliderA, colliderB);
  }
  // Ignoring refilters both colliders even if the pair was already listed, while lifting it does
  // so only if a pair was really removed. Without the refilter, contacts that already exist would
  // not take up the new rule.
  if (ignore || changed) {
    for (const Object* collider : {colliderA, colliderB}) {
      if (IsCollisionComponent2D(collider)) {
        const_cast<CollisionComponent2D*>(static_cast<const CollisionComponent2D*>(collider))->RefilterAndWake();
      }
    }
  }
  return changed;
}

// Both sides are compared, because sorting by id can put the collider in either place.
void Physics2DModule::ForgetIgnoredPairsOf(const Object* collider) {
  ignoredPairs.EraseIf([collider](const IgnoredPairSet2D::Entry& entry) {
    return entry.first == collider || entry.second == collider;
  });
}

// A node that is already first returns early; unlinking it and then appending before the first
// node would name the node itself or its neighbour.
void Physics2DModule::MoveToFront(PhysicsList& list, PhysicsListNode& node) {
  if (list.head.next == &node) return;
  node.Unlink();
  // Appending before the first node puts it at the front.
  node.MoveToEndOf(*list.head.next);
}

// Depths are clamped to the lists there are, so all bodies deeper than the last list share it, and
// a missing transform counts as a root.
void Physics2DModule::AddBodyByDepth(PhysicsListNode& depthNode, const TransformComponent* transform) {
  int32_t depth = transform != nullptr ? transform->GetDepth() : 0;
  if (depth < 0) depth = 0;
  if (depth > kDepthListCount2D - 1) depth = kDepthListCount2D - 1;
  MoveToFront(bodiesByDepth[depth], depthNode);
  membershipChanged = 1;
}

// Takes the body out of both lists at once, so no later walk reaches a body that is going away.
void Physics2DModule::RemoveBodyFromLists(PhysicsListNode& depthNode, PhysicsListNode& interpolationNode) {
  depthNode.Unlink();
  interpolationNode.Unlink();
  membershipChanged = 1;
}

namespace {

// The scene's own tracker, without regard to a messageTracker set on the module. The contact
// queries and updates below do nothing, or answer false, when there is no scene.
ContactPairTracker2D* SceneTracker() {
  return CurrentPhysics2DScene != nullptr ? &CurrentPhysics2DScene->contactListener : nullptr;
}

// An unchecked cast: the caller has to pass a collider or null.
const CollisionComponent2D* AsCollider(const Object* object) { return static_cast<const CollisionComponent2D*>(object); }

}  // namespace

bool Physics2DModule::AreCollidersTouching(const Object* colliderA, const Object* colliderB) const {
  if (colliderA == nullptr || colliderB == nullptr || colliderA == colliderB) return false;
  ContactPairTracker2D* tracker = SceneTracker();
  return tracker != nullptr && tracker->HasTouchingContact(AsCollider(colliderA), AsCollider(colliderB));
}

bool Physics2DModule::IsColliderTouchingLayers(const Object* collider, uint32_t layerMask) const {
  const ContactPairTracker2D* tracker = SceneTracker();
  return tracker != nullptr && tracker->HasTouchingContactInLayers(AsCollider(collider), layerMask);
}

void Physics2DModule::SetColliderPairStates(const Object* collider, int32_t state) {
  if (ContactPairTracker2D* tracker = SceneTracker()) tracker->SetPairStates(AsCollider(collider), state);
}

void Physics2DModule::ForgetColliderContacts(const Object* collider) {
  if (ContactPairTracker2D* tracker = SceneTracker()) tracker->RemoveCollider(AsCollider(collider));
}

void Physics2DModule::ForgetRigidBodyContacts(const Object* rigidBody) {
  if (ContactPairTracker2D* tracker = SceneTracker()) {
    tracker->RemoveRigidBody(static_cast<const RigidBodyComponent2D*>(rigidBody));
  }
}

ManagedObject* Physics2DModule::CreateScriptCollision(const ContactPairRecord2D* record) {
  return ContactPairTracker2D::BuildScriptCollision(record);
}

// Without settings no layer pair counts as ignored.
bool Physics2DModule::IsLayerCollisionIgnored(int32_t layerA, int32_t layerB) const {
  const Physics2DSystem* settings = GetPhysics2DSystem();
  return settings != nullptr && settings->IsLayerCollisionIgnored(layerA, layerB);
}

void Physics2DModule::AssignLayerRowMask(int32_t layer, uint32_t mask) {
  if (Physics2DSystem* settings = GetPhysics2DSystem()) settings->AssignLayerRowMask(layer, mask);
}

int32_t Physics2DModule::ReadLayerRowMask(int32_t layer) const {
  const Physics2DSystem* settings = GetPhysics2DSystem();
  // Without settings the result is -1, which as a mask has all 32 bits set.
  return settings != nullptr ? settings->ReadLayerRowMask(layer) : -1;
}

// Changes one cell of the layer matrix, then refilters the shapes of bodies on either layer so
// that existing contacts follow the new rule.
void Physics2DModule::SetLayerCollisionIgnoredAndRefilter(int32_t layerA, int32_t layerB, bool ignore) {
  Physics2DSystem* settings = GetPhysics2DSystem();
  if (settings != nullptr) settings->SetLayerCollisionIgnored(layerA, layerB, ignore);
  // A layer outside the matrix (negative ones included) was reported and changed nothing.
  const auto highest = static_cast<uint32_t>(kHighestLayer2D);
  // The unsigned cast covers negative layers in the same test: -1 becomes 4294967295, far above
  // the highest layer.
  if (settings == nullptr || static_cast<uint32_t>(layerA) > highest || static_cast<uint32_t>(layerB) > highest) return;
  PhysicsWorld2D* world = GetSceneWorld2D();
  if (world == nullptr) return;
  // One bit per layer: layers 3 and 5 give 8 + 32 = 40. The test in the loop masks the entity's
  // layer to 0 to 31, which keeps the shift within the 32 bits.
  const uint32_t mask = (1u << static_cast<uint32_t>(layerA)) | (1u << static_cast<uint32_t>(layerB));
  // Bodies are re-filtered by their rigid body's layer; the static body has no owner and stays.
  for (Body2DCore* body = world->bodyList; body != nullptr; body = body->nextBody) {
    const auto* rigidBody = static_cast<const RigidBodyComponent2D*>(body->owner);
    const Entity* entity = rigidBody != nullptr ? rigidBody->GetOwner() : nullptr;
    if (entity == nullptr || (mask & (1u << (static_cast<uint32_t>(entity->GetLayer()) & 31u))) == 0) continue;
    for (BodyShape2D* shape = body->shapeList; shape != nullptr; shape = shape->nextShape) shape->Refilter();
  }
}

void Physics2DModule::SetColliderTransformMessages(bool enabled) {
  for (TypeInfo* type : colliderClasses) {
    // A class that has no place in the class tree yet is left out.
    if (type->firstTreeIndex != kUnnumberedClassTreeIndex) SetClassTransformMessages(type->classId, enabled);
  }
  colliderMessagesEnabled = enabled ? 1 : 0;
}

Quat Physics2DModule::ReplaceZRotation(const Quat& q, float angle) { return ::ReplaceZRotation(q, angle); }

// Moves the blend's start up to the last simulated pose and makes the record usable for
// InterpolatePoses.
void CommitPose(BodyPoseRecord2D& record) {
  record.previousPosition = record.currentPosition;
  record.previousRotation = record.currentRotation;
  record.poseValid = 1;
}

// Stops blending until the next CommitPose. With keep, both ends of the blend also move to the
// pose last written to the transform, so nothing is left of the older motion.
void ResetPose(BodyPoseRecord2D& record, bool keep) {
  record.poseValid = 0;
  if (!keep) return;
  record.previousPosition = record.currentPosition = record.writtenPosition;
  record.previousRotation = record.currentRotation = record.writtenRotation;
}

// Null before the module starts, after it stops, or when its memory could not be had, so callers
// have to test it.
Physics2DModule* GetPhysics2DModule() { return static_cast<Physics2DModule*>(GetPhysics2DModuleInterface()); }
