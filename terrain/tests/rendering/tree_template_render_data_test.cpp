// The tree prototype records over real prefabs: a mesh tree's billboard numbers and its material
// copies (one switched to the billboard shader), a detail-level group with an impostor where it may
// not stand, and a second refresh that leaves none of the first one's copies behind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "files/builtin_resource_registry.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/global_slots.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/shaders/shader_data.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/tests/data/terrain_test_support.h"
#include "terrain/tests/rendering/tree_test_support.h"

namespace {

// Prepares tree prototype records from prefabs assembled out of real engine objects, then checks
// their numbers, reports and material copies. The fixture hangs hand-made ShaderData on plain
// shader objects and puts a registry in a global slot, through which the bark shader's named
// dependency leads to the billboard shader; the plain shader has no such dependency. Three tests
// call Prepare directly, and those that get material copies free them themselves; the last goes
// through the asset's tree database. Classes must be defined before their objects are created, and
// material copies must go before the shaders they use.
class TreeTemplateTest : public TerrainTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    ASSERT_TRUE(DefineTreePrototypeClasses());
    TerrainTest::SetUp();
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(InitializeShaderSystem());
    registry = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(registry, nullptr);
    SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
    billboardShader = MakeShader("Test/TreeBillboard");
    ASSERT_TRUE(registry->Add("Test/TreeBillboard", billboardShader->GetObjectId()));
    barkShader = MakeShader("Test/TreeBark");
    ShaderData* barkData = reinterpret_cast<ShaderData*>(barkShader->compiledState);
    // Pairs the name the tree code looks for with the name registered above. The second string
    // must match the registry entry exactly, or bark would be refused a billboard just as the
    // plain shader is.
    barkData->dependencies.push_back({CoreString(kTreeBillboardShaderDependencyName), CoreString("Test/TreeBillboard")});
    plainShader = MakeShader("Test/NoBillboard");
    asset = NewAsset();
    ASSERT_NE(asset, nullptr);
  }
  void TearDown() override {
    // Prototype copies still refer to the fixture's shaders, so they are destroyed before the
    // registry and the shaders.
    asset->treeDatabase.DestroyPrototypeMaterials();
    SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
    DestroyObjectNow(registry);
    for (Shader* shader : shaders) {
      // The ShaderData belongs to the fixture's list, so it is detached first; destroying the
      // shader then cannot reach it, and the loop below frees each one once.
      shader->compiledState = nullptr;
      DestroyObjectNow(shader);
    }
    for (ShaderData* data : shaderData) DeleteTagged(data, kMemoryTagShaderRuntime);
    ShutdownShaderSystem();
    TerrainTest::TearDown();
    UndefineTreePrototypeClasses();
    UndefineMaterialClass();
  }

  // The compiled state is a default ShaderData with no properties or dependencies until a test
  // adds some. Both halves are recorded in the fixture's lists, since TearDown frees them
  // separately.
  Shader* MakeShader(const char* name) {
    auto* data = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    shaderData.push_back(data);
    auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    shader->SetName(name);
    shader->compiledState = reinterpret_cast<CompiledShader*>(data);
    shaders.push_back(shader);
    return shader;
  }
  Material* MakeMaterial(Shader* shader) { return Material::CreateForShader(shader); }
  // An entity with a mesh of the given local bounds and a renderer drawing it with the materials.
  Entity* MeshTree(const AABB& bounds, const std::vector<Material*>& materials) {
    Entity* entity = NewNode();
    auto* holder = Add<MeshHolder>(entity, kClassIdMeshHolder);
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    mesh->SetLocalBounds(bounds);
    holder->SetMeshObject(mesh);
    auto* renderer = Add<MeshRenderComponent>(entity, kClassIdMeshRenderComponent);
    // The slot count is set first because the loop below fills the slots by index.
    renderer->SetMaterialCount(static_cast<int32_t>(materials.size()));
    for (size_t i = 0; i < materials.size(); ++i) renderer->SetMaterialAt(materials[i]->GetObjectId(), static_cast<int32_t>(i));
    return entity;
  }
  // Counts every live material, including ones a test did not make, so callers compare against a
  // count taken beforehand and not against zero.
  static size_t LiveMaterials() {
    DynamicArray<Object*> found;
    found.tag = kMemoryTagDefault;
    CollectObjectsOfClass(&Material::typeInfo, found, 0);
    const size_t count = found.size;
    found.FreeStorage();
    return count;
  }
  static Material* MaterialOf(GlobalObjectId id) {
    // Id 0 means none. The id of a destroyed material resolves to null, which is how the refresh
    // test sees that a copy is gone. The cast is unchecked, so pass material ids only.
    Object* object = id != 0 ? ResolveObjectReference(&id) : nullptr;
    return object != nullptr ? static_cast<Material*>(object) : nullptr;
  }

  BuiltinResourceRegistry* registry = nullptr;
  Shader* billboardShader = nullptr;
  Shader* barkShader = nullptr;
  Shader* plainShader = nullptr;
  std::vector<Shader*> shaders;
  std::vector<ShaderData*> shaderData;
  TerrainAsset* asset = nullptr;
};

