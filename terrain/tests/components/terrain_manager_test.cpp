// The terrain manager over real terrain components and assets: its list, heights, lightmap shifts
// (directly and through the lighting data's shift), the per-camera pass with moves, neighbour links
// and their warnings, and the patch draws it adds to real cameras on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/frame_clock.h"
#include "foundation/jobs/job_scheduler.h"
#include "foundation/reporting/report_once.h"
#include "foundation/system/platform_services.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "navigation/crowd/height_mesh_registry.h"
#include "navigation/navigation_mesh_asset.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "physics/bodies/rigid_body_component.h"
#include "physics/system/physics_step.h"
#include "physics/terrain/terrain_collision.h"
#include "physics/terrain/terrain_collision_module.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/detail/detail_level_group.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/pipeline/nodes/scene_renderer_set.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/textures/materials/material.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/terrain_manager.h"
#include "terrain/components/terrain_pass_hooks.h"
#include "terrain/components/vegetation_component.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/rendering/terrain_material_set.h"
#include "terrain/rendering/terrain_patch_render_object.h"
#include "terrain/rendering/trees/tree_instance_set.h"
#include "terrain/rendering/trees/tree_renderables.h"
#include "terrain/rendering/trees/tree_renderer.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

bool Display800x600(int32_t* width, int32_t* height) {
  *width = 800;
  *height = 600;
  return true;
}

void RegisterManagerTestClasses() {
  RegisterTerrainTestClasses();
  TerrainComponent::RegisterClass();
  RegisterVegetationComponentClass();
}

// Pass and base-map materials made as real objects, so that draws carry their ids.
struct TestMaterials {
  Material* passes[2] = {};
  Material* baseMap = nullptr;
};
TestMaterials* gMaterials = nullptr;

class FixedMaterialSet final : public TerrainMaterialSet {
 public:
  void SetAsset(GlobalObjectId) override {}
  void SetMaterial(GlobalObjectId, const TerrainShaderNames*) override {}
  void SetTintValues(const Rgba8Color&, float) override {}
  void Refresh() override {}
  Material* GetBaseMapMaterial() override { return gMaterials->baseMap; }
  int32_t GetPassMaterials(Material** out, int32_t capacity) override {
    int32_t n = 0;
    for (Material* material : gMaterials->passes) {
      if (n < capacity) out[n++] = material;
    }
    return n;
  }
};

const TerrainPassHooks kMaterialHooks{
    [](GlobalObjectId, GlobalObjectId, const TerrainShaderNames*, const Rgba8Color&, float) -> TerrainMaterialSet* {
      return NewTagged<FixedMaterialSet>(kMemoryTagTerrainRendering);
    },
    nullptr, nullptr, nullptr, nullptr, nullptr};

