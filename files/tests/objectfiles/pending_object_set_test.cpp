#include "files/objectfiles/pending_object_set.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Object* FakeObject(int n) { return reinterpret_cast<Object*>(static_cast<uintptr_t>(n) * 16); }

PendingObject Record(GlobalObjectId id) { return PendingObject{id, 0, 0, 1, 0, nullptr, FakeObject(id), nullptr}; }

std::vector<GlobalObjectId> VisitedIds(PendingObjectSet& set) {
  std::vector<GlobalObjectId> ids;
  set.ForEach([&ids](const PendingObject& entry) { ids.push_back(entry.id); });
  return ids;
}

TEST(PendingObjectSetTest, RecordsStayInPlaceAcrossBlocksAndAreVisitedInTheOrderAdded) {
  PendingObjectSet set(kMemoryTagDefault);
  const int count = static_cast<int>(PendingObjectSet::kBlockRecords) * 3 + 7;
  std::vector<PendingObject*> records;
  std::vector<GlobalObjectId> expected;
  // Descending ids: the visit order is the order added, not the ids' order.
  for (int i = 0; i < count; ++i) {
    const GlobalObjectId id = 2 * (count - i);
    records.push_back(set.Add(Record(id)));
    ASSERT_NE(records.back(), nullptr);
    expected.push_back(id);
  }
  EXPECT_EQ(set.Size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    ASSERT_EQ(set.Find(expected[i]), records[i]) << i;
    EXPECT_EQ(records[i]->object, FakeObject(expected[i]));
  }
  EXPECT_EQ(VisitedIds(set), expected);
  EXPECT_EQ(set.Find(1), nullptr);
  // The reserved keys of the index are never pending and cannot be added.
  EXPECT_EQ(set.Find(0), nullptr);
  EXPECT_EQ(set.Find(-1), nullptr);
  EXPECT_EQ(set.Add(Record(0)), nullptr);
  EXPECT_EQ(set.Add(Record(-1)), nullptr);
  EXPECT_EQ(set.Size(), static_cast<size_t>(count));
}

TEST(PendingObjectSetTest, AnErasedRecordIsSkippedAndItsPlaceServesTheNextAdd) {
  PendingObjectSet set(kMemoryTagDefault);
  PendingObject* a = set.Add(Record(2));
  PendingObject* b = set.Add(Record(4));
  set.Add(Record(6));
  set.Erase(b);
  EXPECT_EQ(set.Find(4), nullptr);
  EXPECT_EQ(set.Size(), 2u);
  EXPECT_EQ(VisitedIds(set), (std::vector<GlobalObjectId>{2, 6}));
  PendingObject* c = set.Add(Record(8));
  EXPECT_EQ(c, b);
  EXPECT_EQ(set.Find(8), c);
  EXPECT_EQ(set.Find(2), a);
  EXPECT_EQ(VisitedIds(set), (std::vector<GlobalObjectId>{2, 8, 6}));

  set.Clear();
  EXPECT_TRUE(set.Empty());
  EXPECT_TRUE(VisitedIds(set).empty());
  EXPECT_EQ(set.Find(2), nullptr);
  // Usable again after a clear, past the block it keeps.
  for (GlobalObjectId id = 2; id <= 2 * 3000; id += 2) ASSERT_NE(set.Add(Record(id)), nullptr);
  EXPECT_EQ(set.Size(), 3000u);
  EXPECT_EQ(set.Find(5000)->id, 5000);
}

