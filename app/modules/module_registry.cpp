/*
 * Collects the callbacks of the engine's modules into shared lists and runs those lists on
 * request. The first of StartModules, BindModuleScripts, StopModules or the object model's class
 * registration to run triggers RunInitCallbacks, which calls one registration function per
 * position; each of those defined here adds its entries through AddModuleEntries. Replacements set
 * with SetModuleRegistration must be in place before that moment, because the lists are filled
 * only once. Class registrations are remembered separately, since they have to run again whenever
 * the object model registers its classes.
 */
#include "app/modules/module_registry.h"

#include <new>

#include "foundation/reporting/report.h"
#include "foundation/system/startup_callbacks.h"
#include "objects/core/core_classes.h"

namespace {

ModuleRegistry* gModuleRegistry = nullptr;

// Filled from the front without gaps or repeats; the count below says how many are in use.
ModuleRegistration gClassRegistrations[kRegisteredModuleCount] = {};
uint32_t gClassRegistrationCount = 0;

void RunModuleRegistration() {
  if (ModuleRegistry* registry = GetModuleRegistry()) registry->RunInitCallbacks();
  // On the pass that first fills the lists, a function given to RegisterModuleWithClasses has
  // already run once inside RunInitCallbacks and runs again here, so class registrations must
  // tolerate repeated calls.
  for (uint32_t i = 0; i < gClassRegistrationCount; ++i) gClassRegistrations[i]();
}

// The pointer to member picks which of the registry's lists to run, so the three public entry
// points share the same steps.
void InvokeModuleList(CallbackList ModuleRegistry::*list) {
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // Fills the lists if that has not happened yet; without it, a call that comes before class
  // registration would run an empty list.
  registry->RunInitCallbacks();
  (registry->*list).InvokeAll();
}

}  // namespace

// Modules whose code is not in the program: each keeps its slot in all three lists.
#define ENGINE_EMPTY_MODULE(function, moduleName)                \
  void function() {                                              \
    static ModuleSlot slot{moduleName};                          \
    AddModuleEntries(slot, &DoNothing, &DoNothing, &DoNothing); \
  }

// Each slot is a function-local static, so the address handed to the lists as user data stays
// valid after the registration function returns.
ENGINE_EMPTY_MODULE(RegisterMessageServiceModule, "MessageService")
ENGINE_EMPTY_MODULE(RegisterVrpnModule, "Vrpn")
ENGINE_EMPTY_MODULE(RegisterUiModule, "UI")
ENGINE_EMPTY_MODULE(RegisterNetworkTransportModule, "NetworkTransport")
ENGINE_EMPTY_MODULE(RegisterSharedMemoryChannelModule, "SharedMemoryChannel")
ENGINE_EMPTY_MODULE(RegisterImmediateGuiModule, "ImmediateGUI")
ENGINE_EMPTY_MODULE(RegisterAnimationModule, "Animation")
ENGINE_EMPTY_MODULE(RegisterParticleSimulationModule, "ParticleSimulation")
ENGINE_EMPTY_MODULE(RegisterClassicParticleModule, "ClassicParticles")
ENGINE_EMPTY_MODULE(RegisterTerrainModule, "Terrain")
ENGINE_EMPTY_MODULE(RegisterNavigationModule, "Navigation")
ENGINE_EMPTY_MODULE(RegisterPhysicsComponentsModule, "PhysicsComponents")
ENGINE_EMPTY_MODULE(RegisterPhysicsModule, "Physics")
ENGINE_EMPTY_MODULE(RegisterPhysics2DModule, "Physics2D")
ENGINE_EMPTY_MODULE(RegisterWebManagersModule, "WebManagers")
ENGINE_EMPTY_MODULE(RegisterWebServiceClassModule, "WebServiceClass")
ENGINE_EMPTY_MODULE(RegisterWebSessionModule, "WebSession")
ENGINE_EMPTY_MODULE(RegisterWebRequestRecordsModule, "WebRequestRecords")
ENGINE_EMPTY_MODULE(RegisterAudioModule, "Audio")
ENGINE_EMPTY_MODULE(RegisterFontModule, "Font")
ENGINE_EMPTY_MODULE(RegisterCullingKitModule, "CullingKit")
ENGINE_EMPTY_MODULE(RegisterGuiModule, "GUI")
ENGINE_EMPTY_MODULE(RegisterJsonModule, "JSON")
ENGINE_EMPTY_MODULE(RegisterHttpClientModule, "HttpClient")
ENGINE_EMPTY_MODULE(RegisterVehicleModule, "Vehicles")
ENGINE_EMPTY_MODULE(RegisterClothModule, "Cloth")

