// Sphere visibility groups: the edits and their guards, the camera pass on job workers against a
// sequential reference of the same plane and band tests, and the reports after the target's pass.
#include "render/pipeline/culling/sphere_visibility_group.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/tests/report_capture.h"
#include "render/pipeline/culling/culling_records.h"

namespace {

// Holds one call of the notifier. The events are copied out of the callback's pointer, so a test
// can examine them after the pass has returned.
struct Report {
  uint32_t handle;
  std::vector<SphereStateEvent> events;
};
// The notifier is a plain function without a context argument, so the reports go to a variable at
// file scope. SetUp empties it before each test.
std::vector<Report> gReports;
// A call with a count of zero still adds a Report with an empty vector. That lets the tests tell
// an empty report from no report at all.
void RecordReport(uint32_t handle, const SphereStateEvent* events, int32_t count) {
  gReports.push_back({handle, std::vector<SphereStateEvent>(events, events + count)});
}

// The camera pass only compares camera pointers; these stand for two cameras.
Camera* const kTarget = reinterpret_cast<Camera*>(0x1000);
Camera* const kOther = reinterpret_cast<Camera*>(0x2000);

class SphereGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scheduler comes before the groups, and TearDown goes in the opposite order.
    ASSERT_TRUE(CreateGlobalJobScheduler("spheres", "spheres.worker", 4));
    ASSERT_TRUE(CreateSphereVisibilityGroups());
    // A box: |x| < 20, |y| < 30, z < 10.
    const Plane planes[4] = {{{1, 0, 0}, 20}, {{-1, 0, 0}, 20}, {{0, 1, 0}, 30}, {{0, 0, -1}, 10}};
    parameters.SetCullingPlanes(planes, 4, 0x7FFFFFFFu);
    // Expected reads this copy of the same planes, so the reference and the jobs test against
    // equal data.
    planeList.assign(planes, planes + 4);
    gReports.clear();
    SetSphereGroupNotifier(&RecordReport);
  }
  void TearDown() override {
    SetSphereGroupNotifier(nullptr);
    DestroySphereVisibilityGroups();
    DestroyGlobalJobScheduler();
  }
  // The tests read states and reports straight after this call, so the pass and its jobs must have
  // finished by the time it returns.
  void Pass(const Camera* camera) {
    RunCameraCullingCallbacks(GetSphereVisibilityGroups(), parameters, camera, nullptr, JobHandle{});
  }
  // The plain computation the jobs must agree with.
  uint8_t Expected(const SphereVisibilityGroup& group, const Sphere& s, bool target) const {
    // The low bits count the bands the sphere lies beyond. With bands 10, 30 and 70, a sphere of
    // radius 2 at distance 12 gives q = 144 - 4 = 140; just 100 is below that, so the state is 1.
    uint8_t state = 0;
    if (group.bandCount > 0) {
      const Float3 r = group.GetReferencePosition();
      const float dx = s.center.x - r.x, dy = s.center.y - r.y, dz = s.center.z - r.z;
      const float q = dx * dx + dy * dy + dz * dz - s.radius * s.radius;
      for (int32_t b = 0; b < group.bandCount; ++b) state += group.bands[static_cast<size_t>(b)].squared[0] < q ? 1 : 0;
    }
    // For a camera that is not the group's target the band is still computed, but the sphere stays
    // invisible.
    bool visible = false;
    if (target) {
      visible = true;
      // A sphere touching the inside counts as visible: with radius 1 and the first plane, a
      // centre at x = -20.5 has distance -0.5, which is greater than -1.
      for (const Plane& plane : planeList) visible = visible && plane.DistanceTo(s.center) > -s.radius;
    }
    // A state equal to the band count means past the last band. This hides the sphere even when it
    // is inside the planes, unless the last band is endless.
    if (group.bandCount > 0 && group.lastBandEndless == 0 && state >= group.bandCount) visible = false;
    return static_cast<uint8_t>(state | (visible ? kSphereVisibleBit : 0));
  }

  CullingParameters parameters{};
  std::vector<Plane> planeList;
};

