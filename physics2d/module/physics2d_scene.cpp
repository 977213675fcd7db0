/*
 * Owns the lifetime of the scene's 2D physics record and decides which shape pairs may collide in
 * its world. Creating the state allocates the record, publishes it through CurrentPhysics2DScene,
 * builds a world with an ownerless ground body and installs two frame hooks. Through those hooks
 * the fixed step and the post step reach the module interface held in the record. The world calls
 * back into the record's own contact listener and pair filter, so it has to be destroyed before
 * the record is. Teardown first makes components let go of their engine objects, then destroys the
 * world, then the record.
 */
#include "physics2d/module/physics2d_scene.h"

#include <new>

#include "app/frame/frame_hooks.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/physics2d_module_interface.h"
#include "objects/entities/entity.h"
#include "physics2d/bodies/rigid_body_component_2d.h"
#include "physics2d/colliders/collision_component_2d.h"
#include "physics2d/effects/contact_effect_component_2d.h"
#include "physics2d/engine/world.h"
#include "physics2d/joints/joint_component_2d.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_system.h"

// Null until CreatePhysics2DSceneState succeeds and again after teardown; the accessors below
// answer null in that state.
Physics2DSceneState* CurrentPhysics2DScene = nullptr;

namespace {

const Object* ColliderOf(const BodyShape2D* shape) { return static_cast<const Object*>(shape->owner); }

}  // namespace

bool PairFilter2D::ShouldPairCollide(BodyShape2D* shapeA, BodyShape2D* shapeB) { return AcceptPair2D(shapeA, shapeB); }

// The tests run in a fixed order and the first refusal ends them: disabled collider, two bodies
// that do not move, effector masks or layers, then ignored pairs. An owner that is not a collider
// component skips the enabled, mask and layer tests, but its pair can still be refused by the
// motion test or the ignored set.
bool AcceptPair2D(BodyShape2D* shapeA, BodyShape2D* shapeB) {
  const Object* ownerA = ColliderOf(shapeA);
  const Object* ownerB = ColliderOf(shapeB);
  const CollisionComponent2D* colliderA =
      IsCollisionComponent2D(ownerA) ? static_cast<const CollisionComponent2D*>(ownerA) : nullptr;
  const CollisionComponent2D* colliderB =
      IsCollisionComponent2D(ownerB) ? static_cast<const CollisionComponent2D*>(ownerB) : nullptr;
  if ((colliderA != nullptr && !colliderA->GetEnabled()) || (colliderB != nullptr && !colliderB->GetEnabled())) {
    return false;
  }
  const Body2DCore* bodyA = shapeA->body;
  const Body2DCore* bodyB = shapeB->body;
  // Two bodies that do not move pair only through a trigger or a kinematic body that pairs with all.
  if (bodyA->bodyType != kBodyDynamic && bodyB->bodyType != kBodyDynamic) {
    // For a kinematic body against a static one, kinematicPairsAll = 1 on the kinematic side lets
    // the pair go on to the later tests. With 0 it is refused unless one of the two shapes is a
    // trigger.
    auto pairsWithAll = [](const Body2DCore* body) {
      const RigidBodyComponent2D* rigidBody = RigidBodyOfEngineBody(body);
      return body->bodyType == kBodyKinematic && rigidBody != nullptr && rigidBody->kinematicPairsAll != 0;
    };
    if (!pairsWithAll(bodyA) && !pairsWithAll(bodyB) && shapeA->trigger == 0 && shapeB->trigger == 0) return false;
  }
  Physics2DSceneState* scene = CurrentPhysics2DScene;
  // The cast relies on the interface in the record being a Physics2DModule. Without a scene or
  // module, layers and ignored pairs are not consulted, and a pair that passed the other tests is
  // accepted.
  auto* module = scene != nullptr ? static_cast<Physics2DModule*>(scene->moduleInterface) : nullptr;
  // An effect collider that filters by its component's mask decides by the mask, not the layers.
  if (colliderA != nullptr && colliderB != nullptr && EffectorMasksDecide(colliderA, colliderB)) {
    if (!EffectorMasksAccept(colliderA, colliderB)) return false;
  } else if (module != nullptr && colliderA != nullptr && colliderB != nullptr) {
    const Entity* entityA = colliderA->GetOwner();
    const Entity* entityB = colliderB->GetOwner();
    if (entityA != nullptr && entityB != nullptr &&
        module->IsLayerCollisionIgnored(entityA->GetLayer(), entityB->GetLayer())) {
      return false;
    }
  }
  // Reached also when the effector masks accepted the pair, so an explicitly ignored pair stays
  // apart whatever its masks say.
  return module == nullptr || !module->IsPairIgnored(ownerA, ownerB);
}

