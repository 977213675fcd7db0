#include "app/modules/module_registry.h"
#include "app/modules/vr_module.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_system_lifecycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The modules in the order they register, start and stop.
const char* const kModuleOrder[kRegisteredModuleCount] = {
    "MessageService", "Vrpn",        "UI",           "NetworkTransport",  "SharedMemoryChannel",
    "ImmediateGUI",   "Animation",   "ParticleSimulation", "ClassicParticles", "Terrain",
    "Navigation",     "PhysicsComponents", "Physics", "Physics2D",        "WebService",
    "WebManagers",    "WebServiceClass", "WebSession", "WebRequestRecords", "Audio",
    "Font",           "CullingKit",  "VR",           "GUI",               "JSON",
    "HttpClient",     "Vehicles",    "Cloth",
};

std::vector<std::string> SlotNames(const CallbackList& list) {
  std::vector<std::string> names;
  for (uint32_t i = 0; i < list.count; ++i) {
    const CallbackEntry& entry = list.entries[i];
    names.push_back(entry.takesUserData && entry.userData != nullptr ? static_cast<ModuleSlot*>(entry.userData)->name
                                                                      : "?");
  }
  return names;
}

const std::vector<std::string> kExpected(kModuleOrder, kModuleOrder + kRegisteredModuleCount);
// The VR module has callbacks of its own, added without user data.
constexpr uint32_t kVrPosition = 22;
// The web-service module's binding callback is its own, added with its slot.
constexpr uint32_t kWebServicePosition = 14;
std::vector<std::string> ExpectedSlots() {
  std::vector<std::string> names = kExpected;
  names[kVrPosition] = "?";
  return names;
}
std::vector<std::string> ExpectedWithoutVr() {
  std::vector<std::string> names = kExpected;
  names.erase(names.begin() + kVrPosition);
  return names;
}

std::vector<std::string> gRan;
int32_t RecordSlot(void* slot) {
  gRan.push_back(static_cast<ModuleSlot*>(slot)->name);
  return static_cast<int32_t>(gRan.size());
}

int32_t gInitArgumentSeen = 0;
ModuleRegistry* gInitArgument = nullptr;
int32_t InitWithRegistry(void* registry) {
  gInitArgument = static_cast<ModuleRegistry*>(registry);
  ++gInitArgumentSeen;
  return 7;
}

// What the cases record, emptied before each (defined with the records further down).
void ClearRecords();

// The registry lives for the whole process and registers once; each case starts from the registry
// as it is before its first registration, whichever cases ran before it in this process.
class ModuleRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModuleRegistry* registry = GetModuleRegistry();
    ASSERT_NE(registry, nullptr);
    *registry = ModuleRegistry();
    ClearRecords();
  }
};

}  // namespace

TEST_F(ModuleRegistryTest, RegistersEveryModuleOnceInTheFixedOrder) {
  ModuleRegistry* registry = GetModuleRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(GetModuleRegistry(), registry);
  EXPECT_EQ(registry->moduleStart.count + registry->scriptBinding.count + registry->moduleStop.count, 0u);
  EXPECT_EQ(registry->initDone, 0);

  // An entry without user data: it is called with the registry as its argument.
  ASSERT_TRUE(registry->initList.Add(ToCallbackFunction(&InitWithRegistry), nullptr, nullptr));

  EXPECT_EQ(registry->RunInitCallbacks(), 7);
  EXPECT_EQ(gInitArgument, registry);
  EXPECT_EQ(registry->initDone, 1);
  EXPECT_EQ(SlotNames(registry->moduleStart), ExpectedSlots());
  EXPECT_EQ(SlotNames(registry->scriptBinding), ExpectedSlots());
  EXPECT_EQ(SlotNames(registry->moduleStop), ExpectedSlots());
  for (const CallbackList* list : {&registry->moduleStart, &registry->scriptBinding, &registry->moduleStop}) {
    for (uint32_t i = 0; i < list->count; ++i) {
      if (i == kVrPosition || (list == &registry->scriptBinding && i == kWebServicePosition)) continue;
      EXPECT_EQ(list->entries[i].function, ToCallbackFunction(&DoNothing));
    }
  }
  EXPECT_EQ(registry->scriptBinding.entries[kVrPosition].function, ToCallbackFunction(&RegisterVrModuleBindings));
  EXPECT_EQ(registry->moduleStart.entries[kVrPosition].function, ToCallbackFunction(&StartVrModule));
  EXPECT_EQ(registry->moduleStop.entries[kVrPosition].function, ToCallbackFunction(&StopVrModule));

  // A second run, and every later point that runs it first, registers nothing and runs no init again.
  EXPECT_EQ(registry->RunInitCallbacks(), 0);
  StartModules();
  BindModuleScripts();
  StopModules();
  EXPECT_EQ(gInitArgumentSeen, 1);
  EXPECT_EQ(registry->moduleStart.count, kRegisteredModuleCount);
  EXPECT_EQ(registry->scriptBinding.count, kRegisteredModuleCount);
  EXPECT_EQ(registry->moduleStop.count, kRegisteredModuleCount);
}

TEST_F(ModuleRegistryTest, ModulesStopInTheOrderTheyStarted) {
  ModuleRegistry* registry = GetModuleRegistry();
  ASSERT_NE(registry, nullptr);
  // Each list point registers the modules first when nothing has yet.
  StartModules();
  ASSERT_EQ(registry->moduleStop.count, kRegisteredModuleCount);

  // Watch the walk: the entries keep their slots and positions, only their function records them.
  for (CallbackList* list : {&registry->moduleStart, &registry->moduleStop}) {
    for (uint32_t i = 0; i < list->count; ++i) {
      if (list->entries[i].userData != nullptr) list->entries[i].function = ToCallbackFunction(&RecordSlot);
    }
  }
  StartModules();
  EXPECT_EQ(gRan, ExpectedWithoutVr());
  EXPECT_EQ(gRan.front(), "MessageService");
  EXPECT_EQ(gRan.back(), "Cloth");
  EXPECT_NE(GetVrModuleObject(), nullptr);  // the VR module started in its place
  gRan.clear();
  StopModules();
  EXPECT_EQ(gRan, ExpectedWithoutVr());  // not reversed
  EXPECT_EQ(GetVrModuleObject(), nullptr);
}