// Each refused call must leave the group as it was and add exactly one report, which is why the
// running report count is checked between the steps.
TEST_F(SphereGroupTest, CountsBandsAndErasesKeepTheirGuards) {
  ReportCapture reports;
  std::vector<Sphere> spheres(4, Sphere{{0, 0, 0}, 1});
  SphereVisibilityGroup group;
  EXPECT_TRUE(group.IsEnabled());
  group.SetSpheres(nullptr, spheres.data(), 4);
  EXPECT_EQ(group.count, 4);
  group.SetSphereCount(5);
  EXPECT_EQ(group.count, 4) << "beyond the array: ignored";
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].flags & kReportWarning, 0u);

  std::vector<float> many(128, 1.0f);
  EXPECT_FALSE(group.SetBandDistances(many.data(), 128));
  const float decreasing[3] = {1, 5, 4};
  // The drop from 5 to 4 is refused. Together with the 128 distances above, this raises the report
  // count from 1 to 3 and leaves the group without bands.
  EXPECT_FALSE(group.SetBandDistances(decreasing, 3));
  EXPECT_EQ(group.bandCount, 0);
  EXPECT_EQ(reports.Count(), 3u);
  const float good[2] = {2, 8};
  EXPECT_TRUE(group.SetBandDistances(good, 2));
  EXPECT_EQ(group.bands[1].squared[3], 64.0f);
  EXPECT_EQ(group.lastBandEndless, 0);

  spheres[3].radius = 9;
  // The radius 9 and the state 0x85 mark the last sphere, so the test can see both move.
  group.current[3] = 0x85;
  // Erasing index 1 of 4 moves sphere 3 into its place, in the caller's own array as well as in
  // the group's states.
  group.EraseSwapBack(1);
  EXPECT_EQ(group.count, 3);
  EXPECT_EQ(spheres[1].radius, 9.0f);
  EXPECT_EQ(group.current[1], 0x85);
  group.EraseSwapBack(2);  // the last index only shrinks the count
  EXPECT_EQ(group.count, 2);
  // Index 2 equals the count by now, so it is out of range and gives the fourth report.
  group.EraseSwapBack(2);
  EXPECT_EQ(reports.Count(), 4u);

  int32_t out[4];
  // State 0x85 reads as visible in band 5, so the sphere moved to index 1 is the single match.
  EXPECT_EQ(group.QueryIndices(true, 5, 0, out, 0, 4), 1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(group.QueryIndices(false, 0, 0x2, nullptr, 0, 0), 1);
  // With a null output and zero capacity the query still returns the number of matches; with flags
  // 0x3 both remaining spheres match.
  EXPECT_EQ(group.QueryIndices(false, 0, 0x3, nullptr, 0, 0), 2);
  group.SetEnabled(false);
  EXPECT_FALSE(group.IsEnabled());
  // Disabling takes the group out of the shared list, which held no other group here.
  EXPECT_EQ(GetSphereVisibilityGroups()->size, 0u);
}

