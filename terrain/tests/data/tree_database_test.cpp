/*
 * Checks how a terrain asset's tree database keeps its placed trees in step with its prototypes
 * and the ground, and how its fields are stored. The fixture makes an asset with a sloping
 * heightmap, two prototypes and one user entity carrying a change recorder. A test changes the
 * trees, then reads the outcome from the instance array, the captured reports and the shared log
 * of terrain messages. Several tests push instances straight into the array, which goes round
 * AddInstance's checks and lets them start from bad data. The last test needs no messages: it
 * writes the fields to bytes and reads a byte-swapped copy into a second database.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_bytes.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/tests/data/terrain_test_support.h"

namespace {

// Makes a tree at ground level 0 with unit scales. Positions are normalised over the terrain, and
// neither they nor the prototype are checked, so tests can ask for invalid ones.
PlacedTree Tree(float x, float z, int32_t prototype) {
  PlacedTree tree;
  tree.position = {x, 0.0f, z};
  tree.horizontalScale = tree.verticalScale = 1.0f;
  tree.prototype = prototype;
  return tree;
}

// The tree fields alone, as the detail store's node carries them.
struct StoredTrees {
  // Not owned. The same wrapper serves both ways: the database is the source when writing and the
  // target when reading.
  TreeDatabase* trees;
  template <class Archive>
  void Transfer(Archive& archive) {
    trees->TransferFields(archive);
  }
};

class TreeDatabaseTest : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    asset = NewAsset();
    ASSERT_NE(asset, nullptr);
    Heightmap& map = asset->heightmap;
    map.SetResolution(33);
    map.SetSize({64.0f, 20.0f, 64.0f});
    // Heights rise along x only: the ground under normalised x is 0.5 x of the range.
    std::vector<float> heights(33 * 33);
    for (int z = 0; z < 33; ++z) {
      // Rows run along z. Column 16 (x = 0.5) gets 0.25 and column 32 (x = 1) gets 0.5, the same
      // in every row.
      for (int x = 0; x < 33; ++x) heights[z * 33 + x] = 0.5f * x / 32.0f;
    }
    ASSERT_TRUE(map.WriteHeightRect(0, 0, 33, 33, heights.data(), false));
    Entity* user = NewNode();
    Add<TerrainChangeRecorder>(user, kClassIdTerrainChangeRecorder);
    // Without a user the asset would have nobody to notify, and the log would stay empty.
    asset->AddUser(user);
    // Two prototypes make 0 and 1 the valid indices. Neither has a prefab; the tests that need one
    // set it.
    trees().prototypes.PushBack(TreeTemplate{0, 1.0f});
    trees().prototypes.PushBack(TreeTemplate{0, 1.0f});
    // Cleared last, so that nothing logged by the set-up counts in a test.
    TerrainChangeRecorder::log().clear();
  }
  TreeDatabase& trees() { return asset->treeDatabase; }
  // Counts messages whose value equals the flags exactly; one that combines them with other flags
  // isn't counted.
  size_t Notifications(intptr_t flags) const {
    return static_cast<size_t>(std::count_if(TerrainChangeRecorder::log().begin(), TerrainChangeRecorder::log().end(),
                                             [flags](const RecordedTerrainChange& c) { return c.value == flags; }));
  }
  TerrainAsset* asset = nullptr;
};

TEST_F(TreeDatabaseTest, ValidateRemovesUnknownPrototypesAndReportsEachIndexOnceAscending) {
  trees().instances.PushBack(Tree(0.1f, 0.1f, 7));
  trees().instances.PushBack(Tree(0.2f, 0.2f, 1));
  trees().instances.PushBack(Tree(0.3f, 0.3f, 7));
  trees().instances.PushBack(Tree(0.4f, 0.4f, -2));
  PlacedTree outside = Tree(-0.5f, 1.5f, 0);
  outside.position.y = 3.0f;
  trees().instances.PushBack(outside);
  ReportCapture capture;
  // Of prototypes 7, 1, 7, -2 and 0 just 1 and 0 exist, so three trees go. The two 7s share one
  // report and -2 comes before it. The tree outside is kept and clamped: x from -0.5 to 0, y from
  // 3 and z from 1.5 to the maximum. The whole pass sends one message.
  trees().ValidateAndNotify();
  ASSERT_EQ(trees().instances.size, 2u);
  EXPECT_EQ(trees().instances[0].prototype, 1) << "order kept";
  EXPECT_EQ(trees().instances[1].position.x, 0.0f);
  EXPECT_EQ(trees().instances[1].position.y, kTreeNormalisedMax);
  EXPECT_EQ(trees().instances[1].position.z, kTreeNormalisedMax);
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_NE(capture.reports[0].text.find("-2"), std::string::npos);
  EXPECT_NE(capture.reports[1].text.find("7"), std::string::npos);
  for (const CapturedReport& report : capture.reports) {
    EXPECT_EQ(report.line, kTreeReportLineInvalidPrototype);
    EXPECT_EQ(report.flags, kReportError);
    EXPECT_EQ(report.contextObjectId, static_cast<int32_t>(asset->GetObjectId()));
  }
  EXPECT_EQ(Notifications(kTerrainChangedTrees), 1u);
}

TEST_F(TreeDatabaseTest, LoadedTreesOfMissingPrototypesGoBeforeAnyRecordIsPrepared) {
  trees().instances.PushBack(Tree(0.1f, 0.1f, 3));
  trees().instances.PushBack(Tree(0.2f, 0.2f, 1));
  ReportCapture capture;
  // Prototype 3 is beyond the two that exist, so its tree is dropped. The render data has one
  // record per prototype, not per tree, hence 2.
  asset->CompleteSetup(0);
  ASSERT_EQ(trees().instances.size, 1u);
  EXPECT_EQ(trees().instances[0].prototype, 1);
  EXPECT_EQ(trees().prototypeRenderData.size, 2u);
  // (Other set-up steps may report too; the trees' report is there once.)
  EXPECT_EQ(std::count_if(capture.reports.begin(), capture.reports.end(),
                          [](const CapturedReport& r) { return r.line == kTreeReportLineInvalidPrototype; }),
            1);
  // The set-up made generated textures that the asset destroys itself: it goes before the fixture's
  // sweep of every object.
  DestroyObjectNow(asset);
  // The pointer would otherwise dangle after the destruction.
  asset = nullptr;
}

TEST_F(TreeDatabaseTest, AddInstanceRefusesUnknownPrototypesAndPlantsTheRestOnTheGround) {
  ReportCapture capture;
  // With two prototypes, 2 is the first index past the end and -1 the first below the start. A
  // refusal reports, stores nothing and tells nobody.
  EXPECT_FALSE(trees().AddInstance(Tree(0.5f, 0.5f, 2)));
  EXPECT_FALSE(trees().AddInstance(Tree(0.5f, 0.5f, -1)));
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_EQ(capture.reports[0].line, kTreeReportLineRefusedInstance);
  EXPECT_NE(capture.reports[0].text.find("2"), std::string::npos);
  EXPECT_EQ(trees().instances.size, 0u);
  EXPECT_EQ(Notifications(kTerrainChangedTrees), 0u);
  capture.Clear();
  PlacedTree tree = Tree(0.5f, 0.25f, 1);
  // This height is there to be overwritten: adding a tree takes y from the ground under it.
  tree.position.y = 0.9f;
  EXPECT_TRUE(trees().AddInstance(tree));
  EXPECT_EQ(capture.Count(), 0u);
  ASSERT_EQ(trees().instances.size, 1u);
  EXPECT_NEAR(trees().instances[0].position.y, 0.25f, 1e-3f) << "half the ground's 0.5 at x = 0.5";
  EXPECT_EQ(Notifications(kTerrainChangedTrees), 1u);
  // Snapping puts a tree moved off the ground back on it.
  trees().instances[0].position.x = 1.0f;
  // Writing x directly sends no message and leaves y at 0.25. At x = 1 the ground is 0.5, and the
  // second message comes from the snap.
  trees().SnapInstancesToGround();
  EXPECT_NEAR(trees().instances[0].position.y, 0.5f, 1e-3f);
  EXPECT_EQ(Notifications(kTerrainChangedTrees), 2u);
}

TEST_F(TreeDatabaseTest, RemoveInstancesInCircleTakesTheRimAndFiltersByPrototype) {
  // Distances from (0.5, 0.5): 0.25 exactly (binary fractions, so the square is exact), inside,
  // outside.
  trees().instances.PushBack(Tree(0.75f, 0.5f, 0));
  trees().instances.PushBack(Tree(0.5f, 0.625f, 1));
  trees().instances.PushBack(Tree(0.5f, 0.875f, 0));
  trees().instances.PushBack(Tree(0.5f, 0.5f, 1));
  // Nothing of prototype 0 within 0.1: nothing changes, nobody hears.
  EXPECT_EQ(trees().RemoveInstancesInCircle(0.5f, 0.5f, 0.1f, 0), 0);
  EXPECT_EQ(trees().instances.size, 4u);
  EXPECT_EQ(Notifications(kTerrainChangedTrees), 0u);
  // Prototype 1 only.
  EXPECT_EQ(trees().RemoveInstancesInCircle(0.5f, 0.5f, 0.25f, 1), 2);
  ASSERT_EQ(trees().instances.size, 2u);
  EXPECT_EQ(Notifications(kTerrainChangedTrees), 1u);
  // Every prototype: the tree exactly on the rim goes, the one beyond stays.
  EXPECT_EQ(trees().RemoveInstancesInCircle(0.5f, 0.5f, 0.25f, -1), 1);
  ASSERT_EQ(trees().instances.size, 1u);
  EXPECT_EQ(trees().instances[0].position.z, 0.875f);
  EXPECT_EQ(Notifications(kTerrainChangedTrees), 2u);
}

TEST_F(TreeDatabaseTest, SetInstanceCopiesEveryFieldAndTellsTheUsers) {
  trees().instances.PushBack(Tree(0.1f, 0.1f, 0));
  PlacedTree changed = Tree(0.3f, 0.7f, 1);
  changed.rotation = 2.0f;
  changed.color = {1, 2, 3, 4};
  trees().SetInstance(0, changed);
  // The comparison covers y too: it stays 0 although the ground at x = 0.3 is about 0.15, so
  // SetInstance doesn't snap the tree as AddInstance does.
  EXPECT_EQ(std::memcmp(&trees().instances[0], &changed, sizeof(PlacedTree)), 0);
  EXPECT_EQ(TerrainChangeRecorder::log().size(), 1u);
  EXPECT_FALSE(trees().IsInstanceIndexValid(1));
  EXPECT_FALSE(trees().IsInstanceIndexValid(-1));
}

TEST_F(TreeDatabaseTest, UnresolvedPrefabsLeaveEmptyRecordsAndTheUsersHearOfEverything) {
  trees().instances.PushBack(Tree(0.1f, 0.1f, 0));
  trees().instances.PushBack(Tree(0.1f, 0.1f, 1));
  // The new list has one entry without a prefab, which makes index 1 invalid and leaves index 0
  // valid but unresolved.
  const TreeTemplate one[] = {{0, 0.5f}};
  ReportCapture capture;
  ASSERT_TRUE(trees().SetPrototypes(one, 1));
  ASSERT_EQ(trees().prototypeRenderData.size, 1u);
  EXPECT_EQ(trees().prototypeRenderData[0].kind, kTreeTemplateNone);
  // The instance of prototype 1 goes (line 333), the prefab of prototype 0 is missing (289).
  ASSERT_EQ(capture.Count(), 2u);
  EXPECT_EQ(capture.reports[0].line, kTreeReportLineInvalidPrototype);
  EXPECT_EQ(capture.reports[1].line, kTreeReportLineUnresolvedPrefab);
  // A missing prefab doesn't remove trees: the instance of prototype 0 stays, with an empty render
  // record behind it.
  EXPECT_EQ(trees().instances.size, 1u);
  EXPECT_EQ(Notifications(kTerrainChangedEverything), 1u);
}

TEST_F(TreeDatabaseTest, PrefabScalesMatterOnlyWhenTheDataIgnoresThem) {
  Entity* prefab = NewNode();
  // One axis away from 1 is enough to count as scaled.
  GetTransformOfEntity(prefab)->SetLocalScale(Float3{2.0f, 1.0f, 1.0f});
  trees().prototypes[0].prefab = prefab->GetObjectId();
  EXPECT_FALSE(trees().HasScaledPrefabWhileScaleIgnored());
  trees().useUnitPrototypeScale = 1;
  EXPECT_TRUE(trees().HasScaledPrefabWhileScaleIgnored());
  // The answer follows the prefab's current scale: back at 1 on each axis it turns false while the
  // flag is still set.
  GetTransformOfEntity(prefab)->SetLocalScale(Float3{1.0f, 1.0f, 1.0f});
  EXPECT_FALSE(trees().HasScaledPrefabWhileScaleIgnored());
  ReportCapture capture;
  trees().ReportUnsupportedOperation(3);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.reports[0].line, kTreeReportLineUnsupported);
}

// The binary form: the instance count, 36 bytes per instance, then the prototypes; the swapped
// reader turns every number around but keeps the two colours' bytes in their order.
TEST_F(TreeDatabaseTest, TheBinaryFormHoldsThirtySixBytesPerInstanceAndColoursKeepTheirByteOrder) {
  PlacedTree tree = Tree(0.25f, 0.75f, 1);
  tree.position.y = 0.5f;
  tree.rotation = 1.5f;
  tree.color = {10, 20, 30, 40};
  tree.shadeColor = {50, 60, 70, 80};
  trees().instances.PushBack(tree);
  trees().instances.PushBack(Tree(0.5f, 0.5f, 0));
  // Drops the second prototype, so exactly one is stored.
  trees().prototypes.size = 1;
  trees().prototypes[0] = TreeTemplate{0, 0.25f};
  StoredTrees stored{&trees()};
  const std::vector<uint8_t> bytes = WriteStoredBytes(stored);
  // Two counts of 4 bytes, two instances of 36 and one prototype of 16 make 96 bytes.
  ASSERT_EQ(bytes.size(), 4u + 2 * 36u + 4u + 16u);
  int32_t count;
  std::memcpy(&count, bytes.data(), 4);
  EXPECT_EQ(count, 2);
  // The first instance starts at byte 4, after the count. Within it the rotation is at 20, the
  // colour at 24 and the shade colour at 28.
  EXPECT_EQ(std::memcmp(bytes.data() + 4 + 24, "\x0a\x14\x1e\x28\x32\x3c\x46\x50", 8), 0);
  float rotation;
  std::memcpy(&rotation, bytes.data() + 4 + 20, 4);
  EXPECT_EQ(rotation, 1.5f);

  std::vector<uint8_t> swapped = bytes;
  for (size_t at = 0; at + 4 <= swapped.size(); at += 4) {
    // Position within an instance, or 0 outside them. The words left alone are at bytes 28 and 32
    // for the first instance and 64 and 68 for the second.
    const size_t inInstance = at >= 4 && at < 4 + 2 * 36 ? (at - 4) % 36 : 0;
    if (at >= 4 && at < 4 + 2 * 36 && (inInstance == 24 || inInstance == 28)) continue;  // colours
    std::reverse(swapped.begin() + static_cast<std::ptrdiff_t>(at), swapped.begin() + static_cast<std::ptrdiff_t>(at + 4));
  }
  // The prototype's object id is one 8-byte number: its two swapped halves trade places.
  const size_t id = 4 + 2 * 36 + 4 + 4;
  // Reversing each half of abcdefgh gives dcbahgfe; exchanging the halves then gives hgfedcba, the
  // full 8-byte reversal.
  std::swap_ranges(swapped.begin() + id, swapped.begin() + id + 4, swapped.begin() + id + 4);
  TreeDatabase copy(nullptr);
  StoredTrees into{&copy};
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(into, swapped));
  ASSERT_EQ(copy.instances.size, 2u);
  EXPECT_EQ(std::memcmp(&copy.instances[0], &tree, 36), 0);
  // The first byte of one colour and the last of the other: had either been turned around, 40 and
  // 50 would stand here.
  EXPECT_EQ(copy.instances[0].color.r, 10);
  EXPECT_EQ(copy.instances[0].shadeColor.a, 80);
  ASSERT_EQ(copy.prototypes.size, 1u);
  EXPECT_EQ(copy.prototypes[0].windBend, 0.25f);
}

}  // namespace
