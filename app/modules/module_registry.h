// The module registry: the engine's optional modules (physics, audio, UI, networking and the others)
// are never called by name from start-up. Each has one registration function; RegisterAllModules calls
// them in a fixed order, and each adds exactly one entry to each of three callback lists: script
// binding, module start and module stop. Start-up and shutdown then run the lists at fixed points,
// every list in registration order (stop too: modules stop in the order they started).
//
// A module whose code is not in the program keeps its place: its registration function adds the empty
// callback with the module's slot record as user data, so the lists always have one entry per module
// in the same positions and each entry can be traced back to its module.
#pragma once

#include <cstdint>

#include "foundation/containers/callback_list.h"
#include "foundation/memory/memory_manager.h"

// The registry record's own tag.
constexpr MemoryTag kMemoryTagModuleRegistry = 63;
constexpr uint32_t kRegisteredModuleCount = 28;

// What an entry's user data points at when the module has no callback of its own for a list.
struct ModuleSlot {
  const char* name;
};

struct ModuleRegistry {
  ModuleRegistry();

  // Once per process: registers every module, runs the program's registered init callbacks, then
  // initList with the registry as argument. Returns the last initList result (0 for none); later
  // calls do nothing and return 0.
  int32_t RunInitCallbacks();

  CallbackList moduleStart;
  CallbackList scriptBinding;
  CallbackList moduleStop;
  CallbackList initList;  // entries take the registry as argument
  uint8_t initDone;
};

// Created on first use and never destroyed; null only when that first allocation failed (reported).
ModuleRegistry* GetModuleRegistry();

// Calls every entry in order, as function(userData, argument) or function(argument); the last result,
// 0 for an empty list.
int32_t RunCallbackList(CallbackList& list, void* argument);

// The empty callback of a module without work for a list.
int32_t DoNothing(void* slot);

// Adds a module's three entries, the slot as each one's user data, in the order every registration
// keeps: script binding, start, stop. Nothing when the registry could not be created.
void AddModuleEntries(ModuleSlot& slot, DataCallback binding, DataCallback start, DataCallback stop);

// How a module's binding callback registers one native function under its managed name: the script
// runtime installs its registration before it runs the binding list; until then nothing is taken.
using ModuleBindingRegistrar = void (*)(const char* name, const void* function);
void SetModuleBindingRegistrar(ModuleBindingRegistrar registrar);
void RegisterModuleBinding(const char* name, const void* function);

// The module registrations, in the order RegisterAllModules calls them. The program puts the real
// registration of a module that lives above this layer in its position (before the modules
// register); a null registration puts the built-in one back. Positions past the list change nothing.
using ModuleRegistration = void (*)();
constexpr uint32_t kMessageServiceModulePosition = 0;
constexpr uint32_t kVrpnModulePosition = 1;
constexpr uint32_t kUiModulePosition = 2;
constexpr uint32_t kImmediateGuiModulePosition = 5;
constexpr uint32_t kAnimationModulePosition = 6;
constexpr uint32_t kParticleSimulationModulePosition = 7;
constexpr uint32_t kClassicParticleModulePosition = 8;
constexpr uint32_t kTerrainModulePosition = 9;
constexpr uint32_t kNavigationModulePosition = 10;
constexpr uint32_t kPhysicsComponentsModulePosition = 11;
constexpr uint32_t kPhysicsModulePosition = 12;
constexpr uint32_t kPhysics2DModulePosition = 13;
constexpr uint32_t kAudioModulePosition = 19;
constexpr uint32_t kFontModulePosition = 20;
constexpr uint32_t kCullingKitModulePosition = 21;
constexpr uint32_t kVehicleModulePosition = 26;
constexpr uint32_t kClothModulePosition = 27;
void SetModuleRegistration(uint32_t position, ModuleRegistration registration);
// A module's class registration, run whenever the object model registers its classes: the module
// lists may be built before the object model starts (the script runtime binds first), when a class
// registered from the module registration itself would find no registry. One per module at most.
void AddModuleClassRegistration(ModuleRegistration registration);
// A module's whole registration: its classes now and at every later class registration, then its
// three entries.
void RegisterModuleWithClasses(ModuleRegistration registerClasses, ModuleSlot& slot, DataCallback binding,
                               DataCallback start, DataCallback stop);
void RegisterAllModules();
void RegisterMessageServiceModule();
void RegisterVrpnModule();
void RegisterUiModule();
// The UI module's own registration (which adds its three entries); without one the UI keeps its
// place with empty entries.
void RegisterNetworkTransportModule();
void RegisterSharedMemoryChannelModule();
void RegisterImmediateGuiModule();
void RegisterAnimationModule();
void RegisterParticleSimulationModule();
void RegisterClassicParticleModule();
void RegisterTerrainModule();
void RegisterNavigationModule();
void RegisterPhysicsComponentsModule();
void RegisterPhysicsModule();
void RegisterPhysics2DModule();
void RegisterWebServiceModule();
void RegisterWebManagersModule();
void RegisterWebServiceClassModule();
void RegisterWebSessionModule();
void RegisterWebRequestRecordsModule();
void RegisterAudioModule();
void RegisterFontModule();
void RegisterCullingKitModule();
void RegisterVrModule();
void RegisterGuiModule();
void RegisterJsonModule();
void RegisterHttpClientModule();
void RegisterVehicleModule();
void RegisterClothModule();

// The points where the engine runs the lists; each first makes sure the modules are registered.
// Module start (engine core start-up), script binding (managed runtime ready), module stop (engine
// core shutdown).
void StartModules();
void BindModuleScripts();
void StopModules();

// Hands the registry's one-shot registration to the class registration of the object model, which
// runs it at the end of the core classes.
void InstallModuleRegistry();
