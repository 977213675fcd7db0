// Queued values and commits of the per-draw sheet without memory, on the real heaps: each refusal is
// reported and leaves the sheet and its queue as they were; with memory back the same calls work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/tests/memory/exhausted_heaps.h"
#include "render/pipeline/shaders/per_draw_value_sheet.h"
#include "graphics/device/programs/shader_property_name.h"

namespace {

TEST(PerDrawValueSheetMemoryTest, AQueuedValueOrACommitWithoutMemoryChangesNothing) {
  ShaderPropertyName::InitializeRegistry();
  constexpr int32_t kCommitted = 4096;
  std::vector<int32_t> names;
  for (int32_t i = 0; i < kCommitted + 2; ++i) {
    names.push_back(ShaderPropertyName::IdFromString(("_P" + std::to_string(i)).c_str()));
  }
  PerDrawValueSheet sheet;
  sheet.Construct(kMemoryTagDefault);
  for (int32_t i = 0; i < kCommitted; ++i) sheet.SetFloat(names[static_cast<size_t>(i)], 1.0f);
  ASSERT_EQ(sheet.names.Capacity(), static_cast<size_t>(kCommitted));
  // One value queued while there is memory (its bytes fit what the value block keeps).
  sheet.SetFloatQueued(names[kCommitted], 2.0f);
  ASSERT_EQ(sheet.QueuedCount(), 1);
  // Value bytes past everything the block can hold without growing.
  while (sheet.values.size + 4 <= sheet.values.Capacity()) sheet.SetFloatQueued(names[kCommitted], 2.0f, kSheetSetAppend);
  const int32_t queued = sheet.QueuedCount();
  const size_t bytes = sheet.values.size;
  const std::vector<int32_t> boundaries(sheet.boundaries, sheet.boundaries + 6);

  bool committed = true;
  bool refusedValue = false;
  bool refusedCommit = false;
  {
    ExhaustedHeaps exhausted;
    sheet.SetFloatQueued(names[kCommitted + 1], 3.0f);  // the value block cannot grow
    committed = sheet.CommitPendingEntries();           // the name and entry arrays cannot grow
    refusedValue = exhausted.SawReportContaining("is not added: out of memory");
    refusedCommit = exhausted.SawReportContaining("cannot be placed: out of memory");
  }
  EXPECT_FALSE(committed);
  EXPECT_TRUE(refusedValue);
  EXPECT_TRUE(refusedCommit);
  EXPECT_EQ(sheet.QueuedCount(), queued);
  EXPECT_EQ(sheet.values.size, bytes);
  EXPECT_EQ(std::vector<int32_t>(sheet.boundaries, sheet.boundaries + 6), boundaries);

  ASSERT_TRUE(sheet.CommitPendingEntries());
  EXPECT_EQ(sheet.Count(), kCommitted + queued);
  EXPECT_EQ(sheet.GetFloatAt(kCommitted), 2.0f);
  sheet.DestroyStorage();
  ShaderPropertyName::ReleaseRegistry();
}

}  // namespace
