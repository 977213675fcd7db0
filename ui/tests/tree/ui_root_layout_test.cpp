// Root layout and alpha groups: the driven rectangle of an overlay root, distances and the quad
// test against values worked out by hand, pixel snapping's pass-through, and the alpha products
// and notices of alpha groups.
#include <cmath>

#include "objects/entities/entity_creation.h"
#include "ui/tests/tree/ui_tree_fixture.h"
#include "ui/tree/ui_alpha_group.h"

namespace {

class UiRootLayoutTest : public UiTreeTest {
 protected:
  void SetUp() override {
    UiTreeTest::SetUp();
    previous = GetDisplayManager();
    SetDisplayManager(&display);
  }
  void TearDown() override {
    SetDisplayManager(previous);
    UiTreeTest::TearDown();
  }
  UiAlphaGroup* AddGroup(Component* on, float alpha) {
    AddComponentsByNames(on->GetOwner(), "UiAlphaGroup", nullptr);
    auto* group = static_cast<UiAlphaGroup*>(FindComponentOfType(on->GetOwner(), &UiAlphaGroup::typeInfo));
    EXPECT_NE(group, nullptr);
    group->SetAlpha(alpha);
    return group;
  }
  FixedDisplay display{1920, 1080};
  DisplayManager* previous = nullptr;
};

TEST_F(UiRootLayoutTest, AnOverlayRootCoversItsDisplayAtItsScaleFactor) {
  UiRoot* root = NewRoot();
  root->SetRenderMode(kUiRenderModeScreenOverlay);
  root->SetScaleFactor(2);
  root->DriveRectTransform(false);
  LayoutRectComponent* rect = RectOf(root);
  EXPECT_EQ(rect->GetSizeOffset().x, 960.0f);
  EXPECT_EQ(rect->GetSizeOffset().y, 540.0f);
  EXPECT_EQ(rect->GetPositionOffset().x, 960.0f);
  EXPECT_EQ(rect->GetPositionOffset().y, 540.0f);
  const Float3 scale = rect->GetLocalScale();
  EXPECT_EQ(scale.x, 2.0f);
  EXPECT_EQ(scale.y, 2.0f);
  EXPECT_EQ(scale.z, 2.0f);
  const Float3 position = rect->GetWorldPosition();
  EXPECT_EQ(position.x, 960.0f);
  EXPECT_EQ(position.y, 540.0f);
  EXPECT_EQ(position.z, 0.0f);
  EXPECT_EQ(root->GetPixelRect().width, 1920.0f);
  // A world root is not driven.
  UiRoot* world = NewRoot();
  world->SetRenderMode(kUiRenderModeWorld);
  const Float2 before = RectOf(world)->GetSizeOffset();
  world->DriveRectTransform(false);
  EXPECT_EQ(RectOf(world)->GetSizeOffset().x, before.x);
  // Display 2 on a machine without that monitor is the current screen.
  EXPECT_EQ(UiRoot::GetDisplaySize(2).x, 1920.0f);
}

TEST(UiRootGeometryTest, DistancesAreZeroInsideAndToTheNearestEdgeOutside) {
  const Float2 quad[4] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  struct Case {
    Float2 point;
    float distance;
  };
  const Case cases[] = {{{5, 5}, 0}, {{13, 5}, 3}, {{5, -2}, 2}, {{13, 14}, 5}, {{-3, -4}, 5}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(QuadPointDistance(quad, c.point), c.distance) << c.point.x << "," << c.point.y;
  }
  EXPECT_FLOAT_EQ(DistancePointToSegment({5, 3}, {0, 0}, {10, 0}), 3);    // beside the segment
  EXPECT_FLOAT_EQ(DistancePointToSegment({-3, 4}, {0, 0}, {10, 0}), 5);   // before its start
  EXPECT_FLOAT_EQ(DistancePointToSegment({13, 4}, {0, 0}, {10, 0}), 5);   // past its end
  EXPECT_FLOAT_EQ(DistancePointToSegment({3, 4}, {0, 0}, {0, 0}), 5);     // a point segment
  EXPECT_FLOAT_EQ(DistancePointToSegment({4, 0}, {0, 0}, {10, 0}), 0);    // on it
}

TEST_F(UiRootLayoutTest, SnappingPassesPointsThroughUnlessTheRootSnaps) {
  UiRoot* root = NewRoot();
  root->SetRenderMode(kUiRenderModeScreenOverlay);
  root->DriveRectTransform(false);
  UiGeometryRenderer* element = NewElement(root);
  TransformComponent* transform = RectOf(element);
  const Float2 point{10.3f, 20.7f};
  const Float2 same = ComputeRectScreenPoint(point, transform, root);
  EXPECT_EQ(same.x, point.x);
  EXPECT_EQ(same.y, point.y);
  EXPECT_EQ(ComputeRectScreenPoint(point, transform, nullptr).x, point.x);
  root->SetPixelPerfect(true);
  const Float2 snapped = ComputeRectScreenPoint(point, transform, root);
  // The element sits at the root's centre; one unit is one pixel, so a point lands on whole pixels
  // of the root's rectangle.
  const FloatRect r = RectOf(root)->GetRect();
  const float x = snapped.x - r.x, y = snapped.y - r.y;
  EXPECT_FLOAT_EQ(x - std::floor(x + 0.5f), 0.0f);
  EXPECT_FLOAT_EQ(y - std::floor(y + 0.5f), 0.0f);
  EXPECT_NEAR(snapped.x, point.x, 0.5f);
  EXPECT_EQ(ComputeSnappedRect(nullptr, root).width, 0.0f);
}

// A root whose own group is fully transparent schedules none of its items; made visible again it
// builds them once more.
TEST_F(UiRootLayoutTest, ARootOfGroupAlphaZeroSchedulesNoItems) {
  UiRoot* root = NewRoot();
  NewDrawnElement(root);
  UiAlphaGroup* group = AddGroup(root, 1.0f);
  Update(root);
  ASSERT_NE(root->GetBatchOutput().GetSortedRecords(), nullptr);
  EXPECT_EQ(root->GetBatchOutput().GetSortedRecords()->count, 1u);
  group->SetAlpha(0.0f);
  Update(root);
  EXPECT_EQ(root->GetGroupAlpha(), 0.0f);
  EXPECT_EQ(root->GetBatchOutput().GetSortedRecords(), nullptr);
  group->SetAlpha(0.5f);
  Update(root);
  ASSERT_NE(root->GetBatchOutput().GetSortedRecords(), nullptr);
  EXPECT_EQ(root->GetBatchOutput().GetSortedRecords()->count, 1u);
  // The cleared build let go of its batch's sheet, so the new build takes the pooled one again.
  EXPECT_EQ(root->GetBatchOutput().sheetPool.size, 1u);
}

TEST_F(UiRootLayoutTest, AlphaGroupsMultiplyNotifyAndStopInheritance) {
  UiRoot* root = NewRoot();
  UiGeometryRenderer* middle = NewElement(root);
  UiGeometryRenderer* element = NewElement(middle);
  UiAlphaGroup* top = AddGroup(root, 0.5f);
  UiAlphaGroup* inner = AddGroup(middle, 0.5f);
  UiManager* manager = GetUiManager();
  Update(root);
  TransformComponent* from = RectOf(element);
  TransformComponent* stop = RectOf(root);
  EXPECT_FLOAT_EQ(ComputeGroupAlpha(from, stop, 1), 0.5f);  // the root's own group is not the element's
  EXPECT_FLOAT_EQ(ComputeGroupAlpha(from, nullptr, 1), 0.25f);
  EXPECT_FLOAT_EQ(root->GetGroupAlpha(), 0.5f);

  // SetAlpha(2) stores 1 and tells the subtree; doing it again tells it again (2 is not the stored 1).
  manager->ProcessDirtyElements(root);
  inner->SetAlpha(2);
  EXPECT_EQ(inner->GetAlpha(), 1.0f);
  EXPECT_TRUE(manager->IsDirty(root, element));
  manager->ProcessDirtyElements(root);
  inner->SetAlpha(2);
  EXPECT_TRUE(manager->IsDirty(root, element));
  manager->ProcessDirtyElements(root);
  inner->SetAlpha(1);  // equal: nothing
  EXPECT_FALSE(manager->IsDirty(root, element));

  // A disabled group takes no part, and disabling it tells the subtree.
  inner->SetAlpha(0.25f);
  manager->ProcessDirtyElements(root);
  inner->SetEnabled(false);
  EXPECT_TRUE(manager->IsDirty(root, element));
  EXPECT_FLOAT_EQ(ComputeGroupAlpha(from, nullptr, 1), 0.5f);
  inner->SetEnabled(true);

  // A group that stops inheritance keeps the groups above it from the element, start included.
  inner->SetStopsInheritance(true);
  EXPECT_FLOAT_EQ(ComputeGroupAlpha(from, nullptr, 0.5f), 0.25f);
  top->SetAlpha(0.1f);
  EXPECT_FLOAT_EQ(ComputeGroupAlpha(from, nullptr, 1), 0.25f);
  // The root's own alpha still reaches all of its batches.
  EXPECT_FLOAT_EQ(root->GetGroupAlpha(), 0.1f);
}

}  // namespace
