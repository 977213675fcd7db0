// The ground-cover renderer over a stand-in mesh builder that counts what it is asked for: the
// window around the camera (clamped at the grid's edge, one block at distance 0), the whole grid
// built once when the window is off, the component's density change rebuilding every mesh, the
// wind clock that runs only with the world, and a camera sweeping a 32 x 32 grid without one call
// of the general allocator per frame once warm.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "app/frame_clock.h"
#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/tests/memory/allocation_counter.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/terrain_module.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/detail_renderer.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

constexpr float kSize = 64.0f;

// Empty blocks are the ones listed; every other block yields a mesh over its square (or nothing,
// when meshes is off) and each build is counted by block and kind.
class CountingBuilder final : public TerrainDetailMeshBuilder {
 public:
  bool IsBlockEmpty(const TerrainDetailStore&, int32_t x, int32_t z) override { return empty.count({x, z}) != 0; }
  bool IsBlockChanged(const TerrainDetailStore&, int32_t x, int32_t z) override { return changed.count({x, z}) != 0; }
  Mesh* BuildBlockMesh(TerrainDetailStore& store, int32_t x, int32_t z, const Float3& size, int32_t kind,
                       float density) override {
    ++buildCount;
    if (record) ++builds[{x, z, kind}];
    lastDensity = density;
    if (!meshes) return nullptr;
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    const float step = size.x / static_cast<float>(store.blocksPerSide);
    mesh->SetLocalBounds(AABB{{(x + 0.5f) * step, 0.5f, (z + 0.5f) * step}, {0.5f * step, 0.5f, 0.5f * step}});
    return mesh;
  }
  void RefreshKindsIfChanged(TerrainDetailStore&) override { ++refreshes; }
  size_t Total() const {
    size_t total = 0;
    for (const auto& [key, count] : builds) total += static_cast<size_t>(count);
    return total;
  }
  std::set<std::pair<int32_t, int32_t>> Blocks() const {
    std::set<std::pair<int32_t, int32_t>> blocks;
    for (const auto& [key, count] : builds) blocks.insert({std::get<0>(key), std::get<1>(key)});
    return blocks;
  }
  std::set<std::pair<int32_t, int32_t>> empty;
  std::set<std::pair<int32_t, int32_t>> changed;
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> builds;
  bool meshes = true;
  bool record = true;  // off: only buildCount, so that counting allocates nothing
  size_t buildCount = 0;
  float lastDensity = -1.0f;
  int32_t refreshes = 0;
};

void RegisterDetailTestClasses() {
  RegisterTerrainTestClasses();
  TerrainComponent::RegisterClass();
}