TEST_F(ModuleRegistryTest, RunCallbackListPassesUserDataThenArgument) {
  CallbackList list;
  EXPECT_EQ(RunCallbackList(list, nullptr), 0);

  ModuleSlot first{"first"};
  ModuleSlot second{"second"};
  gRan.clear();
  list.Add(&RecordSlot, &first);
  list.Add(ToCallbackFunction(&RecordSlot), nullptr, nullptr);  // called with the argument alone
  list.Add(&RecordSlot, &second);
  EXPECT_EQ(RunCallbackList(list, &second), 3);  // the last entry's result
  EXPECT_EQ(gRan, (std::vector<std::string>{"first", "second", "second"}));
}

namespace {

std::vector<void*> gConstructed, gDestroyed;
std::vector<std::pair<std::string, const void*>> gBound;
void Construct(void* object) { gConstructed.push_back(object); }
void Destroy(void* object) { gDestroyed.push_back(object); }
void Bind(const char* name, const void* function) { gBound.emplace_back(name, function); }
int gFirst = 0, gSecond = 0;
const char* const kNames[] = {"VR.Device::Refresh", "VR.Device::Present", nullptr};
const void* const kFunctions[] = {&gFirst, &gSecond, nullptr};

}  // namespace

TEST_F(ModuleRegistryTest, TheVrModuleMakesItsObjectAtStartDestroysItAtStopAndHandsOverItsBindings) {
  // Without the runtime the object is still made, and there is nothing to bind.
  SetModuleBindingRegistrar(&Bind);
  EXPECT_EQ(RegisterVrModuleBindings(), 0);
  EXPECT_TRUE(gBound.empty());
  StartVrModule();
  ASSERT_NE(GetVrModuleObject(), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetVrModuleObject()) % kVrModuleObjectAlignment, 0u);
  StopVrModule();
  EXPECT_EQ(GetVrModuleObject(), nullptr);
  StopVrModule();  // a second stop frees nothing

  VrModuleServices services;
  services.construct = &Construct;
  services.destroy = &Destroy;
  services.registerBindings = [] {
    for (int32_t i = 0; kNames[i] != nullptr; ++i) RegisterModuleBinding(kNames[i], kFunctions[i]);
  };
  SetVrModuleServices(&services);
  StartVrModule();
  void* object = GetVrModuleObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(gConstructed, std::vector<void*>{object});
  RegisterVrModuleBindings();
  ASSERT_EQ(gBound.size(), 2u);
  EXPECT_EQ(gBound[0].first, "VR.Device::Refresh");
  EXPECT_EQ(gBound[0].second, &gFirst);
  EXPECT_EQ(gBound[1].second, &gSecond);
  StopVrModule();
  EXPECT_EQ(gDestroyed, std::vector<void*>{object});
  SetVrModuleServices(nullptr);
  SetModuleBindingRegistrar(nullptr);
}

namespace {

ModuleSlot gInstalledSlot{"InstalledPhysics"};
int gInstalledClassRuns = 0;
int32_t InstalledStart(void*) { return 0; }

void ClearRecords() {
  gRan.clear();
  gInitArgumentSeen = 0;
  gInitArgument = nullptr;
  gConstructed.clear();
  gDestroyed.clear();
  gBound.clear();
  gInstalledClassRuns = 0;
}
void InstalledClasses() { ++gInstalledClassRuns; }
void InstalledRegistration() {
  AddModuleClassRegistration(&InstalledClasses);
  AddModuleClassRegistration(&InstalledClasses);  // once only
  ModuleRegistry* registry = GetModuleRegistry();
  registry->scriptBinding.Add(&DoNothing, &gInstalledSlot);
  registry->moduleStart.Add(&InstalledStart, &gInstalledSlot);
  registry->moduleStop.Add(&DoNothing, &gInstalledSlot);
}

}  // namespace

// A module above this layer registers in its own place; its class registration runs whenever the
// object model registers classes, also when the lists were built before.
TEST_F(ModuleRegistryTest, AnInstalledRegistrationTakesItsModulesPlaceAndItsClassesRegisterWithTheClasses) {
  SetModuleRegistration(kPhysicsModulePosition, &InstalledRegistration);
  SetModuleRegistration(kRegisteredModuleCount, &InstalledRegistration);  // past the list: nothing
  ModuleRegistry* registry = GetModuleRegistry();
  ASSERT_NE(registry, nullptr);
  registry->RunInitCallbacks();
  std::vector<std::string> expected = ExpectedSlots();
  expected[kPhysicsModulePosition] = "InstalledPhysics";
  EXPECT_EQ(SlotNames(registry->moduleStart), expected);
  EXPECT_EQ(registry->moduleStart.entries[kPhysicsModulePosition].function, ToCallbackFunction(&InstalledStart));
  EXPECT_EQ(gInstalledClassRuns, 0);
  InstallModuleRegistry();
  ASSERT_TRUE(StartObjectSystem());
  EXPECT_EQ(gInstalledClassRuns, 1);
  StopObjectSystem();
  SetModuleClassRegistration(nullptr);
  SetModuleRegistration(kPhysicsModulePosition, nullptr);
}