TEST_F(TreeTemplateTest, AMeshTreeGetsItsBillboardNumbersAndOneCopyPerMaterialUse) {
  Material* bark = MakeMaterial(barkShader);
  const int32_t colourId = ShaderPropertyName::IdFromString(kTreeBillboardColorPropertyName);
  const int32_t cutoffId = ShaderPropertyName::IdFromString(kTreeBillboardFactorSourcePropertyName);
  bark->SetVector(colourId, {0.5f, 0.25f, 0.125f, 1.0f});
  bark->SetFloat(cutoffId, 0.5f);
  Material* leaves = MakeMaterial(plainShader);
  // The box has centre (1, 2, 0) and half size (2, 3, 1). Its top is 2 + 3 = 5, its half height is
  // 3, and its reach from the trunk axis is 1 + 2 = 3 along x against 0 + 1 = 1 along z, so the
  // radius starts from 3.
  Entity* prefab = MeshTree(AABB{{1, 2, 0}, {2, 3, 1}}, {bark, leaves});
  ReportCapture capture;
  TreeTemplateRenderData record;
  record.Prepare(*prefab, 0.75f, false);
  EXPECT_EQ(record.kind, kTreeTemplateMesh);
  EXPECT_FLOAT_EQ(record.billboardTop, 5.0f);
  EXPECT_FLOAT_EQ(record.billboardRadius, 3.0f * kTreeBillboardRadiusFactor);
  EXPECT_FLOAT_EQ(record.billboardHalfHeight, 3.0f * kTreeBillboardHeightFactor);
  EXPECT_FLOAT_EQ(record.billboardAspect, record.billboardRadius / record.billboardHalfHeight);
  EXPECT_EQ(record.windBend, 0.75f);
  // The leaves have no billboard shader: one report, and the bark is still prepared.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].line, kTreeReportLineNoBillboardShader);
  EXPECT_EQ(capture.reports[0].contextObjectId, static_cast<int32_t>(prefab->GetObjectId()));
  // A material without a billboard shader still takes up its slot, so the indexes stay in step
  // with the prefab's: 0 is the bark, 1 the leaves.
  ASSERT_EQ(record.billboardMaterials.size, 2u);
  Material* billboard = MaterialOf(record.billboardMaterials[0]);
  ASSERT_NE(billboard, nullptr);
  EXPECT_NE(billboard, bark);
  EXPECT_EQ(billboard->GetShader(), billboardShader);
  const int32_t factorId = ShaderPropertyName::IdFromString(kTreeBillboardFactorPropertyName);
  // The source value of 0.5 is a divisor, so the stored factor is twice the numerator.
  EXPECT_EQ(billboard->GetFloat(factorId), kTreeFactorNumerator / 0.5f);
  EXPECT_EQ(billboard->GetVector(colourId), (ShaderVector{0.5f, 0.25f, 0.125f, 1.0f}));
  Material* barkCopy = MaterialOf(record.meshMaterials[0]);
  ASSERT_NE(barkCopy, nullptr);
  EXPECT_EQ(barkCopy->GetShader(), barkShader);
  EXPECT_NE(MaterialOf(record.meshMaterials[1]), nullptr) << "the leaves still draw the mesh";
  // The leaves were given no colour and no cutoff, so their slot holds the default colour and the
  // plain numerator, as if divided by 1.
  EXPECT_EQ(record.materialColors[1].x, kTreeDefaultColorComponent);
  EXPECT_EQ(record.materialFactors[1], kTreeFactorNumerator);
  // The arguments are a begin and end pair, here a range of one record.
  DestroyTreeTemplateMaterials(&record, &record + 1);
}

