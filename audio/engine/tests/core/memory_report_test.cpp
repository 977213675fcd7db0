/*
 * Checks how MemoryReport files bytes under single-bit categories in two separate sets, and how
 * ReportOnce and GetMemoryUse walk objects that own one another. A shared object is counted once
 * within a walk, yet a new query counts it afresh.
 */
#include <gtest/gtest.h>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/memory_report.h"

namespace {

TEST(MemoryReportTest, CategoriesSumsAndTotal) {
  MemoryReport report;
  report.Init();
  MemoryReport::Add(&report, false, kMemoryCategorySounds, 100);
  MemoryReport::Add(&report, false, kMemoryCategoryEffectUnits, 40);
  // 0x200 is the sounds bit; 0x4200 adds the effect units bit, 100 + 40 = 140.
  EXPECT_EQ(report.Sum(0x200, 0), 100u);
  EXPECT_EQ(report.Sum(0x4200, 0), 140u);
  EXPECT_EQ(report.total, 140u);
  // Not a single bit, or a bit past the set: nothing.
  for (uint32_t category : {0x300u, 0u, 0x400000u}) MemoryReport::Add(&report, false, category, 7);
  // The second set reaches further than the first: 0x2000000 is still accepted below, 0x4000000 is
  // not.
  MemoryReport::Add(&report, true, 0x4000000u, 7);
  EXPECT_EQ(report.total, 140u);
  MemoryReport::Add(&report, true, 0x2000000u, 5);
  EXPECT_EQ(report.Sum(0, 0x2000000u), 5u);
  // Even a full mask covers its own set alone, so the 5 bytes of the second set stay out.
  EXPECT_EQ(report.Sum(0xFFFFFFFFu, 0), 140u);
  MemoryReport::Add(nullptr, false, kMemoryCategorySounds, 1);  // does nothing
}

// A sound that owns a codec which another sound shares.
struct TestObject : ReportedObject {
  uint32_t category = kMemoryCategorySounds;
  uint32_t bytes = 0;
  TestObject* owned = nullptr;
  int reports = 0;
  // A null report adds nothing but still goes on to the owned object.
  int32_t ReportMemory(MemoryReport* report) override {
    if (report != nullptr) {
      ++reports;
      MemoryReport::Add(report, false, category, bytes);
    }
    return owned != nullptr ? ReportOnce(owned, report) : kAudioOk;
  }
};

TEST(MemoryReportTest, SharedObjectsCountOnceAndQueriesRepeat) {
  TestObject codec;
  codec.category = kMemoryCategoryCodecs;
  codec.bytes = 30;
  TestObject first, second, parent;
  first.bytes = 100;
  first.owned = &codec;
  second.bytes = 50;
  second.owned = &codec;
  MemoryReport report;
  report.Init();
  ReportOnce(&first, &report);
  ReportOnce(&second, &report);
  // 100 + 50 + 30: the codec is reached twice and counted at the first visit.
  EXPECT_EQ(report.total, 180u);
  EXPECT_EQ(codec.reports, 1);

  parent.bytes = 10;
  parent.owned = &first;
  uint32_t total = 0;
  MemoryReport copy;
  ASSERT_EQ(GetMemoryUse(&parent, 0xFFFFFFFFu, 0, &total, &copy), kAudioOk);
  // 10 + 100 + 30, although first and codec were already reported above.
  EXPECT_EQ(total, 140u);
  ASSERT_EQ(GetMemoryUse(&parent, kMemoryCategoryCodecs, 0, &total, nullptr), kAudioOk);
  EXPECT_EQ(total, 30u);  // the second query is not hidden by the flags of the first
  EXPECT_EQ(copy.Sum(kMemoryCategorySounds, 0), 110u);
  EXPECT_EQ(GetMemoryUse(&parent, 0, 0, nullptr, nullptr), kAudioInvalidArgument);
}

}  // namespace