#undef ENGINE_EMPTY_MODULE

namespace {

using Registration = ModuleRegistration;
// The index in this array is the module's position, and also the order of the calls. Each position
// needs an entry: a shorter initializer would still compile, leaving null pointers at the end for
// RegisterAllModules to call.
constexpr Registration kBuiltinRegistrations[kRegisteredModuleCount] = {
    &RegisterMessageServiceModule,     &RegisterVrpnModule,
    &RegisterUiModule,                 &RegisterNetworkTransportModule,
    &RegisterSharedMemoryChannelModule, &RegisterImmediateGuiModule,
    &RegisterAnimationModule,          &RegisterParticleSimulationModule,
    &RegisterClassicParticleModule,    &RegisterTerrainModule,
    &RegisterNavigationModule,         &RegisterPhysicsComponentsModule,
    &RegisterPhysicsModule,            &RegisterPhysics2DModule,
    &RegisterWebServiceModule,         &RegisterWebManagersModule,
    &RegisterWebServiceClassModule,    &RegisterWebSessionModule,
    &RegisterWebRequestRecordsModule,  &RegisterAudioModule,
    &RegisterFontModule,               &RegisterCullingKitModule,
    &RegisterVrModule,                 &RegisterGuiModule,
    &RegisterJsonModule,               &RegisterHttpClientModule,
    &RegisterVehicleModule,            &RegisterClothModule,
};
// These checks tie the position constants in the header to the array. Inserting a module before
// Audio, for example, would move it from 19 to 20 and stop the build until the constant follows.
static_assert(kBuiltinRegistrations[kMessageServiceModulePosition] == &RegisterMessageServiceModule);
static_assert(kBuiltinRegistrations[kVrpnModulePosition] == &RegisterVrpnModule);
static_assert(kBuiltinRegistrations[kPhysicsComponentsModulePosition] == &RegisterPhysicsComponentsModule);
static_assert(kBuiltinRegistrations[kPhysicsModulePosition] == &RegisterPhysicsModule);
static_assert(kBuiltinRegistrations[kPhysics2DModulePosition] == &RegisterPhysics2DModule);
static_assert(kBuiltinRegistrations[kVehicleModulePosition] == &RegisterVehicleModule);
static_assert(kBuiltinRegistrations[kClothModulePosition] == &RegisterClothModule);
static_assert(kBuiltinRegistrations[kUiModulePosition] == &RegisterUiModule);
static_assert(kBuiltinRegistrations[kAudioModulePosition] == &RegisterAudioModule);
static_assert(kBuiltinRegistrations[kFontModulePosition] == &RegisterFontModule);
static_assert(kBuiltinRegistrations[kCullingKitModulePosition] == &RegisterCullingKitModule);
static_assert(kBuiltinRegistrations[kImmediateGuiModulePosition] == &RegisterImmediateGuiModule);
static_assert(kBuiltinRegistrations[kAnimationModulePosition] == &RegisterAnimationModule);
static_assert(kBuiltinRegistrations[kParticleSimulationModulePosition] == &RegisterParticleSimulationModule);
static_assert(kBuiltinRegistrations[kClassicParticleModulePosition] == &RegisterClassicParticleModule);
static_assert(kBuiltinRegistrations[kNavigationModulePosition] == &RegisterNavigationModule);
static_assert(kBuiltinRegistrations[kTerrainModulePosition] == &RegisterTerrainModule);
// Null means that the built-in registration at the same position is used.
Registration gInstalledRegistrations[kRegisteredModuleCount] = {};

}  // namespace

void AddModuleClassRegistration(ModuleRegistration registration) {
  // A function already remembered is not added again, so registering a module twice does not
  // lengthen the list.
  for (uint32_t i = 0; i < gClassRegistrationCount; ++i) {
    if (gClassRegistrations[i] == registration) return;
  }
  // A null function, or a new one once all 28 places are taken, is ignored without a report.
  if (registration != nullptr && gClassRegistrationCount < kRegisteredModuleCount) {
    gClassRegistrations[gClassRegistrationCount++] = registration;
  }
}

