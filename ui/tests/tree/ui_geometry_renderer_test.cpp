// The geometry renderer: marks of the setters, what the dirty word refreshes in the items, the
// draw count, and the root move that updates items without a batch rebuild unless pixels snap.
#include "objects/destruction/object_destruction.h"
#include "objects/transforms/transform.h"
#include "ui/tests/tree/ui_tree_fixture.h"

namespace {

class UiGeometryRendererTest : public UiTreeTest {
 protected:
  const UiRenderItem& ItemOf(const UiGeometryRenderer* element) {
    const UiElementSlot& slot = element->GetFirstSlot();
    return slot.renderData->items[static_cast<size_t>(slot.itemIndex)];
  }
};

TEST_F(UiGeometryRendererTest, TheSameColourStillMarksAndRefreshesTheItem) {
  UiRoot* root = NewRoot();
  UiGeometryRenderer* element = NewElement(root);
  Update(root);
  element->SetColor({0.5f, 0.25f, 1, 1});
  Update(root);
  EXPECT_EQ(ItemOf(element).color.g, 0.25f);
  // Written behind the component's back, the item is refreshed by a second identical set.
  const_cast<UiRenderItem&>(ItemOf(element)).color.g = 0.75f;
  root->GetRenderData().flags = 0;
  element->SetColor({0.5f, 0.25f, 1, 1});
  EXPECT_EQ(element->GetDirty(), kUiMarkColor);
  EXPECT_TRUE(GetUiManager()->IsDirty(root, element));
  GetUiManager()->ProcessDirtyElements(root);
  EXPECT_EQ(ItemOf(element).color.g, 0.25f);
  EXPECT_EQ(ItemOf(element).changeState, kUiItemColorChanged);
  EXPECT_EQ(element->GetDirty(), 0);
  EXPECT_NE(root->GetRenderData().flags & kUiRootRebuildBatches, 0);
}

TEST_F(UiGeometryRendererTest, AMeshOfTenSubmeshesWithThreeMaterialsDrawsThree) {
  UiRoot* root = NewRoot();
  UiGeometryRenderer* element = NewElement(root);
  const size_t warningsBefore = WarningCount();
  element->SetMesh(NewQuadMesh(10));
  EXPECT_EQ(WarningCount(), warningsBefore + 1);
  element->SetMaterialCount(3);
  EXPECT_FALSE(element->SetMaterial(nullptr, 3));
  Update(root);
  const UiRenderItem& item = ItemOf(element);
  EXPECT_EQ(item.drawCount, 3);
  EXPECT_EQ(item.subMeshes[7].indexCount, 6u);
  // Only the first eight submeshes count.
  EXPECT_EQ(root->GetRenderData().vertexTotal, 8 * 4);
  EXPECT_EQ(root->GetRenderData().indexTotal, 8 * 6);
  element->SetCull(true);
  Update(root);
  EXPECT_EQ(root->GetRenderData().vertexTotal, 0);
  EXPECT_EQ(ItemOf(element).cull, 1);
}

TEST_F(UiGeometryRendererTest, MovingAScreenRootRebuildsBatchesOnlyWhenPixelsSnap) {
  for (bool snapping : {false, true}) {
    UiRoot* root = NewRoot();
    root->SetRenderMode(kUiRenderModeScreenOverlay);
    root->SetPixelPerfect(snapping);
    UiGeometryRenderer* element = NewElement(root);
    element->SetMesh(NewQuadMesh(1));
    Update(root);
    const float before = ItemOf(element).matrix.m[12];

    RectOf(root)->SetLocalPosition({10, 0, 0});
    RectOf(root)->DispatchPendingChanges();
    root->GetRenderData().flags = 0;  // what the root's own handler asked is not the element's
    EXPECT_EQ(element->GetDirty() & kUiDirtyNeedsRebuild, snapping ? kUiDirtyNeedsRebuild : 0) << snapping;
    EXPECT_EQ(element->GetDirty() & 0x13, 0x13) << snapping;
    GetUiManager()->ProcessDirtyElements(root);
    // The matrix is relative to the top root, which moved with the element: unchanged, but refreshed.
    EXPECT_EQ(ItemOf(element).matrix.m[12], before);
    EXPECT_EQ(ItemOf(element).changeState, kUiItemGeometryChanged);
    EXPECT_EQ((root->GetRenderData().flags & kUiRootRebuildBatches) != 0, snapping) << snapping;
  }
}

TEST_F(UiGeometryRendererTest, ReparentingMovesTheElementToItsNewRoot) {
  UiRoot* first = NewRoot();
  UiRoot* second = NewRoot();
  UiGeometryRenderer* element = NewElement(first);
  element->SetMesh(NewQuadMesh(1));
  Update(first);
  EXPECT_EQ(element->GetRoot(), first);
  ASSERT_TRUE(RectOf(element)->SetParent(RectOf(second), 0));
  RectOf(element)->DispatchPendingChanges();
  EXPECT_EQ(element->GetRoot(), second);
  EXPECT_NE(first->GetRenderData().flags & kUiRootCollectHierarchy, 0);
  Update(first);
  Update(second);
  EXPECT_EQ(first->GetRenderData().items.size, 0u);
  EXPECT_EQ(first->GetRenderData().vertexTotal, 0);
  EXPECT_EQ(second->GetRenderData().vertexTotal, 4);
  EXPECT_EQ(element->GetFirstSlot().renderData, &second->GetRenderData());

  // Moved back and collected by its new root first, then destroyed: the old root's next collection
  // finds no trace of it.
  ASSERT_TRUE(RectOf(element)->SetParent(RectOf(first), 0));
  RectOf(element)->DispatchPendingChanges();
  Update(first);
  ASSERT_TRUE(RectOf(element)->SetParent(RectOf(second), 0));
  RectOf(element)->DispatchPendingChanges();
  Update(second);
  EXPECT_EQ(first->GetRenderData().slots[0], nullptr);
  DestroyEntityHierarchy(element->GetOwner());
  Update(first);
  Update(second);
  EXPECT_EQ(first->GetRenderData().items.size, 0u);
  EXPECT_EQ(second->GetRenderData().items.size, 0u);
  EXPECT_EQ(second->GetRenderData().vertexTotal, 0);
}

}  // namespace
