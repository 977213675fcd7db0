/*
 * Ties 3D physics to the engine's module registry: class registration, script bindings, start and
 * stop. The kit itself is not started here; StartPhysics does that, and this code only reads
 * whether it succeeded and how many steps it ran. Start publishes the module interface object,
 * installs the script views and adds a callback that logs the bodies; stop takes the callback
 * away, releases the shared meshes and frees the interface object. The interface pointer doubles
 * as the mark that the module has started.
 */
#include "physics_bindings.gen.h"
#include "physics/system/physics_module.h"

#include <new>

#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/characters/character_capsule_component.h"
#include "physics/characters/character_hit_script_object.h"
#include "physics/characters/steady_force_component.h"
#include "physics/colliders/collision_component.h"
#include "physics/colliders/mesh_collision.h"
#include "physics/colliders/primitive_colliders.h"
#include "physics/events/collision_script_object.h"
#include "physics/joints/fixed_joint.h"
#include "physics/joints/hinge_joint.h"
#include "physics/joints/joint_component.h"
#include "physics/joints/six_axis_joint.h"
#include "physics/joints/spring_joint.h"
#include "physics/joints/twist_swing_joint.h"
#include "physics/materials/surface_material.h"
#include "physics/meshes/shared_kit_meshes.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_kit.h"
#include "physics/system/physics_module_interface.h"
#include "scripting/messages/script_messages.h"

namespace {

ModuleSlot gPhysicsSlot{"Physics"};

// Registration follows the row order, which is not the order of the ids: the CollisionComponent
// and JointComponent rows stand ahead of the specific colliders and joints. The array has a fixed
// size, so a further row also needs a larger kPhysicsClassCount or it does not compile.
const PhysicsClassRegistration kPhysicsClasses[kPhysicsClassCount] = {
    {kClassIdRigidBodyComponent, "RigidBodyComponent", &RigidBodyComponent::RegisterClass},
    {kClassIdPhysics3DSystem, "Physics3DSystem", &RegisterPhysics3DSystemClass},
    {kClassIdCollisionComponent, "CollisionComponent", &CollisionComponent::RegisterClass},
    {kClassIdJointComponent, "JointComponent", &JointComponent::RegisterClass},
    {kClassIdHingeJointComponent, "HingeJointComponent", &HingeJointComponent::RegisterClass},
    {kClassIdMeshCollision, "MeshCollision", &MeshCollision::RegisterClass},
    {kClassIdBoxCollision, "BoxCollision", &BoxCollision::RegisterClass},
    {kClassIdSteadyForceComponent, "SteadyForceComponent", &SteadyForceComponent::RegisterClass},
    {kClassIdSurfaceMaterial, "SurfaceMaterial", &SurfaceMaterial::RegisterClass},
    {kClassIdSphereCollision, "SphereCollision", &SphereCollision::RegisterClass},
    {kClassIdCapsuleCollision, "CapsuleCollision", &CapsuleCollision::RegisterClass},
    {kClassIdFixedJointComponent, "FixedJointComponent", &FixedJointComponent::RegisterClass},
    {kClassIdCharacterCapsuleComponent, "CharacterCapsuleComponent", &CharacterCapsuleComponent::RegisterClass},
    {kClassIdTwistSwingJointComponent, "TwistSwingJointComponent", &TwistSwingJointComponent::RegisterClass},
    {kClassIdSpringJointComponent, "SpringJointComponent", &SpringJointComponent::RegisterClass},
    {kClassIdSixAxisJointComponent, "SixAxisJointComponent", &SixAxisJointComponent::RegisterClass},
};

// Each rigid body's name, position and sleep state, in the log.
void LogRigidBodies();

}  // namespace

const PhysicsClassRegistration* GetPhysicsClassRegistrations() { return kPhysicsClasses; }

void RegisterPhysicsClasses() {
  for (const PhysicsClassRegistration& entry : kPhysicsClasses) {
    // If the count is larger than the number of rows, the remaining entries are zero-filled and
    // have a null function; the test skips them.
    if (entry.registerClass != nullptr) entry.registerClass();
  }
}

// The argument is unused and the result is 0 in every case, so a binding that fails cannot be told
// from here.
int32_t BindPhysicsScripts(void*) {
  RegisterPhysicsBindings();
  RegisterPhysicsQueryBindings();
  RegisterRigidBodyBindings();
  RegisterPhysicsColliderBindings();
  RegisterPhysicsJointBindings();
  RegisterPhysicsCharacterBindings();
  return 0;
}

