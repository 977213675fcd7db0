// The render loop's view of the active scene's probe set: gathered only when the holder in the
// scene's slot names a usable set with cells, and walked from the object's cached cell.
#include <gtest/gtest.h>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/probes/probe_cell_builder.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/lighting/probes/scene_probe_environment.h"

namespace {

// Checks that the render loop finds the active scene's light probes and can walk their cells. The
// fixture builds a cube of eight probes, lets CheckCells judge it, and reaches it through a holder
// placed in a global slot. The tests gather from that slot and interpolate with the gathered
// cells, then damage the set or empty the slot to see both refused. After a change to the cells,
// CheckCells has to run again before its effect shows.
class SceneProbeEnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineProbeSetDataClass());
    ASSERT_TRUE(DefineLightingDataHolderClass());
    ASSERT_TRUE(StartObjectSystem());
    holder =
        static_cast<LightingDataHolder*>(CreateObjectOfType(&LightingDataHolder::typeInfo, 0, kMemoryTagDefault, 0));
    probes = static_cast<ProbeSetData*>(CreateObjectOfType(&ProbeSetData::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(probes, nullptr);
    ASSERT_TRUE(BuildProbeGrid(probes->GetRecord(), {0, 0, 0}, {1, 1, 1}, 2, 2, 2));
    SphericalHarmonicsL2 sh[8] = {};
    ASSERT_TRUE(probes->SetCoefficients(sh, 8));
    probes->CheckCells();
    holder->SetProbeData(probes);
    SetGlobalSlot(kLightingDataHolderSlot, holder);
  }
  void TearDown() override {
    // The slot is emptied before the holder is destroyed, so it never names a dead object. The
    // rest undoes SetUp, with the classes undefined only after the object system has stopped.
    SetGlobalSlot(kLightingDataHolderSlot, nullptr);
    DestroyObjectNow(holder);
    DestroyObjectNow(probes);
    StopObjectSystem();
    UndefineLightingDataHolderClass();
    UndefineProbeSetDataClass();
  }
  LightingDataHolder* holder = nullptr;
  ProbeSetData* probes = nullptr;
};

TEST_F(SceneProbeEnvironmentTest, TheActiveHoldersUsableSetIsGatheredAndWalked) {
  LightProbeData data;
  const LightProbeData* gathered = GatherSceneLightProbes(&data);
  ASSERT_EQ(gathered, &data);
  // The gathered data points at the set's own array, so it is valid only while that array stays in
  // place.
  EXPECT_EQ(data.tetrahedra.records, probes->GetRecord().tetrahedralization.tetrahedra.data);
  // One cube splits into 6 tetrahedra, and its 6 faces of 2 triangles each add 12 hull cells.
  EXPECT_EQ(data.tetrahedra.count, 6 + 12);
  EXPECT_EQ(data.probeCount, 8);
  // No occlusion records: none handed on; with them, the set's own records.
  EXPECT_EQ(data.occlusion, nullptr);
  ASSERT_TRUE(ResizeArrayElements(probes->GetOcclusion(), 8, kMemoryTagDefault));
  probes->GetOcclusion().data[3] = {2, 0.25f};
  // Gathering again is needed because the data filled earlier still holds the null occlusion
  // pointer.
  ASSERT_EQ(GatherSceneLightProbes(&data), &data);
  ASSERT_EQ(data.occlusionCount, 8);
  EXPECT_EQ(data.occlusion[3].lightIndex, 2);
  EXPECT_EQ(data.occlusion[3].occlusion, 0.25f);
  float w[4];
  uint32_t value = 0;
  // The hint 1000 lies far beyond the 18 cells and must still lead to a valid one. The point is
  // inside the cube, so the answer is one of the inner cells 0 to 5, not a hull cell.
  const int32_t cell = InterpolateSceneProbes(data.tetrahedra, {0.25f, 0.5f, 0.75f}, 1000, w, &value);
  ASSERT_GE(cell, 0);
  EXPECT_LT(cell, 6);
  EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0f, 1e-5f);
  // Cells that are not the scene's are not walked.
  const ProbeTetrahedra other{nullptr, 3};
  EXPECT_EQ(InterpolateSceneProbes(other, {0.25f, 0.5f, 0.75f}, 0, w, &value), -1);
}

TEST_F(SceneProbeEnvironmentTest, NothingIsGatheredWithoutAHolderOrWithAnUnusableSet) {
  LightProbeData data;
  int32_t& neighbour = probes->GetRecord().tetrahedralization.tetrahedra.data[0].neighbours[0];
  const int32_t kept = neighbour;
  // Only 18 cells exist, so a neighbour index of 99 makes the set unusable once CheckCells has
  // looked at it.
  neighbour = 99;
  probes->CheckCells();
  EXPECT_EQ(GatherSceneLightProbes(&data), nullptr);
  float w[4];
  uint32_t value = 0;
  // Pointer and count match the scene's cells, so the refusal below comes from the set being
  // unusable, not from foreign cells.
  const ProbeTetrahedra cells{probes->GetRecord().tetrahedralization.tetrahedra.data, 18};
  EXPECT_EQ(InterpolateSceneProbes(cells, {0.25f, 0.5f, 0.75f}, 0, w, &value), -1);
  neighbour = kept;
  probes->CheckCells();
  // Success after restoring the index shows that the damaged neighbour alone caused the refusal.
  ASSERT_NE(GatherSceneLightProbes(&data), nullptr);
  SetGlobalSlot(kLightingDataHolderSlot, nullptr);
  EXPECT_EQ(GatherSceneLightProbes(&data), nullptr);
}

}  // namespace
