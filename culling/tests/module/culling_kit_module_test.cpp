// The kit as a module: its interface published only while it runs (or null when it cannot be
// made, and scene culling then goes on without it), its one entry per registry list at its
// position, and the engine's calls reaching the data block through the published interface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/modules/module_registry.h"
#include "culling/data/visibility_block_writer.h"
#include "culling/module/culling_kit_module.h"
#include "culling/query/query_handles.h"
#include "culling/tests/support/tag_totals.h"
#include "foundation/tests/report_capture.h"
#include "render/pipeline/nodes/scene_renderer_set.h"

TEST(CullingKitModuleTest, TheInterfaceIsPublishedOnlyWhileTheModuleRunsAndAnswersForItsBlocks) {
  EXPECT_EQ(GetCullingModuleInterface(), nullptr);
  StartCullingKitModule(nullptr);
  CullingModuleInterface* kit = GetCullingModuleInterface();
  ASSERT_NE(kit, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(kit) % 16, 0u);
  StartCullingKitModule(nullptr);  // a second start keeps the one interface
  EXPECT_EQ(GetCullingModuleInterface(), kit);

  const std::vector<uint8_t> bytes = WriteVisibilityBlock(MakeTwoCellLayout(3), true);
  void* block = kit->LoadData(bytes.data(), bytes.size());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(kit->GetDataSize(block), bytes.size());
  ASSERT_EQ(kit->GetStaticObjectCount(block), 3);
  for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(kit->GetStaticObjectUserIndex(block, j), 100 + j);
  void* context = kit->CreateQueryContext(block, nullptr, kMemoryTagFrame);
  OcclusionBuffer* buffer = kit->GetOcclusionBuffer(context);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->valid, 0);
  // Until a query fills it, the buffer keeps every volume visible.
  uint32_t indices[3] = {0, 1, 2};
  VisibleIndexList list{indices, 3, 3};
  EXPECT_EQ(kit->FilterVisibleBoxes(nullptr, buffer, &list), 3u);
  kit->DestroyQueryContext(context, 1, kMemoryTagFrame);
  kit->DestroyQueryContext(nullptr, 1, kMemoryTagFrame);
  // Portal changes: in range they flip the bit, out of range they are reported and change nothing.
  uint32_t bits[1] = {1};
  kit->SetPortalOpen(block, bits, 0, 0);
  EXPECT_EQ(bits[0], 0u);
  {
    ReportCapture reports;
    kit->SetPortalOpen(block, bits, 1, 1);
    ASSERT_EQ(reports.Count(), 1u);
    EXPECT_EQ(reports.reports[0].flags, kReportError);
  }
  EXPECT_EQ(bits[0], 0u);
  kit->ReleaseData(block);
  kit->ReleaseData(nullptr);

  StopCullingKitModule(nullptr);
  EXPECT_EQ(GetCullingModuleInterface(), nullptr);
}

TEST(CullingKitModuleTest, WithoutMemoryForTheInterfaceNullIsPublishedAndScenesCullWithoutTheKit) {
  {
    ReportCapture reports;
    SetFailingTag(kMemoryTagCullingData);
    StartCullingKitModule(nullptr);
    SetFailingTag(-1);
    EXPECT_EQ(reports.Count(), 1u);
  }
  EXPECT_EQ(GetCullingModuleInterface(), nullptr);
  SceneRendererSet scene;
  scene.Construct();
  scene.Rebuild();
  EXPECT_EQ(scene.GetStaticList().count, 0u);
  scene.Destroy();
  StopCullingKitModule(nullptr);
  EXPECT_EQ(GetCullingModuleInterface(), nullptr);
}

TEST(CullingKitModuleTest, TheModuleTakesExactlyOneEntryOfEachListAtItsPosition) {
  EXPECT_STREQ(kCullingKitOperationNames[0], "LoadData");
  EXPECT_STREQ(kCullingKitOperationNames[7], "GetOcclusionBuffer");
  EXPECT_STREQ(kCullingKitOperationNames[18], "MarkVisibleSpheres");
  SetModuleRegistration(kCullingKitModulePosition, &RegisterVisibilityCullingModule);
  ModuleRegistry* registry = GetModuleRegistry();
  ASSERT_NE(registry, nullptr);
  registry->RunInitCallbacks();
  for (CallbackList* list : {&registry->scriptBinding, &registry->moduleStart, &registry->moduleStop}) {
    ASSERT_EQ(list->count, kRegisteredModuleCount);
  }
  EXPECT_EQ(registry->moduleStart.entries[kCullingKitModulePosition].function, ToCallbackFunction(&StartCullingKitModule));
  EXPECT_EQ(registry->moduleStop.entries[kCullingKitModulePosition].function, ToCallbackFunction(&StopCullingKitModule));
  EXPECT_EQ(registry->scriptBinding.entries[kCullingKitModulePosition].function, ToCallbackFunction(&DoNothing));
  const void* slot = registry->moduleStart.entries[kCullingKitModulePosition].userData;
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ(static_cast<const ModuleSlot*>(slot)->name, "CullingKit");
  // The lists run the kit's start and stop like any module's.
  StartModules();
  EXPECT_NE(GetCullingModuleInterface(), nullptr);
  StopModules();
  EXPECT_EQ(GetCullingModuleInterface(), nullptr);
  SetModuleRegistration(kCullingKitModulePosition, nullptr);
}
