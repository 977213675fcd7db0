/*
 * Checks the table of 32 named area costs: finding an area by name, passing costs on to the
 * crowd's filter, and the stored form. Expected bytes are assembled by hand in StoredAreas rather
 * than by the writer, so a written table is compared with an independent image. That image, in
 * native or reversed byte order, is then fed to the binary, swapped and named readers. Each table
 * comes from NewTable with its defaults set, and the fixture destroys it before the manager's own
 * teardown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "navigation/crowd/crowd_simulation.h"
#include "navigation/navigation_area_table.h"
#include "navigation/tests/manager/navigation_manager_test_support.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"

namespace {

// The stored list written by hand: count, then per entry the name's length, its bytes padded to 4,
// and the cost; every scalar reversed when asked.
std::vector<uint8_t> StoredAreas(const std::vector<std::pair<std::string, float>>& entries, bool reversed) {
  std::vector<uint8_t> out;
  auto put = [&](auto value) {
    uint8_t bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    // Only scalars pass through here. The characters of a name have no byte order and are appended
    // as they are.
    if (reversed) std::reverse(bytes, bytes + sizeof value);
    out.insert(out.end(), bytes, bytes + sizeof value);
  };
  put(static_cast<int32_t>(entries.size()));
  for (const auto& [name, cost] : entries) {
    put(static_cast<uint32_t>(name.size()));
    // Padding can be worked out from the total size because everything before the name is a
    // multiple of 4 long. "area 5" has 6 bytes and gets two zeros; "Leap" has 4 and gets none.
    out.insert(out.end(), name.begin(), name.end());
    while (out.size() % 4 != 0) out.push_back(0);
    put(cost);
  }
  return out;
}

// Each entry has its own name and cost, such as "area 3" with 13, so an entry read into the wrong
// place shows up.
std::vector<std::pair<std::string, float>> Entries(int32_t count) {
  std::vector<std::pair<std::string, float>> entries;
  for (int32_t i = 0; i < count; ++i) entries.emplace_back("area " + std::to_string(i), 10.0f + static_cast<float>(i));
  return entries;
}

// Returns a std::string so that comparisons look at the text and not at pointers.
std::string NameOf(const NavigationAreaTable& table, uint32_t i) { return table.areas[i].name.CStr(); }

class NavigationAreaTableTest : public NavigationManagerTest {
 protected:
  NavigationAreaTable* NewTable() {
    auto* table = static_cast<NavigationAreaTable*>(
        CreateObjectOfType(&NavigationAreaTable::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    // ASSERT_NE cannot be used in a function that returns a value, so a failed creation is
    // recorded and null goes back to the caller.
    EXPECT_NE(table, nullptr);
    if (table != nullptr) {
      table->ResetToDefaults();
      tables_.push_back(table);
    }
    return table;
  }
  void TearDown() override {
    for (Object* table : tables_) DestroyObjectNow(table);
    NavigationManagerTest::TearDown();
  }

 private:
  std::vector<Object*> tables_;
};

TEST_F(NavigationAreaTableTest, DefaultsAndNameLookUp) {
  NavigationAreaTable* table = NewTable();
  EXPECT_EQ(NameOf(*table, 0), "Passable");
  EXPECT_EQ(NameOf(*table, 1), "Not Passable");
  EXPECT_EQ(NameOf(*table, 2), "Leap");
  EXPECT_EQ(table->areas[2].cost, kAreaTwoDefaultCost);
  EXPECT_EQ(table->areas[31].cost, 1.0f);
  ReportCapture reports;
  struct Case {
    const char* name;
    int32_t index;
    size_t warnings;
  };
  // The empty name finds the first unnamed entry, 3. A shorter name, a longer one and one in
  // another case all miss with -1. "Regular" is held by no entry, yet it resolves to 0 and warns
  // once.
  const Case cases[] = {{"", 3, 0},         {"Passable", 0, 0}, {"Not Passable", 1, 0}, {"Leap", 2, 0},
                        {"Pass", -1, 0},    {"passable", -1, 0}, {"Leaps", -1, 0},       {"Regular", 0, 1}};
  for (const Case& c : cases) {
    reports.Clear();
    EXPECT_EQ(table->FindAreaByName(CoreString(c.name)), c.index) << '"' << c.name << '"';
    // Stops the test on a mismatch, since the next check indexes the first report.
    ASSERT_EQ(reports.Count(), c.warnings) << c.name;
    if (c.warnings != 0) {
      EXPECT_EQ(reports.reports[0].flags, kReportWarning);
    }
  }
  // An earlier entry renamed to the empty string is found first.
  table->areas[1].name = "";
  EXPECT_EQ(table->FindAreaByName(CoreString("")), 1);
}

TEST_F(NavigationAreaTableTest, CostsAreStoredAndForwardedOnlyForAreasBelow32) {
  ASSERT_NE(manager->LoadAsset(GridAsset(1)), 0);
  // This points at the crowd's live filter, so the costs set below can be seen through it without
  // fetching it again.
  const PolygonFilter* crowdCosts = manager->GetCrowd()->DefaultFilter();
  ASSERT_NE(crowdCosts, nullptr);
  NavigationAreaTable* table = NewTable();
  ReportCapture reports;
  table->SetCost(31, 4.0f);
  EXPECT_EQ(table->GetCost(31), 4.0f);
  EXPECT_EQ(crowdCosts->AreaCost[31], 4.0f);
  EXPECT_EQ(reports.Count(), 0u);
  // The first index past the table, and a negative one, which turns into 4294967295 as unsigned.
  // Both must be refused alike.
  for (uint32_t index : {32u, static_cast<uint32_t>(-1)}) {
    reports.Clear();
    table->SetCost(index, 9.0f);
    ASSERT_EQ(reports.Count(), 1u) << index;
    EXPECT_EQ(reports.reports[0].flags, kReportError);
    reports.Clear();
    // A refused read gives 0 and sends its own report, apart from that of the setter.
    EXPECT_EQ(table->GetCost(index), 0.0f);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].text, kNavigationAreaIndexError);
  }
  // The refused 9 must not have landed in another entry or in the crowd's costs, as it would if
  // the index were wrapped or clamped.
  for (uint32_t i = 0; i < 31; ++i) EXPECT_NE(table->areas[i].cost, 9.0f);
  for (float cost : crowdCosts->AreaCost) EXPECT_NE(cost, 9.0f);
}

TEST_F(NavigationAreaTableTest, EveryKindWritesAndReadsTheListOf32) {
  NavigationAreaTable* table = NewTable();
  // The 22 characters need two bytes of padding, and neither the name nor the cost is a default,
  // so a reader that did nothing would be noticed.
  table->areas[5].name = "Water with a long name";
  table->areas[5].cost = 3.5f;
  std::vector<std::pair<std::string, float>> expected;
  // Copied before writing, because a transfer can itself change a name in the table.
  for (const NavigationAreaEntry& entry : table->areas) expected.emplace_back(entry.name.CStr(), entry.cost);
  const std::vector<uint8_t> written = WriteStoredBytes(*table);
  EXPECT_EQ(written, StoredAreas(expected, false));

  auto expectSame = [&](const NavigationAreaTable& read, const char* kind) {
    for (uint32_t i = 0; i < kNavigationAreaCount; ++i) {
      EXPECT_EQ(NameOf(read, i), expected[i].first) << kind << " " << i;
      EXPECT_EQ(read.areas[i].cost, expected[i].second) << kind << " " << i;
    }
  };
  NavigationAreaTable* binary = NewTable();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*binary, written));
  expectSame(*binary, "binary");
  NavigationAreaTable* swapped = NewTable();
  // The reversed image stands for data from a machine of the other byte order; the values read
  // must come out the same.
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*swapped, StoredAreas(expected, true)));
  expectSame(*swapped, "swapped");
  StoredObject stored;
  stored.Store(*table, kNavigationAreaTableTypeName);
  NavigationAreaTable* named = NewTable();
  stored.ReadNamed(*named, kNavigationAreaTableTypeName);
  EXPECT_FALSE(stored.failed);
  expectSame(*named, "named");
}

// Longer lists load their first 32 entries; shorter ones leave the entries beyond them as they were.
TEST_F(NavigationAreaTableTest, StoredListsOfOtherLengths) {
  // Stays at the defaults throughout, and so gives the expected values for entries that a short
  // list does not reach.
  NavigationAreaTable* model = NewTable();
  StoredObject stored;
  stored.Store(*model, kNavigationAreaTableTypeName);
  for (int32_t count : {40, 5}) {
    const std::vector<std::pair<std::string, float>> entries = Entries(count);
    auto check = [&](const NavigationAreaTable& read, const char* kind) {
      for (uint32_t i = 0; i < kNavigationAreaCount; ++i) {
        // With 40 stored, all 32 entries are replaced, the last by cost 41, and eight are dropped.
        // With 5, entries 0 to 4 get costs 10 to 14 and the rest keep their defaults.
        if (static_cast<int32_t>(i) < count) {
          EXPECT_EQ(NameOf(read, i), entries[i].first) << kind << " " << count << " " << i;
          EXPECT_EQ(read.areas[i].cost, entries[i].second) << kind << " " << count << " " << i;
        } else {
          EXPECT_EQ(NameOf(read, i), NameOf(*model, i)) << kind << " " << count << " " << i;
          EXPECT_EQ(read.areas[i].cost, model->areas[i].cost) << kind << " " << count << " " << i;
        }
      }
    };
    NavigationAreaTable* binary = NewTable();
    ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*binary, StoredAreas(entries, false)));
    check(*binary, "binary");
    NavigationAreaTable* swapped = NewTable();
    ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*swapped, StoredAreas(entries, true)));
    check(*swapped, "swapped");
    // Store ran once, on the model with its 32 entries; only the bytes are exchanged here, so the
    // count in the data differs from the one stored with the model.
    stored.SetBytes(StoredAreas(entries, false));
    NavigationAreaTable* named = NewTable();
    stored.ReadNamed(*named, kNavigationAreaTableTypeName);
    EXPECT_FALSE(stored.failed);
    check(*named, "named");
  }
}

TEST_F(NavigationAreaTableTest, TheLegacyNameIsReplacedAfterEveryTransferWritesIncluded) {
  NavigationAreaTable* table = NewTable();
  table->areas[0].name = kNavigationAreaLegacyName;
  // The bytes go out before the name is replaced, so they still carry the old one. The name starts
  // at 8, after the count and its length of 4 bytes each, and its 7 characters end at 15.
  const std::vector<uint8_t> written = WriteStoredBytes(*table);
  // Stored with the old name, held with the new one.
  EXPECT_EQ(std::string(written.begin() + 8, written.begin() + 15), kNavigationAreaLegacyName);
  EXPECT_EQ(NameOf(*table, 0), kNavigationAreaPassableName);
  NavigationAreaTable* read = NewTable();
  // These bytes hold the old name, so this shows the replacement on reading too.
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, written));
  EXPECT_EQ(NameOf(*read, 0), kNavigationAreaPassableName);
  ReportCapture reports;
  // The old name still finds entry 0 although the entry no longer bears it, at the price of one
  // report.
  EXPECT_EQ(read->FindAreaByName(CoreString(kNavigationAreaLegacyName)), 0);
  EXPECT_EQ(reports.Count(), 1u);
}

}  // namespace
