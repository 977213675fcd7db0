// The terrain heights bindings called from C# on the real runtime: the resolution rule, heights as
// 16-bit samples read back, and windows off the grid or arrays shorter than them refused before
// anything is read or written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "objects/interfaces/terrain_module_interface.h"
#include "scripting/assets/script_asset.h"
#include "scripting/components/script_component.h"
#include "scripting/manager/script_manager.h"
#include "scripting/tests/runtime/runtime_test_support.h"
#include "terrain/components/terrain_component.h"
#include "terrain/components/terrain_module.h"
#include "terrain/data/heightmap.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

// The terrain tests' classes with the terrain component.
void RegisterBindingTestClasses() {
  RegisterTerrainTestClasses();
  TerrainComponent::RegisterClass();
}

// Each test calls one C# method that returns its results as a single line of text, compares that
// line whole, and then often reads the same objects from C++ to see what was really stored.
class TerrainHeightBindings : public TerrainTest {
 protected:
  void SetUp() override {
    RunModuleBindingCallbackOnce(&ReleaseTerrainScriptClasses);
    DefineScriptManagerClass();
    DefineScriptAssetClasses();
    DefineScriptComponentClass();
    TerrainChangeRecorder::log().clear();
    // The hook is set before the base SetUp runs. The qualified call passes over any SetUp in
    // TerrainTest, so previousPhysics is filled here by hand, while TearDown does go through
    // TerrainTest.
    registerClasses = &RegisterBindingTestClasses;
    PhysicsTest::SetUp();
    previousPhysics = GetPhysics3DModuleInterface();
    // A failed ASSERT leaves SetUp at once with asset still null. GoogleTest then skips the test
    // body but still runs TearDown, which is why TearDown checks asset before destroying it.
    ASSERT_TRUE(scripts.Open("terrain_binding_test", TERRAIN_BINDING_TEST_ASSEMBLY, "TerrainBindingScripts.dll"));
    asset = NewAsset();
    ASSERT_NE(asset, nullptr);
  }
  void TearDown() override {
    // The asset goes first, while the script assembly is still open and the base fixture is still
    // up.
    if (asset != nullptr) DestroyObjectNow(asset);
    scripts.Close();
    TerrainTest::TearDown();
  }

  // A null object stands for the asset, so this helper cannot hand null to a script. Tests that
  // pass several objects use scripts.Call directly.
  std::string Call(const char* method, Object* object = nullptr) {
    return scripts.Call("TerrainBindingScripts", "TerrainBindingCalls", method, {object != nullptr ? object : asset});
  }

  // Walks x outside and z inside, so on a 33 x 33 grid sample (x, z) is element x * 33 + z of
  // 1089.
  std::vector<float> AllHeights() const {
    const Heightmap& map = asset->heightmap;
    std::vector<float> all;
    for (int32_t x = 0; x < map.GetResolutionX(); ++x) {
      for (int32_t z = 0; z < map.GetResolutionZ(); ++z) all.push_back(map.HeightAtSample(x, z));
    }
    return all;
  }

  ModuleScriptsAssembly scripts;
  TerrainAsset* asset = nullptr;
};

TEST_F(TerrainHeightBindings, TheResolutionIsSixteenTimesAPowerOfTwoPlusOne) {
  EXPECT_EQ(Call("Resolutions"), "513 1025 33 65 33 65");
}

TEST_F(TerrainHeightBindings, HeightsAreSixteenBitSamplesClampedIntoZeroToOne) {
  asset->heightmap.SetResolution(33);
  // 0.25 becomes sample 8192, read back as 8192 / 32766 (0.25 to four places); 1.5 reads 1, -1 reads 0.
  EXPECT_EQ(Call("HeightsRoundTrip"), "2 3 1 0.25 0 0.5 1 0");
  // Sample (x 1 + i, z 2 + j) holds element [j, i]; a neighbour outside the window is untouched.
  EXPECT_FLOAT_EQ(asset->heightmap.HeightAtSample(1, 2), asset->heightmap.GetSize().y);
  // Column 0 lies just before the window, which starts at x = 1. HeightAtSample answers in world
  // units, so the full sample above equals the terrain's height and not 1, while this one still
  // has the 0 of a fresh grid.
  EXPECT_EQ(asset->heightmap.HeightAtSample(0, 2), 0.0f);
}