// The record must already be published in CurrentPhysics2DScene, because the ground body is
// created through that pointer. If the allocation fails, world stays null and the function returns
// before touching groundBody.
void CreateSceneWorld2D(Physics2DSceneState* record, const Float2& gravity) {
  void* block = OperatorNew(sizeof(PhysicsWorld2D));
  record->world = block != nullptr ? new (block) PhysicsWorld2D(gravity) : nullptr;
  if (record->world == nullptr) return;
  // The world receives pointers to members of the record, so the record must stay at its address
  // for as long as the world exists.
  record->world->SetContactCallbacks(&record->contactListener);
  record->world->SetCollisionFilter(&record->pairFilter);
  BodyDescription2D ground;  // static, enabled, at the origin, without owner
  record->groundBody = CurrentPhysics2DScene->world->CreateBody(ground);
}

void DestroySceneWorld2D(Physics2DSceneState* record) {
  // A world that could not be made has no ground body either.
  if (record->world != nullptr) {
    // Bodies still owned (their components outlive the world) lose it first.
    for (Body2DCore* body = record->world->bodyList; body != nullptr; body = body->nextBody) {
      // The loop reads nextBody after this call, so ForgetEngineBody must leave the body allocated
      // and linked in the world's list.
      if (body->owner != nullptr) body->owner->ForgetEngineBody();
    }
    // Colliders whose shapes are still in the world drop them (read from the object table: a shape's
    // owner may already be gone).
    if (CollisionComponent2D::typeInfo.subtreeCount != 0) {
      DynamicArray<Object*> colliders;
      colliders.tag = kMemoryTagPhysics2DScene;
      CollectObjectsOfClass(&CollisionComponent2D::typeInfo, colliders, 0);
      for (Object* object : colliders) {
        auto* collider = static_cast<CollisionComponent2D*>(object);
        const Body2DCore* body = collider->GetEngineBody();
        // The scan covers colliders of the whole class, so the world comparison leaves alone those
        // without a body or with a body in another world.
        if (body != nullptr && body->world == record->world) collider->ForgetShapes();
      }
      colliders.FreeStorage();
    }
    // Joints whose constraints are still in the world drop them the same way.
    if (JointComponent2D::typeInfo.subtreeCount != 0) {
      DynamicArray<Object*> joints;
      joints.tag = kMemoryTagPhysics2DScene;
      CollectObjectsOfClass(&JointComponent2D::typeInfo, joints, 0);
      for (Object* object : joints) {
        auto* joint = static_cast<JointComponent2D*>(object);
        const Constraint2D* constraint = joint->GetConstraint();
        if (constraint != nullptr && constraint->firstBody->world == record->world) joint->ForgetConstraint();
      }
      joints.FreeStorage();
    }
    // The ground body has no owner and the owner loop above passes over it; it is destroyed here
    // while its world is still intact.
    if (record->groundBody != nullptr) record->world->DestroyBody(record->groundBody);
    record->groundBody = nullptr;
    record->world->~PhysicsWorld2D();
    OperatorDelete(record->world);
  }
  // Both pointers end up null on either path, which leaves the record ready for another
  // CreateSceneWorld2D.
  record->groundBody = nullptr;
  record->world = nullptr;
}

