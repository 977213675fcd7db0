// The global-illumination bindings called from C#: without the module's interface every binding
// returns its default; with one (a recording double) each reaches its operation with what was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/destruction/object_destruction.h"
#include "objects/interfaces/gi_module_interface.h"
#include "objects/interfaces/module_interfaces.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Works in two ways: most operations append a line to `calls`, so their order can be checked,
// while the full-update flag and the debug view's shown, paused and kind values are only kept in
// fields and leave no trace in the log.
class RecordingGi : public GiModuleInterface {
 public:
  void SetRendererEmission(Object* renderer, const float colour[4]) override {
    calls.push_back("emission");
    emissionRenderer = renderer;
    // The colour arrives as a pointer to the caller's floats, so the values are copied; they are
    // read after the managed call has returned.
    for (int i = 0; i < 4; ++i) emission[i] = colour[i];
  }
  void MarkRendererDirty(int32_t instanceId) override {
    calls.push_back("object");
    objectId = instanceId;
  }
  void ReloadLightingData(const char*) override { calls.push_back("reload"); }
  void OnRendererLightingChanged(Object*) override { calls.push_back("changed"); }
  void MarkAllSystemsDirty() override { calls.push_back("all"); }
  void ReloadLightingDataForScene(int32_t) override { calls.push_back("reload scene"); }
  bool GetFullUpdate() const override { return fullUpdate; }
  void SetFullUpdate(bool on) override { fullUpdate = on; }
  void MarkRendererRegionDirty(int32_t instanceId, const float rectangle[4]) override {
    calls.push_back("region");
    regionId = instanceId;
    for (int i = 0; i < 4; ++i) region[i] = rectangle[i];
  }
  void RefreshEnvironment() override { calls.push_back("environment"); }
  void ResetSystems() override { calls.push_back("reset"); }
  bool SetShape(int32_t id, int32_t kind, const float transform[16], float level, const float extent[3]) override {
    calls.push_back("shape " + std::to_string(id) + " kind " + std::to_string(kind));
    shapeLevel = level;
    // Element 12 starts the fourth group of four, which in a column-major matrix is the x of the
    // translation.
    shapeTranslation = transform[12];
    for (int i = 0; i < 3; ++i) shapeExtent[i] = extent[i];
    return true;
  }
  bool RemoveShape(int32_t id) override {
    calls.push_back("remove shape " + std::to_string(id));
    return true;
  }
  // Showing also ends a pause, and hiding clears both flags, whereas pausing leaves `shown` as it
  // was.
  void ShowDebugView() override {
    shown = true;
    paused = false;
  }
  void PauseDebugView() override { paused = true; }
  void HideDebugView() override { shown = paused = false; }
  bool IsDebugViewShown() override { return shown; }
  bool IsDebugViewPaused() override { return paused; }
  int32_t GetDebugViewKind() override { return kind; }
  void SetDebugViewKind(int32_t value) override { kind = value; }
  void SelectDebugViewRelative(int32_t offset) override { calls.push_back("select " + std::to_string(offset)); }
  void StepDebugViewToNextSystem(int32_t count) override { calls.push_back("step " + std::to_string(count)); }

  std::vector<std::string> calls;
  // Starts as a non-null address that is never dereferenced, so finding nullptr here later proves
  // that the emission call arrived and passed null.
  Object* emissionRenderer = reinterpret_cast<Object*>(1);
  float emission[4] = {};
  int32_t objectId = 0, regionId = 0;
  float region[4] = {};
  float shapeLevel = 0.0f, shapeTranslation = 0.0f, shapeExtent[3] = {};
  bool fullUpdate = false, shown = false, paused = false;
  int32_t kind = 0;
};

class GlobalIlluminationBindings : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    target = CreateEntityWithFlags(CoreString("Lit"), true, 0, "TransformComponent", nullptr);
    ASSERT_NE(target, nullptr);
  }
  void TearDown() override {
    // A test's local double is already out of scope when TearDown runs, so the interface is
    // cleared first, before destroying the entity or the base tear-down could call through it.
    SetGiModuleInterface(nullptr);
    DestroyEntityHierarchy(target);
    BindingTest::TearDown();
  }
  Entity* target = nullptr;
};

TEST_F(GlobalIlluminationBindings, WithoutTheModuleEveryBindingReturnsItsDefault) {
  // Set explicitly so that the test does not depend on what ran before it.
  SetGiModuleInterface(nullptr);
  EXPECT_TRUE(RunManaged("GlobalIlluminationTests:WithoutTheModuleEveryBindingReturnsItsDefault",
                         {GetOrCreateScriptObject(target)}));
}

TEST_F(GlobalIlluminationBindings, EachBindingReachesTheModuleInterface) {
  RecordingGi gi;
  SetGiModuleInterface(&gi);
  EXPECT_TRUE(RunManaged("GlobalIlluminationTests:EachBindingReachesTheModule", {GetOrCreateScriptObject(target)}));
  // The whole log is compared, so an extra, missing or reordered call fails. The negative select
  // and step counts must arrive with their sign, and the two reloads, "changed" and "all" must not
  // appear.
  const std::vector<std::string> expected = {"select -1", "step -3",    "emission",       "object",
                                             "region",    "reset",      "shape 7 kind 1", "remove shape 7",
                                             "environment"};
  EXPECT_EQ(gi.calls, expected);
  EXPECT_EQ(gi.emissionRenderer, nullptr);
  EXPECT_EQ(gi.emission[1], 0.5f);
  EXPECT_EQ(gi.emission[3], 0.75f);
  // The script is given only the entity's script object, while the interface takes an integer id;
  // both the object and the region call must arrive with this entity's id.
  EXPECT_EQ(gi.objectId, target->GetObjectId());
  EXPECT_EQ(gi.regionId, target->GetObjectId());
  EXPECT_EQ(gi.region[0], 0.25f);
  EXPECT_EQ(gi.region[1], 0.5f);
  EXPECT_EQ(gi.region[2], 0.5f);
  EXPECT_EQ(gi.region[3], 0.125f);
  EXPECT_EQ(gi.shapeLevel, 0.75f);
  // The script's matrix has to arrive with its translation in element 12, the one the double
  // keeps.
  EXPECT_EQ(gi.shapeTranslation, 2.0f);
  EXPECT_EQ(gi.shapeExtent[0], 0.5f);
  EXPECT_EQ(gi.shapeExtent[2], 3.0f);
  // These settings add nothing to the log, so their final values are read from the double: full
  // update on, view kind 4, and the debug view hidden when the script ends.
  EXPECT_TRUE(gi.fullUpdate);
  EXPECT_EQ(gi.kind, 4);
  EXPECT_FALSE(gi.shown);
}

}  // namespace
