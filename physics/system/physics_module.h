// The physics module: its registration (its place among the modules) registers the classes of 3D
// physics in their fixed order and adds the module's script-binding, start and stop callbacks.
// Start publishes the physics module interface object (and has every rigid body's name, position and
// sleep state logged before the shutdown destroys the objects), stop frees it. Main thread only.
#pragma once

#include <cstdint>

#include "objects/core/type_registry.h"

// The module's classes in registration order: id and registration (null until its class is built).
struct PhysicsClassRegistration {
  ClassId classId;
  const char* className;
  void (*registerClass)();
};
constexpr int32_t kPhysicsClassCount = 16;
const PhysicsClassRegistration* GetPhysicsClassRegistrations();

// Registers the classes built so far, in table order.
void RegisterPhysicsClasses();
// The module registration the program installs in the physics module's place.
void RegisterPhysics3DModule();
int32_t StartPhysicsModule(void* slot);
int32_t StopPhysicsModule(void* slot);
// The script-binding callback: hands the module's (name, value) table to the script runtime.
int32_t BindPhysicsScripts(void* slot);
