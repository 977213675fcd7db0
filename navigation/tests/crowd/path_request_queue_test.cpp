// The path request queue: the one slot, the budget, the two-update keep-alive, stale marks, result
// stamps, the handle wrap, and search-tree snapshots.
#include <gtest/gtest.h>

#include "navigation/crowd/path_request_queue.h"
#include "navigation/tests/core/navigation_query_fixture.h"

namespace {

class PathRequestQueueTest : public NavigationQueryFixture {
 protected:
  void SetUp() override {
    NavigationQueryFixture::SetUp();
    strip_ = AddStrip(0, 7);
  }
  int32_t RequestAcross(PathRequestQueue& queue, uint8_t capture = 0) {
    const float start[3] = {0.5f, 0, 0.5f}, end[3] = {7.5f, 0, 0.5f};
    return queue.Request(strip_ | 0, strip_ | 7, start, end, filter_, capture);
  }
  NavigationPolygonRef strip_ = 0;
};

TEST_F(PathRequestQueueTest, OneSlotBudgetAndKeepAlive) {
  {
    PathRequestQueue queue;
    ASSERT_TRUE(queue.Initialise(4, 64, mesh_));
    const int32_t handle = RequestAcross(queue);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(RequestAcross(queue), 0);  // the slot is taken
    int32_t used = 0;
    queue.Update(2, &used);
    EXPECT_EQ(used, 2);
    EXPECT_TRUE(NavigationInProgress(queue.GetStatus(handle)));
    queue.MarkStale(handle);
    EXPECT_EQ(queue.Slot().MeshStamp, 0);
    queue.Update(100, &used);
    ASSERT_TRUE(NavigationSucceeded(queue.GetStatus(handle)));
    EXPECT_EQ(queue.GetPathSize(handle), 8);  // grown past one step of 4, to 8
    EXPECT_EQ(queue.Slot().ResultCapacity, 8);
    // Nobody takes it: two more updates keep it, the third drops it.
    queue.Update(100, &used);
    queue.Update(100, &used);
    EXPECT_TRUE(NavigationSucceeded(queue.GetStatus(handle)));
    queue.Update(100, &used);
    EXPECT_TRUE(NavigationFailed(queue.GetStatus(handle)));
    EXPECT_EQ(queue.Slot().Handle, 0);
  }
}

TEST_F(PathRequestQueueTest, TakeResultStampsAndHandles) {
  PathRequestQueue queue;
  ASSERT_TRUE(queue.Initialise(32, 64, mesh_));
  int32_t handle = RequestAcross(queue);
  int32_t used = 0;
  queue.Update(100, &used);
  NavigationPolygonRef out[32];
  int32_t count = 0, stamp = -1;
  float end[3];
  EXPECT_TRUE(NavigationFailed(queue.TakeResult(handle + 1, out, &count, end, &stamp, nullptr, 32)));
  ASSERT_TRUE(NavigationSucceeded(queue.TakeResult(handle, out, &count, end, &stamp, nullptr, 3)));
  EXPECT_EQ(count, 3);  // cut to the caller's buffer
  EXPECT_EQ(stamp, static_cast<int32_t>(mesh_->PointLinkVersion));
  EXPECT_EQ(queue.Slot().Handle, 0);

  // Out of nodes: a partial result whose stamp says stale.
  PathRequestQueue small;
  ASSERT_TRUE(small.Initialise(32, 3, mesh_));
  handle = RequestAcross(small);
  small.Update(100, &used);
  ASSERT_TRUE(NavigationSucceeded(small.GetStatus(handle)));
  const NavigationStatus status = small.TakeResult(handle, out, &count, end, &stamp, nullptr, 32);
  EXPECT_NE(status & kNavigationOutOfNodes, 0u);
  EXPECT_EQ(stamp, 0);

  // The handle after 2^32 - 1 is 1, never 0.
  small.SetNextHandle(0xFFFFFFFFu);
  EXPECT_EQ(RequestAcross(small), -1);
  small.ClearSlot();
  EXPECT_EQ(RequestAcross(small), 1);
  EXPECT_EQ(small.NextHandle(), 2u);
}

TEST_F(PathRequestQueueTest, CapturedTreeTravelsWithTheResult) {
  PathRequestQueue queue;
  ASSERT_TRUE(queue.Initialise(32, 64, mesh_));
  const int32_t handle = RequestAcross(queue, 1);
  int32_t used = 0;
  queue.Update(100, &used);
  SearchTreeHolder* holder = SearchTreeSnapshot::CreateHolder();
  ASSERT_NE(holder, nullptr);
  NavigationPolygonRef out[32];
  int32_t count = 0, stamp = 0;
  float end[3];
  ASSERT_TRUE(NavigationSucceeded(queue.TakeResult(handle, out, &count, end, &stamp, holder, 32)));
  ASSERT_NE(holder->Record, nullptr);
  const SearchTreeSnapshot& tree = *holder->Record;
  EXPECT_EQ(tree.NodeCount, 8);
  EXPECT_EQ(tree.StartPolygon, strip_ | 0);
  // One root, and following parents from any node ends there (no cycle).
  int32_t roots = 0;
  for (int32_t i = 0; i < tree.NodeCount; ++i) {
    if (tree.Parents[i] < 0) ++roots;
    int32_t at = i, steps = 0;
    while (tree.Parents[at] >= 0 && steps++ < tree.NodeCount) at = tree.Parents[at];
    EXPECT_LT(steps, tree.NodeCount);
  }
  EXPECT_EQ(roots, 1);
  EXPECT_EQ(queue.Slot().Snapshot.Record, nullptr);
  SearchTreeSnapshot::DestroyHolder(holder);
}

}  // namespace