class TerrainManagerTest : public TerrainTest {
 protected:
  void SetUp() override {
    DefineCameraClass();
    DefineFrameClockClass();
    DefineMeshClass();
    ASSERT_TRUE(DefineMaterialClass());
    registerClasses = &RegisterManagerTestClasses;
    PhysicsTest::SetUp();
    previousPhysics = GetPhysics3DModuleInterface();
    SetCurrentRenderDevice(&device);
    SetMainRenderDevice(&device);
    SetDisplaySizeSource(&Display800x600);
    clock = static_cast<FrameClock*>(CreateObjectOfType(&FrameClock::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(clock, nullptr);
    clock->frameCount = 10;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    manager = new TerrainManager();
    ASSERT_TRUE(manager->IsValid());
    SetTerrainModuleInterface(manager);
    ClearReportedMessageSet();
    materials.baseMap = NewMaterial();
    materials.passes[0] = NewMaterial();
    materials.passes[1] = NewMaterial();
    gMaterials = &materials;
  }
  void TearDown() override {
    SetTerrainPassHooks(nullptr);
    for (Entity* entity : entities) DestroyEntityHierarchy(entity);
    StopTerrainCollisionModule(nullptr);
    SetTerrainModuleInterface(nullptr);
    delete manager;
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    TerrainTest::TearDown();
    DestroyTerrainPatchRenderPool();
    SetDisplaySizeSource(nullptr);
    SetMainRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
    UndefineMaterialClass();
    UndefineCameraClass();
    gMaterials = nullptr;
  }

  static Material* NewMaterial() {
    return static_cast<Material*>(CreateObjectOfType(&Material::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
  // A terrain asset of resolution samples a side over size, with an asymmetric slope.
  TerrainAsset* NewTerrainAsset(int32_t resolution, const Float3& size) {
    TerrainAsset* asset = NewAsset();
    asset->heightmap.SetResolution(resolution);
    asset->heightmap.SetSize(size);
    std::vector<float> values(static_cast<size_t>(resolution) * resolution);
    for (int32_t z = 0; z < resolution; ++z) {
      for (int32_t x = 0; x < resolution; ++x) {
        values[static_cast<size_t>(z) * resolution + x] = 0.1f + 0.5f * x / resolution + 0.2f * std::sin(0.2f * z);
      }
    }
    EXPECT_TRUE(asset->heightmap.WriteHeightRect(0, 0, resolution, resolution, values.data(), false));
    return asset;
  }
  // An active entity at position with a terrain component showing asset.
  TerrainComponent* NewTerrain(TerrainAsset* asset, const Float3& position) {
    Entity* entity = NewNode();
    entities.push_back(entity);
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    auto* terrain = static_cast<TerrainComponent*>(AddNewComponentOfClass(entity, kClassIdTerrainComponent));
    EXPECT_NE(terrain, nullptr);
    if (terrain != nullptr && asset != nullptr) terrain->SetAsset(asset->GetObjectId());
    return terrain;
  }
  Camera* NewCamera(const Float3& position, uint32_t cullingMask = ~0u) {
    Entity* entity = CreateEntityWithComponents(CoreString("eye"), "TransformComponent", "Camera", nullptr);
    entities.push_back(entity);
    GetTransformOfEntity(entity)->SetWorldPosition(position);
    auto* camera = static_cast<Camera*>(FindComponentOfType(entity, &Camera::typeInfo));
    camera->settings.cullingMask.bits = cullingMask;
    return camera;
  }
  static size_t DrawCount(Camera* camera) {
    return camera->temporaryRenderers != nullptr ? camera->temporaryRenderers->renderers.size : 0;
  }
  static std::vector<GlobalObjectId> DrawnMaterials(Camera* camera) {
    std::vector<GlobalObjectId> ids;
    for (Renderable* renderable : camera->temporaryRenderers->renderers) {
      GlobalObjectId id = 0;
      renderable->GetMaterialAt(0, &id);
      ids.push_back(id);
    }
    return ids;
  }
  static void EndFrame(Camera* camera) {
    if (camera->temporaryRenderers != nullptr) camera->temporaryRenderers->Truncate(0);
  }

  RecordingRenderDevice device;
  Physics3DModuleInterface physics;
  FrameClock* clock = nullptr;
  TerrainManager* manager = nullptr;
  TestMaterials materials;
  std::vector<Entity*> entities;
};

TEST_F(TerrainManagerTest, TheListKeepsEachTerrainOnceAndIgnoresStrangers) {
  TerrainAsset* asset = NewTerrainAsset(33, {32, 10, 32});
  TerrainComponent* a = NewTerrain(asset, {0, 0, 0});
  TerrainComponent* b = NewTerrain(asset, {32, 0, 0});
  ASSERT_EQ(manager->GetTerrainCount(), 2u) << "activation lists them";
  EXPECT_EQ(manager->GetFirstTerrain(), a);
  manager->AddTerrain(a);
  EXPECT_EQ(manager->GetTerrainCount(), 2u) << "added twice, listed once";
  TerrainComponent unlisted(kMemoryTagDefault, 0);
  manager->RemoveTerrain(&unlisted);
  manager->RemoveTerrain(nullptr);
  EXPECT_EQ(manager->GetTerrainCount(), 2u);
  manager->AddTerrain(GetTransformOfEntity(a->GetOwner()));
  EXPECT_EQ(manager->GetTerrainCount(), 2u) << "no other component joins";
  manager->RemoveTerrain(a);
  EXPECT_EQ(manager->GetTerrainCount(), 1u);
  EXPECT_EQ(manager->GetFirstTerrain(), b);
  const TerrainListNode* head = manager->GetTerrainList();
  EXPECT_EQ(head->next->next, head) << "one node left, linked both ways";
  EXPECT_EQ(head->previous->value, b);
  b->GetOwner()->SetActiveSelfInHierarchy(false);
  b->BecameInactive();
  EXPECT_EQ(manager->GetFirstTerrain(), nullptr);
}

TEST_F(TerrainManagerTest, HeightsAnswerInsideTheRectangleIncludingItsFarEdge) {
  TerrainAsset* asset = NewTerrainAsset(33, {64, 10, 32});
  const Float3 origin{10, 2, -5};
  const struct {
    Float3 point;
    bool inside;
    float u, v;
  } cases[] = {
      {{74, 0, 27}, true, 1.0f, 1.0f},               // u = v = 1: the far corner
      {{10, 0, -5}, true, 0.0f, 0.0f},
      {{42, 0, 11}, true, 0.5f, 0.5f},
      {{10 + 64 * 1.0001f, 0, 0}, false, 0, 0},      // u = 1.0001
      {{9.99f, 0, 0}, false, 0, 0},
      {{20, 0, -5 + 32 * 1.0001f}, false, 0, 0},
  };
  for (const auto& c : cases) {
    float height = -99.0f;
    EXPECT_EQ(manager->HeightAtPoint(asset, origin, c.point, &height), c.inside) << c.point.x << " " << c.point.z;
    const float expected = c.inside ? asset->heightmap.HeightAt(c.u, c.v) + origin.y : -99.0f;
    EXPECT_FLOAT_EQ(height, expected) << "outside: untouched";
  }
  float height = 0;
  Entity* notTerrain = NewNode();
  entities.push_back(notTerrain);
  EXPECT_FALSE(manager->HeightAtPoint(notTerrain, origin, {20, 0, 0}, &height));
  EXPECT_FALSE(manager->HeightAtPoint(nullptr, origin, {20, 0, 0}, &height));
  // Navigation asks through its own operation with the same answers.
  EXPECT_TRUE(manager->SampleNavigationHeight(asset, origin, asset->GetObjectId(), {42, 7, 11}, &height));
  EXPECT_FLOAT_EQ(height, asset->heightmap.HeightAt(0.5f, 0.5f) + 2.0f);
}

// Navigation's height registry asks the published manager for the terrain under a probe.
TEST_F(TerrainManagerTest, NavigationProbesFindTheTerrainHeightThroughTheManager) {
  TerrainAsset* asset = NewTerrainAsset(33, {64, 10, 32});
  DynamicArray<NavigationTerrainReference> references;
  references.tag = kMemoryTagDefault;
  ASSERT_NE(references.PushBack({{10, 2, -5}, asset->GetObjectId()}), nullptr);
  HeightMeshRegistry registry;
  ASSERT_TRUE(registry.AddMeshData(1, nullptr, &references));
  float height = 0;
  EXPECT_TRUE(registry.SampleTerrainHeight({42, 50, 11}, &height));
  EXPECT_FLOAT_EQ(height, asset->heightmap.HeightAt(0.5f, 0.5f) + 2.0f);
  EXPECT_FALSE(registry.SampleTerrainHeight({42, 0, 11}, &height)) << "the terrain lies above the probe";
  EXPECT_FALSE(registry.SampleTerrainHeight({80, 50, 11}, &height)) << "beyond the terrain's far edge";
  registry.RemoveMeshData(1);
  references.FreeStorage();
}

TEST_F(TerrainManagerTest, LightmapShiftsSpareTheMarkersDirectlyAndThroughTheLightingData) {
  TerrainAsset* asset = NewTerrainAsset(33, {32, 10, 32});
  TerrainComponent* markers = NewTerrain(asset, {0, 0, 0});
  TerrainComponent* indexed = NewTerrain(asset, {32, 0, 0});
  markers->SetLightmapIndexes(0xFFFFFFFEu);  // (0xFFFE, 0xFFFF)
  indexed->SetLightmapIndexes(3u | (4u << 16));
  manager->ShiftLightmapIndices(0, 5, 0, 5);
  EXPECT_EQ(markers->GetLightmapIndexes(), 0xFFFFFFFEu);
  EXPECT_EQ(indexed->GetLightmapIndexes(), 8u | (9u << 16));
  // From 9 on only: the first half (8) stays, the second (9) moves back by 2.
  manager->ShiftLightmapIndices(9, 1, 9, -2);
  EXPECT_EQ(indexed->GetLightmapIndexes(), 8u | (7u << 16));
  // The lighting data's removal of a scene shifts the terrains along with the renderers.
  ShiftRendererLightmapIndices(0, 2, 0, 3);
  EXPECT_EQ(indexed->GetLightmapIndexes(), 10u | (10u << 16));
  EXPECT_EQ(markers->GetLightmapIndexes(), 0xFFFFFFFEu);
  // A loaded scene's list: only the terrain components named in it move, markers never.
  const GlobalObjectId listed[] = {0, indexed->GetObjectId(), markers->GetObjectId(), asset->GetObjectId()};
  manager->ShiftListedLightmapIndices(listed, 4, 1, 1);
  EXPECT_EQ(indexed->GetLightmapIndexes(), 11u | (11u << 16));
  EXPECT_EQ(markers->GetLightmapIndexes(), 0xFFFFFFFEu);
}

// The asset's notifications reach its terrains: a height change is applied before the next draw,
// and an asset that goes takes the terrain's renderers along.
TEST_F(TerrainManagerTest, AssetChangesReachTheTerrainsThatShowIt) {
  TerrainAsset* asset = NewTerrainAsset(33, {32, 10, 32});
  TerrainComponent* terrain = NewTerrain(asset, {0, 0, 0});
  Camera* camera = NewCamera({16, 30, -10});
  manager->PrepareCamera(camera, nullptr);
  ASSERT_EQ(terrain->cameraEntries.size, 1u);
  EndFrame(camera);
  asset->NotifyUsers(kTerrainChangedHeights);
  EXPECT_EQ(terrain->pendingChangeFlags, kTerrainChangedHeights);
  manager->PrepareCamera(camera, nullptr);
  EXPECT_EQ(terrain->pendingChangeFlags, 0u) << "applied by the pass";
  EndFrame(camera);
  DestroyObjectNow(asset);
  EXPECT_EQ(terrain->cameraEntries.size, 0u) << "no renderer keeps the asset that went";
  manager->PrepareCamera(camera, nullptr);
  EXPECT_EQ(terrain->cameraEntries.size, 0u);
}

// An asset without samples has no size and is passed over: no base map is made for it, nothing drawn.
TEST_F(TerrainManagerTest, AnAssetWithoutSamplesIsPassedOver) {
  TerrainAsset* empty = NewAsset();
  const Float3 size = empty->heightmap.GetSize();
  EXPECT_EQ(size.x, 0.0f);
  EXPECT_EQ(size.z, 0.0f);
  NewTerrain(empty, {0, 0, 0});
  Camera* camera = NewCamera({16, 30, -10});
  ReportCapture reports;
  manager->PrepareCamera(camera, nullptr);
  EXPECT_EQ(reports.Count(), 0u) << reports.Last();
  EXPECT_EQ(DrawCount(camera), 0u);
  EndFrame(camera);
}

// The scene's lighting data in global slot 26: a holder with a probe set and a lighting table.
class TerrainTreeLightingTest : public TerrainManagerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineProbeSetDataClass());
    ASSERT_TRUE(DefineLightingDataHolderClass());
    TerrainManagerTest::SetUp();
    ASSERT_TRUE(Make(holder) && Make(probes));
    holder->SetProbeData(probes);
    SetGlobalSlot(kLightingDataHolderSlot, holder);
  }
  void TearDown() override {
    SetGlobalSlot(kLightingDataHolderSlot, nullptr);
    for (Object* object : {static_cast<Object*>(holder), static_cast<Object*>(probes)}) {
      if (object != nullptr) DestroyObjectNow(object);
    }
    TerrainManagerTest::TearDown();
    UndefineLightingDataHolderClass();
    UndefineProbeSetDataClass();
  }
  template <typename T>
  static bool Make(T*& object) {
    object = static_cast<T*>(CreateObjectOfType(&T::typeInfo, 0, kMemoryTagDefault, 0));
    return object != nullptr;
  }
  static Hash128 Key(uint8_t value) {
    Hash128 key;
    key.bytes[0] = value;
    return key;
  }
  LightingDataHolder* holder = nullptr;
  ProbeSetData* probes = nullptr;
};

// A terrain's trees take the probe range the scene's probe set keeps under the lighting table's hash
// of the terrain component; every missing link gives (-1, 0).
TEST_F(TerrainTreeLightingTest, TreesTakeTheProbeRangeKeptUnderTheTerrainsHash) {
  TerrainAsset* asset = NewTerrainAsset(33, {32, 10, 32});
  TerrainComponent* lit = NewTerrain(asset, {0, 0, 0});
  TerrainComponent* unlisted = NewTerrain(asset, {32, 0, 0});
  TerrainComponent* rangeless = NewTerrain(asset, {64, 0, 0});
  LightingDataTable& table = holder->GetGiSceneData();
  ASSERT_NE(table.entries.PushBack(LightingEntry{lit->GetObjectId(), {1, 1, 0, 0}, 0, Key(7)}), nullptr);
  ASSERT_NE(table.entries.PushBack(LightingEntry{rangeless->GetObjectId(), {1, 1, 0, 0}, 0, Key(9)}), nullptr);
  ASSERT_TRUE(table.RebuildEntryIndex());
  ProbeSetRecord& record = probes->GetRecord();
  ASSERT_NE(record.ranges.PushBack(ProbeRange{Key(7), 10, 3}), nullptr);
  ASSERT_NE(record.rangeIndex.PushBack(ProbeRangeIndexEntry{Key(7), 0}), nullptr);

  auto range = [](const TerrainComponent* terrain) {
    const ProbeRangeResult found = FindTreeLightingDataRange(*terrain);
    return std::make_pair(found.first, found.count);
  };
  const std::pair<int32_t, int32_t> none{-1, 0};
  EXPECT_EQ(range(lit), std::make_pair(10, 3));
  EXPECT_EQ(range(unlisted), none) << "no hash for the component";
  EXPECT_EQ(range(rangeless), none) << "no range under its hash";
  lit->treesUseSceneLightingData = 0;
  EXPECT_EQ(range(lit), none) << "the terrain does not take the scene's lighting data";
  lit->treesUseSceneLightingData = 1;
  holder->SetProbeData(nullptr);
  EXPECT_EQ(range(lit), none) << "no probe set";
  holder->SetProbeData(probes);
  SetGlobalSlot(kLightingDataHolderSlot, nullptr);
  EXPECT_EQ(range(lit), none) << "no lighting data";
}

TEST_F(TerrainManagerTest, MovingAnEntityDropsItsEntriesForEveryCameraBeforeTheNextDraw) {
  TerrainComponent* terrain = NewTerrain(NewTerrainAsset(33, {32, 10, 32}), {0, 0, 0});
  Camera* first = NewCamera({16, 30, -10});
  Camera* second = NewCamera({16, 30, 50});
  manager->PrepareCamera(first, nullptr);
  manager->PrepareCamera(second, nullptr);
  ASSERT_EQ(terrain->cameraEntries.size, 2u);
  EndFrame(first);
  EndFrame(second);
  ++clock->frameCount;
  GetTransformOfEntity(terrain->GetOwner())->SetWorldPosition({5, 0, 0});
  manager->PrepareCamera(first, nullptr);
  ASSERT_EQ(terrain->cameraEntries.size, 1u) << "both entries went, the drawing camera's was made again";
  EXPECT_EQ(terrain->cameraEntries[0].camera, first);
  EXPECT_FLOAT_EQ(terrain->cameraEntries[0].patchRenderer->origin.x, 5.0f) << "at the new place";
  manager->PrepareCamera(second, nullptr);
  ASSERT_EQ(terrain->cameraEntries.size, 2u);
  EXPECT_FLOAT_EQ(terrain->cameraEntries[1].patchRenderer->origin.x, 5.0f);
  EndFrame(first);
  EndFrame(second);
}

TEST_F(TerrainManagerTest, AdjoiningTerrainsLinkOnlyWithEqualLevelsAndWarnOncePerSide) {
  TerrainAsset* levels3 = NewTerrainAsset(129, {64, 10, 64});
  TerrainAsset* levels2 = NewTerrainAsset(65, {64, 10, 64});
  TerrainComponent* west = NewTerrain(levels3, {0, 0, 0});
  TerrainComponent* east = NewTerrain(levels3, {64, 0, 0});
  TerrainComponent* north = NewTerrain(levels2, {0, 0, 64});
  // west: x + 1 is east, z + 1 is north; east: x - 1 is west; north: z - 1 is west.
  west->SetNeighbours(nullptr, north, east, nullptr);
  east->SetNeighbours(west, nullptr, nullptr, nullptr);
  north->SetNeighbours(nullptr, nullptr, nullptr, west);
  Camera* camera = NewCamera({64, 40, 32});
  ReportCapture reports;
  for (int32_t frame = 0; frame < 10; ++frame) {
    manager->PrepareCamera(camera, nullptr);
    EndFrame(camera);
    ++clock->frameCount;
  }
  PatchRenderer* w = west->cameraEntries[0].patchRenderer;
  PatchRenderer* e = east->cameraEntries[0].patchRenderer;
  PatchRenderer* n = north->cameraEntries[0].patchRenderer;
  EXPECT_EQ(w->neighbourFarX, e);
  EXPECT_EQ(e->neighbourNearX, w) << "linked both ways";
  EXPECT_EQ(w->neighbourFarZ, nullptr) << "different levels: not linked";
  EXPECT_EQ(n->neighbourNearZ, nullptr);
  EXPECT_EQ(w->neighbourNearX, nullptr);
  EXPECT_EQ(w->neighbourNearZ, nullptr);
  std::vector<std::pair<int32_t, std::string>> warnings;
  for (const CapturedReport& report : reports.reports) {
    if ((report.flags & kReportWarning) != 0) warnings.push_back({report.contextObjectId, report.text});
  }
  ASSERT_EQ(warnings.size(), 2u) << "one per side and text over 10 frames";
  EXPECT_EQ(warnings[0].first, static_cast<int32_t>(west->GetObjectId()));
  EXPECT_NE(warnings[0].second.find("higher z"), std::string::npos) << warnings[0].second;
  EXPECT_EQ(warnings[1].first, static_cast<int32_t>(north->GetObjectId()));
  EXPECT_NE(warnings[1].second.find("lower z"), std::string::npos) << warnings[1].second;
}

// A terrain entity made by the manager gets its collider: a sphere (radius 0.5) dropped on a
// plateau comes to rest on it.
TEST_F(TerrainManagerTest, ASphereDroppedOnTheCreatedTerrainsPlateauRestsOnIt) {
  StartTerrainCollisionModule(nullptr);
  SetPhysics3DModuleInterface(&physics);
  TerrainAsset* asset = NewTerrainAsset(33, {64, 10, 32});
  // A plateau at 0.3 over samples 8..16 on both axes (world x 16..32, z 8..16).
  std::vector<float> plateau(9 * 9, 0.3f);
  ASSERT_TRUE(asset->heightmap.WriteHeightRect(8, 8, 9, 9, plateau.data(), false));
  Entity* terrainEntity = manager->CreateTerrainEntity(asset);
  ASSERT_NE(terrainEntity, nullptr);
  entities.push_back(terrainEntity);
  auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(terrainEntity, &TerrainComponent::typeInfo));
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(terrain->GetAsset(), asset->GetObjectId());
  EXPECT_NE(FindComponentOfType(terrainEntity, &TerrainCollision::typeInfo), nullptr);
  EXPECT_EQ(manager->GetFirstTerrain(), terrain) << "the new terrain is active";
  Entity* ball = NewNode();
  entities.push_back(ball);
  RigidBodyComponent* body = NewBody(ball, PxVec3(24, 6, 12));
  for (int32_t step = 0; step < 250; ++step) SimulatePhysicsStep(system, 0.02f);
  float ground = 0.0f;
  ASSERT_TRUE(manager->HeightAtPoint(asset, {0, 0, 0}, {24, 0, 12}, &ground));
  EXPECT_NEAR(ground, 3.0f, 1e-2f);
  EXPECT_NEAR(body->GetWorldCenterOfMass().y, ground + 0.5f, 0.05f);
  EXPECT_NEAR(body->GetVelocity().y, 0.0f, 0.05f) << "at rest";
}

// A 2 x 2 grid linked through the components' stored neighbours: every side of every renderer gets
// the renderer of the terrain on that side, so restriction and stitching see the right neighbours,
// and every corner the terrain diagonally across.
TEST_F(TerrainManagerTest, AGridOfFourLinksEverySideToTheTerrainOnThatSide) {
  TerrainComponent* grid[2][2] = {};
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) grid[j][i] = NewTerrain(NewTerrainAsset(33, {32, 10, 32}), {i * 32.0f, 0, j * 32.0f});
  }
  const auto at = [&](int32_t i, int32_t j) { return i >= 0 && j >= 0 && i < 2 && j < 2 ? grid[j][i] : nullptr; };
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) grid[j][i]->SetNeighbours(at(i - 1, j), at(i, j + 1), at(i + 1, j), at(i, j - 1));
  }
  Camera* camera = NewCamera({32, 20, 32});
  manager->PrepareCamera(camera, nullptr);
  const auto renderer = [&](int32_t i, int32_t j) -> PatchRenderer* {
    TerrainComponent* terrain = at(i, j);
    return terrain != nullptr ? terrain->GetCameraEntry(camera, false)->patchRenderer : nullptr;
  };
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) {
      const PatchRenderer* r = renderer(i, j);
      EXPECT_EQ(r->neighbourNearX, renderer(i - 1, j)) << i << "," << j;
      EXPECT_EQ(r->neighbourFarX, renderer(i + 1, j)) << i << "," << j;
      EXPECT_EQ(r->neighbourNearZ, renderer(i, j - 1)) << i << "," << j;
      EXPECT_EQ(r->neighbourFarZ, renderer(i, j + 1)) << i << "," << j;
    }
  }
  // Beyond each corner the terrain diagonally across, for the normals of the corner vertices; and
  // the walk over the patch renderers meets all four of the camera.
  const auto map = [&](int32_t i, int32_t j) -> const Heightmap* {
    TerrainComponent* terrain = at(i, j);
    return terrain != nullptr ? &terrain->ResolveAsset()->heightmap : nullptr;
  };
  for (int32_t j = 0; j < 2; ++j) {
    for (int32_t i = 0; i < 2; ++i) {
      const TerrainNeighbours n = renderer(i, j)->GetNeighbourMaps();
      EXPECT_EQ(n.farXFarZ, map(i + 1, j + 1)) << i << "," << j;
      EXPECT_EQ(n.farXNearZ, map(i + 1, j - 1)) << i << "," << j;
      EXPECT_EQ(n.nearXFarZ, map(i - 1, j + 1)) << i << "," << j;
      EXPECT_EQ(n.nearXNearZ, map(i - 1, j - 1)) << i << "," << j;
    }
  }
  std::vector<const PatchRenderer*> visited;
  const size_t count = manager->VisitPatchRenderers(
      [](const PatchRenderer& patches, void* context) {
        static_cast<std::vector<const PatchRenderer*>*>(context)->push_back(&patches);
      },
      &visited);
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(visited.size(), 4u);
  for (int32_t t = 0; t < 4; ++t) {
    EXPECT_EQ(visited[t], renderer(t % 2, t / 2)) << t;
  }
  EndFrame(camera);
}

