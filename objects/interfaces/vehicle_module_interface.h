// The vehicle module's interface (GetVehicleModuleInterface, null while the module is absent): its
// table of ten operations, through which physics reaches the vehicle system. A vehicle is the kit's
// no-drive vehicle, passed untyped; every caller tests the interface for null.
#pragma once

#include <cstdint>

#include "objects/interfaces/module_interfaces.h"

class Component;

class VehicleModuleInterface {
 public:
  // Whether a physics step has vehicle work (vehicles, or tags waiting for a refresh).
  virtual bool HasWork() = 0;
  // A collider's shape is about to go: wheels standing on it are in the air.
  virtual void ForgetShape(Component* collider) = 0;
  virtual void Update(float dt) = 0;
  virtual void RecomputeSprungMasses(void* vehicle, float totalMass) = 0;
  // The wheel component of a vehicle's slot, null for an empty slot.
  virtual Component* GetWheelComponent(void* vehicle, uint32_t wheel) = 0;
  virtual void MarkVehicleDirty(int32_t index) = 0;
  virtual void InitSdk() = 0;
  virtual void CreateResources() = 0;
  virtual void DestroyResources() = 0;
  virtual void Shutdown() = 0;
  virtual ~VehicleModuleInterface() = default;
};
