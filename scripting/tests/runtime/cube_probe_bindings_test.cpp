// The cube probe bindings called from C#: a negative priority reported and stored as 0, the box as
// centre and extents, a resolution above the capture limit kept at it with one warning when the
// target is made, and a second render request while one is pending answered with the same id
// without queuing anything more.
#include <gtest/gtest.h>

#include <string>

#include "app/frame_clock.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "render/textures/targets/render_target.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class CubeProbeBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineCubeProbeClass());
    ASSERT_TRUE(DefineRenderTargetClass());
    BindingTest::SetUp();
    ASSERT_TRUE(CubeProbeManager::Create());
    entity = CreateEntityWithComponents(CoreString("Probe"), "TransformComponent", "CubeProbe", nullptr);
    ASSERT_NE(entity, nullptr);
    probe = static_cast<CubeProbe*>(FindComponentOfType(entity, &CubeProbe::typeInfo));
    ASSERT_NE(probe, nullptr);
  }
  void TearDown() override {
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    CubeProbeManager::Destroy();
    BindingTest::TearDown();
    UndefineRenderTargetClass();
    UndefineCubeProbeClass();
  }

  Entity* entity = nullptr;
  CubeProbe* probe = nullptr;
};

TEST_F(CubeProbeBindings, SettingsPriorityAndTheCaptureSize) {
  ASSERT_TRUE(RunManaged("CubeProbeTests:SettingsAndPriority", {GetOrCreateScriptObject(probe)}));
  EXPECT_EQ(probe->importance, 5);
  EXPECT_FALSE(probe->hdr);
  // The fixture has no device, so the target's format is refused; the size it is asked for is what
  // the probe's warning states.
  ReportCapture reports;
  RenderTarget* target = GetCubeProbeManager()->CreateCaptureTarget(probe, false);
  ASSERT_NE(target, nullptr);
  int32_t probeWarnings = 0;
  for (const CapturedReport& report : ReportCapture::Reports()) {
    if (report.contextObjectId != static_cast<int32_t>(probe->GetObjectId())) continue;
    ++probeWarnings;
    EXPECT_NE(report.text.find("at most 2048"), std::string::npos) << report.text;
    EXPECT_NE(report.text.find("'Probe'"), std::string::npos) << "the warning names the probe";
  }
  EXPECT_EQ(probeWarnings, 1);
  DestroyObjectNow(target);
}

TEST_F(CubeProbeBindings, ASecondRequestWhileOneIsPendingGivesTheSameId) {
  CubeProbeManager* manager = GetCubeProbeManager();
  ASSERT_TRUE(manager->IsRegistered(probe));
  ASSERT_FALSE(probe->renderPending);
  const size_t before = manager->queuedRequests.size;
  EXPECT_TRUE(RunManaged("CubeProbeTests:ARequestWhileOneIsPending", {GetOrCreateScriptObject(probe)}));
  EXPECT_TRUE(probe->renderPending);
  EXPECT_EQ(manager->queuedRequests.size, before + 3) << "the faces and two filter steps, queued once";
}

}  // namespace