// Records created without a load asked for are counted through every way a record changes, so that
// a load that asked for all of its objects can skip looking for unread ones.
TEST(PendingObjectSetTest, RecordsWhoseLoadWasNotAskedForAreCountedThroughMarkEraseAndClear) {
  PendingObjectSet set(kMemoryTagDefault);
  PendingObject* created[3];
  for (int i = 0; i < 3; ++i) {
    created[i] = set.Add(PendingObject{2 * (i + 1), 0, 0, 0, 0, nullptr, FakeObject(i + 1), nullptr});
    ASSERT_NE(created[i], nullptr);
  }
  ASSERT_NE(set.Add(Record(8)), nullptr);
  EXPECT_EQ(set.UnrequestedCount(), 3u);
  set.MarkLoadRequested(created[0]);
  set.MarkLoadRequested(created[0]);  // a second ask changes nothing
  EXPECT_EQ(created[0]->loadRequested, 1);
  EXPECT_EQ(set.UnrequestedCount(), 2u);
  set.Erase(created[0]);  // requested: the count stays
  EXPECT_EQ(set.UnrequestedCount(), 2u);
  set.Erase(created[1]);
  EXPECT_EQ(set.UnrequestedCount(), 1u);
  // A freed record handed out again starts from what its new add says.
  ASSERT_NE(set.Add(Record(10)), nullptr);
  EXPECT_EQ(set.UnrequestedCount(), 1u);
  set.Clear();
  EXPECT_EQ(set.UnrequestedCount(), 0u);
}

// Ids that step by two from the first are found by their place; any other id, and one of that
// range added again after its erase, through the index. Both ways must agree on every step.
TEST(PendingObjectSetTest, IdsOfTheRunAndIdsOfTheIndexAreFoundAndErasedAlike) {
  PendingObjectSet set(kMemoryTagDefault);
  for (GlobalObjectId id : {10, 12, 14, 16}) ASSERT_NE(set.Add(Record(id)), nullptr);
  // 20 breaks the step; 18, the next step after it, is not of the run either.
  PendingObject* twenty = set.Add(Record(20));
  PendingObject* eighteen = set.Add(Record(18));
  ASSERT_NE(twenty, nullptr);
  ASSERT_NE(eighteen, nullptr);
  for (GlobalObjectId id : {10, 12, 14, 16, 18, 20}) ASSERT_NE(set.Find(id), nullptr) << id;
  for (GlobalObjectId id : {8, 11, 22}) EXPECT_EQ(set.Find(id), nullptr) << id;

  // 12 erased, then added again: it takes its old record through the index.
  PendingObject* twelve = set.Find(12);
  set.Erase(twelve);
  EXPECT_EQ(set.Find(12), nullptr);
  PendingObject* again = set.Add(Record(12));
  EXPECT_EQ(again, twelve);
  EXPECT_EQ(set.Find(12), again);
  set.Erase(again);
  EXPECT_EQ(set.Find(12), nullptr);
  // Its record now serves 30, and neither 12 nor 14 is found through it.
  PendingObject* thirty = set.Add(Record(30));
  EXPECT_EQ(thirty, twelve);
  EXPECT_EQ(set.Find(12), nullptr);
  EXPECT_EQ(set.Find(30), thirty);
  EXPECT_EQ(set.Find(14)->id, 14);
  set.Erase(set.Find(14));
  set.Erase(twenty);
  EXPECT_EQ(set.Find(14), nullptr);
  EXPECT_EQ(set.Find(20), nullptr);
  EXPECT_EQ(set.Size(), 4u);
  EXPECT_EQ(VisitedIds(set), (std::vector<GlobalObjectId>{10, 30, 16, 18}));

  // After a clear a new run starts anywhere.
  set.Clear();
  for (GlobalObjectId id : {101, 103, 105}) ASSERT_NE(set.Add(Record(id)), nullptr);
  EXPECT_EQ(set.Find(103)->id, 103);
  EXPECT_EQ(set.Find(10), nullptr);
}

TEST(PendingObjectSetTest, ReservedRoomIsUsedBeforeAnyNewBlockAndRefusesImpossibleCounts) {
  PendingObjectSet set(kMemoryTagDefault);
  set.Add(Record(2));
  ASSERT_TRUE(set.Reserve(5000));
  std::vector<PendingObject*> records;
  for (GlobalObjectId id = 4; id < 4 + 2 * 5000; id += 2) records.push_back(set.Add(Record(id)));
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_NE(records[i], nullptr);
    EXPECT_EQ(set.Find(records[i]->id), records[i]);
  }
  EXPECT_EQ(set.Size(), 5001u);
  EXPECT_EQ(VisitedIds(set).size(), 5001u);
  EXPECT_FALSE(set.Reserve(size_t{1} << 40));
  EXPECT_EQ(set.Size(), 5001u);
}

}  // namespace
