// The sphere group bindings called from C#: the band and count limits, indices compared unsigned,
// and groups dropped without Dispose, which reach the main thread through the release queue and are
// reported and freed at the next frame, never on the collector's thread; the target camera found again
// by its id, so that a destroyed one gives null.
#include <gtest/gtest.h>

#include "foundation/reporting/report.h"
#include "foundation/tests/report_capture.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/settings/graphics_config.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

using SphereGroupBindings = BindingTest;

TEST_F(SphereGroupBindings, LimitsAndIndicesAreChecked) {
  EXPECT_TRUE(RunManaged("SphereGroupTests:LimitsAndIndicesAreChecked"));
}

TEST_F(SphereGroupBindings, AGroupCollectedWithoutDisposeIsReportedOnceAndFreedAtTheNextFrame) {
  ReportCapture reports;
  EXPECT_TRUE(RunManaged("SphereGroupTests:DropGroupsWithoutDispose"));
  // The collector's stack scan may keep one alive; most of the eight are queued, none freed yet.
  const int32_t queued = CountSphereGroupsAwaitingRelease();
  EXPECT_GE(queued, 1);
  EXPECT_EQ(reports.Count(), 0u);
  GetEngineEventList(kEventListRunFrame).InvokeAll();
  EXPECT_EQ(CountSphereGroupsAwaitingRelease(), 0);
  ASSERT_EQ(reports.Count(), static_cast<size_t>(queued));
  for (const auto& report : reports.reports) EXPECT_EQ(report.flags, kReportError);
  GetEngineEventList(kEventListRunFrame).InvokeAll();
  EXPECT_EQ(reports.Count(), static_cast<size_t>(queued));  // each group is reported once
}

class SphereGroupCamera : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineCameraClass());
    ASSERT_TRUE(DefineGraphicsConfigClass());
    BindingTest::SetUp();
  }
  void TearDown() override {
    BindingTest::TearDown();
    UndefineGraphicsConfigClass();
    UndefineCameraClass();
  }
};

TEST_F(SphereGroupCamera, TheTargetCameraComesBackUntilItIsDestroyed) {
  Entity* viewer = CreateEntityWithComponents(CoreString("viewer"), "TransformComponent", "Camera", nullptr);
  ASSERT_NE(viewer, nullptr);
  auto* camera = static_cast<Camera*>(FindComponentOfType(viewer, &Camera::typeInfo));
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(RunManaged("SphereGroupTests:TheTargetCameraComesBack", {GetOrCreateScriptObject(camera)}));
  DestroyEntityHierarchy(viewer);
  EXPECT_TRUE(RunManaged("SphereGroupTests:TheTargetCameraIsGone"));
}

}  // namespace
