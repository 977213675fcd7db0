// Detail-level entries that cannot be had, on the real heaps (the program's other file selects them)
// so that the system allocator's failure hook is reached: the request is refused with a report and
// neither the entries nor any camera's arrays change.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "render/pipeline/detail/detail_level_manager.h"
#include "render/pipeline/detail/detail_level_source.h"

namespace {

constexpr size_t kLimit = 1u << 20;

class OneLevel : public DetailLevelSource {
 public:
  int32_t GetDetailLevelCount() const override { return 1; }
  float GetDetailLevelHeight(int32_t) const override { return 0.5f; }
  float GetDetailLevelFadeWidth(int32_t) const override { return 0.0f; }
  int32_t GetDetailFadeKind() const override { return 0; }
  bool GetDetailTimedFade() const override { return false; }
  bool HasImpostorTail() const override { return false; }
  int32_t GetDetailSourceObjectId() const override { return 0; }
  void SetGroupIndex(int32_t) override {}
};

TEST(DetailLevelMemoryTest, EntriesThatCannotBeHadChangeNothing) {
  DetailLevelManager manager;
  ASSERT_TRUE(manager.Construct(kMemoryTagDetailLevels));
  OneLevel group;
  ASSERT_EQ(manager.AddGroup(&group, {0, 0, 0}, 1), 1);
  DetailLevelCameraParams params{};
  params.fieldOfView = 60;
  ASSERT_EQ(manager.GetLevelsForCamera(params, 9, 0).count, 2);
  const size_t count = 4 * kLimit / sizeof(DetailLevelGroupEntry);
  {
    ReportCapture reports;
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(manager.Reserve(count));
    EXPECT_NE(reports.Last().find("detail-level entries"), std::string::npos) << reports.Last();
  }
  EXPECT_EQ(manager.entries.size, 2u);
  EXPECT_LT(manager.entries.Capacity(), count);
  EXPECT_EQ(manager.entries[1].group, &group);
  EXPECT_EQ(manager.FindCamera(9)->masks.size, 2u);
  EXPECT_EQ(manager.AddGroup(&group, {0, 0, 0}, 1), 2);
  manager.Destroy();
}

}  // namespace
