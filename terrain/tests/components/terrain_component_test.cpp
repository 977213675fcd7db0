/*
 * Checks the terrain component's camera entries, lightmap settings, property block, stored form,
 * reference remapping and reactions to asset changes. The base fixture supplies a frame clock and
 * a terrain module that records registrations. The derived fixture also installs pass hooks whose
 * material set and renderers write a line to one shared log when called. Its tests act on the
 * component, take the log, which empties it, and compare the lines, so both the calls and their
 * order are checked. Clock slot, module and hooks are global, so the teardowns clear them before
 * the objects behind them go.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame_clock.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "serialization/archives/archives.h"
#include "serialization/archives/reference_remapper.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/tests/fuzz_reading.h"
#include "serialization/tests/stored_bytes.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/terrain_pass_hooks.h"
#include "terrain/data/tree_database.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

void RegisterComponentTestClasses() {
  RegisterTerrainTestClasses();
  TerrainComponent::RegisterClass();
}

// Stands in for the physics side: it offers no height field, a zero size and no collision
// description, and keeps the terrains it was told about in call order. The pointers are compared
// by identity and not owned.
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
    // Setup goes past TerrainTest straight to PhysicsTest, while teardown does go through
    // TerrainTest. That is why the change log, the class registration and previousPhysics are set
    // by hand around this call.
    PhysicsTest::SetUp();
    previousPhysics = GetPhysics3DModuleInterface();
    clock = static_cast<FrameClock*>(CreateObjectOfType(&FrameClock::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(clock, nullptr);
    // Camera entries made in a test are stamped with this frame, so it is the base from which
    // their ages are counted.
    clock->frameCount = 1000;
    SetGlobalSlot(kFrameClockGlobalSlot, clock);
    SetTerrainModuleInterface(&module);
  }
  void TearDown() override {
    // The module is a member of this fixture and the clock an object of the test, so both globals
    // are cleared before the base teardown starts destroying things.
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
  // 33 is 2 x 16 + 1 samples a side, which gives a patch tree with more than one level. The
  // deferred height test relies on this: it reads the root patch at level 1.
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
  // The three masks have no bit, bit 0 alone and all bits. The component has no entity here, yet
  // bit 0 is enough for an entry, so a component without an owner counts as being on layer 0.
  Camera* blind = NewCamera(0);
  Camera* seeing = NewCamera(1u << 0);
  Camera* other = NewCamera(~0u);
  EXPECT_EQ(terrain->GetCameraEntry(blind, true), nullptr) << "the culling mask lacks the entity's layer";
  TerrainCameraEntry* entry = terrain->GetCameraEntry(seeing, true);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->patchRenderer, nullptr);
  // This fixture installs no pass hooks, and without them an entry has just its patch renderer.
  EXPECT_EQ(entry->treeRenderer, nullptr);
  EXPECT_EQ(entry->detailRenderer, nullptr);
  EXPECT_EQ(entry->lastUsedFrame, 1000);
  ASSERT_NE(terrain->GetCameraEntry(other, true), nullptr);
  // The result is compared with the array's element and not with entry, because adding the second
  // entry may have moved the array's storage. From there on entry must not be used.
  EXPECT_EQ(terrain->GetCameraEntry(seeing, false), &terrain->cameraEntries[0]) << "found again, not made";
  // A lookup that makes nothing still refreshes the entry's frame. The seeing camera stays at 1000
  // and the other moves to 1100, so at frame 1100 the ages are 100 and 0, and at 1101 they are 101
  // and 1. Only the first then passes the limit.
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
  // -1 has all 32 bits set, which is 0xFFFF in both 16-bit halves: no lightmap index has been set.
  EXPECT_EQ(entry->patchRenderer->lightmapIndexPair, -1);
  // Half 1 is the upper one: 5 << 16 is 0x00050000, and the untouched lower half keeps 0xFFFF.
  terrain->SetLightmapIndexHalf(5, 1);
  EXPECT_EQ(terrain->GetLightmapIndexes(), 0x0005FFFFu);
  EXPECT_EQ(static_cast<uint32_t>(entry->patchRenderer->lightmapIndexPair), 0x0005FFFFu);
  terrain->lightmapTransformBInner = {0.5f, 0.5f, 0.1f, 0.2f};
  // The inner transform applies first and the outer one on top, with scale in x and y and offset
  // in z and w. The scales multiply to 2 x 0.5 = 1 and 3 x 0.5 = 1.5; the inner offsets are scaled
  // and then shifted, 0.1 x 2 + 0.5 = 0.7 and 0.2 x 3 + 0.25 = 0.85.
  terrain->SetLightmapTransform({2, 3, 0.5f, 0.25f}, 1);
  const Float4 composed = entry->patchRenderer->lightmapTransformComposed;
  EXPECT_FLOAT_EQ(composed.x, 1.0f);
  EXPECT_FLOAT_EQ(composed.y, 1.5f);
  EXPECT_FLOAT_EQ(composed.z, 0.7f);
  EXPECT_FLOAT_EQ(composed.w, 0.85f);
  // Transform 0 reaches the renderer as it is, without being composed with the inner one.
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
  // The owner is set before activation because the asset records the entity, not the component, as
  // its user.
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
  // Nobody else holds the sheet at this point, so the values may be copied into the same object
  // and the renderers keep a valid pointer.
  terrain->SetPropertyBlock(&sheet);
  EXPECT_EQ(terrain->propertyBlock, first) << "an unshared sheet is written in place";
  // A raised count means that someone else still reads the sheet. The component then has to leave
  // it alone and switch to a new one.
  ++first->referenceCount;  // a renderer holds it
  terrain->SetPropertyBlock(&sheet);
  EXPECT_NE(terrain->propertyBlock, first);
  // Gives back the reference taken by hand above; without this the replaced sheet would never be
  // freed.
  ReleasePropertySheetReference(first);  // the renderer lets go
  ShaderValueSheet out;
  out.Construct(kMemoryTagDefault);
  terrain->GetPropertyBlock(out);
  // Find answers a position, or a negative number when the sheet lacks the property.
  EXPECT_GE(out.Find(0, 7), 0);
  terrain->SetPropertyBlock(nullptr);
  EXPECT_EQ(entry->patchRenderer->propertyBlock, nullptr);
  out.DestroyStorage();
  sheet.DestroyStorage();
}

TEST_F(TerrainComponentTest, StoredFormRoundTripsAndUpgradesTheMaterialKindOfVersionTwo) {
  TerrainComponent* source = NewComponent();
  source->patchErrorTolerance = 7.5f;
  source->patchLevelLimit = 2;
  source->materialKind = 0;
  // Four different channel values, so that a swapped channel order would show up when the third is
  // read back as b.
  source->tintColorBytes = {1, 2, 3, 4};
  source->SetLightmapIndexHalf(9, 0);
  source->lightmapTransformC = {4, 3, 2, 1};
  // Each case is the custom material, the stored version and the kind expected after reading. All
  // are stored with kind 0: version 2 turns that into 3 when a custom material is set and into 1
  // when none is, while version 3 keeps 0.
  const struct {
    GlobalObjectId material;
    int16_t version;
    int32_t kind;
  } cases[] = {{777, 2, 3}, {0, 2, 1}, {777, 3, 0}};
  for (const auto& c : cases) {
    source->customMaterial = c.material;
    const std::vector<uint8_t> stored = WriteStoredBytes(*source);
    TerrainComponent copy(kMemoryTagDefault, 0);
    // The bytes are written in the current form and only the version in the layout tree is
    // altered, so the upgrade is tested on data that is otherwise the same.
    ReadStoredBytesNamed(copy, stored, "TerrainComponent",
                         [&](LayoutTree& tree) { tree.Root().Node().version = c.version; });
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

// Shifts each id by 1000 so that a remapped reference is easy to recognise, and keeps 0, which
// stands for no object.
class MovingRemapper : public RemapperFunctor {
 public:
  GlobalObjectId Remap(GlobalObjectId id, uint32_t) override { return id == 0 ? 0 : id + 1000; }
};

TEST_F(TerrainComponentTest, ARemapWithWriteBackMovesTheAssetAndMaterialReferences) {
  TerrainComponent* terrain = NewComponent();
  terrain->asset = 11;
  terrain->customMaterial = 22;
  MovingRemapper functor;
  // The pass without write-back runs first and must leave both fields alone, so the second pass
  // starts from the same 11 and 22 and ends at 1011 and 1022.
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
  // The second call has to answer the cached mesh. The cache lasts until the render resources are
  // released, which also clears the pointer.
  EXPECT_EQ(terrain->GetQuadMesh(), quad);
  EXPECT_EQ(quad->GetVertexCount(), 4u);
  uint32_t triangle[3] = {};
  // The second of the square's two triangles: it runs over corners 2, 1 and 3.
  ASSERT_TRUE(quad->GetTriangle(1, triangle));
  EXPECT_EQ(triangle[0], 2u);
  EXPECT_EQ(triangle[1], 1u);
  EXPECT_EQ(triangle[2], 3u);
  EXPECT_EQ(quad->GetPerObjectBits(), 0x3Du) << "hidden and never saved";
  terrain->ReleaseRenderResources();
  EXPECT_EQ(terrain->quadMesh, nullptr);
}

// What the pass hooks saw, one line per call, in order.
std::vector<std::string>& PassLog() {
  // The hooks below capture nothing, so they reach the log through this function. It outlives each
  // single test, which is why the fixture has to empty it.
  static std::vector<std::string> log;
  return log;
}

void LogPass(const std::string& line) { PassLog().push_back(line); }

class RecordingMaterialSet final : public TerrainMaterialSet {
 public:
  ~RecordingMaterialSet() override { LogPass("material set destroyed"); }
  void SetAsset(GlobalObjectId) override { LogPass("material asset"); }
  void SetMaterial(GlobalObjectId material, const TerrainShaderNames* names) override {
    // The shader name is logged next to the material because it shows which set of names the
    // component chose for its material kind.
    LogPass("material " + std::to_string(material) + " " + names->firstPass);
  }
  void SetTintValues(const Rgba8Color& color, float scalar) override {
    LogPass("tint " + std::to_string(color.r) + " " + std::to_string(scalar));
  }
  void Refresh() override { LogPass("material refresh"); }
  // The set's own address serves as a marker by which a test can tell who answered. There is no
  // material behind it, so the result may be compared but never dereferenced.
  Material* GetBaseMapMaterial() override { return reinterpret_cast<Material*>(this); }
};

class RecordingTreeRenderer final : public TerrainTreePassRenderer {
 public:
  ~RecordingTreeRenderer() override { LogPass("tree destroyed"); }
  void SetLodBiasScale(float scale) override { LogPass("tree bias " + std::to_string(scale)); }
  void OnInstanceAdded() override { LogPass("tree added"); }
  void RebuildHierarchy() override { LogPass("tree rebuild"); }
  void UpdateInstance(int32_t instance) override { LogPass("tree update " + std::to_string(instance)); }
};

class RecordingDetailRenderer final : public TerrainDetailPassRenderer {
 public:
  ~RecordingDetailRenderer() override { LogPass("detail destroyed"); }
  void SetLightmapIndexes(uint32_t packed) override { LogPass("detail indexes " + std::to_string(packed)); }
  void SetLightmapTransform(const Float4& value, int32_t which) override {
    // Only x is logged, so tests that tell transforms apart by the log have to differ in that
    // component.
    LogPass("detail transform " + std::to_string(which) + " " + std::to_string(value.x));
  }
  void DropChangedPatches() override { LogPass("detail drop changed"); }
  void ClearMeshCache() override { LogPass("detail clear"); }
};

const TerrainPassHooks kRecordingHooks{
    [](GlobalObjectId, GlobalObjectId material, const TerrainShaderNames* names, const Rgba8Color&,
       float) -> TerrainMaterialSet* {
      LogPass("material set made " + std::to_string(material) + " " + names->firstPass);
      return NewTagged<RecordingMaterialSet>(kMemoryTagTerrainRendering);
    },
    [](TreeDatabase&, const Float3&) -> TerrainTreePassRenderer* {
      LogPass("tree made");
      return NewTagged<RecordingTreeRenderer>(kMemoryTagTerrainRendering);
    },
    [](TerrainAsset&, const Float3&) -> TerrainDetailPassRenderer* {
      LogPass("detail made");
      return NewTagged<RecordingDetailRenderer>(kMemoryTagTerrainRendering);
    },
    [](TreeDatabase& trees, const PlacedTree& tree) {
      // A negative prototype is the agreed way for a test to provoke a refusal.
      if (tree.prototype < 0) return false;
      return trees.instances.PushBack(tree) != nullptr;
    },
    [](TreeDatabase& trees, float, float, float, int32_t prototype) {
      // Ignores the circle: prototype -1 empties the whole list and any other value removes
      // nothing. The answer is the number removed, so with two trees -1 gives 2 and 3 gives 0.
      const int32_t before = static_cast<int32_t>(trees.instances.size);
      if (prototype == -1) trees.instances.size = 0;
      return before - static_cast<int32_t>(trees.instances.size);
    },
    [](TreeDatabase&) { LogPass("trees snapped"); },
};

class TerrainComponentPassTest : public TerrainComponentTest {
 protected:
  void SetUp() override {
    TerrainComponentTest::SetUp();
    // Objects destroyed in an earlier test's teardown still log from their destructors after the
    // hooks are gone, so leftover lines are dropped before this test starts.
    PassLog().clear();
    SetTerrainPassHooks(&kRecordingHooks);
  }
  void TearDown() override {
    SetTerrainPassHooks(nullptr);
    TerrainComponentTest::TearDown();
  }
  // The log since the last call.
  std::vector<std::string> TakeLog() {
    // Copied before clearing, so each comparison sees just the calls made since the previous one.
    std::vector<std::string> log = PassLog();
    PassLog().clear();
    return log;
  }
};

using Lines = std::vector<std::string>;

TEST_F(TerrainComponentPassTest, TheMaterialSetLivesWhileActiveAndFollowsKindCustomMaterialAndTint) {
  TerrainComponent* terrain = NewComponent();
  TerrainAsset* asset = NewSmallAsset();
  terrain->SetAsset(asset->GetObjectId());
  // Written straight to the field: kind 2 must then ignore it and pass material 0, and kind 3 must
  // pick it up.
  terrain->customMaterial = 77;
  terrain->SetMaterialKind(2);
  EXPECT_EQ(terrain->materialSet, nullptr) << "inactive: no material set";
  terrain->SetOwner(NewNode());
  terrain->BecameActive();
  ASSERT_NE(terrain->materialSet, nullptr);
  EXPECT_EQ(terrain->GetBaseMapMaterial(), reinterpret_cast<Material*>(terrain->materialSet));
  EXPECT_EQ(TakeLog(), (Lines{"material set made 0 Terrain/Glossy/FirstPass"})) << "kind 2: no custom material";
  // Nine calls give seven lines. Repeating kind 3 logs nothing, and neither does the first tint,
  // which equals the value already stored. The second tint logs red 10 with the scalar still at 1,
  // and the scalar's own change then repeats the 10.
  terrain->SetMaterialKind(3);
  terrain->SetMaterialKind(3);
  terrain->SetCustomMaterial(0);
  terrain->SetMaterialKind(0);
  terrain->SetTintColorBytes({127, 127, 127, 255});
  terrain->SetTintColorBytes({10, 127, 127, 255});
  terrain->SetTintScalar(2.0f);
  terrain->SetAsset(0);
  terrain->ApplyPendingChanges();
  EXPECT_EQ(TakeLog(), (Lines{"material 77 Terrain/Plain/FirstPass", "material 0 Terrain/Plain/FirstPass",
                              "material 0 Terrain/Lit/FirstPass", "tint 10 1.000000", "tint 10 2.000000",
                              "material asset", "material refresh"}));
  terrain->BecameInactive();
  EXPECT_EQ(terrain->materialSet, nullptr);
  EXPECT_EQ(TakeLog(), (Lines{"material set destroyed"}));
  terrain->SetOwner(nullptr);
}

TEST_F(TerrainComponentPassTest, TreeAndDetailRenderersGetTheSettingsAndTheChangeStepsInOrder) {
  TerrainComponent* terrain = NewComponent();
  terrain->SetAsset(NewSmallAsset()->GetObjectId());
  // Set before there is an entry, so the lines logged when the renderers are made prove that a new
  // entry receives the current settings.
  terrain->SetTreeLodBiasScale(0.5f);
  terrain->SetLightmapIndexHalf(5, 1);
  TerrainCameraEntry* entry = terrain->GetCameraEntry(NewCamera(1), true);
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->treeRenderer, nullptr);
  ASSERT_NE(entry->detailRenderer, nullptr);
  // 393215 is 0x0005FFFF: index 5 in the upper half and no index in the lower. Both transforms
  // still have their initial scale of 1.
  EXPECT_EQ(TakeLog(), (Lines{"tree made", "tree bias 0.500000", "detail made", "detail indexes 393215",
                              "detail transform 0 1.000000", "detail transform 1 1.000000"}));
  terrain->SetDetailDensityFraction(1.5f);
  terrain->SetDetailDensityFraction(2.0f);
  EXPECT_EQ(TakeLog(), (Lines{})) << "1 already: nothing changes";
  terrain->SetDetailDensityFraction(0.25f);
  terrain->SetDetailDensityFraction(1.5f);
  terrain->SetDetailDensityFraction(2.0f);
  EXPECT_EQ(TakeLog(), (Lines{"detail clear", "detail clear"})) << "1.5 stores 1 and clears once; 2 changes nothing";
  // These four changes are passed to the renderers at once, before pending changes are applied.
  terrain->SetLightmapTransform({3, 1, 0, 0}, 1);
  terrain->SetTreeLodBiasScale(2.0f);
  terrain->OnTreeInstanceChanged(4);
  terrain->OnAssetChanged(kTerrainChangedDetails);
  EXPECT_EQ(TakeLog(), (Lines{"detail transform 1 3.000000", "tree bias 2.000000", "tree update 4",
                              "detail drop changed"}));
  terrain->ApplyPendingChanges();
  EXPECT_EQ(TakeLog(), (Lines{})) << "0x10 alone has nothing left to apply";
  terrain->OnAssetChanged(kTerrainChangedTrees);
  terrain->ApplyPendingChanges();
  EXPECT_EQ(TakeLog(), (Lines{"tree rebuild"}));
  PatchRenderer* patches = entry->patchRenderer;
  // A mark put on the node by hand. Building the tree again resets the state, so finding it not
  // selected afterwards shows that the rebuild took place.
  patches->nodes[0].state = kPatchNodeDrawn;
  terrain->OnAssetChanged(kTerrainChangedHeights);
  terrain->ApplyPendingChanges();
  EXPECT_EQ(TakeLog(), (Lines{"tree rebuild", "detail clear"}));
  EXPECT_EQ(patches->nodes[0].state, kPatchNodeNotSelected) << "the node tree was built again";
  // This destroys the entry and its renderers, so entry and patches point at nothing valid from
  // here on.
  terrain->OnAssetChanged(kTerrainChangedEverything);
  EXPECT_EQ(TakeLog(), (Lines{"tree destroyed", "detail destroyed"})) << "0x8 drops the entries at once";
  EXPECT_EQ(terrain->cameraEntries.size, 0u);
}

TEST_F(TerrainComponentPassTest, PlantingTreesRemakesAnEmptyTreeRendererAndRemovalsRebuildIt) {
  TerrainComponent* terrain = NewComponent();
  TerrainAsset* asset = NewSmallAsset();
  terrain->SetAsset(asset->GetObjectId());
  ASSERT_NE(terrain->GetCameraEntry(NewCamera(1), true), nullptr);
  // Drops the lines from making the entry, which another test checks.
  TakeLog();
  PlacedTree tree;
  tree.prototype = -1;
  EXPECT_FALSE(terrain->PlantTree(tree)) << "refused by the database";
  EXPECT_EQ(TakeLog(), (Lines{}));
  tree.prototype = 0;
  EXPECT_TRUE(terrain->PlantTree(tree));
  // A tree renderer made over an empty database is replaced when the first tree arrives and gets
  // its settings again. The second tree is merely announced to the existing renderer.
  EXPECT_EQ(TakeLog(), (Lines{"tree destroyed", "tree made", "tree bias 1.000000"})) << "the first tree";
  EXPECT_TRUE(terrain->PlantTree(tree));
  EXPECT_EQ(TakeLog(), (Lines{"tree added"}));
  // Its log is not taken separately: the single rebuild line expected below also proves that a
  // removal without effect leaves the renderer alone.
  EXPECT_FALSE(terrain->RemoveTreesInCircle(0.5f, 0.5f, 0.1f, 3)) << "nothing removed";
  EXPECT_TRUE(terrain->RemoveTreesInCircle(0.5f, 0.5f, 0.1f, -1));
  EXPECT_EQ(TakeLog(), (Lines{"tree rebuild"}));
  asset->treeDatabase.instances.FreeStorage();
  // The size is cleared along with the storage so that the list cannot claim trees it no longer
  // holds.
  asset->treeDatabase.instances.size = 0;
  // Without hooks there are no tree edits and no pass renderers.
  SetTerrainPassHooks(nullptr);
  EXPECT_FALSE(terrain->PlantTree(tree));
  // A new camera is needed because the first camera's entry still has the renderers made while the
  // hooks were set.
  TerrainCameraEntry* entry = terrain->GetCameraEntry(NewCamera(1), true);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->treeRenderer, nullptr);
  EXPECT_EQ(entry->detailRenderer, nullptr);
}

TEST_F(TerrainComponentPassTest, DeferredHeightsAreComputedAndPassedOnOnlyWhenAnyWereLeft) {
  TerrainComponent* terrain = NewComponent();
  TerrainAsset* asset = NewSmallAsset();
  terrain->SetAsset(asset->GetObjectId());
  TerrainCameraEntry* entry = terrain->GetCameraEntry(NewCamera(1), true);
  ASSERT_NE(entry, nullptr);
  TakeLog();
  terrain->ApplyDeferredHeightChanges();
  EXPECT_EQ(TakeLog(), (Lines{})) << "no stale patch";
  const std::vector<float> raised(9, 0.8f);
  // Raises a 3 x 3 block of samples, hence the nine values. The last argument defers the patch
  // errors, so the root patch reads as not computed until the component catches up.
  asset->heightmap.WriteHeightRect(4, 4, 3, 3, raised.data(), true);
  EXPECT_EQ(asset->heightmap.GetPatchError(0, 0, 1), kPatchErrorNotComputed);
  PatchNode& root = entry->patchRenderer->Root();
  // Flags and bounds are wiped by hand, so whatever is found in them afterwards must have been
  // written by the deferred update.
  root.nodeFlags = 0;
  root.bounds = AABB{};
  terrain->ApplyDeferredHeightChanges();
  // The trees are set on the new heights before the detail meshes are dropped.
  EXPECT_EQ(TakeLog(), (Lines{"trees snapped", "detail clear"}));
  const float error = asset->heightmap.GetPatchError(0, 0, 1);
  EXPECT_NE(error, kPatchErrorNotComputed);
  EXPECT_EQ(root.geometricError, error);
  EXPECT_NE(root.nodeFlags & kPatchNodeVerticesStale, 0) << "vertices are filled again";
  EXPECT_EQ(root.bounds.extent.x, asset->heightmap.GetPatchBounds(0, 0, 1).extent.x) << "bounds read again";
}

TEST_F(TerrainComponentTest, ClearingAllLightmapsSparesComponentsStoredInFiles) {
  TerrainComponent* scene = NewComponent();
  TerrainComponent* stored = NewComponent();
  for (TerrainComponent* terrain : {scene, stored}) {
    terrain->SetLightmapIndexes(0x00030002u);
    terrain->SetLightmapTransform({2, 2, 1, 1}, 0);
    terrain->SetLightmapTransform({3, 3, 1, 1}, 1);
  }
  // Marks this component as belonging to a file; apart from that the two are set up alike, so a
  // difference after clearing comes from this mark.
  stored->SetFileIdentity(true);
  ClearAllTerrainLightmaps();
  // Cleared means no index in either half, and transforms back at scale 1 and offset 0.
  EXPECT_EQ(scene->GetLightmapIndexes(), 0xFFFFFFFFu);
  EXPECT_EQ(scene->lightmapTransformA.x, 1.0f);
  EXPECT_EQ(scene->lightmapTransformB.z, 0.0f);
  EXPECT_EQ(stored->GetLightmapIndexes(), 0x00030002u);
  EXPECT_EQ(stored->lightmapTransformB.x, 3.0f);
  // The mark is taken off again so that teardown meets an ordinary object.
  stored->SetFileIdentity(false);
}

}  // namespace