// What the GI input rendering asks for a terrain: the base-map material, the base map's
// scale-offset property and the quad mesh; nothing for an object that is no terrain component.
TEST_F(TerrainManagerTest, GiInputDrawsTheBaseMapMaterialOnTheQuadMesh) {
  SetTerrainPassHooks(&kMaterialHooks);
  TerrainComponent* terrain = NewTerrain(NewTerrainAsset(33, {32, 10, 32}), {0, 0, 0});
  ASSERT_NE(terrain->materialSet, nullptr);
  TerrainModuleInterface* terrains = GetTerrainModuleInterface();
  ASSERT_EQ(terrains, manager);
  EXPECT_EQ(terrains->GetGiInputMaterial(terrain), materials.baseMap);
  Object* geometry = terrains->GetGiInputGeometry(terrain);
  ASSERT_NE(geometry, nullptr);
  ASSERT_TRUE(IsA(geometry, &Mesh::typeInfo));
  EXPECT_EQ(geometry, terrain->GetQuadMesh());
  EXPECT_EQ(static_cast<Mesh*>(geometry)->GetVertexCount(), 4u);
  EXPECT_EQ(terrains->GetGiInputScaleOffsetProperty(), GetTerrainMaterialPropertyIds().baseMap);
  EXPECT_EQ(manager->GetVectorPropertyId(), manager->GetVectorPropertyId()) << "one address";
  EXPECT_EQ(terrains->GetGiInputMaterial(materials.baseMap), nullptr);
  EXPECT_EQ(terrains->GetGiInputGeometry(terrain->GetOwner()), nullptr);
  EXPECT_EQ(terrains->GetGiInputMaterial(nullptr), nullptr);
  // The debug view's overlay is placed by the terrain's baked lightmap scale-offset, once it has one.
  float scaleOffset[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  EXPECT_FALSE(terrains->GetTerrainLightmapScaleOffset(terrain, scaleOffset)) << "no lightmap yet";
  EXPECT_EQ(scaleOffset[0], -1.0f);
  terrain->SetLightmapIndexes(3u | (0xFFFFu << 16));
  terrain->SetLightmapTransform({0.5f, 0.25f, 0.125f, 0.375f}, 0);
  ASSERT_TRUE(terrains->GetTerrainLightmapScaleOffset(terrain, scaleOffset));
  EXPECT_EQ(std::vector<float>(scaleOffset, scaleOffset + 4), (std::vector<float>{0.5f, 0.25f, 0.125f, 0.375f}));
  EXPECT_FALSE(terrains->GetTerrainLightmapScaleOffset(materials.baseMap, scaleOffset));
  // The quad mesh goes with the terrain's render resources, before the fixture's objects do.
  terrain->ReleaseRenderResources();
}

// Real camera culls on the job system: the manager is reached through the cull, and the patch
// draws are the camera's one-frame renderers (list 3) the cull captures.
class TerrainCullTest : public TerrainManagerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineGraphicsConfigClass());
    TerrainManagerTest::SetUp();
    ASSERT_TRUE(CreateGlobalJobScheduler("terrain", "terrain.worker", 2));
    CreateSceneRendererSet();
  }
  void TearDown() override {
    DestroySceneRendererSet();
    DestroyGlobalJobScheduler();
    TerrainManagerTest::TearDown();
    UndefineGraphicsConfigClass();
  }
  // The number of one-frame renderers the camera's cull captured.
  static uint32_t Cull(Camera* camera) {
    CullingOutput output;
    output.Construct();
    camera->Cull(output, 0);
    EXPECT_TRUE(output.valid);
    const uint32_t captured = output.parameters.lists[3].count;
    output.Destroy();
    return captured;
  }
};

