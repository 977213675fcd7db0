// The terrain module: its classes in their order, one entry per registry list at its position, the
// manager published only while the module runs, and null (with a report) when the manager cannot
// be had (and then cameras skip terrain work).
#include <gtest/gtest.h>

#include <vector>

#include "app/modules/module_registry.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/lighting/cameras/camera.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/terrain_manager.h"
#include "terrain/components/terrain_module.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/tests/components/refused_allocation.h"

namespace {

// A function-local static holds the snapshots because RegisterStepByStep is passed as a plain
// function without arguments. It outlives a single test, so a test clears it before use.
std::vector<std::vector<ClassId>>& Seen() {
  static std::vector<std::vector<ClassId>> seen;
  return seen;
}

// Runs the module's class registrations one by one and notes which terrain classes exist after each.
void RegisterStepByStep() {
  const TerrainClassRegistrations registrations = GetTerrainClassRegistrations();
  // One snapshot is taken after each registration, so entry i shows what exists after i + 1 calls.
  for (size_t i = 0; i < registrations.count; ++i) {
    registrations.functions[i]();
    std::vector<ClassId> present;
    // Ids are listed in this probing order, not in the order they were registered. A wrong order
    // still shows: registering 218 first would make the first snapshot {218} instead of {156}.
    for (ClassId id : {ClassId{156}, ClassId{218}, ClassId{193}}) {
      if (FindTypeById(id) != nullptr) present.push_back(id);
    }
    Seen().push_back(present);
  }
}

TEST(TerrainModuleTest, TheClassesRegisterInTheOrderAssetComponentVegetation) {
  DefineCameraClass();
  Seen().clear();
  ASSERT_TRUE(StartObjectSystem(&RegisterStepByStep));
  // The comparison also fixes the number of registrations, since a fourth one would append a
  // fourth snapshot.
  const std::vector<std::vector<ClassId>> expected = {{156}, {156, 218}, {156, 218, 193}};
  EXPECT_EQ(Seen(), expected);
  EXPECT_STREQ(FindTypeById(kClassIdVegetationComponent)->className, "VegetationComponent");
  EXPECT_EQ(FindTypeById(kClassIdVegetationComponent)->parent, &Component::typeInfo);
  StopObjectSystem();
  UndefineCameraClass();
}

TEST(TerrainModuleTest, EachListGetsOneEntryAtTheTerrainPositionAndStartPublishesTheManager) {
  SetModuleRegistration(kTerrainModulePosition, &RegisterTerrainRuntimeModule);
  ModuleRegistry* registry = GetModuleRegistry();
  ASSERT_NE(registry, nullptr);
  registry->RunInitCallbacks();
  for (CallbackList* list : {&registry->scriptBinding, &registry->moduleStart, &registry->moduleStop}) {
    // Checked before the entries are indexed by position below; a failed ASSERT leaves the test
    // instead of reading past a short list.
    ASSERT_EQ(list->count, kRegisteredModuleCount);
  }
  EXPECT_EQ(registry->moduleStart.entries[kTerrainModulePosition].function, ToCallbackFunction(&StartTerrainModule));
  EXPECT_EQ(registry->moduleStop.entries[kTerrainModulePosition].function, ToCallbackFunction(&StopTerrainModule));
  EXPECT_EQ(registry->scriptBinding.entries[kTerrainModulePosition].function,
            ToCallbackFunction(&ReleaseTerrainScriptClasses));
  const void* slot = registry->moduleStart.entries[kTerrainModulePosition].userData;
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(static_cast<const ModuleSlot*>(slot)->name, "Terrain");
  // Running the init callbacks only fills the lists; the manager must not appear before
  // StartModules.
  EXPECT_EQ(GetTerrainModuleInterface(), nullptr);
  StartModules();
  // The cast yields null both for an empty slot and for an object of another type, so the next
  // check covers both.
  auto* manager = dynamic_cast<TerrainManager*>(GetTerrainModuleInterface());
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->GetTerrainCount(), 0u);
  StartTerrainModule(nullptr);
  EXPECT_EQ(GetTerrainModuleInterface(), manager) << "a second start keeps the one manager";
  StopModules();
  EXPECT_EQ(GetTerrainModuleInterface(), nullptr);
  SetModuleRegistration(kTerrainModulePosition, nullptr);
}

TEST(TerrainModuleTest, WithoutMemoryForTheManagerTheSlotStaysNull) {
  ReportCapture reports;
  RefuseAllocationsOfTag(kMemoryTagTerrainRendering);
  StartTerrainModule(nullptr);
  // The refusal is lifted right after the one start under test, so that the checks and the later
  // start can allocate again.
  RefuseAllocationsOfTag(-1);
  EXPECT_EQ(GetTerrainModuleInterface(), nullptr);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  // Stopping after a failed start finds no manager and must leave the slot null.
  StopTerrainModule(nullptr);
  EXPECT_EQ(GetTerrainModuleInterface(), nullptr);
  // With memory the next start publishes it.
  StartTerrainModule(nullptr);
  EXPECT_NE(GetTerrainModuleInterface(), nullptr);
  StopTerrainModule(nullptr);
}

}  // namespace
