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
const NavigationClassRegistration* GetNavigationClassRegistrations();
void RegisterNavigationClasses();

// The five binding tables, each a null-terminated list of managed names with a parallel list of
// native functions, walked in this order.
constexpr int32_t kNavigationBindingTableCount = 5;
struct NavigationBindingTable {
  const char* const* names;
  const void* const* functions;
};
const NavigationBindingTable* GetNavigationBindingTables();
int32_t RegisterNavigationBindings(void* slot);

// The two managed classes of the bindings (null until they are named).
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
