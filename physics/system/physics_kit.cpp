/*
 * Brings the kit up and down and swaps its scene while the program runs. The kit objects live in
 * file-level pointers that the getters hand out; null means absent, and the code tests for it
 * instead of assuming that start-up worked. Creation runs from foundation to physics object to
 * scene, and shutdown releases them in the opposite order. A scene reset replaces the scene alone:
 * the foundation, physics object, cooking object and default material carry over. Cloth and
 * vehicles are reached through optional interfaces, so either module may be missing.
 */
#include "physics/system/physics_kit.h"

#include "physics/characters/character_controller_manager.h"
#include "physics/materials/surface_material.h"
#include "physics/queries/particle_collision.h"

#include "app/frame/frame_hooks.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/cloth_module_interface.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/vehicle_module_interface.h"
#include "physics/system/physics3d_system.h"
#include "physics/system/physics_constants.h"
#include "physics/system/physics_filter_shader.h"
#include "physics/system/physics_kit_callbacks.h"
#include "physics/system/physics_step.h"
#include "platform/physics_sdk/px_physics.h"
#include "serialization/layouts/named_field_reader.h"

namespace {

PxFoundation* gFoundation = nullptr;
PxPhysics* gPhysics = nullptr;
PxCooking* gCooking = nullptr;
PxScene* gScene = nullptr;
PxMaterial* gDefaultMaterial = nullptr;
bool gExtensionsOpen = false;
// StopPhysics does not reset this, so the total can still be logged after the kit is gone.
uint64_t gSimulatedSteps = 0;

// The scene-cleared list's entry: the system is the one of slot 9 at the time of the call.
int32_t ResetSceneOfSlotSystem() {
  ResetPhysicsSceneIfEmpty(GetPhysics3DSystem());
  return 0;
}

}  // namespace

PxFoundation* GetPhysicsFoundation() { return gFoundation; }
PxPhysics* GetPhysicsSdk() { return gPhysics; }
PxScene* GetPhysicsScene() { return gScene; }
PxCooking* GetPhysicsCooking() { return gCooking; }
PxMaterial* GetPhysicsDefaultMaterial() { return gDefaultMaterial; }
uint64_t GetSimulatedPhysicsStepCount() { return gSimulatedSteps; }
void CountSimulatedPhysicsStep() { ++gSimulatedSteps; }

void ConnectVisualDebugger() {
  if (gPhysics == nullptr || gPhysics->getPvdConnectionManager() == nullptr) return;
}

bool IsVisualDebuggerConnected() { return false; }

void CreatePhysicsScene(bool adaptiveForce, bool persistentContactManifold) {
  if (gPhysics == nullptr) return;
  PxSceneDesc description(gPhysics->getTolerancesScale());
  description.gravity = PxVec3(0.0f, kDefaultGravityY, 0.0f);
  // The kit refuses a scene description that has no dispatcher or filter shader, and a new
  // description has neither.
  if (description.cpuDispatcher == nullptr) description.cpuDispatcher = GetPhysicsCpuDispatcher();
  if (description.filterShader == nullptr) description.filterShader = &PhysicsFilterShader;
  // Without this scene flag the continuous detection that PhysicsFilterShader requests for a pair
  // has no effect.
  description.flags |= PxSceneFlag::eENABLE_CCD;
  if (adaptiveForce) description.flags |= PxSceneFlag::eADAPTIVE_FORCE;
  if (persistentContactManifold) description.flags |= PxSceneFlag::eENABLE_PCM;
  gScene = gPhysics->createScene(description);
  // A cloth scene made for the last physics scene is not this one's.
  if (ClothModuleInterface* cloth = GetClothModuleInterface()) cloth->ForgetClothScene();
  if (gScene == nullptr) {
    ENGINE_REPORT(kReportError, "The physics scene could not be created");
    return;
  }
  ConnectVisualDebugger();
  gScene->setGravity(PxVec3(0.0f, kDefaultGravityY, 0.0f));
  // The default material belongs to the physics object and outlives the scene, so it is made once.
  // For each later scene its friction goes back to 0.5 and its restitution to 0, whatever was set
  // on it in between.
  if (gDefaultMaterial == nullptr) {
    gDefaultMaterial = gPhysics->createMaterial(kKitMaterialFriction, kKitMaterialFriction, kKitMaterialRestitution);
  } else {
    gDefaultMaterial->setStaticFriction(kKitMaterialFriction);
    gDefaultMaterial->setDynamicFriction(kKitMaterialFriction);
    gDefaultMaterial->setRestitution(kKitMaterialRestitution);
  }
  // Characters of an earlier scene lost their controllers with it.
  RecreateControllerManager();
  if (VehicleModuleInterface* vehicles = GetVehicleModuleInterface()) vehicles->CreateResources();
}

void DestroyPhysicsScene() {
  // Runs before the null test, so the cloth module is told even when there is no physics scene.
  if (ClothModuleInterface* cloth = GetClothModuleInterface()) cloth->ReleaseClothScene();
  if (gScene == nullptr) return;
  // The controllers' actors leave the scene before it goes.
  ReleaseControllerManager();
  if (VehicleModuleInterface* vehicles = GetVehicleModuleInterface()) vehicles->DestroyResources();
  gScene->release();
  gScene = nullptr;
}