// A 65 x 65 terrain (levels 2) with a pass material set: far away one base-map draw, near more draws
// of the pass materials, and moving back hands the vertex buffers to the free list.
TEST_F(TerrainCullTest, CamerasDrawBaseMapFarAndPassMaterialsNearAndRecycleBuffers) {
  SetTerrainPassHooks(&kMaterialHooks);
  TerrainComponent* terrain = NewTerrain(NewTerrainAsset(65, {64, 20, 64}), {0, 0, 0});
  ASSERT_NE(terrain->materialSet, nullptr);
  terrain->fullMaterialDistance = 20.0f;
  terrain->patchErrorTolerance = 1.0f;
  Camera* far = NewCamera({32, 10, -5000});
  far->SetFarClip(10000.0f);
  EXPECT_EQ(Cull(far), 1u);
  EXPECT_EQ(DrawnMaterials(far), std::vector<GlobalObjectId>{materials.baseMap->GetObjectId()})
      << "one patch item, drawn with the base-map material";

  Camera* near = NewCamera({8, 12, 8});
  near->SetFarClip(10000.0f);
  const uint32_t captured = Cull(near);
  const std::vector<GlobalObjectId> nearDraws = DrawnMaterials(near);
  EXPECT_EQ(captured, nearDraws.size());
  size_t passDraws = 0;
  for (GlobalObjectId id : nearDraws) {
    if (id == materials.passes[0]->GetObjectId() || id == materials.passes[1]->GetObjectId()) ++passDraws;
  }
  EXPECT_GT(nearDraws.size(), 1u);
  EXPECT_GT(passDraws, 0u);
  EXPECT_EQ(passDraws % 2, 0u) << "both pass materials for every near patch";
  // Render the near camera's draws, so that their patches hold vertex buffers.
  PatchRenderer* renderer = terrain->GetCameraEntry(near, false)->patchRenderer;
  int32_t filled = 0;
  for (PatchNode& node : renderer->nodes) {
    if (node.state == kPatchNodeDrawn) {
      EXPECT_TRUE(renderer->PrepareNodeBuffers(node));
      ++filled;
    }
  }
  ASSERT_GT(filled, 1);
  EndFrame(far);
  EndFrame(near);
  const size_t releasesBefore = device.Count(kRenderDeviceOperationDeleteBuffer);
  GetTransformOfEntity(near->GetOwner())->SetWorldPosition({32, 10, -5000});
  near->OnTransformChanged();
  EXPECT_EQ(Cull(near), 1u) << "moved back: the root alone";
  EXPECT_GE(renderer->freeVertexBuffers.size, static_cast<size_t>(filled - 1)) << "the near buffers wait for reuse";
  EXPECT_EQ(device.Count(kRenderDeviceOperationDeleteBuffer), releasesBefore) << "none went back to the device";
  EndFrame(near);
  // A camera that sees no layer never reaches the manager.
  Camera* blind = NewCamera({8, 12, 8}, 0);
  const size_t entries = terrain->cameraEntries.size;
  EXPECT_EQ(Cull(blind), 0u);
  EXPECT_EQ(terrain->cameraEntries.size, entries) << "no entry was made for it";
}

