// Probe coefficients, lightmap pairs and probe cells that cannot be had, on the real heaps (the
// program's other file selects them) so that the system allocator's failure hook is reached: each
// change is refused with a report and what was there stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/probes/probe_cell_builder.h"
#include "render/lighting/probes/probe_set_data.h"

namespace {

constexpr size_t kLimit = 1u << 20;

class ProbeMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineProbeSetDataClass());
    ASSERT_TRUE(DefineLightingDataHolderClass());
    ASSERT_TRUE(StartObjectSystem());
  }
  void TearDown() override {
    StopObjectSystem();
    UndefineLightingDataHolderClass();
    UndefineProbeSetDataClass();
  }
};

TEST_F(ProbeMemoryTest, CoefficientsThatCannotBeHadLeaveTheSetAsItWas) {
  auto* set = static_cast<ProbeSetData*>(CreateObjectOfType(&ProbeSetData::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(set, nullptr);
  SphericalHarmonicsL2 two[2] = {};
  two[1].coefficients[5] = 3.0f;
  ASSERT_TRUE(set->SetCoefficients(two, 2));
  const int32_t many = static_cast<int32_t>(4 * kLimit / sizeof(SphericalHarmonicsL2));
  std::vector<SphericalHarmonicsL2> records(static_cast<size_t>(many));
  {
    ReportCapture reports;
    FailAllocationsAbove failing(kLimit);
    EXPECT_FALSE(set->SetCoefficients(records.data(), many));
    EXPECT_NE(reports.Last().find("coefficients"), std::string::npos) << reports.Last();
  }
  ASSERT_EQ(set->GetCoefficients().size, 2u);
  EXPECT_EQ(set->GetCoefficients().data[1].coefficients[5], 3.0f);
  DestroyObjectNow(set);
}

TEST_F(ProbeMemoryTest, LightmapPairsThatCannotBeHadLeaveTheHolderAsItWas) {
  auto* holder =
      static_cast<LightingDataHolder*>(CreateObjectOfType(&LightingDataHolder::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(holder, nullptr);
  const LightmapPair one{7, 0};
  ASSERT_TRUE(holder->SetLightmapPairs(&one, 1));
  // More pairs than fit beside the loaded one: refused before anything moves. (A refused allocation
  // takes the same path; the main-thread heap serves a block this size itself, out of the system
  // hook's reach, so it is not forced here.)
  const std::vector<LightmapPair> pairs(kMaximumLightmapPairs, LightmapPair{1, 2});
  {
    ReportCapture reports;
    EXPECT_FALSE(holder->AppendScenePairs(nullptr, pairs.data(), static_cast<int32_t>(pairs.size())));
    EXPECT_NE(reports.Last().find("lightmaps"), std::string::npos) << reports.Last();
  }
  ASSERT_EQ(holder->GetLightmapPairs().size, 1u);
  EXPECT_EQ(holder->GetLightmapPairs().data[0].color, 7);
  EXPECT_EQ(holder->GetPairSceneRanges().size, 0u);
  DestroyObjectNow(holder);
}

TEST_F(ProbeMemoryTest, CellsThatCannotBeBuiltLeaveTheRecordAsItWas) {
  ProbeSetRecord record;
  ASSERT_TRUE(BuildProbeGrid(record, {0, 0, 0}, {1, 1, 1}, 2, 2, 2));
  const size_t cells = record.tetrahedralization.tetrahedra.size;
  {
    ReportCapture reports;
    FailAllocationsAbove failing(4096);
    EXPECT_FALSE(BuildProbeGrid(record, {0, 0, 0}, {1, 1, 1}, 20, 20, 20));
    EXPECT_NE(reports.Last().find("probe"), std::string::npos) << reports.Last();
  }
  EXPECT_EQ(record.tetrahedralization.tetrahedra.size, cells);
  record.positions.FreeStorage();
  record.tetrahedralization.tetrahedra.FreeStorage();
  record.tetrahedralization.hullRays.FreeStorage();
}

}  // namespace
