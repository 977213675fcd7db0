#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/frame_clock.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/shaders/shader_value_sheet.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/reference_remapper.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "terrain/components/terrain_component.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

void RegisterComponentTestClasses() {
  RegisterTerrainTestClasses();
  TerrainComponent::RegisterClass();
}

class RecordingTerrainModule : public TerrainModuleInterface {
 public:
  void* GetHeightField(Object*) override { return nullptr; }
  Float3 GetTerrainSize(Object*) override { return {0, 0, 0}; }
  bool DescribeTerrain(Object*, TerrainCollisionSource&) override { return false; }
  void AddTerrain(Component* terrain) override { added.push_back(terrain); }
  void RemoveTerrain(Component* terrain) override { removed.push_back(terrain); }
  std::vector<Component*> added;
  std::vector<Component*> removed;
};

class TerrainComponentTest : public TerrainTest {
 protected:
  void SetUp() override {
    DefineCameraClass();
    DefineFrameClockClass();
    DefineMeshClass();
    TerrainChangeRecorder::log().clear();
    registerClasses = &RegisterComponentTestClasses;
    PhysicsTest::SetUp();
    previousPhysics = GetPhysics3DModuleInterface();
    clock = static_cast<FrameClock*>(CreateObjectOfType(&FrameClock::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(clock, nullptr);
    clock->frameCount = 1000;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    SetTerrainModuleInterface(&module);
  }
  void TearDown() override {
    SetTerrainModuleInterface(nullptr);
    SetGlobalSlot(kFrameClockGlobalSlot, nullptr);
    TerrainTest::TearDown();
    UndefineCameraClass();
  }
  TerrainComponent* NewComponent() {
    return static_cast<TerrainComponent*>(
        CreateObjectOfType(&TerrainComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  }
  Camera* NewCamera(uint32_t cullingMask) {
    auto* camera = static_cast<Camera*>(CreateObjectOfType(&Camera::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    camera->settings.cullingMask.bits = cullingMask;
    return camera;
  }
  TerrainAsset* NewSmallAsset() {
    TerrainAsset* asset = NewAsset();
    asset->heightmap.SetResolution(33);
    return asset;
  }
  FrameClock* clock = nullptr;
  RecordingTerrainModule module;
};

TEST_F(TerrainComponentTest, CameraEntriesFollowTheLayerAndExpireAfterAHundredFrames) {
  TerrainComponent* terrain = NewComponent();
  terrain->SetAsset(NewSmallAsset()->GetObjectId());
  Camera* blind = NewCamera(0);
  Camera* seeing = NewCamera(1u << 0);
  Camera* other = NewCamera(~0u);
  EXPECT_EQ(terrain->GetCameraEntry(blind, true), nullptr) << "the culling mask lacks the entity's layer";
  TerrainCameraEntry* entry = terrain->GetCameraEntry(seeing, true);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->patchRenderer, nullptr);
  EXPECT_EQ(entry->treeRenderer, nullptr);
  EXPECT_EQ(entry->detailRenderer, nullptr);
  EXPECT_EQ(entry->lastUsedFrame, 1000);
  ASSERT_NE(terrain->GetCameraEntry(other, true), nullptr);
  EXPECT_EQ(terrain->GetCameraEntry(seeing, false), &terrain->cameraEntries[0]) << "found again, not made";
  clock->frameCount = 1100;
  (void)terrain->GetCameraEntry(other, false);  // used at 1100
  clock->frameCount = 1100;
  terrain->ExpireCameraEntries();
  EXPECT_EQ(terrain->cameraEntries.size, 2u) << "100 frames behind survives";
  clock->frameCount = 1101;
  terrain->ExpireCameraEntries();
  ASSERT_EQ(terrain->cameraEntries.size, 1u) << "101 frames behind goes";
  EXPECT_EQ(terrain->cameraEntries[0].camera, other);
  terrain->SetAsset(0);
  EXPECT_EQ(terrain->cameraEntries.size, 0u) << "a new asset drops every entry";
  EXPECT_EQ(terrain->GetCameraEntry(other, true), nullptr) << "no asset, no entry";
}

TEST_F(TerrainComponentTest, LightmapSettingsPackAndComposeIntoTheRenderers) {
  TerrainComponent* terrain = NewComponent();
  terrain->SetAsset(NewSmallAsset()->GetObjectId());
  TerrainCameraEntry* entry = terrain->GetCameraEntry(NewCamera(1), true);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->patchRenderer->lightmapIndexPair, -1);
  terrain->SetLightmapIndexHalf(5, 1);
  EXPECT_EQ(terrain->GetLightmapIndexes(), 0x0005FFFFu);
  EXPECT_EQ(static_cast<uint32_t>(entry->patchRenderer->lightmapIndexPair), 0x0005FFFFu);
  terrain->lightmapTransformBInner = {0.5f, 0.5f, 0.1f, 0.2f};
  terrain->SetLightmapTransform({2, 3, 0.5f, 0.25f}, 1);
  const Float4 composed = entry->patchRenderer->lightmapTransformComposed;
  EXPECT_FLOAT_EQ(composed.x, 1.0f);
  EXPECT_FLOAT_EQ(composed.y, 1.5f);
  EXPECT_FLOAT_EQ(composed.z, 0.7f);
  EXPECT_FLOAT_EQ(composed.w, 0.85f);
  terrain->SetLightmapTransform({0.5f, 0.5f, 0.25f, 0}, 0);
  EXPECT_FLOAT_EQ(entry->patchRenderer->lightmapTransformA.z, 0.25f);
  // A fresh entry picks up what was set before it existed.
  TerrainCameraEntry* later = terrain->GetCameraEntry(NewCamera(1), true);
  ASSERT_NE(later, nullptr);
  EXPECT_FLOAT_EQ(later->patchRenderer->lightmapTransformComposed.w, 0.85f);
  EXPECT_EQ(static_cast<uint32_t>(later->patchRenderer->lightmapIndexPair), 0x0005FFFFu);
}

TEST_F(TerrainComponentTest, DetailDensityIsClampedAndActivationRegistersWithTheManagerAndTheAsset) {
  TerrainComponent* terrain = NewComponent();
  terrain->SetDetailDensityFraction(1.5f);
  EXPECT_EQ(terrain->detailDensityFraction, 1.0f);
  terrain->SetDetailDensityFraction(2.0f);
  EXPECT_EQ(terrain->detailDensityFraction, 1.0f);
  terrain->SetDetailDensityFraction(-1.0f);
  EXPECT_EQ(terrain->detailDensityFraction, 0.0f);

  Entity* entity = NewNode();
  TerrainAsset* asset = NewSmallAsset();
  terrain->SetAsset(asset->GetObjectId());
  terrain->SetOwner(entity);
  terrain->BecameActive();
  EXPECT_EQ(terrain->registeredWithManager, 1);
  ASSERT_EQ(module.added.size(), 1u);
  EXPECT_EQ(module.added[0], terrain);
  size_t position = 0;
  EXPECT_TRUE(asset->FindUser(entity, position));
  terrain->BecameInactive();
  EXPECT_EQ(module.removed.size(), 1u);
  EXPECT_FALSE(asset->FindUser(entity, position));
  terrain->SetOwner(nullptr);
  // Without a module nothing registers, and nothing fails.
  SetTerrainModuleInterface(nullptr);
  terrain->BecameActive();
  terrain->BecameInactive();
  EXPECT_EQ(module.added.size(), 1u);
}

TEST_F(TerrainComponentTest, PropertyBlockCopiesAndReplacesASharedSheet) {
  TerrainComponent* terrain = NewComponent();
  terrain->SetAsset(NewSmallAsset()->GetObjectId());
  TerrainCameraEntry* entry = terrain->GetCameraEntry(NewCamera(1), true);
  ASSERT_NE(entry, nullptr);
  ShaderValueSheet sheet;
  sheet.Construct(kMemoryTagDefault);
  sheet.SetFloat(7, 2.5f);
  terrain->SetPropertyBlock(&sheet);
  ShaderValueSheet* first = terrain->propertyBlock;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(entry->patchRenderer->propertyBlock, first);
  terrain->SetPropertyBlock(&sheet);
  EXPECT_EQ(terrain->propertyBlock, first) << "an unshared sheet is written in place";
  ++first->referenceCount;  // a renderer holds it
  terrain->SetPropertyBlock(&sheet);
  EXPECT_NE(terrain->propertyBlock, first);
  ReleasePropertySheetReference(first);  // the renderer lets go
  ShaderValueSheet out;
  out.Construct(kMemoryTagDefault);
  terrain->GetPropertyBlock(out);
  EXPECT_GE(out.Find(0, 7), 0);
  terrain->SetPropertyBlock(nullptr);
  EXPECT_EQ(entry->patchRenderer->propertyBlock, nullptr);
  out.DestroyStorage();
  sheet.DestroyStorage();
}

std::vector<uint8_t> WriteBinary(TerrainComponent& component) {
  DynamicArray<uint8_t> bytes{nullptr, kMemoryTagDefault, 0, 0};
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  component.Transfer(writer);
  writer.writer.Finish();
  std::vector<uint8_t> out(bytes.data, bytes.data + bytes.size);
  bytes.FreeStorage();
  return out;
}

void ReadNamedAsVersion(TerrainComponent& component, const std::vector<uint8_t>& stored, int16_t version) {
  LayoutTree tree;
  {
    TerrainComponent model(kMemoryTagDefault, 0);
    LayoutTreeBuilder builder;
    builder.Init(&tree, 0, &model, sizeof model);
    DescribeObjectLayout(model, builder, "TerrainComponent");
  }
  tree.Root().Node().version = version;
  DynamicArray<uint8_t> bytes;
  bytes.BorrowBuffer(const_cast<uint8_t*>(stored.data()), stored.size());
  MemoryBlockSource source(bytes);
  NamedFieldReader reader;
  reader.Setup(tree.Root(), 0, static_cast<uint32_t>(stored.size()), 0, kMemoryTagDefault)
      .Attach(&source, 0, static_cast<uint32_t>(stored.size()));
  ReadObjectNamed(component, reader, "TerrainComponent");
  reader.reader.Detach();
}

TEST_F(TerrainComponentTest, StoredFormRoundTripsAndUpgradesTheMaterialKindOfVersionTwo) {
  TerrainComponent* source = NewComponent();
  source->patchErrorTolerance = 7.5f;
  source->patchLevelLimit = 2;
  source->materialKind = 0;
  source->tintColorBytes = {1, 2, 3, 4};
  source->SetLightmapIndexHalf(9, 0);
  source->lightmapTransformC = {4, 3, 2, 1};
  const struct {
    GlobalObjectId material;
    int16_t version;
    int32_t kind;
  } cases[] = {{777, 2, 3}, {0, 2, 1}, {777, 3, 0}};
  for (const auto& c : cases) {
    source->customMaterial = c.material;
    const std::vector<uint8_t> stored = WriteBinary(*source);
    TerrainComponent copy(kMemoryTagDefault, 0);
    ReadNamedAsVersion(copy, stored, c.version);
    EXPECT_EQ(copy.materialKind, c.kind) << c.material << " v" << c.version;
    EXPECT_EQ(copy.customMaterial, c.material);
    EXPECT_EQ(copy.patchErrorTolerance, 7.5f);
    EXPECT_EQ(copy.patchLevelLimit, 2);
    EXPECT_EQ(copy.tintColorBytes.b, 3);
    EXPECT_EQ(copy.GetLightmapIndexes(), source->GetLightmapIndexes());
    EXPECT_EQ(copy.lightmapTransformC.x, 4.0f);
    TerrainComponent binary(kMemoryTagDefault, 0);
    ReadFromFuzzBytes<BinaryReader>(binary, stored.data(), stored.size());
    EXPECT_EQ(binary.materialKind, 0) << "only the named reader upgrades";
    EXPECT_EQ(binary.customMaterial, c.material);
  }
}

class MovingRemapper : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId id, uint32_t) override { return id == 0 ? 0 : id + 1000; }
};

TEST_F(TerrainComponentTest, ARemapWithWriteBackMovesTheAssetAndMaterialReferences) {
  TerrainComponent* terrain = NewComponent();
  terrain->asset = 11;
  terrain->customMaterial = 22;
  MovingRemapper functor;
  for (bool writeBack : {false, true}) {
    ReferenceRemapper remapper;
    remapper.Init(0, writeBack);
    remapper.functor = &functor;
    terrain->Transfer(remapper);
    EXPECT_EQ(terrain->asset, writeBack ? 1011u : 11u);
    EXPECT_EQ(terrain->customMaterial, writeBack ? 1022u : 22u);
  }
}

TEST_F(TerrainComponentTest, TheQuadMeshIsAUnitSquareMadeOnce) {
  TerrainComponent* terrain = NewComponent();
  Mesh* quad = terrain->GetQuadMesh();
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(terrain->GetQuadMesh(), quad);
  EXPECT_EQ(quad->GetVertexCount(), 4u);
  uint32_t triangle[3] = {};
  ASSERT_TRUE(quad->GetTriangle(1, triangle));
  EXPECT_EQ(triangle[0], 2u);
  EXPECT_EQ(triangle[1], 1u);
  EXPECT_EQ(triangle[2], 3u);
  terrain->ReleaseRenderResources();
  EXPECT_EQ(terrain->quadMesh, nullptr);
}

}  // namespace