class DetailRendererTest : public TerrainTest {
 protected:
  void SetUp() override {
    DefineCameraClass();
    DefineFrameClockClass();
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineMeshClass());
    registerClasses = &RegisterDetailTestClasses;
    PhysicsTest::SetUp();
    previousPhysics = GetPhysics3DModuleInterface();
    clock = static_cast<FrameClock*>(CreateObjectOfType(&FrameClock::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(clock, nullptr);
    clock->current.delta = 0.5f;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    SetTerrainDetailMeshBuilder(&builder);
    asset = NewAsset();
    ASSERT_NE(asset, nullptr);
    asset->heightmap.SetResolution(33);
    asset->heightmap.SetSize({kSize, 10.0f, kSize});
    asset->detailDatabase.blocksPerSide = 8;  // blocks of 8 x 8 units
    Entity* entity = CreateEntityWithComponents(CoreString("eye"), "TransformComponent", "Camera", nullptr);
    ASSERT_NE(entity, nullptr);
    camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    // Looking straight down from above the grid, wide enough to see all of it.
    GetTransformOfEntity(entity)->SetWorldRotation(Quat{-0.70710678f, 0.0f, 0.0f, 0.70710678f});
    camera->SetFarClip(1000.0f);
    camera->SetFieldOfView(170.0f);
  }
  void TearDown() override {
    renderer.reset();
    SetTerrainDetailMeshBuilder(nullptr);
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    TerrainTest::TearDown();
    UndefineMeshClass();
    UndefineMaterialClass();
    UndefineCameraClass();
  }
  void Place(float x, float z, float height = 5.0f) {
    GetTransformOfEntity(camera->GetOwner())->SetWorldPosition({x, height, z});
  }
  DetailRenderer& Renderer() {
    if (renderer == nullptr) renderer = std::make_unique<DetailRenderer>(*asset, Float3{0.0f, 0.0f, 0.0f});
    return *renderer;
  }
  size_t Cached() const {
    size_t total = 0;
    for (const auto& map : renderer->meshCaches) total += map.size();
    return total;
  }
  // Builds per block are per kind: the kinds that take part (kind 0 only with its own shader).
  int32_t Kinds() const { return renderer->KindTakesPart(0) ? 3 : 2; }

  FrameClock* clock = nullptr;
  CountingBuilder builder;
  TerrainAsset* asset = nullptr;
  Camera* camera = nullptr;
  std::unique_ptr<DetailRenderer> renderer;
};

TEST_F(DetailRendererTest, TheWindowClampsToTheGridAndDistanceZeroTriesOnlyTheCamerasBlock) {
  struct Case {
    float x, z, distance;
    std::set<std::pair<int32_t, int32_t>> blocks;
  };
  const std::vector<Case> cases = {
      // Outside the grid beyond x = 0: reach 2 from column -6 still clamps to column 0.
      {-50.0f, 20.0f, 10.0f, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}},
      // Beyond the far corner: only the last block.
      {200.0f, 200.0f, 4.0f, {{7, 7}}},
      // Distance 0: the camera's own block (x 26 / 8 = 3.25 rounds to 3, z 18 / 8 = 2.25 to 2).
      {26.0f, 18.0f, 0.0f, {{3, 2}}},
  };
  for (const Case& c : cases) {
    builder.builds.clear();
    renderer.reset();
    Place(c.x, c.z);
    Renderer().Render(*camera, c.distance, 0, 1.0f, true);
    EXPECT_EQ(builder.Blocks(), c.blocks) << c.x << " " << c.z;
    EXPECT_EQ(builder.Total(), c.blocks.size() * static_cast<size_t>(Kinds()));
  }
  // At distance 0 a camera above its block sees it: its squared distance is 0 and it is in view.
  Place(26.0f, 18.0f, 0.5f);
  Renderer().Render(*camera, 0.0f, 0, 1.0f, true);
  size_t visible = 0;
  for (const auto& map : renderer->meshCaches) {
    for (const auto& [key, entry] : map) visible += entry.visible;
  }
  EXPECT_EQ(visible, static_cast<size_t>(Kinds()));
}

TEST_F(DetailRendererTest, WithoutTheWindowEveryNonEmptyBlockIsBuiltOnceAndKept) {
  builder.empty = {{0, 0}, {3, 5}, {7, 7}};
  Place(4.0f, 4.0f);
  for (int frame = 0; frame < 3; ++frame) Renderer().Render(*camera, 10.0f, 0, 1.0f, false);
  EXPECT_EQ(builder.Blocks().size(), 64u - 3u);
  for (const auto& [key, count] : builder.builds) EXPECT_EQ(count, 1) << std::get<0>(key) << " " << std::get<1>(key);
  EXPECT_EQ(Cached(), (64u - 3u) * static_cast<size_t>(Kinds()));
  EXPECT_EQ(builder.empty.count({0, 0}), 1u);
  // Only blocks within the window (x, z <= 2 here) are drawn.
  for (const auto& map : renderer->meshCaches) {
    for (const auto& [key, entry] : map) {
      if (entry.visible != 0) {
        EXPECT_LE(entry.x, renderer->windowX1);
        EXPECT_LE(entry.z, renderer->windowZ1);
      }
    }
  }
  // Back to the window: what lies outside it goes.
  Renderer().Render(*camera, 10.0f, 0, 1.0f, true);
  const size_t window = static_cast<size_t>((renderer->windowX1 - renderer->windowX0 + 1) *
                                            (renderer->windowZ1 - renderer->windowZ0 + 1) - 1);  // (0, 0) is empty
  EXPECT_EQ(Cached(), window * static_cast<size_t>(Kinds()));
  // Changed blocks are dropped and built again on the next render.
  builder.changed = {{1, 1}};
  builder.builds.clear();
  renderer->DropChangedPatches();
  EXPECT_EQ(Cached(), (window - 1) * static_cast<size_t>(Kinds()));
  Renderer().Render(*camera, 10.0f, 0, 1.0f, true);
  EXPECT_EQ(builder.Blocks(), (std::set<std::pair<int32_t, int32_t>>{{1, 1}}));
}

