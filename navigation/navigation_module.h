// The navigation module: its classes in the registry's order (the area table, the mesh asset, the
// agent, the scene binding, the link component and the obstacle; the three components join as they
// are built), its binding functions for the managed runtime, and the managed classes those bindings
// use. It has no module object: the manager is made by the scene binding's class start-up.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"
#include "objects/core/type_registry.h"
#include "platform/script_runtime/script_runtime_entries.h"

constexpr MemoryTag kMemoryTagNavigationScriptClasses = 76;

struct NavigationClassRegistration {
  ClassId classId;
  const char* className;
  void (*registerClass)();  // null until the class is built
};
constexpr int32_t kNavigationClassCount = 6;
// entry point for tests' checks: the module's class rows in order; game registers them through
// RegisterNavigationClasses.
const NavigationClassRegistration* GetNavigationClassRegistrations();
void RegisterNavigationClasses();

// The module's binding callback: it registers the four generated blocks (the area table with the
// crowd settings, the mesh queries with the path object, the agents, and the obstacles, whose block
// also holds the link components' bindings).
int32_t RegisterNavigationBindings(void* slot);

// The two managed classes of the bindings, the triangulation and the path object, looked up by the
// first binding that needs them.
struct NavigationScriptClassCache {
  ManagedClass* classes[2];
};
// Built on first use, which also registers the rebuild and free functions; null only when the
// record could not be allocated (reported).
NavigationScriptClassCache* GetNavigationScriptClassCache();
void BuildNavigationScriptClassCache();
void ReleaseNavigationScriptClassCache();

// The module's registration in the module registry's navigation place.
void RegisterNavigationRuntimeModule();