// Replaces the world to pick up the gravity of the settings, but only while nothing has been put
// into it. Existing pointers to the old world or ground body are invalid afterwards.
void RecreateEmptySceneWorld2D() {
  Physics2DSceneState* record = CurrentPhysics2DScene;
  if (record == nullptr || record->world == nullptr) return;
  const PhysicsWorld2D* world = record->world;
  // The ground body counts as one: a bodyCount of 1 with no constraints goes on to the next test,
  // while 2 keeps the present world.
  if (world->bodyCount > 1 || world->constraintCount > 0) return;
  const Body2DCore* ground = record->groundBody;
  // Shapes or constraints attached to the ground body also count as content, since replacing the
  // world would drop them.
  if (ground != nullptr && (ground->shapeCount > 0 || ground->constraintLinks != nullptr)) return;
  Physics2DSystem* settings = GetPhysics2DSystem();
  const Float2 gravity = settings != nullptr ? settings->gravity : Float2{0.0f, DefaultGravityY};
  DestroySceneWorld2D(record);
  CreateSceneWorld2D(record, gravity);
}

// A second call while a record exists changes nothing. When the record cannot be allocated, the
// hooks are not set and the scene pointer stays null.
void CreatePhysics2DSceneState() {
  if (CurrentPhysics2DScene != nullptr) return;
  void* block = AllocateTagged(sizeof(Physics2DSceneState), 16, kMemoryTagPhysics2DScene, 1, __FILE__, __LINE__);
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the 2D physics scene; 2D physics stays off");
    return;
  }
  auto* record = new (block) Physics2DSceneState{nullptr, nullptr, nullptr, {}, {}, {}};
  // Published before the world is built, because CreateSceneWorld2D reads this pointer.
  CurrentPhysics2DScene = record;
  // The interface is read once here and kept; while it is null, both steps return false.
  record->moduleInterface = GetPhysics2DModuleInterface();
  // The first world starts with the default gravity; the settings' gravity is read in
  // RecreateEmptySceneWorld2D.
  CreateSceneWorld2D(record, Float2{0.0f, DefaultGravityY});
  SetFrameHook(kSlotPhysics2DFixedStepHook, &Physics2DFixedStepHook);
  SetFrameHook(kSlotPhysics2DPostStepHook, &Physics2DPostStepHook);
}

// The scene pointer is cleared last, so code called during the teardown still finds the record,
// with a null world once DestroySceneWorld2D is done. The hooks stay set, but with no record they
// find no module and do nothing.
void DestroyPhysics2DSceneState() {
  Physics2DSceneState* record = CurrentPhysics2DScene;
  if (record == nullptr) return;
  DestroySceneWorld2D(record);
  record->moduleInterface = nullptr;
  record->contactListener.ReleaseBuffers();
  record->~Physics2DSceneState();
  // The tag matches the one the record was allocated with.
  FreeTagged(record, kMemoryTagPhysics2DScene);
  CurrentPhysics2DScene = nullptr;
}

PhysicsWorld2D* GetSceneWorld2D() { return CurrentPhysics2DScene != nullptr ? CurrentPhysics2DScene->world : nullptr; }

Body2DCore* GetSceneGroundBody2D() {
  return CurrentPhysics2DScene != nullptr ? CurrentPhysics2DScene->groundBody : nullptr;
}

Physics2DModuleInterface* GetSceneModuleInterface2D() {
  return CurrentPhysics2DScene != nullptr ? CurrentPhysics2DScene->moduleInterface : nullptr;
}

// Threads other than the main one get null even while a scene exists, so callers need a path that
// works without the pool.
BlockPool2D* GetSceneCastPool2D() {
  return CurrentPhysics2DScene != nullptr && IsMainThread() ? &CurrentPhysics2DScene->castPool : nullptr;
}

// False means either that the step was skipped, as the world is not running this frame or there is
// no module, or that the module itself answered false.
bool RunPhysics2DFixedStep() {
  Physics2DModuleInterface* module = GetSceneModuleInterface2D();
  if (!IsWorldRunningThisFrame() || module == nullptr) return false;
  return module->RunFixedStep();
}

bool RunPhysics2DPostStep() {
  Physics2DModuleInterface* module = GetSceneModuleInterface2D();
  if (!IsWorldRunningThisFrame() || module == nullptr) return false;
  return module->InterpolatePoses();
}

void Physics2DFixedStepHook() { RunPhysics2DFixedStep(); }
void Physics2DPostStepHook() { RunPhysics2DPostStep(); }