TEST_F(DetailRendererTest, ADensityChangeThroughTheComponentRebuildsEveryMeshOnTheNextRender) {
  InstallTerrainPassHooks();
  auto* terrain = static_cast<TerrainComponent*>(
      CreateObjectOfType(&TerrainComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  terrain->SetAsset(asset->GetObjectId());
  camera->SetCullingMask(~0u);
  TerrainCameraEntry* entry = terrain->GetCameraEntry(camera, true);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->detailRenderer, nullptr);
  Place(30.0f, 30.0f);
  entry->detailRenderer->Draw(*camera, 12.0f, 0, 1.0f, true);
  const auto first = builder.builds;
  ASSERT_FALSE(first.empty());
  entry->detailRenderer->Draw(*camera, 12.0f, 0, 1.0f, true);
  EXPECT_EQ(builder.builds, first) << "kept while nothing changes";
  terrain->SetDetailDensityFraction(0.25f);
  entry->detailRenderer->Draw(*camera, 12.0f, 0, 0.25f, true);
  for (const auto& [key, count] : builder.builds) EXPECT_EQ(count, 2) << std::get<0>(key) << " " << std::get<1>(key);
  EXPECT_EQ(builder.builds.size(), first.size());
  EXPECT_EQ(builder.lastDensity, 0.25f);
  terrain->DestroyCameraEntries();
  SetTerrainPassHooks(nullptr);
}

// The module's hooks: the component's tree edits reach the database, which refuses what it must.
TEST_F(DetailRendererTest, TheComponentsTreeEditsGoThroughTheDatabase) {
  InstallTerrainPassHooks();
  auto* terrain = static_cast<TerrainComponent*>(
      CreateObjectOfType(&TerrainComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  terrain->SetAsset(asset->GetObjectId());
  TreeDatabase& trees = asset->treeDatabase;
  trees.prototypes.PushBack(TreeTemplate{0, 1.0f});
  PlacedTree tree;
  tree.position = {0.5f, 0.0f, 0.5f};
  tree.horizontalScale = tree.verticalScale = 1.0f;
  tree.prototype = 1;
  EXPECT_FALSE(terrain->PlantTree(tree)) << "no prototype 1";
  tree.prototype = 0;
  EXPECT_TRUE(terrain->PlantTree(tree));
  EXPECT_EQ(trees.instances.size, 1u);
  EXPECT_FALSE(terrain->RemoveTreesInCircle(0.1f, 0.1f, 0.1f, -1)) << "nothing there";
  EXPECT_TRUE(terrain->RemoveTreesInCircle(0.5f, 0.5f, 0.1f, -1));
  EXPECT_EQ(trees.instances.size, 0u);
  SetTerrainPassHooks(nullptr);
}

TEST_F(DetailRendererTest, TheWindClockRunsOnlyWithTheWorld) {
  Place(4.0f, 4.0f);
  asset->detailDatabase.motionRate = 2.0f;
  SetGlobalModeFlag(false);
  Renderer().Render(*camera, 5.0f, 0, 1.0f, true);
  EXPECT_EQ(renderer->windTime, 0.0f);
  EXPECT_EQ(renderer->frameCounter, 1);
  SetGlobalModeFlag(true);
  Renderer().Render(*camera, 5.0f, 0, 1.0f, true);
  EXPECT_GT(renderer->windTime, 0.0f);
  EXPECT_EQ(renderer->frameCounter, 2);
}

int LinearProjectColorSpace() { return 1; }

// The tint is a colour: a linear project decodes its RGB, a gamma project keeps it.
TEST_F(DetailRendererTest, TheTintIsDecodedToLinearInALinearProject) {
  const bool started = ShaderPropertyName::IsRegistryStarted();
  if (!started) ShaderPropertyName::InitializeRegistry();
  Place(4.0f, 4.0f);
  asset->detailDatabase.motionTint = FloatColor{0.5f, 0.25f, 0.75f, 0.5f};
  const int32_t tint = ShaderPropertyName::IdFromString("_DetailTint");
  auto stored = [&] {
    const ShaderValueSheet& sheet = renderer->GetValueSheet();
    const int32_t index = sheet.Find(kSheetVector, tint);
    EXPECT_GE(index, 0);
    // The bytes the shader receives (the getter would encode a colour back to gamma).
    ShaderVector value{};
    if (index >= 0) std::memcpy(&value, sheet.ValueAt(index), sizeof value);
    return value;
  };
  Renderer().Render(*camera, 5.0f, 0, 1.0f, true);
  const ShaderVector gamma = stored();
  EXPECT_FLOAT_EQ(gamma.x, 0.5f);
  EXPECT_FLOAT_EQ(gamma.y, 0.25f);
  SetColorSpaceSettingSource(&LinearProjectColorSpace);
  renderer.reset();
  Renderer().Render(*camera, 5.0f, 0, 1.0f, true);
  const ShaderVector linear = stored();
  SetColorSpaceSettingSource(nullptr);
  EXPECT_FLOAT_EQ(linear.x, SrgbToLinear(0.5f));
  EXPECT_FLOAT_EQ(linear.y, SrgbToLinear(0.25f));
  EXPECT_FLOAT_EQ(linear.z, SrgbToLinear(0.75f));
  EXPECT_FLOAT_EQ(linear.w, 0.5f);
  renderer.reset();
  if (!started) ShaderPropertyName::ReleaseRegistry();
}

TEST_F(DetailRendererTest, ASweepAcrossAThirtyTwoBlockGridCallsNoGeneralAllocatorOnceWarm) {
  asset->heightmap.SetSize({256.0f, 10.0f, 256.0f});
  asset->detailDatabase.blocksPerSide = 32;  // blocks of 8 units
  // Map-node churn alone: no block yields a mesh, so every entry is made and dropped by the maps.
  builder.meshes = false;
  builder.record = false;
  DetailRenderer& detail = Renderer();
  auto sweep = [&](int frames, size_t* calls) {
    for (int frame = 0; frame < frames; ++frame) {
      const float t = static_cast<float>(frame) / static_cast<float>(frames);
      Place(-20.0f + 300.0f * t, 10.0f + 230.0f * t);
      const size_t before = GetEngineAllocationCount();
      detail.Render(*camera, 20.0f, 0, 1.0f, true);
      if (calls != nullptr) *calls = std::max(*calls, GetEngineAllocationCount() - before);
    }
  };
  sweep(60, nullptr);
  size_t worst = 0;
  builder.buildCount = 0;
  sweep(240, &worst);
  EXPECT_GT(builder.buildCount, 500u) << "the sweep keeps making entries";
  EXPECT_EQ(worst, 0u) << "general-allocator calls in the worst frame";
}

}  // namespace
