/*
 * Checks a lighting data table whose entries, systems, blocks, tiled references and groups refer
 * to each other by index, so that appending or removing a scene has to renumber them. Fill builds
 * small consistent tables with predictable ids and hashes, and Snapshot compares whole tables byte
 * by byte. Lookups by object id go through a sorted entry index, which must be rebuilt after ids
 * are edited by hand. The last two tests also install process-wide state, a scale-offset query and
 * the holder records, and clear it again so that other tests start without it.
 */
#include "render/lighting/lighting_data/lighting_data_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "render/lighting/lighting_data/lighting_data_holder.h"

namespace {

// Different tags give different hashes, and none is the zero hash that failed lookups return: even
// tag 0 leaves 0x5A in the last byte.
Hash128 H(uint8_t tag) {
  Hash128 h{};
  h.bytes[0] = tag;
  h.bytes[15] = static_cast<uint8_t>(tag ^ 0x5A);
  return h;
}

// A table of systems with the given entry counts; entries and blocks follow their systems, object
// ids and hashes start at base so that two tables differ.
void Fill(LightingDataTable& table, const std::vector<int32_t>& entryCounts, int32_t base) {
  // For entry counts {2, 3} in an empty table, system 0 gets first entry 0 and system 1 first
  // entry 2, each with one block of its own. No groups are made; tests that need them call
  // ResetGroups or AppendTable.
  for (size_t s = 0; s < entryCounts.size(); ++s) {
    LightingSystem system{};
    // Taken before this system's entries are pushed, so it is the index the first of them will
    // get.
    system.firstEntry = static_cast<int32_t>(table.entries.size);
    system.entryCount = entryCounts[s];
    system.blockIndex = static_cast<int32_t>(table.blocks.size);
    system.carried[1] = base + 7;
    system.hash = H(static_cast<uint8_t>(base + s));
    system.secondaryHash = H(static_cast<uint8_t>(base + s + 100));
    const int32_t systemIndex = static_cast<int32_t>(table.systems.size);
    for (int32_t e = 0; e < entryCounts[s]; ++e) {
      LightingEntry entry{};
      // Base 1 gives ids 100, 101, 102 and so on. Tables with different bases share no id while
      // each has at most 100 entries.
      entry.objectId = base * 100 + static_cast<int32_t>(table.entries.size);
      entry.scaleOffset[0] = 0.5f;
      entry.systemIndex = systemIndex;
      entry.hash = H(static_cast<uint8_t>(base + 50 + table.entries.size));
      table.entries.PushBack(entry);
    }
    LightingBlock block{};
    block.carried[0] = base;
    block.systemIndex = systemIndex;
    table.blocks.PushBack(block);
    table.systems.PushBack(system);
  }
  table.RebuildEntryIndex();
}

// Copies the elements' raw storage, so a comparison sees every stored byte; an empty array gives
// an empty vector.
template <typename T>
std::vector<uint8_t> Bytes(const DynamicArray<T>& array) {
  const uint8_t* first = reinterpret_cast<const uint8_t*>(array.data);
  return std::vector<uint8_t>(first, first + array.size * sizeof(T));
}

// Holds copies, so it stays as it was while the table changes. The entry index is included, which
// means a removal must also restore the index to match.
struct Snapshot {
  std::vector<uint8_t> entries, systems, hashes, groups, blocks, tiled, index;
  explicit Snapshot(const LightingDataTable& t)
      : entries(Bytes(t.entries)),
        systems(Bytes(t.systems)),
        hashes(Bytes(t.hashes)),
        groups(Bytes(t.groups)),
        blocks(Bytes(t.blocks)),
        tiled(Bytes(t.tiledRefs)),
        index(Bytes(t.entryIndex)) {}
  bool operator==(const Snapshot&) const = default;
};

// Each kind of miss has its own answer: null for pointers, -1 for indices, 0 for counts, the zero
// hash for hashes and false for the rest. Negative system indices and null outputs are accepted.
TEST(LightingDataTableTest, EmptyTableMissesEveryLookup) {
  LightingDataTable table;
  EXPECT_TRUE(table.RebuildEntryIndex());
  EXPECT_EQ(table.entryIndex.size, 0u);
  EXPECT_EQ(table.FindEntry(1), nullptr);
  EXPECT_EQ(table.GetSystemFirstEntry(0), nullptr);
  EXPECT_EQ(table.GetSystemFirstEntry(-1), nullptr);
  EXPECT_EQ(table.GetSystemEntryCount(0), 0);
  EXPECT_EQ(table.FindSystemIndex(H(1)), -1);
  EXPECT_EQ(table.FindBlockByHash(H(1)), nullptr);
  EXPECT_EQ(table.GetSystemBlock(nullptr), nullptr);
  EXPECT_TRUE(table.GetEntryHash(1).IsZero());
  EXPECT_TRUE(table.GetEntrySystemHash(1).IsZero());
  EXPECT_TRUE(table.GetObjectHash(1).IsZero());
  float scaleOffset[4];
  EXPECT_FALSE(table.GetTileScaleOffset(1, H(1), scaleOffset));
  EXPECT_FALSE(table.FindTiledObject(1, nullptr, nullptr, nullptr));
  EXPECT_EQ(table.FindGroupByOwner(&table), -1);
}

TEST(LightingDataTableTest, IndexKeepsTheLowestEntryOfEachObjectId) {
  LightingDataTable table;
  Fill(table, {2, 3}, 1);
  // Entries 1 and 3 share an id; 4 is below every other id so the sort has to move it.
  table.entries[3].objectId = table.entries[1].objectId;
  table.entries[4].objectId = 5;
  ASSERT_TRUE(table.RebuildEntryIndex());
  // The ids are now 100, 101, 102, 101 and 5, so five entries leave four keys: 5, 100, 101, 102.
  // The strict comparison below would fail on a repeated id.
  EXPECT_EQ(table.entryIndex.size, 4u);
  for (size_t i = 1; i < table.entryIndex.size; ++i) {
    EXPECT_LT(table.entryIndex[i - 1].objectId, table.entryIndex[i].objectId);
  }
  EXPECT_EQ(table.FindEntry(table.entries[1].objectId), &table.entries[1]);
  EXPECT_EQ(table.FindEntry(5), &table.entries[4]);
  // 6 falls between the keys 5 and 100, so a search that returned the nearest key without
  // comparing it would fail here.
  EXPECT_EQ(table.FindEntry(6), nullptr);
  // The system hash goes through the entry's system.
  EXPECT_EQ(table.GetEntrySystemHash(5), table.systems[1].hash);
  EXPECT_EQ(table.GetEntryHash(5), table.entries[4].hash);
  EXPECT_EQ(table.FindBlockByHash(table.systems[1].hash), &table.blocks[1]);
}

TEST(LightingDataTableTest, TiledObjectScaleOffsetOfEachTile) {
  LightingDataTable table;
  Fill(table, {1, 1, 1, 1, 1, 1, 1}, 1);
  // Systems 1..6 are a 3 x 2 grid of the object of system 1's first entry.
  table.tiledRefs.PushBack({1, 3, 2});
  const int32_t object = table.entries[1].objectId;
  float so[4] = {};
  // System 5 is tile 4 of the grid. With three columns that is column 4 % 3 = 1 and row 4 / 3 = 1,
  // so the offset is one tile in each direction.
  ASSERT_TRUE(table.GetTileScaleOffset(object, table.systems[1 + 4].hash, so));
  const float third = static_cast<float>(kTextureCoordinateExtent / 3);
  const float half = static_cast<float>(kTextureCoordinateExtent / 2);
  EXPECT_EQ(so[0], third);
  EXPECT_EQ(so[1], half);
  EXPECT_EQ(so[2], third);
  EXPECT_EQ(so[3], half);
  // Tile 2 is the last column of the first row: two tile widths across and none down.
  ASSERT_TRUE(table.GetTileScaleOffset(object, table.systems[1 + 2].hash, so));
  EXPECT_EQ(so[2], static_cast<float>(2.0 * third));
  EXPECT_EQ(so[3], 0.0f);
  // System 0 is not part of the grid; another object id finds nothing.
  EXPECT_FALSE(table.GetTileScaleOffset(object, table.systems[0].hash, so));
  EXPECT_FALSE(table.GetTileScaleOffset(table.entries[0].objectId, table.systems[2].hash, so));

  int32_t first = -1, columns = -1, rows = -1;
  // The null shows that an output the caller does not want can be left out.
  EXPECT_TRUE(table.FindTiledObject(object, &first, &columns, nullptr));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(columns, 3);
  EXPECT_TRUE(table.GetTileGrid(table.systems[1].hash, &columns, &rows));
  EXPECT_EQ(rows, 2);
  // Only the first system of a grid names it.
  EXPECT_FALSE(table.GetTileGrid(table.systems[2].hash, &columns, &rows));
  EXPECT_EQ(table.GetObjectHash(object), table.entries[1].hash);
}

TEST(LightingDataTableTest, AppendThenRemoveRestoresTheTableExactly) {
  LightingDataTable table;
  Fill(table, {2, 1}, 1);
  table.tiledRefs.PushBack({0, 2, 1});
  table.hashes.PushBack(H(9));
  int owner0 = 0, owner1 = 0;
  // Fill made two systems without a group; this puts them into a single one for owner0, and the
  // snapshot is taken afterwards so that it includes that group.
  table.ResetGroups(&owner0);
  ASSERT_EQ(table.groups.size, 1u);
  const Snapshot before(table);

  LightingDataTable scene;
  Fill(scene, {1, 3, 2}, 3);
  scene.tiledRefs.PushBack({1, 2, 1});
  scene.hashes.PushBack(H(77));
  ASSERT_TRUE(table.AppendTable(&owner1, scene));
  EXPECT_EQ(table.entries.size, 9u);
  // The scene's own hash list is not appended, otherwise there would be two.
  EXPECT_EQ(table.hashes.size, 1u);
  // The appended records are renumbered into the table.
  EXPECT_EQ(table.systems[3].firstEntry, 3 + 1);
  EXPECT_EQ(table.systems[3].blockIndex, 3);
  EXPECT_EQ(table.entries[4].systemIndex, 3);
  EXPECT_EQ(table.blocks[3].systemIndex, 3);
  EXPECT_EQ(table.tiledRefs[1].firstSystem, 3);
  EXPECT_EQ(table.FindEntry(scene.entries[5].objectId), &table.entries[3 + 5]);
  ASSERT_EQ(table.FindGroupByOwner(&owner1), 1);

  // The removed group is the last one, so no remaining block moves, which is reported as -1 and 0.
  const LightingBlockShift shift = table.RemoveGroup(1);
  EXPECT_EQ(shift.firstShiftedBlock, -1);
  EXPECT_EQ(shift.blockShift, 0);
  EXPECT_TRUE(Snapshot(table) == before);
}

TEST(LightingDataTableTest, RemovingAnEarlierGroupMovesEveryLaterIndex) {
  LightingDataTable table;
  int owners[3];
  LightingDataTable a, b, c;
  Fill(a, {1}, 1);
  Fill(b, {2, 1}, 2);
  // Bases 1, 2 and 4 keep the system hashes apart: b has two systems and uses tags 2 and 3, so c
  // starts at 4.
  Fill(c, {1, 2}, 4);
  c.tiledRefs.PushBack({1, 1, 1});
  ASSERT_TRUE(table.AppendTable(&owners[0], a));
  ASSERT_TRUE(table.AppendTable(&owners[1], b));
  ASSERT_TRUE(table.AppendTable(&owners[2], c));
  // Kept as an id and a hash because indices change with the removal, while these still identify
  // c's second system and its first entry.
  const int32_t cObject = c.entries[1].objectId;
  const Hash128 cSystem = c.systems[1].hash;

  const LightingBlockShift shift = table.RemoveGroup(1);
  // b held blocks 1 and 2: blocks from 3 on are now two lower.
  EXPECT_EQ(shift.firstShiftedBlock, 3);
  EXPECT_EQ(shift.blockShift, -2);
  ASSERT_EQ(table.systems.size, 3u);
  ASSERT_EQ(table.groups.size, 2u);
  EXPECT_EQ(table.groups[1].firstSystem, 1);
  // Taking out b removes 2 systems, 3 entries and 2 blocks. The second system of c moves from 4 to
  // 2, its first entry from 5 to 2 and its block from 4 to 2.
  EXPECT_EQ(table.systems[2].firstEntry, 2);
  EXPECT_EQ(table.systems[2].blockIndex, 2);
  EXPECT_EQ(table.blocks[2].systemIndex, 2);
  EXPECT_EQ(table.tiledRefs[0].firstSystem, 2);
  const LightingEntry* entry = table.FindEntry(cObject);
  ASSERT_NE(entry, nullptr);
  // Follows the rebuilt index to the entry and from there to its system, so both steps must have
  // been renumbered alike.
  EXPECT_EQ(table.systems[entry->systemIndex].hash, cSystem);
  EXPECT_EQ(table.FindEntry(b.entries[0].objectId), nullptr);
}

TEST(LightingDataTableTest, GroupsOfEmptyTablesAndBadIndices) {
  LightingDataTable table;
  LightingDataTable empty;
  int owner = 0;
  ReportCapture capture;
  // An empty table makes a group without systems; removing it takes only the group.
  ASSERT_TRUE(table.AppendTable(&owner, empty));
  // Pushes records straight into the table, so this system belongs to no group and must outlive
  // the removal of group 0.
  Fill(table, {1}, 1);
  ASSERT_EQ(table.groups.size, 1u);
  const LightingBlockShift shift = table.RemoveGroup(0);
  EXPECT_EQ(shift.firstShiftedBlock, -1);
  EXPECT_EQ(table.groups.size, 0u);
  EXPECT_EQ(table.systems.size, 1u);
  EXPECT_EQ(capture.Count(), 0u);
  // There is no group 3; the call is reported once.
  table.RemoveGroup(3);
  EXPECT_EQ(capture.Count(), 1u);

  // With no systems the groups stay as they are.
  DynamicArray<LightingGroup> groups;
  groups.tag = kMemoryTagDefault;
  AppendLightingGroup(&owner, 4, 2, groups);
  // A count of 0 leaves the list alone, while the count of 5 below replaces it with one group over
  // all five systems. A null owner is valid there and can be found again.
  ResetGroupsToSingle(&owner, 0, groups);
  EXPECT_EQ(groups.size, 1u);
  ResetGroupsToSingle(nullptr, 5, groups);
  ASSERT_EQ(groups.size, 1u);
  EXPECT_EQ(groups[0].systemCount, 5);
  EXPECT_EQ(FindLightingGroupByOwner(groups, nullptr), 0);
  groups.FreeStorage();
}

TEST(LightingDataTableTest, HashCopiesAndComposedScaleOffsets) {
  LightingDataTable table;
  Fill(table, {1, 1}, 1);
  table.hashes.PushBack(H(3));
  DynamicArray<Hash128> out;
  out.tag = kMemoryTagDefault;
  ASSERT_TRUE(table.CopySystemSecondaryHashes(out));
  ASSERT_EQ(out.size, 2u);
  EXPECT_EQ(out[1], table.systems[1].secondaryHash);
  // The copy replaces what out held: its size goes from 2 to 1 instead of growing to 3.
  ASSERT_TRUE(table.CopyHashes(out));
  ASSERT_EQ(out.size, 1u);
  EXPECT_EQ(out[0], H(3));
  out.FreeStorage();

  LightingEntry entry{};
  entry.scaleOffset[0] = 0.5f;
  entry.scaleOffset[1] = 0.25f;
  entry.scaleOffset[2] = 0.1f;
  entry.scaleOffset[3] = 0.2f;
  // Without a renderable there is no local scale and offset to undo, so the entry's own values
  // come back.
  Float4 plain = ComposeEntryScaleOffset(nullptr, entry);
  EXPECT_EQ(plain.x, 0.5f);
  EXPECT_EQ(plain.w, 0.2f);
  // A renderable drawn with scale 2 and offset 0.5 in u maps back before entering the lighting map.
  SetLocalScaleOffsetQuery([](const Renderable&, Float4* out) {
    *out = {2.0f, 1.0f, 0.5f, 0.0f};
    return true;
  });
  // Only a non-null address is needed, as the query above ignores the renderable it is given.
  const Renderable* some = reinterpret_cast<const Renderable*>(&entry);
  const Float4 mapped = ComposeEntryScaleOffset(some, entry);
  SetLocalScaleOffsetQuery(nullptr);
  EXPECT_FLOAT_EQ(mapped.x, 0.25f);
  EXPECT_FLOAT_EQ(mapped.y, 0.25f);
  // The scale is divided by the local one, 0.5 / 2 = 0.25, and the offset then loses the local
  // offset times that result: 0.1 - 0.5 * 0.25 = -0.025.
  EXPECT_FLOAT_EQ(mapped.z, -0.125f + 0.1f);
  EXPECT_FLOAT_EQ(mapped.w, 0.2f);
}

TEST(LightingDataTableTest, HolderRecordsAreAbsentUntilRegistered) {
  int owner = 0;
  LightingDataTable scene;
  Fill(scene, {1}, 1);
  // Holds only if no earlier test left records registered.
  EXPECT_EQ(GetLightingDataTable(), nullptr);
  EXPECT_EQ(GetLightingDataSettings(), nullptr);
  EXPECT_FALSE(AppendSceneLightingData(&owner, scene));

  LightingDataTable table;
  LightingDataSettings settings;
  settings.Init();
  EXPECT_EQ(settings.values[3], 1.0f);
  EXPECT_TRUE(settings.IsEnabled());
  settings.mode = 2;
  EXPECT_FALSE(settings.IsEnabled());
  // Mode 2 disables the settings only while flagA is on; clearing the flag enables them again with
  // the mode unchanged.
  settings.flagA = 0;
  EXPECT_TRUE(settings.IsEnabled());
  // The records point at locals of this test, so they must be unregistered before it returns.
  const LightingDataHolderRecords records = {&table, &settings};
  SetLightingDataHolderRecords(&records);
  EXPECT_TRUE(AppendSceneLightingData(&owner, scene));
  EXPECT_NE(GetLightingDataTable()->FindEntry(scene.entries[0].objectId), nullptr);
  LightingBlockShift shift{};
  EXPECT_TRUE(RemoveSceneLightingData(&owner, &shift));
  // The first call took the owner's group away, so the second finds nothing to remove.
  EXPECT_FALSE(RemoveSceneLightingData(&owner, &shift));
  EXPECT_EQ(table.entries.size, 0u);
  SetLightingDataHolderRecords(nullptr);
  EXPECT_EQ(GetLightingDataSettings(), nullptr);
}

}  // namespace
