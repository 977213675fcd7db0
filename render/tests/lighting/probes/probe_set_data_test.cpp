// The probe set: its stored bytes and every reader giving the same arrays back, the checks on
// stored data (index entries naming no range, cells naming missing probes or cells, too few hull
// rays, occlusion arrays longer than one), the range look-ups and the real-time attachment.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/lighting/probes/probe_set_data.h"
#include "serialization/tests/stored_object.h"

namespace {

int gChanged = 0;
int CountChange() { return ++gChanged; }

Hash128 Key(uint8_t first) {
  Hash128 key;
  key.bytes[0] = first;
  key.bytes[15] = static_cast<uint8_t>(first ^ 0x5A);
  return key;
}

class ProbeSetDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DefineProbeSetDataClass();
    ASSERT_TRUE(StartObjectSystem());
    GetEngineEventList(kEventListLightingDataChanged).Add(&CountChange);
    gChanged = 0;
  }
  void TearDown() override {
    for (ProbeSetData* set : sets_) DestroyObjectNow(set);
    GetEngineEventList(kEventListLightingDataChanged).Remove(&CountChange);
    StopObjectSystem();
    UndefineProbeSetDataClass();
  }

  ProbeSetData* NewSet() {
    auto* set = static_cast<ProbeSetData*>(CreateObjectOfType(&ProbeSetData::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(set, nullptr);
    sets_.push_back(set);
    return set;
  }

  // Six probes, two cells that neighbour each other (one inner, one hull), three ranges and an
  // index whose stored order is kept, coefficients and two occlusion records.
  ProbeSetData* FilledSet() {
    ProbeSetData* set = NewSet();
    set->SetName("probes");
    ProbeSetRecord& r = set->GetRecord();
    for (int i = 0; i < 6; ++i) r.positions.PushBack({float(i), float(i * 2), float(-i)});
    for (int i = 0; i < 6; ++i) r.tetrahedralization.hullRays.PushBack({0.0f, float(i) * 0.5f, 1.0f});
    ProbeTetrahedron inner{{0, 1, 2, 3}, {1, 1, 1, 1}, {}};
    ProbeTetrahedron hull{{1, 2, 3, -1}, {0, 0, 0, 0}, {}};
    for (int i = 0; i < 12; ++i) {
      inner.matrix.m[i] = float(i) * 0.25f;
      hull.matrix.m[i] = -float(i);
    }
    r.tetrahedralization.tetrahedra.PushBack(inner);
    r.tetrahedralization.tetrahedra.PushBack(hull);
    r.ranges.PushBack({Key(3), 0, 2});
    r.ranges.PushBack({Key(1), 2, 3});
    r.ranges.PushBack({Key(2), 10, 4});
    // Sorted by the key order: keys 1, 2, 3.
    r.rangeIndex.PushBack({Key(1), 1});
    r.rangeIndex.PushBack({Key(2), 2});
    r.rangeIndex.PushBack({Key(3), 0});
    SphericalHarmonicsL2 sh[6];
    for (int p = 0; p < 6; ++p) {
      for (int k = 0; k < 27; ++k) sh[p].coefficients[k] = float(p * 27 + k);
    }
    EXPECT_TRUE(set->SetCoefficients(sh, 6));
    set->GetOcclusion().PushBack({4, 0.5f});
    set->GetOcclusion().PushBack({7, 0.25f});
    set->CheckCells();
    return set;
  }

  static void ExpectSameArrays(const ProbeSetData& a, const ProbeSetData& b) {
    const ProbeSetRecord& x = a.GetRecord();
    const ProbeSetRecord& y = b.GetRecord();
    auto same = [](const auto& p, const auto& q) {
      ASSERT_EQ(p.size, q.size);
      if (p.size != 0) {
        EXPECT_EQ(std::memcmp(p.data, q.data, p.size * sizeof(*p.data)), 0);
      }
    };
    same(x.tetrahedralization.tetrahedra, y.tetrahedralization.tetrahedra);
    same(x.tetrahedralization.hullRays, y.tetrahedralization.hullRays);
    same(x.ranges, y.ranges);
    same(x.positions, y.positions);
    same(x.rangeIndex, y.rangeIndex);
    same(a.GetCoefficients(), b.GetCoefficients());
    same(a.GetOcclusion(), b.GetOcclusion());
    EXPECT_STREQ(a.GetName(), b.GetName());
  }

  std::vector<ProbeSetData*> sets_;
};

// The stored bytes of a filled set: each array's count and its fixed-size records.
TEST_F(ProbeSetDataTest, WritesFixedSizeRecordsAndEveryReaderGivesTheSameArraysBack) {
  ProbeSetData* set = FilledSet();
  StoredObject stored;
  stored.Store(*set, "ProbeSetData");
  const std::vector<uint8_t> bytes = stored.Bytes();
  const size_t name = 4 + 8;  // "probes" padded to 4
  const size_t expected = name + (4 + 2 * 80) + (4 + 6 * 12) + (4 + 3 * 24) + (4 + 6 * 12) + (4 + 3 * 20) +
                          (4 + 6 * 108) + (4 + 2 * 16);
  ASSERT_EQ(bytes.size(), expected);
  // The first cell: vertices, neighbours, then the matrix row by row.
  int32_t words[8];
  std::memcpy(words, bytes.data() + name + 4, sizeof words);
  EXPECT_EQ(std::vector<int32_t>(words, words + 8), (std::vector<int32_t>{0, 1, 2, 3, 1, 1, 1, 1}));
  float secondStored;
  std::memcpy(&secondStored, bytes.data() + name + 4 + 32 + 4, 4);
  EXPECT_EQ(secondStored, set->GetRecord().tetrahedralization.tetrahedra.data[0].matrix.Get(0, 1));
  // The last occlusion record: 1, index, 1, occlusion.
  const uint8_t* last = bytes.data() + bytes.size() - 16;
  const int32_t one = 1, index = 7;
  const float occlusion = 0.25f;
  EXPECT_EQ(std::memcmp(last, &one, 4), 0);
  EXPECT_EQ(std::memcmp(last + 4, &index, 4), 0);
  EXPECT_EQ(std::memcmp(last + 8, &one, 4), 0);
  EXPECT_EQ(std::memcmp(last + 12, &occlusion, 4), 0);
  const uint8_t recordStart[4] = {1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(last, recordStart, 4), 0);

  ProbeSetData* binary = NewSet();
  gChanged = 0;
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(*binary), stored.Size());
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(gChanged, 1);  // every transfer ends by firing the list
  ExpectSameArrays(*set, *binary);
  EXPECT_TRUE(binary->IsUsable());

  ProbeSetData* named = NewSet();
  stored.ReadNamed(*named, "ProbeSetData");
  ExpectSameArrays(*set, *named);
}