TEST_F(TreeTemplateTest, PrefabScaleCountsUnlessTheStoredDataIgnoresIt) {
  Material* bark = MakeMaterial(barkShader);
  Entity* prefab = MeshTree(AABB{{0, 1, 0}, {1, 1, 1}}, {bark});
  GetTransformOfEntity(prefab)->SetLocalScale(Float3{2.0f, 3.0f, 2.0f});
  for (bool unit : {false, true}) {
    TreeTemplateRenderData record;
    record.Prepare(*prefab, 1.0f, unit);
    const Float3 expected = unit ? kTreeUnitScale : Float3{2.0f, 3.0f, 2.0f};
    EXPECT_FLOAT_EQ(record.scale.y, expected.y) << unit;
    // The bounds are scaled too: a centre height of 1 becomes 3 and a half width of 1 becomes 2
    // under the prefab's scale, while the unit case leaves both at 1.
    EXPECT_FLOAT_EQ(record.boundsCenter.y, expected.y) << unit;
    EXPECT_FLOAT_EQ(record.boundsExtent.x, expected.x) << unit;
    // The instance matrix scales by the instance times the prototype; mesh trees never turn.
    PlacedTree tree;
    tree.horizontalScale = 2.0f;
    tree.verticalScale = 0.5f;
    tree.rotation = 1.0f;
    Matrix44 m;
    record.ComputeInstanceMatrix(m, {10, 20, 30}, tree);
    // With the prefab's scale this is 2 * 2 = 4 across and 0.5 * 3 = 1.5 up. The rotation of 1
    // must leave no trace in element (0, 2), and column 3 holds the position.
    EXPECT_FLOAT_EQ(m.Get(0, 0), 2.0f * expected.x);
    EXPECT_FLOAT_EQ(m.Get(1, 1), 0.5f * expected.y);
    EXPECT_FLOAT_EQ(m.Get(0, 2), 0.0f);
    EXPECT_FLOAT_EQ(m.Get(2, 3), 30.0f);
    DestroyTreeTemplateMaterials(&record, &record + 1);
  }
}

TEST_F(TreeTemplateTest, ADetailLevelGroupRefusesAnImpostorBeforeItsLastLevelAndEmptyBounds) {
  Entity* prefab = NewNode();
  auto* group = Add<DetailLevelGroup>(prefab, kClassIdDetailLevelGroup);
  ASSERT_NE(group, nullptr);
  // The impostor sits on a node of its own; the group reaches it only through the object id placed
  // in a level.
  auto* impostor = Add<ImpostorRenderer>(NewNode(), kClassIdImpostorRenderer);
  ASSERT_NE(impostor, nullptr);
  struct Case {
    int32_t impostorLevel;
    int32_t line;
  };
  // Level 0 of two is too early for an impostor. Level 1 is the last, so that check passes and the
  // refusal comes from the empty bounds instead.
  for (const Case& c : {Case{0, kTreeReportLineEarlyImpostor}, Case{1, kTreeReportLineEmptyBounds}}) {
    DetailLevel levels[2];
    levels[0].relativeHeight = 0.5f;
    levels[1].relativeHeight = 0.1f;
    levels[c.impostorLevel].renderers.PushBack(impostor->GetObjectId());
    ASSERT_TRUE(group->SetLevels(levels, 2));
    ReportCapture capture;
    TreeTemplateRenderData record;
    record.Prepare(*prefab, 1.0f, false);
    EXPECT_EQ(record.kind, kTreeTemplateNone) << c.impostorLevel;
    ASSERT_EQ(capture.Count(), 1u) << c.impostorLevel;
    EXPECT_EQ(capture.reports[0].line, c.line);
    EXPECT_EQ(record.FindVegetationSource(), 0);
  }
}

TEST_F(TreeTemplateTest, ASecondRefreshLeavesNoneOfTheFirstCopiesAlive) {
  Material* bark = MakeMaterial(barkShader);
  // One material in both slots, and below one prefab in both prototypes, show that copies are made
  // per use and not shared.
  Entity* prefab = MeshTree(AABB{{0, 1, 0}, {1, 1, 1}}, {bark, bark});
  const TreeTemplate prototypes[] = {{prefab->GetObjectId(), 1.0f}, {prefab->GetObjectId(), 0.5f}};
  const size_t before = LiveMaterials();
  TreeDatabase& trees = asset->treeDatabase;
  ASSERT_TRUE(trees.SetPrototypes(prototypes, 2));
  ASSERT_EQ(trees.prototypeRenderData.size, 2u);
  // Ids are kept, not pointers, because the second refresh destroys these objects and an id can
  // still be looked up afterwards.
  std::vector<GlobalObjectId> first;
  for (const TreeTemplateRenderData& record : trees.prototypeRenderData) {
    EXPECT_EQ(record.kind, kTreeTemplateMesh);
    first.insert(first.end(), record.meshMaterials.begin(), record.meshMaterials.end());
    first.insert(first.end(), record.billboardMaterials.begin(), record.billboardMaterials.end());
  }
  // Two prototypes, two material slots each, and a mesh copy plus a billboard copy per slot: 2 * 2
  // * 2 = 8.
  EXPECT_EQ(first.size(), 8u);
  EXPECT_EQ(LiveMaterials(), before + 8);
  ASSERT_TRUE(trees.SetPrototypes(prototypes, 2));
  EXPECT_EQ(LiveMaterials(), before + 8) << "the first copies went before the new ones came";
  for (GlobalObjectId id : first) EXPECT_EQ(MaterialOf(id), nullptr) << id;
  trees.DestroyPrototypeMaterials();
  EXPECT_EQ(LiveMaterials(), before);
}

}  // namespace