// The real tree renderer for every camera entry.
const TerrainPassHooks kTreeHooks{
    nullptr,
    [](TreeDatabase& trees, const Float3& position) -> TerrainTreePassRenderer* {
      return NewTagged<TreeRenderer>(kMemoryTagTerrainRendering, trees, position);
    },
    nullptr, nullptr, nullptr, nullptr};

// A pool that simulates every record it is asked for and counts the asks.
class AskCountingPool final : public VegetationWindPool {
 public:
  const void* RefreshRenderer(VegetationWindValues&, uint32_t& handle, const AABB&, Object*) override {
    ++asks;
    if (handle == 0) handle = 3;
    return this;
  }
  void ReleaseInstance(uint32_t& handle) override { handle = 0; }
  void DefineResponseSheetLayout(ShaderValueSheet&, bool) override {}
  void FillResponseSheet(ShaderValueSheet&, bool, const void*, const VegetationWindValues&) override {}
  void FillCompactResponseSheetFrom(ShaderValueSheet&, const ShaderValueSheet&) override {}
  ShaderVector SumPulsedZoneVectors(const AABB&) override { return {0, 0, 0, 0}; }
  int32_t asks = 0;
};

class TerrainTreeCullTest : public TerrainCullTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineMeshHolderClass());
    ASSERT_TRUE(DefineRendererClass());
    ASSERT_TRUE(DefineMeshRenderComponentClass());
    ASSERT_TRUE(DefineDetailLevelGroupClass());
    // The global manager holds id 0, as in the running program; the tree passes' come after it.
    ASSERT_TRUE(CreateDetailLevelManager());
    TerrainCullTest::SetUp();
    SetVegetationWindPool(&pool);
    ownsNames = NameToIdMap::Create();
    ownsPropertyNames = !ShaderPropertyName::IsRegistryStarted();
    if (ownsPropertyNames) ShaderPropertyName::InitializeRegistry();
  }
  void TearDown() override {
    SetVegetationWindPool(nullptr);
    TerrainCullTest::TearDown();
    if (ownsPropertyNames) ShaderPropertyName::ReleaseRegistry();
    DestroyDetailLevelManager();
    if (ownsNames) NameToIdMap::Destroy();
    UndefineDetailLevelGroupClass();
    UndefineMeshRenderComponentClass();
    UndefineRendererClass();
    UndefineMeshHolderClass();
  }
  // The asset's one tree prototype, of kind, standing on its foot with half-size extent.
  static TreeTemplateRenderData* OnePrototype(TerrainAsset& asset, int32_t kind, const Float3& extent) {
    TreeDatabase& trees = asset.treeDatabase;
    if (!ResizeArrayElements(trees.prototypeRenderData, 1, kMemoryTagDefault)) return nullptr;
    TreeTemplateRenderData& data = trees.prototypeRenderData[0];
    data.kind = kind;
    data.boundsCenter = {0.0f, extent.y, 0.0f};
    data.boundsExtent = extent;
    data.scale = {1.0f, 1.0f, 1.0f};
    return &data;
  }
  // A 65 x 65 terrain with 40 x 40 mesh trees evenly spread over it (culled at 200, billboards from
  // 12 with a fade of 4).
  TerrainComponent* NewMeshTreeTerrain() {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    mesh->SetLocalBounds(AABB{{0, 1, 0}, {0.5f, 1, 0.5f}});
    TerrainAsset* asset = NewTerrainAsset(65, {64, 20, 64});
    TreeDatabase& trees = asset->treeDatabase;
    TreeTemplateRenderData* data = OnePrototype(*asset, kTreeTemplateMesh, {0.5f, 1.0f, 0.5f});
    if (data == nullptr) return nullptr;
    data->meshId = mesh->GetObjectId();
    data->billboardRadius = 0.5f;
    for (int32_t j = 0; j < 40; ++j) {
      for (int32_t i = 0; i < 40; ++i) {
        PlacedTree tree;
        tree.position = {0.0125f + 0.025f * i, 0.2f, 0.0125f + 0.025f * j};
        tree.horizontalScale = tree.verticalScale = 1.0f;
        tree.color = tree.shadeColor = {255, 255, 255, 255};
        if (trees.instances.PushBack(tree) == nullptr) return nullptr;
      }
    }
    TerrainComponent* terrain = NewTerrain(asset, {0, 0, 0});
    terrain->treeCullDistance = 200.0f;
    terrain->treeMeshDistance = 12.0f;
    terrain->treeFadeWidth = 4.0f;
    return terrain;
  }

  // A camera at position (far clip 1000) culls for real into output; the terrain's tree renderer of
  // that camera.
  TreeRenderer* CullTrees(TerrainComponent* terrain, const Float3& position, CullingOutput& output) {
    Camera* eye = NewCamera(position);
    eye->SetFarClip(1000.0f);
    output.Construct();
    eye->Cull(output, 0);
    EXPECT_TRUE(output.valid);
    lastEye = eye;
    const TerrainCameraEntry* entry = terrain->GetCameraEntry(eye, false);
    return entry != nullptr ? dynamic_cast<TreeRenderer*>(entry->treeRenderer) : nullptr;
  }

  AskCountingPool pool;
  bool ownsNames = false;
  bool ownsPropertyNames = false;
  Camera* lastEye = nullptr;
};