// An index stored out of key order stays as stored; an entry naming no range is dropped.
TEST_F(ProbeSetDataTest, TheRangeIndexIsReadAsStoredWithoutEntriesThatNameNoRange) {
  ProbeSetData* set = FilledSet();
  DynamicArray<ProbeRangeIndexEntry>& index = set->GetRecord().rangeIndex;
  index.data[0] = {Key(3), 0};
  index.data[2] = {Key(1), 1};
  index.PushBack({Key(9), 3});  // ranges has 3 entries
  StoredObject stored;
  stored.Store(*set, "ProbeSetData");
  ProbeSetData* read = NewSet();
  ReportCapture reports;
  stored.ReadBinary<BinaryReader>(*read);
  const DynamicArray<ProbeRangeIndexEntry>& got = read->GetRecord().rangeIndex;
  ASSERT_EQ(got.size, 3u);
  EXPECT_EQ(got.data[0].key, Key(3));
  EXPECT_EQ(got.data[1].key, Key(2));
  EXPECT_EQ(got.data[2].key, Key(1));
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(read->FindRange(Key(9)).first, -1);
}

TEST_F(ProbeSetDataTest, RangesAreFoundByKeyAndMapLocalIndices) {
  ProbeSetData* set = FilledSet();
  const ProbeRangeResult absent = set->FindRange(Key(77));
  EXPECT_EQ(absent.first, -1);
  EXPECT_EQ(absent.count, 0);
  const ProbeRangeResult present = set->FindRange(Key(2));
  EXPECT_EQ(present.first, 10);
  EXPECT_EQ(present.count, 4);
  EXPECT_EQ(MapRangeProbe(present, 3), 13);
  EXPECT_EQ(MapRangeProbe(present, 4), -1);
  EXPECT_EQ(MapRangeProbe(absent, 0), -1);
  // The run-time look-up is stale until rebuilt.
  EXPECT_EQ(set->FindFirstProbe(Key(1)), -1);
  ASSERT_TRUE(set->RebuildRangeLookup());
  EXPECT_EQ(set->FindFirstProbe(Key(1)), 2);
  EXPECT_EQ(set->FindFirstProbe(Key(3)), 0);
  EXPECT_EQ(set->FindFirstProbe(Key(77)), -1);
}

