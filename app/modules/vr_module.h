// The VR runtime's place among the modules: its registration adds a binding, a start and a stop
// callback. Start makes the runtime's module object (published by its constructor), stop destroys
// it; the binding callback hands the runtime's managed bindings to the script runtime. The runtime
// itself plugs in through VrModuleServices, whose defaults answer absent: the object is left as
// allocated and there are no bindings. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/memory/memory_manager.h"

constexpr size_t kVrModuleObjectSize = 28;
constexpr size_t kVrModuleObjectAlignment = 16;
constexpr MemoryTag kMemoryTagVrModule = 87;

struct VrModuleServices {
  // Constructs the object in its block (publishing it and subscribing it to the engine's lists);
  // destroys it again.
  void (*construct)(void* object) = nullptr;
  void (*destroy)(void* object) = nullptr;
  // Registers the runtime's managed bindings (through the module registry's registrar).
  void (*registerBindings)() = nullptr;
  // The size of the object's block (the runtime's module object).
  size_t objectSize = kVrModuleObjectSize;
};
// Null restores the absent defaults.
void SetVrModuleServices(const VrModuleServices* services);

// The module object while the module runs; null before start, after stop, or when the allocation
// failed (the runtime then runs without it; nothing is reported).
// Entry point for tests' checks: the module object while the VR module runs; game has no reader.
void* GetVrModuleObject();

// The module's three callbacks, as the registry's lists call them.
int32_t RegisterVrModuleBindings();
int32_t StartVrModule();
int32_t StopVrModule();
