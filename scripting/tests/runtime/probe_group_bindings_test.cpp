// The probe group and detail-level bindings called from C#: a probe group's grid is marked for a
// rebuild only by a changed value; a detail-level group's new levels are checked (strictly falling
// thresholds, at most eight, values within 0..1) before they replace the old ones, a forced level
// sets or clears the manager entry's mask, and the manager's fade duration must be positive.
#include <gtest/gtest.h>

#include <vector>

#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/tests/entities/tracked_entities.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/probes/probe_group.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/nodes/renderer.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// Creates probe groups, detail-level groups and a mesh renderer, hands their script wrappers to C#
// test methods, and checks the native fields those methods leave. Setup defines the four classes,
// starts the shared fixture and then creates the detail-level manager. Teardown runs the other
// way: entities, manager, shared fixture, classes. The components belong to entities in one
// tracked list, so a test does not destroy them itself.
class ProbeGroupBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineProbeGroupClass());
    ASSERT_TRUE(DefineDetailLevelGroupClass());
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    BindingTest::SetUp();
    // The manager has to exist before a test creates a detail-level group, since the tests expect
    // the group to be registered straight after its creation.
    ASSERT_TRUE(CreateDetailLevelManager());
  }
  void TearDown() override {
    // Entities go in reverse order of creation, and before the manager with which their groups are
    // registered.
    for (auto it = entities.rbegin(); it != entities.rend(); ++it) DestroyEntityHierarchy(*it);
    DestroyDetailLevelManager();
    BindingTest::TearDown();
    UndefineMeshRenderComponentClass();
    UndefineRendererClass();
    UndefineDetailLevelGroupClass();
    UndefineProbeGroupClass();
  }
  // The helper records the new entity in the list that TearDown walks; callers check the returned
  // component for null before they use it.
  template <class T>
  T* NewComponent(const char* name, const char* component) {
    return NewTrackedEntityComponent<T>(entities, name, component);
  }

  std::vector<Entity*> entities;
};

TEST_F(ProbeGroupBindings, OnlyAChangedValueMarksTheGridForARebuild) {
  auto* group = NewComponent<ProbeGroup>("Probes", "ProbeGroup");
  ASSERT_NE(group, nullptr);
  // Cleared after creation, so that a mark found by the script comes from its own setter calls.
  group->dirty = 0;
  ASSERT_TRUE(RunManaged("ProbeGroupTests:OnlyAChangeMarksTheGrid", {GetOrCreateScriptObject(group)}));
  EXPECT_EQ(group->customSize.y, 2.0f);
  group->dirty = 0;
  // Writing the fields directly goes round the setters and leaves the flag at 0; the second script
  // then meets these values as already stored.
  group->density = 0.5f;
  group->customCounts[1] = 2;
  EXPECT_TRUE(RunManaged("ProbeGroupTests:TheStoredValuesLeaveTheGridAlone", {GetOrCreateScriptObject(group)}));
  EXPECT_EQ(group->customSize.z, 5.0f);
}

TEST_F(ProbeGroupBindings, NewLevelsAreCheckedBeforeTheyReplaceTheOld) {
  auto* group = NewComponent<DetailLevelGroup>("Levels", "DetailLevelGroup");
  auto* renderer = NewComponent<Renderer>("Drawn", "MeshRenderComponent");
  ASSERT_NE(group, nullptr);
  ASSERT_NE(renderer, nullptr);
  ASSERT_TRUE(group->IsRegistered());
  EXPECT_TRUE(RunManaged("ProbeGroupTests:LevelsAreCheckedBeforeTheyReplaceTheOld",
                         {GetOrCreateScriptObject(group), GetOrCreateScriptObject(renderer)}));
  // Stops the test unless there are two levels, so that reading level 1 below stays in range.
  ASSERT_EQ(group->GetLevelCount(), 2);
  EXPECT_EQ(group->GetLevel(0).relativeHeight, 1.0f);
  // The thresholds 1.0 and 0.3 fall strictly, as an accepted set of levels must.
  EXPECT_EQ(group->GetLevel(1).relativeHeight, 0.3f);
  ASSERT_EQ(group->GetLevel(0).renderers.size, 2u);
  EXPECT_EQ(group->GetLevel(0).renderers[0], renderer->GetObjectId());
  // The second entry holds id 0, which names no object; it keeps its place, so the list still has
  // two entries.
  EXPECT_EQ(group->GetLevel(0).renderers[1], 0);
  EXPECT_TRUE(group->IsRegistered()) << "the group registered again";
}

TEST_F(ProbeGroupBindings, ForcedLevelsAndThePositiveFadeDuration) {
  auto* group = NewComponent<DetailLevelGroup>("Levels", "DetailLevelGroup");
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->IsRegistered());
  EXPECT_TRUE(RunManaged("ProbeGroupTests:ForcedLevelsAndTheFadeDuration", {GetOrCreateScriptObject(group)}));
  // 0.25 is the positive duration in force when the script returns.
  EXPECT_EQ(GetDetailLevelManager()->fadeDuration, 0.25f);
}

}  // namespace