int32_t StartPhysicsModule(void*) {
  // A second start while the interface object exists changes nothing and still returns 0.
  if (GetPhysics3DModuleInterface() != nullptr) return 0;
  void* block = AllocateAligned(sizeof(Physics3DModuleInterface), kMemoryTagPhysics3DModuleInterface, 16, __FILE__,
                                __LINE__);
  // The object is built in place in a tagged block, so StopPhysicsModule has to run the destructor
  // itself and free the block under the same tag; a plain delete would not match. If the
  // allocation fails, the interface stays null, the start goes on, and a later start would pass
  // the test above again.
  SetPhysics3DModuleInterface(block != nullptr ? new (block) Physics3DModuleInterface() : nullptr);
  InstallSharedKitMeshRelease();
  InstallCollisionScriptView();
  InstallCharacterHitScriptView();
  // The bodies are told while they still exist, before the shutdown destroys every object.
  AddCallbackOnce(GetEngineEventList(kEventListBeforeDestroyAllObjects), &LogRigidBodies);
  // A null physics object means that the kit did not start; the module counts as started all the
  // same.
  LogFormatted("physics: module started (%s)\n", GetPhysicsSdk() != nullptr ? "3D physics running" : "3D physics absent");
  return 0;
}

namespace {

// Writes one log line for each rigid body that has a kit actor. It is registered for the moment
// before all objects are destroyed, when names and poses can still be read.
void LogRigidBodies() {
  if (RigidBodyComponent::typeInfo.subtreeCount == 0) return;
  DynamicArray<Object*> bodies;
  bodies.tag = kMemoryTagPhysics;
  // Fills the array with pointers to live objects; they are used at once and not kept, as the
  // objects are about to be destroyed.
  CollectObjectsOfClass(&RigidBodyComponent::typeInfo, bodies, 0);
  for (Object* object : bodies) {
    const auto* body = static_cast<const RigidBodyComponent*>(object);
    // A body without a kit actor is left out, so a run in which the kit never started logs no
    // bodies.
    if (body->GetActor() == nullptr) continue;
    const Float3 position = body->GetPosition();
    LogFormatted("physics: rigid body '%s' at (%.3f, %.3f, %.3f), %s\n", body->GetName(), static_cast<double>(position.x),
                 static_cast<double>(position.y), static_cast<double>(position.z),
                 body->IsSleeping() ? "asleep" : "awake");
  }
  bodies.FreeStorage();
}

}  // namespace

int32_t StopPhysicsModule(void*) {
  // Removed first, so that the event list holds no pointer to the function once the module has
  // stopped.
  GetEngineEventList(kEventListBeforeDestroyAllObjects).Remove(&LogRigidBodies);
  ReleaseAllSharedKitMeshes();
  // The object may be missing, because its allocation failed or the module never started; the rest
  // of the stop runs regardless.
  if (Physics3DModuleInterface* object = GetPhysics3DModuleInterface()) {
    object->~Physics3DModuleInterface();
    FreeTagged(object, kMemoryTagPhysics3DModuleInterface);
  }
  // Clearing the pointer after the block is freed keeps later readers off the dead object and lets
  // StartPhysicsModule run in full again.
  SetPhysics3DModuleInterface(nullptr);
  SetPhysicsEventConversion3D(nullptr);
  SetCharacterHitConversion(nullptr);
  // The count is a plain number in the kit code, not a kit object, so it can be read whether or
  // not StopPhysics has already run. The cast matches %llu on platforms where uint64_t is a
  // different type.
  LogFormatted("physics: module stopped after %llu fixed steps simulated\n",
               static_cast<unsigned long long>(GetSimulatedPhysicsStepCount()));
  return 0;
}

// The slot is a file-level object, so it outlives this call. The registry receives functions
// rather than results, which lets it repeat the class registration.
void RegisterPhysics3DModule() {
  // Now when the object model is registering its classes, and again whenever it does.
  RegisterModuleWithClasses(&RegisterPhysicsClasses, gPhysicsSlot,
                            &BindPhysicsScripts, &StartPhysicsModule, &StopPhysicsModule);
}