// A group tree of two renderers (one wind record) through a real camera cull: its renderables come
// back visible in list 4, and the record asks the pool once per camera however many of them read it.
TEST_F(TerrainTreeCullTest, GroupTreesArriveInTheTreeListAndRefreshTheirWindOncePerCamera) {
  SetTerrainPassHooks(&kTreeHooks);
  Material* windOn = NewMaterial();
  windOn->SetFloat(ShaderPropertyName::IdFromString(kVegetationWindSwitchProperty), 1.0f);
  Entity* prefab = NewNode();
  entities.push_back(prefab);
  auto* group = Add<DetailLevelGroup>(prefab, kClassIdDetailLevelGroup);
  group->SetSize(2.0f);
  DetailLevel level;
  level.relativeHeight = 0.001f;
  for (int32_t part = 0; part < 2; ++part) {
    Entity* entity = NewNode();
    entities.push_back(entity);
    auto* holder = Add<MeshHolder>(entity, kClassIdMeshHolder);
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    mesh->SetLocalBounds(AABB{{0, 1, 0}, {1, 1, 1}});
    holder->SetMeshObject(mesh);
    auto* renderer = Add<MeshRenderComponent>(entity, kClassIdMeshRenderComponent);
    renderer->SetMaterialCount(1);
    renderer->SetMaterialAt(windOn->GetObjectId(), 0);
    auto* wind = static_cast<VegetationComponent*>(AddNewComponentOfClass(entity, kClassIdVegetationComponent));
    ASSERT_NE(wind, nullptr);
    wind->responseSource = mesh->GetObjectId();
    level.renderers.PushBack(renderer->GetObjectId());
  }
  ASSERT_TRUE(group->SetLevels(&level, 1));
  TerrainAsset* asset = NewTerrainAsset(65, {64, 20, 64});
  TreeDatabase& trees = asset->treeDatabase;
  TreeTemplateRenderData* data = OnePrototype(*asset, kTreeTemplateLodGroup, {1.0f, 1.0f, 1.0f});
  ASSERT_NE(data, nullptr);
  data->lodGroupId = group->GetObjectId();
  PlacedTree tree;
  tree.position = {0.5f, 0.5f, 0.3f};
  tree.horizontalScale = tree.verticalScale = 1.0f;
  ASSERT_NE(trees.instances.PushBack(tree), nullptr);
  TerrainComponent* terrain = NewTerrain(asset, {0, 0, 0});
  Camera* eye = NewCamera({32, 12, -10});
  eye->SetFarClip(1000.0f);
  // The first cull makes the camera's entry and its tree pass, after the camera took its detail
  // levels: its group trees show from the next cull on.
  CullingOutput first;
  first.Construct();
  eye->Cull(first, 0);
  first.Destroy();
  EndFrame(eye);
  const int32_t asksBefore = pool.asks;

  CullingOutput output;
  output.Construct();
  eye->Cull(output, 0);
  ASSERT_TRUE(output.valid);
  const TerrainCameraEntry* entry = terrain->GetCameraEntry(eye, false);
  ASSERT_NE(entry, nullptr);
  auto* renderer = dynamic_cast<TreeRenderer*>(entry->treeRenderer);
  ASSERT_NE(renderer, nullptr);
  ASSERT_NE(renderer->instances, nullptr);
  ASSERT_EQ(renderer->instances->lodEntries.size, 2u);
  const RendererList& list = output.parameters.lists[4];
  const VisibleIndexList& visible = output.visible.lists[4];
  std::vector<Renderable*> seen;
  for (uint32_t k = 0; k < visible.count; ++k) seen.push_back(list.entries[visible.indices[k]].drawable);
  for (const TreeRenderEntry& tree : renderer->instances->lodEntries) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), tree.drawable), seen.end()) << "a group renderable is visible";
    EXPECT_EQ(tree.drawable->block.propertySheet, renderer->instances->windRecords[0].meshSheet);
  }
  EXPECT_EQ(pool.asks, asksBefore + 1) << "two renderables, one record, one ask";
  output.Destroy();
  EndFrame(eye);

  CullingOutput again;
  again.Construct();
  eye->Cull(again, 0);
  EXPECT_EQ(pool.asks, asksBefore + 2) << "the next cull asks again, once";
  again.Destroy();
  EndFrame(eye);
}

