/*
 * Tests two box kernels: the closest point on a box with its squared distance, and the overlap of
 * four boxes at once with a list of boxes. The overlap cases start from four well separated unit
 * boxes and mostly run a vector and a scalar form side by side, which must agree. The last test
 * puts the list against an unreadable page to show where reading stops.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "foundation/math/closest_point_on_box.h"
#include "foundation/math/four_box_overlap.h"

TEST(ClosestPointOnBoxTest, InsideFaceCornerAndPointBoxes) {
  struct Case {
    Float3 point;
    CentreExtentBox box;
    Float3 closest;
    float squaredDistance;
  } cases[] = {
      {{0.5f, -0.5f, 0.2f}, {{0, 0, 0}, {1, 1, 1}}, {0.5f, -0.5f, 0.2f}, 0.0f},  // inside
      {{3.0f, 0.5f, 0.0f}, {{0, 0, 0}, {1, 1, 1}}, {1.0f, 0.5f, 0.0f}, 4.0f},     // beyond the +x face
      {{-3.0f, 3.0f, 2.0f}, {{0, 0, 0}, {1, 1, 1}}, {-1.0f, 1.0f, 1.0f}, 9.0f},   // beyond a corner: 4+4+1
      {{1.0f, 2.0f, 2.0f}, {{1, 0, 0}, {0, 0, 0}}, {1.0f, 0.0f, 0.0f}, 8.0f},     // a point box
  };
  for (const Case& c : cases) {
    Float3 closest;
    // No squared distance is negative, so an output left unwritten fails the check.
    float distance = -1.0f;
    ClosestPointOnBox(c.point, c.box, closest, distance);
    EXPECT_FLOAT_EQ(closest.x, c.closest.x);
    EXPECT_FLOAT_EQ(closest.y, c.closest.y);
    EXPECT_FLOAT_EQ(closest.z, c.closest.z);
    EXPECT_FLOAT_EQ(distance, c.squaredDistance);
  }
}

namespace {
// Lanes 0..3 are unit boxes centred at x = 0, 10, 20, 30.
void SpreadLanes(FourBoxLanes& centres, FourBoxLanes& extents) {
  for (int lane = 0; lane < 4; ++lane) {
    // Each lane is 2 wide with a gap of 8 to the next, so a small list box can meet one lane
    // without touching another.
    centres.x[lane] = 10.0f * lane;
    centres.y[lane] = centres.z[lane] = 0.0f;
    extents.x[lane] = extents.y[lane] = extents.z[lane] = 1.0f;
  }
}

ListBox Box(float x, float y, float z, float e) { return {{x, y, z}, {e, e, e}}; }

bool BothForms(const FourBoxLanes& c, const FourBoxLanes& e, const ListBox* boxes, uint32_t count) {
  bool vector = IntersectFourAABBsWithList(c, e, boxes, count);
  EXPECT_EQ(vector, IntersectFourAABBsWithListScalar(c, e, boxes, count));
  return vector;
}
}  // namespace

TEST(FourBoxOverlapTest, FacesSeparationAndNaN) {
  FourBoxLanes centres, extents;
  SpreadLanes(centres, extents);
  EXPECT_FALSE(IntersectFourAABBsWithList(centres, extents, nullptr, 0));

  ListBox touchesLane2 = Box(22.0f, 0.0f, 0.0f, 1.0f);  // face to face at x = 21
  EXPECT_TRUE(BothForms(centres, extents, &touchesLane2, 1));
  // Lane 0 ends at z = 1 and this box begins at 1.5; one separated axis is enough to reject the
  // pair.
  ListBox apartOnZ = Box(0.0f, 0.0f, 2.5f, 1.0f);  // overlaps lane 0 on x and y only
  EXPECT_FALSE(BothForms(centres, extents, &apartOnZ, 1));

  // Ordered comparisons with NaN are false, so lane 1 cannot overlap even a box centred where it
  // used to be. The other lanes must still give their own answers.
  centres.x[1] = std::nanf("");
  ListBox onLane1 = Box(10.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_FALSE(BothForms(centres, extents, &onLane1, 1));
  ListBox onLane3 = Box(30.5f, 0.0f, 0.0f, 1.0f);
  EXPECT_TRUE(BothForms(centres, extents, &onLane3, 1));
}

TEST(FourBoxOverlapTest, StopsReadingAtTheFirstOverlappingBox) {
  FourBoxLanes centres, extents;
  SpreadLanes(centres, extents);
  // Two list boxes end exactly where an unreadable page begins: a read of the third one faults.
  long page = sysconf(_SC_PAGESIZE);
  char* region = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(region, MAP_FAILED);
  ASSERT_EQ(mprotect(region + page, page, PROT_NONE), 0);
  // The last byte of boxes[1] is the last readable byte, so a load that runs wider than the box
  // faults too.
  ListBox* boxes = reinterpret_cast<ListBox*>(region + page - 2 * sizeof(ListBox));
  boxes[0] = Box(100.0f, 0.0f, 0.0f, 1.0f);  // touches nothing
  boxes[1] = Box(10.0f, 0.5f, 0.5f, 0.1f);   // inside lane 1
  // The count says three while two boxes are readable, so the result has to come from boxes[1]
  // ending the search.
  EXPECT_TRUE(IntersectFourAABBsWithList(centres, extents, boxes, 3));
  munmap(region, 2 * page);
}
