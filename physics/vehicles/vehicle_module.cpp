/*
 * Connects the module registry with the static VehicleSystem: starting the module places one
 * operations object in tagged memory and publishes it, calls through that object are passed on,
 * and stopping takes it down again. Physics and this module can start in either order, so start
 * and stop look at which parts of physics exist and do the matching share of the work themselves.
 * The SDK is initialised before the resources are created, and the resources go before the SDK is
 * closed.
 */
#include "physics/vehicles/vehicle_module.h"

#include "physics_bindings.gen.h"

#include <new>

#include "app/modules/module_registry.h"
#include "foundation/memory/memory_manager.h"
#include "objects/interfaces/vehicle_module_interface.h"
#include "physics/colliders/collision_component.h"
#include "physics/system/physics_kit.h"
#include "physics/vehicles/vehicle_system.h"
#include "physics/vehicles/wheel_component.h"
#include "platform/physics_sdk/px_vehicle.h"

namespace {

ModuleSlot gVehicleSlot{"Vehicles"};

// Holds no state of its own. The null tests sit here because VehicleSystem takes references for
// these arguments.
class VehicleModuleOperations final : public VehicleModuleInterface {
 public:
  bool HasWork() override { return VehicleSystem::HasWork(); }
  // The downcast is unchecked, so the component passed in has to be a CollisionComponent.
  void ForgetShape(Component* collider) override {
    if (collider != nullptr) VehicleSystem::ForgetShape(*static_cast<CollisionComponent*>(collider));
  }
  void Update(float dt) override { VehicleSystem::Update(dt); }
  void RecomputeSprungMasses(void* vehicle, float totalMass) override {
    if (vehicle != nullptr) VehicleSystem::RecomputeSprungMasses(*static_cast<PxVehicleNoDrive*>(vehicle), totalMass);
  }
  Component* GetWheelComponent(void* vehicle, uint32_t wheel) override {
    if (vehicle == nullptr) return nullptr;
    // The wheel stored itself as a CollisionComponent pointer, so the untyped user data must be
    // cast back to exactly that type before it becomes a Component. A slot given up by its wheel
    // holds null.
    return static_cast<CollisionComponent*>(static_cast<PxVehicleNoDrive*>(vehicle)->wheelsDynData.getUserData(wheel));
  }
  void MarkVehicleDirty(int32_t index) override { VehicleSystem::MarkVehicleDirty(index); }
  void InitSdk() override { VehicleSystem::InitSdk(); }
  void CreateResources() override { VehicleSystem::CreateResources(); }
  void DestroyResources() override { VehicleSystem::DestroyResources(); }
  void Shutdown() override { VehicleSystem::Shutdown(); }
};

}  // namespace

void RegisterVehicleClasses() { WheelComponent::RegisterClass(); }

int32_t BindVehicleScripts(void*) {
  RegisterPhysicsWheelBindings();
  return 0;
}

int32_t StartVehicleModule(void*) {
  // A second start keeps the published object, so nothing is allocated or initialised twice.
  if (GetVehicleModuleInterface() != nullptr) return 0;
  void* block = AllocateAligned(sizeof(VehicleModuleOperations), kMemoryTagVehicleModuleInterface, 16, __FILE__, __LINE__);
  SetVehicleModuleInterface(block != nullptr ? new (block) VehicleModuleOperations() : nullptr);
  // Physics may have started before the module did.
  if (GetVehicleModuleInterface() != nullptr && GetPhysicsSdk() != nullptr) {
    VehicleSystem::InitSdk();
    // The raycast batch is created from the scene, so without one the resources have to wait.
    if (GetPhysicsScene() != nullptr) VehicleSystem::CreateResources();
  }
  return 0;
}

int32_t StopVehicleModule(void*) {
  if (VehicleModuleInterface* object = GetVehicleModuleInterface()) {
    // Physics still running keeps no vehicles of a module that is gone.
    if (GetPhysicsScene() != nullptr) VehicleSystem::DestroyResources();
    if (GetPhysicsSdk() != nullptr) VehicleSystem::Shutdown();
    // Placement new built the object, so its destructor is called by hand before the memory goes
    // back under the same tag.
    object->~VehicleModuleInterface();
    FreeTagged(object, kMemoryTagVehicleModuleInterface);
  }
  SetVehicleModuleInterface(nullptr);
  return 0;
}

void RegisterVehicleSimulationModule() {
  RegisterModuleWithClasses(&RegisterVehicleClasses, gVehicleSlot,
                            &BindVehicleScripts, &StartVehicleModule, &StopVehicleModule);
}
