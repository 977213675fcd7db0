// The cube probe bindings called from C#: a negative priority reported and stored as 0, the box as
// centre and extents, a resolution above the capture limit kept at it with one warning when the
// target is made, and a second render request while one is pending answered with the same id
// without queuing anything more; the blend of two cube maps needs its built-in shader and takes
// its factor clamped to [0, 1].
#include <gtest/gtest.h>

#include <string>

#include "app/frame_clock.h"
#include "files/builtin_resource_registry.h"
#include "foundation/tests/report_capture.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/probes/cube_face_passes.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/shader/shader.h"

namespace {

class CubeProbeBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineCubeProbeClass());
    ASSERT_TRUE(DefineRenderTargetClass());
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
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
    UndefineMaterialClass();
    UndefineCoreClass(kClassIdShader);
    UndefineCoreClass(kClassIdBuiltinResourceRegistry);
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

TEST_F(CubeProbeBindings, TheBlendOfTwoCubeMapsNeedsItsShaderAndClampsItsFactor) {
  ASSERT_EQ(GetBuiltinResourceRegistry(), nullptr);
  // The pass's values need real name ids: a sheet takes no entry for a name without one.
  const bool ownNames = !ShaderPropertyName::IsRegistryStarted();
  if (ownNames) ShaderPropertyName::InitializeRegistry();
  EXPECT_TRUE(RunManaged("CubeProbeTests:BlendWithoutTheShader", {}));
  auto* registry = static_cast<BuiltinResourceRegistry*>(
      CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(registry, nullptr);
  SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
  auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ASSERT_NE(shader, nullptr);
  ASSERT_TRUE(registry->Add(kCubeBlendShaderName, shader->GetObjectId()));
  EXPECT_TRUE(RunManaged("CubeProbeTests:BlendWithTheShader", {}));
  Material* material = GetCubePassMaterial(2);
  ASSERT_NE(material, nullptr);
  EXPECT_FLOAT_EQ(material->GetFloat(ShaderPropertyName::IdFromString("_CubeBlendFactor")), 1.0f);
  ForgetCubePassMaterials();
  DestroyObjectNow(material);
  SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
  DestroyObjectNow(registry);
  DestroyObjectNow(shader);
  if (ownNames) ShaderPropertyName::ReleaseRegistry();
}

}  // namespace
