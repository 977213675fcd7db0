// The scene renderer set's rebuild with the running kit and a block from the writer: the static
// part is bound and each kit object lands at its entry through the block's user indices.
#include <gtest/gtest.h>

#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/module/culling_kit_module.h"
#include "render/tests/lighting/visibility/visibility_scene_test.h"

namespace {

class KitRebuildTest : public VisibilitySceneTest {
 protected:
  void InstallKit() override { StartCullingKitModule(nullptr); }
  void RemoveKit() override { StopCullingKitModule(nullptr); }
};

TEST_F(KitRebuildTest, TheKitsUserIndicesPlaceTheScenesRenderersAtTheirStaticEntries) {
  CullingModuleInterface* kit = GetCullingModuleInterface();
  ASSERT_NE(kit, nullptr);
  ASSERT_NE(CreateSceneRegistry(), nullptr);
  ASSERT_NE(GetSceneRegistry()->ActivateNewEmptyScene(), nullptr);
  auto* settings = static_cast<SceneVisibilitySettings*>(GetGlobalSlot(kSlotSceneVisibilitySettings));
  ASSERT_NE(settings, nullptr);
  // Kit objects 0..3 know the scene's renderers 3, 2, 1 and 0; the block was saved byte-swapped.
  BlockWriterLayout layout = MakeTwoCellLayout(4);
  for (int32_t k = 0; k < 4; ++k) layout.objects[static_cast<size_t>(k)].userIndex = 3 - k;
  const std::vector<uint8_t> bytes = WriteVisibilityBlock(layout, true);
  const SceneVisibilityKey key{{5, 6, 7, 8}};
  VisibilityDataAsset* asset = NewAsset({{0, 4, 0, 1, key}}, bytes.data(), bytes.size());
  ASSERT_NE(asset->GetDataBlock(), nullptr);
  EXPECT_EQ(kit->GetDataSize(asset->GetDataBlock()), bytes.size());

  std::vector<TestRenderer*> renderers;
  for (int i = 0; i < 6; ++i) renderers.push_back(NewSceneRenderer());
  settings->asset = asset->GetObjectId();
  settings->key = key;
  for (int i = 0; i < 4; ++i) settings->renderers.PushBack(renderers[static_cast<size_t>(i)]->GetObjectId());
  scene.Rebuild();
  ASSERT_EQ(scene.GetStaticCount(), 4);
  const SceneRendererEntry* entries = scene.GetEntries();
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(entries[j].drawable, renderers[static_cast<size_t>(3 - j)]) << j;
    EXPECT_EQ(entries[j].staticIndex, j);
  }
  EXPECT_EQ(scene.GetEntryCount(), 6);
}

}  // namespace