TEST_F(ProbeSetDataTest, RealtimeCoefficientsAttachOnlyWithOnePerProbeAndNullAlwaysDetaches) {
  ProbeSetData* set = FilledSet();
  DynamicArray<SphericalHarmonicsL2> five, six;
  five.tag = six.tag = kMemoryTagDefault;
  ASSERT_TRUE(ResizeArrayElements(five, 5, kMemoryTagDefault));
  ASSERT_TRUE(ResizeArrayElements(six, 6, kMemoryTagDefault));
  gChanged = 0;
  set->AttachRealtimeCoefficients(&five);
  EXPECT_EQ(set->GetRealtimeCoefficients(), nullptr);
  EXPECT_EQ(gChanged, 0);
  set->AttachRealtimeCoefficients(&six);
  EXPECT_EQ(set->GetRealtimeCoefficients(), &six);
  EXPECT_EQ(gChanged, 1);
  set->AttachRealtimeCoefficients(&five);
  EXPECT_EQ(set->GetRealtimeCoefficients(), &six);
  // The owner can always take its array back before freeing it.
  set->AttachRealtimeCoefficients(nullptr);
  EXPECT_EQ(set->GetRealtimeCoefficients(), nullptr);
  EXPECT_EQ(gChanged, 2);
  five.FreeStorage();
  six.FreeStorage();
}

// Stored cells that name a missing probe or cell, or too few hull rays: the set keeps its arrays
// but is not walked, with one report.
TEST_F(ProbeSetDataTest, DamagedCellsMakeTheSetUnusable) {
  struct Case {
    const char* what;
    void (*damage)(ProbeSetRecord&);
  };
  const Case cases[] = {
      {"vertex 7 of 6 probes", [](ProbeSetRecord& r) { r.tetrahedralization.tetrahedra.data[0].probes[2] = 7; }},
      {"a negative inner vertex", [](ProbeSetRecord& r) { r.tetrahedralization.tetrahedra.data[0].probes[1] = -1; }},
      {"neighbour 99 of 10 cells",
       [](ProbeSetRecord& r) {
         while (r.tetrahedralization.tetrahedra.size < 10) {
           r.tetrahedralization.tetrahedra.PushBack(r.tetrahedralization.tetrahedra.data[0]);
         }
         r.tetrahedralization.tetrahedra.data[9].neighbours[3] = 99;
       }},
      {"4 hull rays for 6 positions", [](ProbeSetRecord& r) { r.tetrahedralization.hullRays.size = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeSetData* set = FilledSet();
    c.damage(set->GetRecord());
    StoredObject stored;
    stored.Store(*set, "ProbeSetData");
    ProbeSetData* read = NewSet();
    ReportCapture reports;
    EXPECT_EQ(stored.ReadBinary<BinaryReader>(*read), stored.Size());
    EXPECT_FALSE(read->IsUsable());
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(read->GetRecord().tetrahedralization.tetrahedra.size, set->GetRecord().tetrahedralization.tetrahedra.size);
  }
}

// An occlusion record whose stored count says 3 gives its first value; the two others are skipped,
// so the next record is read where it is.
TEST_F(ProbeSetDataTest, AnOcclusionArrayOfThreeKeepsTheFollowingFieldsAligned) {
  ProbeSetData* set = FilledSet();
  StoredObject stored;
  stored.Store(*set, "ProbeSetData");
  std::vector<uint8_t> bytes = stored.Bytes();
  const size_t first = bytes.size() - 32;  // the first of the two records
  const uint32_t three = 3;
  std::memcpy(bytes.data() + first, &three, 4);
  const int32_t surplus[2] = {55, 66};
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(first + 8), reinterpret_cast<const uint8_t*>(surplus),
               reinterpret_cast<const uint8_t*>(surplus) + 8);
  stored.SetBytes(bytes);
  ProbeSetData* read = NewSet();
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(*read), stored.Size());
  ASSERT_EQ(read->GetOcclusion().size, 2u);
  EXPECT_EQ(read->GetOcclusion().data[0].lightIndex, 4);
  EXPECT_EQ(read->GetOcclusion().data[0].occlusion, 0.5f);
  EXPECT_EQ(read->GetOcclusion().data[1].lightIndex, 7);
  EXPECT_EQ(read->GetOcclusion().data[1].occlusion, 0.25f);
}

// A stored count of 0 leaves a new record's defaults.
TEST_F(ProbeSetDataTest, AnEmptyOcclusionValueKeepsTheDefault) {
  ProbeSetData* set = FilledSet();
  StoredObject stored;
  stored.Store(*set, "ProbeSetData");
  std::vector<uint8_t> bytes = stored.Bytes();
  const size_t first = bytes.size() - 32;
  const uint32_t zero = 0;
  std::memcpy(bytes.data() + first, &zero, 4);
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(first + 4), bytes.begin() + static_cast<std::ptrdiff_t>(first + 8));
  stored.SetBytes(bytes);
  ProbeSetData* read = NewSet();
  EXPECT_EQ(stored.ReadBinary<BinaryReader>(*read), stored.Size());
  ASSERT_EQ(read->GetOcclusion().size, 2u);
  EXPECT_EQ(read->GetOcclusion().data[0].lightIndex, kProbeOcclusionNoLight);
  EXPECT_EQ(read->GetOcclusion().data[0].occlusion, 0.5f);
}

}  // namespace
