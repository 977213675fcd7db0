// Portal states built from the live gates when the scene renderer set binds a block, and a gate's
// changes reaching the kit's queries through the set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/module/culling_kit_module.h"
#include "culling/query/query_handles.h"
#include "culling/tests/support/query_layouts.h"
#include "foundation/tests/report_capture.h"
#include "render/tests/lighting/visibility/visibility_scene_test.h"

namespace {

const SceneVisibilityKey kKey{{5, 6, 7, 8}};

class PortalStatesTest : public VisibilitySceneTest {
 protected:
  void InstallKit() override { StartCullingKitModule(nullptr); }
  void RemoveKit() override { StopCullingKitModule(nullptr); }

  // The two-cell block (cell B behind portal 0) bound through the active scene's settings, with
  // the given gate listed; the scene set rebuilt.
  void Bind(const BlockWriterLayout& layout, VisibilityGate* gate) {
    ASSERT_NE(CreateSceneRegistry(), nullptr);
    ASSERT_NE(GetSceneRegistry()->ActivateNewEmptyScene(), nullptr);
    auto* settings = static_cast<SceneVisibilitySettings*>(GetGlobalSlot(kSlotSceneVisibilitySettings));
    ASSERT_NE(settings, nullptr);
    bytes = WriteVisibilityBlock(layout);
    VisibilityDataAsset* asset = NewAsset({{0, 12, 0, 1, kKey}}, bytes.data(), bytes.size());
    ASSERT_NE(asset->GetDataBlock(), nullptr);
    settings->asset = asset->GetObjectId();
    settings->key = kKey;
    if (gate != nullptr) settings->gates.PushBack(gate->GetObjectId());
    scene.Rebuild();
    ASSERT_EQ(scene.GetStaticCount(), 12);
  }
  VisibilityGate* NewGate(bool open, bool active) {
    Entity* entity = CreateEntityWithComponents(CoreString("door"), "TransformComponent", "VisibilityGate", nullptr);
    EXPECT_NE(entity, nullptr);
    entities.push_back(entity);
    auto* gate = static_cast<VisibilityGate*>(FindComponentOfType(entity, &VisibilityGate::typeInfo));
    gate->open = open ? 1 : 0;
    if (!active) entity->SetActive(false);
    return gate;
  }
  // The objects the kit's query sees from cell A, looking along +x, with the set's portal bits.
  size_t VisibleObjects() {
    CullingModuleInterface* kit = GetCullingModuleInterface();
    CullingParameters parameters;
    std::memset(static_cast<void*>(&parameters), 0, sizeof parameters);
    parameters.planeCount = 6;
    const float rows[16] = {0, 1, 0, -5, 0, 0, 1, -5, 1, 0, 0, -2.1f, 1, 0, 0, -2};
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) parameters.worldToClip.m[c * 4 + r] = rows[r * 4 + c];
    }
    parameters.position = Float3{2, 5, 5};
    parameters.kitDataSet = scene.GetCullingHandle();
    parameters.portalStateBits = scene.GetPortalStateBits();
    void* context = kit->CreateQueryContext(parameters.kitDataSet, nullptr, kMemoryTagFrame);
    EXPECT_EQ(kit->QueryCameraVisibility(context, parameters, 0, 0, 1), 0);
    const size_t count = IndexListCount(static_cast<VisibilityQueryContext*>(context)->objects);
    kit->DestroyQueryContext(context, 1, kMemoryTagFrame);
    return count;
  }
  uint32_t Bits() const { return *static_cast<const uint32_t*>(scene.GetPortalStateBits()); }

  std::vector<uint8_t> bytes;
};

TEST_F(PortalStatesTest, AClosedBoundGateHidesCellBAndItsChangesReachTheQuery) {
  VisibilityGate* gate = NewGate(false, true);
  Bind(GatedPairLayout(), gate);
  ASSERT_NE(scene.GetPortalStateBits(), nullptr);
  EXPECT_EQ(gate->gateHandle, 0);
  EXPECT_EQ(Bits() & 1u, 0u);
  EXPECT_EQ(VisibleObjects(), 6u);
  gate->SetOpen(true);
  EXPECT_EQ(Bits() & 1u, 1u);
  EXPECT_EQ(VisibleObjects(), 12u);
  gate->SetOpen(false);
  EXPECT_EQ(Bits() & 1u, 0u);
  EXPECT_EQ(VisibleObjects(), 6u);
  // A rebuild replaces the bits and binds the gate again.
  scene.Rebuild();
  EXPECT_EQ(Bits() & 1u, 0u);
  EXPECT_EQ(gate->gateHandle, 0);
}

TEST_F(PortalStatesTest, AGateOnAnInactiveEntityIsOpen) {
  VisibilityGate* gate = NewGate(false, false);
  Bind(GatedPairLayout(), gate);
  ASSERT_NE(scene.GetPortalStateBits(), nullptr);
  EXPECT_EQ(gate->gateHandle, 0);
  EXPECT_EQ(Bits() & 1u, 1u);
  EXPECT_EQ(VisibleObjects(), 12u);
}

TEST_F(PortalStatesTest, NoPortalsOrNoListedGateGiveNullBitsAndEveryGateOpen) {
  BlockWriterLayout withoutPortals = GatedPairLayout();
  withoutPortals.portalUserIndices.clear();
  VisibilityGate* gate = NewGate(false, true);
  Bind(withoutPortals, gate);
  EXPECT_EQ(scene.GetPortalStateBits(), nullptr);
  EXPECT_EQ(gate->gateHandle, kVisibilityGateUnbound);
  EXPECT_EQ(VisibleObjects(), 12u);
  // A change names a portal the block does not have: one error, nothing changes.
  {
    ReportCapture reports;
    scene.SetPortalOpen(0, false);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags, kReportError);
  }
  EXPECT_EQ(VisibleObjects(), 12u);
}

TEST_F(PortalStatesTest, ABlockWithPortalsButNoGateListedGivesNullBits) {
  Bind(GatedPairLayout(), nullptr);
  EXPECT_EQ(scene.GetPortalStateBits(), nullptr);
  EXPECT_EQ(VisibleObjects(), 12u);
}

}  // namespace
