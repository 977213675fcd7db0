// The renderer bindings called from C#: the mode bits keep two bits, the lightmap indices take -1
// and refuse what lies outside 0 to 65535 with one report, the first scale/offset vector warns on a
// renderer drawn from a combined mesh, the sort order keeps its low 16 bits and the sort key
// follows, material slots are set one or all at once, and the own material copy is made once,
// named with the suffix once, while the shared material stays as it was; and the renderer's entity
// hears, in its script, when culling first finds the renderer in view and when it leaves it; the
// cube probes that light it come into a script's list with their weights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "render/pipeline/culling/culling_records.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "scripting/managed_strings.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "graphics/device/programs/shader_property_name.h"
#include "scripting/tests/bindings/support/binding_test_fixture.h"
#include "scripting/tests/bindings/support/managed_test_run.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/shader/keyword_names.h"
#include "serialization/shader/shader.h"

namespace {

class RendererBindings : public BindingTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    BindingTest::SetUp();
    keywordsMade = KeywordNameTable::Create();
    // The renderers' own values are filed under real name ids: a sheet takes no entry without one.
    namesMade = !ShaderPropertyName::IsRegistryStarted();
    if (namesMade) ShaderPropertyName::InitializeRegistry();
    entity = CreateEntityWithFlags(CoreString("Drawn"), true, 0, "TransformComponent", "MeshRenderComponent", nullptr);
    ASSERT_NE(entity, nullptr);
    renderer = static_cast<Renderer*>(FindComponentOfType(entity, &Renderer::typeInfo));
    ASSERT_NE(renderer, nullptr);
    shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(shader, nullptr);
    shared = Material::CreateForShader(shader);
    ASSERT_NE(shared, nullptr);
    shared->SetName("Stone");
  }
  void TearDown() override {
    if (entity != nullptr) DestroyEntityHierarchy(entity);
    DynamicArray<Object*> materials{nullptr, kMemoryTagDefault, 0, 0};
    CollectObjectsOfClass(&Material::typeInfo, materials, 0);
    for (Object* material : materials) DestroyObjectNow(material);
    materials.FreeStorage();
    if (shader != nullptr) DestroyObjectNow(shader);
    if (keywordsMade) KeywordNameTable::Destroy();
    if (namesMade) ShaderPropertyName::ReleaseRegistry();
    BindingTest::TearDown();
    UndefineMeshRenderComponentClass();
    UndefineRendererClass();
    UndefineMaterialClass();
    UndefineCoreClass(kClassIdShader);
  }

  Entity* entity = nullptr;
  bool namesMade = false;
  Renderer* renderer = nullptr;
  Shader* shader = nullptr;
  Material* shared = nullptr;
  bool keywordsMade = false;
};

TEST_F(RendererBindings, ModeBitsLightmapIndicesAndSortOrderKeepTheirRanges) {
  EXPECT_TRUE(RunManaged("RendererTests:ModesLightmapsAndSorting", {GetOrCreateScriptObject(renderer)}));
  // The binding stored the low 16 bits of 70000, and the key follows the layer value and the order.
  EXPECT_EQ(renderer->GetSortingOrder(), 4464);
  EXPECT_EQ(renderer->GetSortKey(), static_cast<uint32_t>((renderer->GetSortingLayerValue() << 16) + 4464 - 0x7FFF8000));
  EXPECT_EQ(renderer->GetShadowCastingMode(), 1u);
}

TEST_F(RendererBindings, TheFirstScaleOffsetWarnsOnARendererOfACombinedMesh) {
  renderer->SetStaticBatchInfo(0, 2);
  EXPECT_TRUE(RunManaged("RendererTests:CombinedScaleOffsetWarns", {GetOrCreateScriptObject(renderer)}));
  EXPECT_EQ(renderer->GetLightmapScaleOffset(0).z, 0.25f);
}