// Mesh trees through a camera's tree pass: one batch draw per batch mesh of each visible leaf and
// per near-billboard mesh, and every near tree left a mesh tree gets its six values and is handed
// to the cull in list 4.
TEST_F(TerrainTreeCullTest, MeshTreesDrawOneBatchPerVisibleLeafAndGiveNearTreesTheirValues) {
  SetTerrainPassHooks(&kTreeHooks);
  TerrainComponent* terrain = NewMeshTreeTerrain();
  ASSERT_NE(terrain, nullptr);
  const TreeDatabase& trees = terrain->ResolveAsset()->treeDatabase;
  CullingOutput output;
  TreeRenderer* renderer = CullTrees(terrain, {32, 6, -4}, output);
  ASSERT_NE(renderer, nullptr);
  size_t batchMeshes = 0;
  for (const TreeHierarchyNode* leaf : renderer->visibleLeaves) batchMeshes += leaf->BatchMeshCount();
  ASSERT_GT(renderer->visibleLeaves.size, 1u);
  const int32_t nearMeshes = renderer->lastPass.billboards > static_cast<int32_t>([&] {
    size_t inLeaves = 0;
    for (const TreeHierarchyNode* leaf : renderer->visibleLeaves) inLeaves += leaf->instanceIndices.size;
    return inLeaves;
  }()) ? 1 : 0;
  EXPECT_EQ(renderer->lastPass.batches, static_cast<int32_t>(batchMeshes) + nearMeshes);
  ASSERT_GT(renderer->meshCandidates.size, 0u);
  EXPECT_EQ(renderer->lastPass.meshTrees, static_cast<int32_t>(renderer->meshCandidates.size));
  const RendererList& list = output.parameters.lists[4];
  ASSERT_GE(list.count, renderer->meshCandidates.size);
  for (size_t k = 0; k < renderer->meshCandidates.size; ++k) {
    const uint32_t instance = renderer->meshCandidates[k];
    EXPECT_LT(std::sqrt(trees.instances[instance].cameraDistanceSq), 16.0f) << "inside the mesh and fade band";
    const TreeRenderEntry& entry =
        renderer->instances->meshTreeEntries[static_cast<size_t>(renderer->instances->instanceEntry[instance])];
    EXPECT_EQ(list.entries[k].drawable, entry.drawable) << "candidates come first, in order";
    const ShaderValueSheet* sheet = static_cast<Kind9Renderable*>(entry.drawable)->GetOwnSheetIfAny();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Count(), 6);
  }
  output.Destroy();
  EndFrame(lastEye);
}

