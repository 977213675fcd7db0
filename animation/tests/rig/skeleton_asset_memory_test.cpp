// The skeleton asset on the real heaps, where allocations can be made to fail: a bone-name table
// that cannot be copied refuses the new description, and the asset keeps its description and names.
#include <gtest/gtest.h>

#include "animation/rig/skeleton_asset.h"
#include "animation/tests/rig/skeleton_test_rigs.h"
#include "foundation/tests/report_capture.h"

namespace {

TEST(SkeletonAsset, ANameTableThatCannotBeCopiedLeavesTheAssetAsItWas) {
  TestRig first(3);
  TestRig second(5);
  SkeletonAsset asset(kMemoryTagDefault, 0);
  HashedNameTable names;
  HashedNameTable::AddPath(names, "Arm");
  ASSERT_TRUE(asset.SetRigDescription(first.description, &names));
  // Entries in ascending key order: each one appended; the table's array is above 16 MiB.
  HashedNameTable large;
  for (uint32_t key = 1; key <= 700000; ++key) ASSERT_TRUE(large.Insert(key, "n", 1));
  ReportCapture reports;
  bool replaced = true;
  {
    FailAllocationsAbove fail(size_t{16} << 20);
    replaced = asset.SetRigDescription(second.description, &large);
  }
  EXPECT_FALSE(replaced);
  EXPECT_GE(reports.Count(), 1u);
  EXPECT_EQ(asset.GetRigDescription()->GetSkeleton()->nodeCount, 3u);
  ASSERT_EQ(asset.GetNameTable().Size(), 1u);
  EXPECT_STREQ(asset.GetNameTable().Entry(0).text.CStr(), "Arm");
  EXPECT_EQ(asset.GetAllocator().BlockCount(), 1u);
}

}  // namespace