TEST_F(RendererBindings, MaterialSlotsAndTheOwnCopy) {
  // While the game runs a renderer copies its materials without a word; outside the run a copy is
  // reported.
  const bool running = GetGlobalModeFlag();
  SetGlobalModeFlag(true);
  EXPECT_TRUE(RunManaged("RendererTests:MaterialSlotsAndTheOwnCopy",
                         {GetOrCreateScriptObject(renderer), GetOrCreateScriptObject(shared)}));
  SetGlobalModeFlag(false);
  EXPECT_TRUE(RunManaged("RendererTests:ACopyOutsideTheRunIsReported",
                         {GetOrCreateScriptObject(renderer), GetOrCreateScriptObject(shared)}));
  SetGlobalModeFlag(running);
  // The shared material kept its name and stays out of the renderer's slot.
  EXPECT_STREQ(shared->GetName(), "Stone");
  ASSERT_EQ(renderer->GetMaterialCount(), 3);
  EXPECT_NE(renderer->GetMaterialReference(0), shared->GetObjectId());
  EXPECT_EQ(renderer->GetMaterialReference(1), shared->GetObjectId());
}

TEST_F(RendererBindings, TheEntitysScriptHearsTheRendererComeIntoViewAndLeaveIt) {
  SceneRendererSet& set = CreateSceneRendererSet();
  ProcessPendingSceneRegistrations(true);
  const int32_t index = renderer->GetSceneIndex();
  ASSERT_GE(index, 0);
  ASSERT_NE(AddComponentWithRequirements(entity, kClassIdScriptComponent, ScriptClass("VisibilityCounter"), nullptr),
            nullptr);
  auto counts = [&] {
    CoreString text;
    ManagedStringToCoreString(text, InvokeStatic("VisibilityCounter", "Counts"));
    return std::string(text.CStr());
  };
  // A camera's culling results: the renderer among the dynamic entries, or nothing.
  uint32_t dynamicIndex = static_cast<uint32_t>(index - set.GetStaticCount());
  VisibleIndexList seen[2] = {{nullptr, 0, 0}, {&dynamicIndex, 1, 1}};
  VisibleIndexList none[2] = {{nullptr, 0, 0}, {nullptr, 0, 0}};
  set.OnCullingResults(seen);
  EXPECT_EQ(counts(), "1 0");
  EXPECT_TRUE(renderer->IsVisible());
  set.NotifyBecameInvisible();  // the end of the frame: still in view, nothing is sent
  set.OnCullingResults(seen);
  EXPECT_EQ(counts(), "1 0") << "seen again: no second message";
  set.NotifyBecameInvisible();
  set.OnCullingResults(none);  // the camera looks away
  set.NotifyBecameInvisible();
  EXPECT_EQ(counts(), "1 1");
  EXPECT_FALSE(renderer->IsVisible());
  set.OnCullingResults(seen);
  EXPECT_EQ(counts(), "2 1");
  DestroyEntityHierarchy(entity);
  entity = nullptr;
  DestroySceneRendererSet();
}

// Two cube probes around the renderer, registered with the probe manager.
class RendererCubeProbes : public RendererBindings {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineCubeProbeClass());
    ASSERT_TRUE(DefineRenderTargetClass());
    RendererBindings::SetUp();
    ASSERT_TRUE(CubeProbeManager::Create());
    for (const char* name : {"Near probe", "Far probe"}) {
      Entity* holder = CreateEntityWithComponents(CoreString(name), "TransformComponent", "CubeProbe", nullptr);
      ASSERT_NE(holder, nullptr);
      probeEntities.push_back(holder);
      probes.push_back(static_cast<CubeProbe*>(FindComponentOfType(holder, &CubeProbe::typeInfo)));
      ASSERT_NE(probes.back(), nullptr);
      ASSERT_TRUE(GetCubeProbeManager()->IsRegistered(probes.back()));
    }
  }
  void TearDown() override {
    for (Entity* holder : probeEntities) DestroyEntityHierarchy(holder);
    CubeProbeManager::Destroy();
    RendererBindings::TearDown();
    UndefineRenderTargetClass();
    UndefineCubeProbeClass();
  }
  std::vector<Entity*> probeEntities;
  std::vector<CubeProbe*> probes;
};

TEST_F(RendererCubeProbes, TheListHoldsTheProbesThatLightTheRendererWithTheirWeights) {
  EXPECT_TRUE(RunManaged("RendererTests:CubeProbesWithTheirWeights",
                         {GetOrCreateScriptObject(renderer), GetOrCreateScriptObject(probes[0]),
                          GetOrCreateScriptObject(probes[1])}));
}

}  // namespace
