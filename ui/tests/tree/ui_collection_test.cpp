// Collection: items in hierarchy order with second passes after the children, placeholders of
// nested roots, draw orders across nested roots, the totals, the rectangle encoding and the frame
// update's batch build.
#include <vector>

#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "render/geometry/bounds/bounds_types.h"
#include "ui/tests/tree/ui_tree_fixture.h"
#include "ui/tree/ui_alpha_group.h"
#include "ui/tree/ui_batch_jobs.h"
#include "ui/tree/ui_sort_records.h"

namespace {

class UiCollectionTest : public UiTreeTest {};

TEST_F(UiCollectionTest, SecondPassComesAfterTheChildrenAndCountsTwice) {
  UiRoot* root = NewRoot();
  UiGeometryRenderer* element = NewElement(root);
  UiGeometryRenderer* first = NewElement(element);
  UiGeometryRenderer* second = NewElement(element);
  Mesh* quad = NewQuadMesh(1);
  for (UiGeometryRenderer* e : {element, first, second}) e->SetMesh(quad);
  element->SetHasSecondPass(true);
  Update(root);

  const UiRenderData& data = root->GetRenderData();
  ASSERT_EQ(data.items.size, 4u);
  EXPECT_EQ(element->GetFirstSlot().itemIndex, 0);
  EXPECT_EQ(first->GetFirstSlot().itemIndex, 1);
  EXPECT_EQ(second->GetFirstSlot().itemIndex, 2);
  EXPECT_EQ(element->GetSecondSlot().itemIndex, 3);
  // Twice the element's counts, once each child's.
  EXPECT_EQ(element->GetCachedVertexCount(), 8);
  EXPECT_EQ(data.vertexTotal, 8 + 4 + 4);
  EXPECT_EQ(data.indexTotal, 12 + 6 + 6);
  // The draw order is the first slot's.
  EXPECT_EQ(element->GetFirstSlot().drawOrder, 0);
  EXPECT_EQ(first->GetFirstSlot().drawOrder, 1);
  EXPECT_EQ(second->GetFirstSlot().drawOrder, 2);
  EXPECT_EQ(data.flags & kUiRootCollectAndRebuild, 0);

  // Removing an element leaves a null slot until the next collection.
  DestroyEntityHierarchy(first->GetOwner());
  EXPECT_EQ(data.slots[1], nullptr);
  EXPECT_NE(data.flags & kUiRootCollectHierarchy, 0);
  Update(root);
  ASSERT_EQ(data.items.size, 3u);
  EXPECT_EQ(second->GetFirstSlot().drawOrder, 1);
  EXPECT_EQ(data.vertexTotal, 8 + 4);
}

TEST_F(UiCollectionTest, ANestedRootIsOnePlaceholderAndItsElementsAreNumberedInPlace) {
  UiRoot* root = NewRoot();
  UiGeometryRenderer* before = NewElement(root);
  UiRoot* nested = NewRoot(root);
  UiGeometryRenderer* inner1 = NewElement(nested);
  UiGeometryRenderer* inner2 = NewElement(nested);
  UiGeometryRenderer* after = NewElement(root);
  RectOf(nested)->SetSizeOffset({40, 20});
  Update(root);

  const UiRenderData& data = root->GetRenderData();
  ASSERT_EQ(data.items.size, 3u);
  EXPECT_EQ(data.items[1].isPlaceholder, 1);
  EXPECT_EQ(nested->GetPlaceholderOrder(), 0.0f);
  // The placeholder covers the nested root's rectangle (centred on its pivot).
  EXPECT_FLOAT_EQ(data.items[1].rectMin.x, -20.0f);
  EXPECT_FLOAT_EQ(data.items[1].rectMax.y, 10.0f);
  // The outer walk did not register the nested root's elements; the nested root did.
  EXPECT_EQ(inner1->GetRoot(), nested);
  EXPECT_EQ(&*inner1->GetFirstSlot().renderData, &nested->GetRenderData());
  EXPECT_EQ(nested->GetRenderData().items.size, 2u);
  // Draw order across both: before, the nested elements at the placeholder, after.
  EXPECT_EQ(before->GetFirstSlot().drawOrder, 0);
  EXPECT_EQ(inner1->GetFirstSlot().drawOrder, 1);
  EXPECT_EQ(inner2->GetFirstSlot().drawOrder, 2);
  EXPECT_EQ(after->GetFirstSlot().drawOrder, 3);
}

TEST_F(UiCollectionTest, ItemRectanglesEncodeStrictOverlap) {
  UiRenderItem item;
  item.Construct();
  MinMaxBox box{{1, 2, 0}, {5, 7, 0}};
  item.SetRectangles(box);
  EXPECT_EQ(item.rectMin.x, 1);
  EXPECT_EQ(item.rectMin.y, 2);
  EXPECT_EQ(item.rectMin.z, -5);
  EXPECT_EQ(item.rectMin.w, -7);
  EXPECT_EQ(item.rectMax.x, 5);
  EXPECT_EQ(item.rectMax.y, 7);
  EXPECT_EQ(item.rectMax.z, -1);
  EXPECT_EQ(item.rectMax.w, -2);
  struct Case {
    MinMaxBox other;
    bool overlaps;
  };
  const Case cases[] = {
      {{{4, 6, 0}, {9, 9, 0}}, true},    // corner inside
      {{{2, 3, 0}, {3, 4, 0}}, true},    // inside
      {{{0, 0, 0}, {9, 9, 0}}, true},    // around
      {{{5, 2, 0}, {8, 7, 0}}, false},   // touching on the right edge
      {{{1, 7, 0}, {5, 9, 0}}, false},   // touching on the top edge
      {{{-3, 2, 0}, {1, 7, 0}}, false},  // touching on the left edge
      {{{6, 2, 0}, {8, 7, 0}}, false},   // apart
      {{{1, -4, 0}, {5, 1, 0}}, false},  // apart below
  };
  for (const Case& c : cases) {
    UiRenderItem other;
    other.Construct();
    other.SetRectangles(c.other);
    // Plain interval overlap as the reference.
    const bool reference = c.other.minimum.x < box.maximum.x && box.minimum.x < c.other.maximum.x &&
                           c.other.minimum.y < box.maximum.y && box.minimum.y < c.other.maximum.y;
    EXPECT_EQ(reference, c.overlaps);
    EXPECT_EQ(UiRectsOverlap(item.rectMin, other.rectMax), c.overlaps) << c.other.minimum.x;
    EXPECT_EQ(UiRectsOverlap(other.rectMin, item.rectMax), c.overlaps) << c.other.minimum.x;
  }
}

TEST_F(UiCollectionTest, TheFrameUpdateSortsTheDrawableRecordsOnly) {
  UiRoot* root = NewRoot();
  UiGeometryRenderer* drawn = NewElement(root);
  UiGeometryRenderer* culled = NewElement(root);
  UiGeometryRenderer* bare = NewElement(root);  // no mesh
  Mesh* quad = NewQuadMesh(1);
  Object* material = NewTexture2D();  // any registered object stands for a material
  loadedMaterials.insert(material->GetObjectId());
  for (UiGeometryRenderer* e : {drawn, culled}) {
    e->SetMesh(quad);
    e->SetMaterialCount(1);
    e->SetMaterial(material, 0);
  }
  culled->SetCull(true);
  bare->SetMaterialCount(1);
  Update(root);
  const UiSortedRecords* sorted = root->GetBatchOutput().GetSortedRecords();
  ASSERT_NE(sorted, nullptr);
  ASSERT_EQ(sorted->count, 1u);
  EXPECT_EQ(sorted->records[0].material, material->GetObjectId());
  EXPECT_EQ(sorted->vertexTotal, 4);
  EXPECT_EQ(root->ComputeBounds().maximum.x, sorted->bounds.maximum.x);

  // No items: nothing is scheduled and the last build's records are gone.
  UiBatchOutput& output = root->GetBatchOutput();
  ScheduleRootBatchBuild(output, 0, nullptr, 1.0f, 4, 6, {true, 0.1f, 1});
  EXPECT_EQ(output.GetSortedRecords(), nullptr);
}

// A root whose alpha group is at 0 keeps its items but builds no batch from them; raised again, the
// same items draw.
TEST_F(UiCollectionTest, AGroupAlphaOfZeroSchedulesNoItems) {
  UiRoot* root = NewRoot();
  NewDrawnElement(root);
  AddComponentsByNames(root->GetOwner(), "UiAlphaGroup", nullptr);
  auto* group = static_cast<UiAlphaGroup*>(FindComponentOfType(root->GetOwner(), &UiAlphaGroup::typeInfo));
  ASSERT_NE(group, nullptr);
  struct Case {
    float alpha;
    bool drawn;
  };
  for (const Case& c : {Case{0.0f, false}, Case{0.5f, true}, Case{0.0f, false}}) {
    group->SetAlpha(c.alpha);
    Update(root);
    EXPECT_EQ(root->GetRenderData().items.size, 1u) << c.alpha;
    const UiSortedRecords* sorted = root->GetBatchOutput().GetSortedRecords();
    if (!c.drawn) {
      EXPECT_EQ(sorted, nullptr) << c.alpha;
      continue;
    }
    ASSERT_NE(sorted, nullptr);
    EXPECT_EQ(sorted->count, 1u);
  }
}

}  // namespace