TEST_F(SphereGroupTest, AThousandSpheresInThreeGroupsOnFourWorkersMatchTheSequentialReference) {
  // The fixed seed gives the same spheres on each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> position(-60.0f, 60.0f);
  std::uniform_real_distribution<float> radius(0.1f, 4.0f);
  std::vector<Sphere> arrays[3];
  SphereVisibilityGroup groups[3];
  const int32_t sizes[3] = {500, 299, 201};  // not all multiples of four: the one-sphere path runs too
  const float bands[3] = {10, 30, 70};
  const float endless[2] = {25, 2e30f};
  for (int g = 0; g < 3; ++g) {
    for (int i = 0; i < sizes[g]; ++i) arrays[g].push_back({{position(random), position(random), position(random)}, radius(random)});
    // The group works on the caller's storage, so the array is filled completely first; a later
    // push_back could move it.
    groups[g].SetSpheres(nullptr, arrays[g].data(), sizes[g]);
  }
  groups[0].targetCamera = nullptr;  // never visible
  groups[1].targetCamera = kTarget;
  groups[1].SetBandDistances(bands, 3);  // spheres beyond 70 are hidden
  groups[1].SetReferencePoint({5, 0, 0});
  groups[2].targetCamera = kTarget;
  groups[2].SetBandDistances(endless, 2);  // an endless last band keeps them
  EXPECT_EQ(groups[2].lastBandEndless, 1);
  // The other camera goes first: it must fill in the bands of each group without making a sphere
  // visible.
  for (const Camera* camera : {kOther, kTarget}) {
    Pass(camera);
    for (int g = 0; g < 3; ++g) {
      for (int i = 0; i < sizes[g]; ++i) {
        ASSERT_EQ(groups[g].current[static_cast<size_t>(i)],
                  Expected(groups[g], arrays[g][static_cast<size_t>(i)], groups[g].targetCamera == camera))
            << "group " << g << " sphere " << i;
      }
    }
  }
  int32_t visible = 0;
  for (int i = 0; i < sizes[0]; ++i) visible += groups[0].IsVisible(i) ? 1 : 0;
  EXPECT_EQ(visible, 0);
  // Counting the spheres past the last band shows that the check for hidden ones has something to
  // test.
  int32_t hiddenBeyond = 0, shownBeyond = 0, pastLast = 0;
  for (int i = 0; i < sizes[1]; ++i) {
    pastLast += groups[1].GetDistanceBand(i) == 3 ? 1 : 0;
    hiddenBeyond += groups[1].GetDistanceBand(i) == 3 && groups[1].IsVisible(i) ? 1 : 0;
  }
  for (int i = 0; i < sizes[2]; ++i) shownBeyond += groups[2].GetDistanceBand(i) == 1 && groups[2].IsVisible(i) ? 1 : 0;
  EXPECT_GT(pastLast, 0);
  EXPECT_EQ(hiddenBeyond, 0) << "past the last band of 70: hidden";
  EXPECT_GT(shownBeyond, 0) << "in the endless last band: shown";
}

// A pass of the target camera makes two notifier calls, first for spheres that became visible and
// then for those that became hidden.
TEST_F(SphereGroupTest, ReportsComeAfterTheTargetsPassVisibleFirstAndEvenWithoutChanges) {
  std::vector<Sphere> spheres = {{{0, 0, 0}, 1}, {{100, 0, 0}, 1}, {{0, 0, 5}, 1}};
  SphereVisibilityGroup group;
  group.SetSpheres(nullptr, spheres.data(), 3);
  group.targetCamera = kTarget;
  Pass(kOther);
  EXPECT_TRUE(gReports.empty()) << "another camera's pass reports nothing";
  Pass(kTarget);
  ASSERT_EQ(gReports.size(), 2u);
  ASSERT_EQ(gReports[0].events.size(), 2u);
  EXPECT_EQ(gReports[0].events[0].index, 0);
  EXPECT_EQ(gReports[0].events[0].previousState, 0);
  EXPECT_EQ(gReports[0].events[0].currentState, kSphereVisibleBit);
  EXPECT_EQ(gReports[0].events[1].index, 2);
  EXPECT_TRUE(gReports[1].events.empty());
  // Sphere 0 leaves the box: the second report has it.
  spheres[0].center.x = -50;
  gReports.clear();
  // SetSpheres is not called again: the pass reads the moved centre from the caller's array. At x
  // = -50 the distance to the first plane is -30, below -1, so the sphere is hidden.
  Pass(kTarget);
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_TRUE(gReports[0].events.empty());
  ASSERT_EQ(gReports[1].events.size(), 1u);
  EXPECT_EQ(gReports[1].events[0].previousState, kSphereVisibleBit);
  EXPECT_EQ(gReports[1].events[0].currentState, 0);
  // Nothing changed: both reports are still made, empty.
  gReports.clear();
  Pass(kTarget);
  ASSERT_EQ(gReports.size(), 2u);
  EXPECT_TRUE(gReports[0].events.empty() && gReports[1].events.empty());
}

}  // namespace