// A mesh tree's scale is in its draw matrix, so that every pass (the shadow casters' too) and every
// program draws it at its size; its world box is where it was, the scaled bounds round its foot.
TEST_F(TerrainTreeCullTest, AMeshTreeOfScaleTwoCarriesItsScaleInItsMatrix) {
  SetTerrainPassHooks(&kTreeHooks);
  TerrainComponent* terrain = NewMeshTreeTerrain();
  ASSERT_NE(terrain, nullptr);
  TreeDatabase& trees = terrain->ResolveAsset()->treeDatabase;
  trees.prototypeRenderData[0].scale = {1.5f, 1.5f, 1.5f};
  for (PlacedTree& tree : trees.instances) tree.horizontalScale = tree.verticalScale = 2.0f;
  CullingOutput output;
  TreeRenderer* renderer = CullTrees(terrain, {32, 6, -4}, output);
  ASSERT_NE(renderer, nullptr);
  ASSERT_GT(renderer->meshCandidates.size, 0u);
  const TreeTemplateRenderData& data = trees.prototypeRenderData[0];
  for (size_t k = 0; k < renderer->meshCandidates.size; ++k) {
    const uint32_t instance = renderer->meshCandidates[k];
    const TreeRenderEntry& entry =
        renderer->instances->meshTreeEntries[static_cast<size_t>(renderer->instances->instanceEntry[instance])];
    const Matrix44& world = entry.drawable->block.worldMatrix;
    EXPECT_FLOAT_EQ(world.m[0], 3.0f) << "the prototype's scale times the tree's";
    EXPECT_FLOAT_EQ(world.m[5], 3.0f);
    EXPECT_FLOAT_EQ(world.m[10], 3.0f);
    AABB box;
    GetCachedBounds(*entry.drawable, box);
    EXPECT_NEAR(box.extent.y, data.boundsExtent.y * 2.0f, 1e-4f) << "the render data's bounds hold its own scale";
    // The terrain stands at the origin: the foot is the tree's place on it.
    const float foot = trees.instances[instance].position.y * 20.0f;
    EXPECT_NEAR(box.center.y, foot + data.boundsCenter.y * 2.0f, 1e-3f);
  }
  output.Destroy();
  EndFrame(lastEye);
}

// A camera far off, through a real cull: every tree it sees is a billboard of a whole leaf's batch
// (one draw per batch mesh), none is a mesh tree and none is handed to the cull.
TEST_F(TerrainTreeCullTest, AFarCameraDrawsItsTreesAsLeafBatchesOfBillboards) {
  SetTerrainPassHooks(&kTreeHooks);
  TerrainComponent* terrain = NewMeshTreeTerrain();
  ASSERT_NE(terrain, nullptr);
  CullingOutput output;
  TreeRenderer* renderer = CullTrees(terrain, {32, 20, -120}, output);
  ASSERT_NE(renderer, nullptr);
  ASSERT_GT(renderer->visibleLeaves.size, 1u);
  size_t batchMeshes = 0, inLeaves = 0;
  for (const TreeHierarchyNode* leaf : renderer->visibleLeaves) {
    batchMeshes += leaf->BatchMeshCount();
    inLeaves += leaf->instanceIndices.size;
  }
  EXPECT_EQ(inLeaves, 1600u) << "the whole terrain is in view";
  EXPECT_EQ(renderer->lastPass.billboards, 1600);
  EXPECT_EQ(renderer->lastPass.batches, static_cast<int32_t>(batchMeshes)) << "no near-billboard mesh";
  EXPECT_EQ(renderer->lastPass.meshTrees, 0);
  EXPECT_EQ(renderer->meshCandidates.size, 0u);
  output.Destroy();
  EndFrame(lastEye);
}

}  // namespace