TEST_F(TerrainHeightBindings, WindowsOffTheGridAndShortArraysAreRefusedAndChangeNothing) {
  asset->heightmap.SetResolution(33);
  // A copy taken before the call. Unchanged samples convert to the same floats each time, so exact
  // comparison is right here and a single altered sample fails the test.
  const std::vector<float> before = AllHeights();
  EXPECT_EQ(Call("BadWindows"), "True 1");
  EXPECT_EQ(AllHeights(), before);
}

TEST_F(TerrainHeightBindings, TheBlendFactorClampsAndANonPositiveLodScaleWarnsAndFallsBack) {
  // The nullptr ends the variable list of component names and has to stay last when a component is
  // added.
  Entity* entity = CreateEntityWithComponents(CoreString("Terrain"), "TransformComponent", "TerrainComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  // static_cast keeps a null pointer null, so a missing component is caught by the ASSERT below
  // before it is used.
  auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
  ASSERT_NE(terrain, nullptr);
  ReportCounter reports;
  EXPECT_EQ(Call("ComponentSettings", terrain), "1 0 0.25 1 2 1");
  EXPECT_EQ(reports.Count(kReportWarning), 2);
  // 0.25 and 1 are exact in binary, so plain equality holds. The scale ends at the fallback of 1
  // and not at the refused value.
  EXPECT_EQ(terrain->detailDensityFraction, 0.25f);
  EXPECT_EQ(terrain->treeLodBiasScale, 1.0f);
  // TearDown destroys the asset but no entity, so a test that creates one removes it itself,
  // before the scripts close.
  DestroyEntityHierarchy(entity);
}

TEST_F(TerrainHeightBindings, ATreeUpdateMayChangeItsColourButNotItsPlaceOrPrototype) {
  PlacedTree tree;
  tree.position = {0.5f, 0.0f, 0.25f};
  tree.horizontalScale = tree.verticalScale = 1.0f;
  // Pushed straight into the array, past the check PlantTree makes for a known prototype, so the
  // test needs no prototype of its own.
  ASSERT_NE(asset->treeDatabase.instances.PushBack(tree), nullptr);
  EXPECT_EQ(Call("TreeUpdates"), "1 refused refused out of range");
  // The reference is taken after the script call, so it cannot be left dangling if the call makes
  // the array move. Red 10 and blue 30 come from the one accepted update; x 0.5 and prototype 0
  // show that the refused ones left nothing behind.
  const PlacedTree& stored = asset->treeDatabase.instances[0];
  EXPECT_EQ(stored.color.r, 10);
  EXPECT_EQ(stored.color.b, 30);
  EXPECT_EQ(stored.position.x, 0.5f);
  EXPECT_EQ(stored.prototype, 0);
}

TEST_F(TerrainHeightBindings, TreesArePlantedOfKnownKindsOnTheSurfaceAndClearedInCircles) {
  asset->heightmap.SetResolution(33);
  ReportCounter reports;
  EXPECT_EQ(Call("TreeLists"), "2 2 True | True True False 2 0.5 1 2 0.75 | IndexOutOfRangeException "
                               "IndexOutOfRangeException | 0 0 1 1 | NullReferenceException ArgumentException | 3 2");
  // Each kind without a prefab is reported once, and the kind the terrain lacks.
  EXPECT_EQ(reports.Count(kReportError), 3);
  // Fatal, because the next line reads the third tree and would run past the end of a shorter
  // array.
  ASSERT_EQ(asset->treeDatabase.instances.size, 3u);
  EXPECT_EQ(asset->treeDatabase.instances[2].position.x, 0.75f);
  EXPECT_EQ(asset->treeDatabase.prototypes[1].windBend, 2.0f);
}

TEST_F(TerrainHeightBindings, ANewComponentHasNoLightmapIndexAndItsSettingsAreStoredAsGiven) {
  Entity* entity = CreateEntityWithComponents(CoreString("Terrain"), "TransformComponent", "TerrainComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
  ASSERT_NE(terrain, nullptr);
  // The colour's channels quantized into bytes: 0.5 gives 128, read back as 128 / 255 (0.502 to
  // three places); -2 and 7 clamp to 0 and 1.
  EXPECT_EQ(Call("ComponentStoredSettings", terrain),
            "-1 -1 50 7 True 1 | 3 -1 250 4.5 2 False | 1 0.502 0 1 | 2 0.5 1 0 True");
  EXPECT_EQ(terrain->tintColorBytes.g, 128);
  // The pair is stored as unsigned 16-bit values, so the untouched second index is 0xFFFF here and
  // reads as -1 in the script, the \"3 -1\" of the second group.
  EXPECT_EQ(terrain->lightmapIndexPair[0], 3);
  EXPECT_EQ(terrain->lightmapIndexPair[1], 0xFFFF);
  DestroyEntityHierarchy(entity);
}

TEST_F(TerrainHeightBindings, HeightmapQueriesReadTheGridTheSamplesAndTheSurface) {
  // 33 samples make 32 cells, so the grid spans 32 * 2 = 64 along x and 32 * 1 = 32 along z. The
  // last group holds the halves of that box: 32, 2.5 (half of height 5) and 16.
  asset->heightmap.SetResolution(33);
  // Scale 2 x 10 x 1 a sample; samples x 0 .. 15 at half height (5), the rest 0: flat at u 0.1, sloped
  // between columns 15 and 16; the bounds run from height 0 to 5.
  EXPECT_EQ(Call("HeightmapQueries"), "33 33 1025 2 10 1 | 5 5 0 5 0 1 True | 32 2.5 2.5 16");
}

TEST_F(TerrainHeightBindings, SurfaceLayersAreReadAndTheUserSetKeepsEachComponentOnce) {
  Entity* entity = CreateEntityWithComponents(CoreString("Terrain"), "TransformComponent", "TerrainComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
  ASSERT_NE(terrain, nullptr);
  // The two scalars differ, so a script that read the wrong layer would show in the result: the 3
  // in the first group is the second layer's.
  SplatLayer first{};
  first.scalar = 0.25f;
  SplatLayer second{};
  second.scalar = 3.0f;
  ASSERT_NE(asset->splatDatabase.splatLayers.PushBack(first), nullptr);
  ASSERT_NE(asset->splatDatabase.splatLayers.PushBack(second), nullptr);
  EXPECT_EQ(scripts.Call("TerrainBindingScripts", "TerrainBindingCalls", "LayersAndUsers", {asset, terrain}),
            "2 2 3 0 True True | ArgumentException 2 | False True False False");
  // The change refused with ArgumentException must leave both layers in place, the first still at
  // 0.25.
  ASSERT_EQ(asset->splatDatabase.splatLayers.size, 2u);
  EXPECT_EQ(asset->splatDatabase.splatLayers[0].scalar, 0.25f);
  DestroyEntityHierarchy(entity);
}

TEST_F(TerrainHeightBindings, WithoutTheTerrainModuleThereIsNoTerrainAndNoneIsMade) {
  // A precondition of the test: a module left installed by an earlier test in the same process
  // would make the script's answers meaningless, so the test stops here.
  ASSERT_EQ(GetTerrainModuleInterface(), nullptr);
  EXPECT_EQ(Call("ModuleTerrains"), "True 0 True True");
}

TEST_F(TerrainHeightBindings, GroundCoverIsWrittenOverItsWindowClampedAndReadBack) {
  ReportCounter reports;
  // Cells x 7 .. 9 of rows 1 .. 2 (across the patch edge at 8); 300 clamps to 255; column 6 stays 0.
  EXPECT_EQ(Call("DetailCover"), "16 8 1 2 1 | 0 1 3 4 255 | 1 0 0 | ArgumentException ArgumentException ArgumentException");
  // The kind the asset lacks is reported.
  EXPECT_EQ(reports.Count(kReportError), 1);
}

TEST_F(TerrainHeightBindings, APropertySheetIsCopiedInAndOutAndClearedByNull) {
  Entity* entity = CreateEntityWithComponents(CoreString("Terrain"), "TransformComponent", "TerrainComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
  ASSERT_NE(terrain, nullptr);
  EXPECT_EQ(Call("PropertySheets", terrain), "True NullReferenceException True");
  // Clearing with null leaves the component with no block at all, not with an empty one.
  EXPECT_EQ(terrain->propertyBlock, nullptr);
  DestroyEntityHierarchy(entity);
}

// A .NET list enumerator remembers the list's version and throws InvalidOperationException when it
// has changed. The exception therefore shows that the native side moved the version as well as
// emptying the list.
TEST_F(TerrainHeightBindings, ATerrainNoProbeLightsEmptiesTheProbeListAndMovesItsVersion) {
  Entity* entity = CreateEntityWithComponents(CoreString("Terrain"), "TransformComponent", "TerrainComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
  ASSERT_NE(terrain, nullptr);
  // The old enumerator sees the version move on.
  EXPECT_EQ(Call("ReflectionProbes", terrain), "0 InvalidOperationException NullReferenceException");
  DestroyEntityHierarchy(entity);
}

TEST_F(TerrainHeightBindings, AComponentTakesItsAssetAndItsNeighbourByReference) {
  Entity* entity = CreateEntityWithComponents(CoreString("Terrain"), "TransformComponent", "TerrainComponent", nullptr);
  Entity* other = CreateEntityWithComponents(CoreString("Above"), "TransformComponent", "TerrainComponent", nullptr);
  ASSERT_NE(entity, nullptr);
  ASSERT_NE(other, nullptr);
  // x and z differ in size and sign, so the \"4 -2\" in the result would expose swapped or dropped
  // axes.
  GetTransformOfEntity(entity)->SetWorldPosition(Float3{4.0f, 0.0f, -2.0f});
  auto* terrain = static_cast<TerrainComponent*>(FindComponentOfType(entity, &TerrainComponent::typeInfo));
  auto* above = static_cast<TerrainComponent*>(FindComponentOfType(other, &TerrainComponent::typeInfo));
  ASSERT_NE(terrain, nullptr);
  ASSERT_NE(above, nullptr);
  EXPECT_EQ(scripts.Call("TerrainBindingScripts", "TerrainBindingCalls", "ComponentLinks", {asset, terrain, above}),
            "True True 4 -2");
  EXPECT_EQ(terrain->GetAsset(), asset->GetObjectId());
  // Left, top, right, bottom: top is the neighbour at z + 1.
  EXPECT_EQ(terrain->neighbourIds[3], above->GetObjectId());
  // Links are held as object ids, not pointers, and 0 means there is no neighbour on that side.
  EXPECT_EQ(terrain->neighbourIds[0], 0);
  DestroyEntityHierarchy(other);
  DestroyEntityHierarchy(entity);
}

TEST_F(TerrainHeightBindings, AlphaMapWindowsOffTheMapsAndShortArraysAreRefusedBeforeTheWriter) {
  // The size is set by hand and no texture is made, so windows have a 16 x 16 limit to be checked
  // against while any write that got through would be reported.
  asset->splatDatabase.alphaMapSize = 16;
  ASSERT_NE(asset->splatDatabase.splatLayers.PushBack(SplatLayer{}), nullptr);
  ASSERT_NE(asset->splatDatabase.splatLayers.PushBack(SplatLayer{}), nullptr);
  ReportCounter reports;
  EXPECT_EQ(Call("BadAlphaWindows"), "True 0");
  // Nothing reached the maps: the writer would have reported their missing textures.
  EXPECT_EQ(reports.Count(kReportError), 0);
}

}  // namespace