// Replaces the scene once no rigid actor is left in it; a single static or dynamic one keeps the
// old scene and everything attached to it. A null scene counts as empty, so a creation that failed
// earlier is tried again here.
void ResetPhysicsSceneIfEmpty(Physics3DSystem* system) {
  if (gPhysics == nullptr) return;
  if (gScene != nullptr) {
    // Waits for a step that may still be running, because the scene must not be read or changed
    // while it simulates.
    gScene->fetchResults(true);
    if (gScene->getNbActors(PxActorTypeFlag::eRIGID_DYNAMIC | PxActorTypeFlag::eRIGID_STATIC) != 0) return;
    // Cleared before the teardown, so that releasing the scene cannot call back into the system.
    gScene->setSimulationEventCallback(nullptr);
  }
  DestroyPhysicsScene();
  if (system != nullptr) system->ClearPhysicsEvents();
  // The surface materials' kit objects are released between the two scenes and made again once the
  // new one has been created.
  ReleaseAllSurfaceMaterialKitObjects();
  // With no system the choice is false and true, the same as for the first scene in StartPhysics.
  CreatePhysicsScene(system != nullptr && system->adaptiveForce,
                     system == nullptr || system->persistentContactManifold);
  RecreateAllSurfaceMaterialKitObjects();
  if (system != nullptr) {
    // The new scene has no event callback and only the built-in gravity, so the system must attach
    // itself again and then complete its setup.
    system->AttachSimulationEventCallback();
    system->CompleteSetup(0);
  }
}

void StartPhysics() {
  RegisterPhysics3DSystemFieldRenames();
  gFoundation = PxCreateFoundation(PX_PHYSICS_VERSION, GetPhysicsAllocatorCallback(), GetPhysicsErrorCallback());
  if (gFoundation == nullptr) {
    ENGINE_REPORT(kReportPhysicsStartFailure, "The physics foundation could not be created");
  } else {
    gFoundation->setErrorLevel(kPhysicsErrorLevel);
    gPhysics = PxCreatePhysics(PX_PHYSICS_VERSION, *gFoundation, PxTolerancesScale(), false, nullptr);
  }
  // A missing foundation also leaves gPhysics null, so that failure produces both reports.
  if (gPhysics == nullptr) {
    ENGINE_REPORT(kReportPhysicsStartFailure, "The physics object could not be created");
  } else {
    PxRegisterHeightFields(*gPhysics);
    // Cloth is enabled here and the vehicle SDK started further down, both before the first scene,
    // because CreatePhysicsScene already calls into the two modules.
    if (ClothModuleInterface* cloth = GetClothModuleInterface()) cloth->EnableCloth();
    gExtensionsOpen = PxInitExtensions(*gPhysics);
    if (!gExtensionsOpen) ENGINE_REPORT(kReportPhysicsStartFailure, "The physics extensions could not be started");
    gCooking = PxCreateCooking(PX_PHYSICS_VERSION, *gFoundation, PxCookingParams(gPhysics->getTolerancesScale()));
    if (VehicleModuleInterface* vehicles = GetVehicleModuleInterface()) vehicles->InitSdk();
    CreatePhysicsScene(false, true);
  }
  // The hooks, the scene-cleared callback and the auxiliary interface are installed even when the
  // kit failed to start, so what they call must cope with a null scene.
  SetFrameHook(kPhysicsBeforeStepsHookSlot, &ApplySimulatedPosesBeforeSteps);
  SetFrameHook(kPhysicsStepHookSlot, &SimulatePhysicsStepHook);
  SetFrameHook(kPhysicsAfterStepsHookSlot, &InterpolatePhysicsPosesHook);
  GetEngineEventList(kEventListSceneObjectsUnloaded).Add(&ResetSceneOfSlotSystem);
  PublishPhysics3DAuxiliaryInterface();
}

void StopPhysics() {
  WithdrawPhysics3DAuxiliaryInterface();
  GetEngineEventList(kEventListSceneObjectsUnloaded).Remove(ToCallbackFunction(&ResetSceneOfSlotSystem));
  // The hooks go before any kit object does, so no frame can step a scene that is being released.
  for (int32_t slot : {kPhysicsBeforeStepsHookSlot, kPhysicsStepHookSlot, kPhysicsAfterStepsHookSlot}) {
    SetFrameHook(slot, nullptr);
  }
  if (gPhysics != nullptr) {
    if (gScene != nullptr) gScene->setSimulationEventCallback(nullptr);
    DestroyPhysicsScene();
    ReleaseAllSurfaceMaterialKitObjects();
    if (gCooking != nullptr) gCooking->release();
    gCooking = nullptr;
    if (VehicleModuleInterface* vehicles = GetVehicleModuleInterface()) vehicles->Shutdown();
    if (gExtensionsOpen) PxCloseExtensions();
    gExtensionsOpen = false;
    // The default material goes with the physics object.
    gDefaultMaterial = nullptr;
    // The scene, cooking object and extensions depend on the physics object and have to be gone by
    // now.
    gPhysics->release();
    gPhysics = nullptr;
  }
  // Outside the block above, because the foundation can exist when the physics object could not be
  // created.
  if (gFoundation != nullptr) gFoundation->release();
  gFoundation = nullptr;
}