void RegisterModuleWithClasses(ModuleRegistration registerClasses, ModuleSlot& slot, DataCallback binding,
                               DataCallback start, DataCallback stop) {
  // Called without a null check, so registerClasses must be a real function, although
  // AddModuleClassRegistration itself accepts null.
  registerClasses();
  AddModuleClassRegistration(registerClasses);
  AddModuleEntries(slot, binding, start, stop);
}

void SetModuleRegistration(uint32_t position, ModuleRegistration registration) {
  if (position < kRegisteredModuleCount) gInstalledRegistrations[position] = registration;
}

void RegisterAllModules() {
  // Exactly one function runs per position, the installed one or the built-in one, never both.
  // Calling this directly after RunInitCallbacks would register the modules a second time; the
  // initDone flag guards only that method.
  for (uint32_t i = 0; i < kRegisteredModuleCount; ++i) {
    (gInstalledRegistrations[i] != nullptr ? gInstalledRegistrations[i] : kBuiltinRegistrations[i])();
  }
}

int32_t DoNothing(void*) { return 0; }

void AddModuleEntries(ModuleSlot& slot, DataCallback binding, DataCallback start, DataCallback stop) {
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The slot's address is kept in all three lists, so the slot must live as long as the registry.
  // Adding to the three together keeps a module at the same index in each.
  registry->scriptBinding.Add(binding, &slot);
  registry->moduleStart.Add(start, &slot);
  registry->moduleStop.Add(stop, &slot);
}

namespace {
ModuleBindingRegistrar gBindingRegistrar = nullptr;
}  // namespace

void SetModuleBindingRegistrar(ModuleBindingRegistrar registrar) { gBindingRegistrar = registrar; }

void RegisterModuleBinding(const char* name, const void* function) {
  // A binding that arrives while no registrar is set is dropped, not queued, so the registrar has
  // to be installed before BindModuleScripts runs.
  if (gBindingRegistrar != nullptr && name != nullptr) gBindingRegistrar(name, function);
}

ModuleRegistry::ModuleRegistry() : initDone(0) {
  moduleStart.count = 0;
  scriptBinding.count = 0;
  moduleStop.count = 0;
  initList.count = 0;
}

int32_t ModuleRegistry::RunInitCallbacks() {
  // A nested call made during registration also returns here and sees lists that are only partly
  // filled.
  if (initDone != 0) return 0;
  // Marked first: a module that asks for the registry while registering must not register again.
  initDone = 1;
  // initList runs last, so entries that modules or init callbacks add to it during the two earlier
  // steps are still run.
  RegisterAllModules();
  RunRegisteredInitCallbacks();
  return RunCallbackList(initList, this);
}

ModuleRegistry* GetModuleRegistry() {
  if (gModuleRegistry == nullptr) {
    void* memory = AllocateAligned(sizeof(ModuleRegistry), kMemoryTagModuleRegistry, alignof(ModuleRegistry),
                                   __FILE__, __LINE__);
    // The global stays null after a failure, so the next call tries the allocation again.
    if (memory == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Could not allocate the module registry");
      return nullptr;
    }
    // The constructor registers nothing, so registration functions can call GetModuleRegistry and
    // get this same object back.
    gModuleRegistry = new (memory) ModuleRegistry();
  }
  return gModuleRegistry;
}

int32_t RunCallbackList(CallbackList& list, void* argument) { return list.InvokeAllWith<int32_t, void*>(argument); }

void StartModules() { InvokeModuleList(&ModuleRegistry::moduleStart); }
void BindModuleScripts() { InvokeModuleList(&ModuleRegistry::scriptBinding); }
// If this is the first of the three to be called, it registers all modules and then runs their
// stop callbacks, although none was started.
void StopModules() { InvokeModuleList(&ModuleRegistry::moduleStop); }

// The function handed over may run many times: module entries are added on the first run only,
// remembered class registrations are called on each.
void InstallModuleRegistry() { SetModuleClassRegistration(&RunModuleRegistration); }
