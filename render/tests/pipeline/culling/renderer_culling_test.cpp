// Renderer-list culling: the jobs' output against a plain sequential filter written here from the
// rules (same survivors, same order) for random scenes, whatever the job count; the job split; the
// per-layer distance modes; and lists without renderers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "render/pipeline/culling/renderer_culling.h"

namespace {

// Owns everything the culling parameters point at: MakeParameters stores raw pointers into bounds,
// entries and groupTable, so a Scene must outlive its parameters and its vectors must not grow
// meanwhile. bounds[i] and entries[i] describe the same renderer. groupTable points into
// groupBytes; moving a Scene keeps that buffer, but a copy's tables would still point at the
// source's bytes.
struct Scene {
  std::vector<AABB> bounds;
  std::vector<RendererListEntry> entries;
  std::vector<uint8_t> groupBytes;
  GroupVisibilityTable groupTable[2];
};

// A non-null address with no object behind it. The tests only need to tell a filled slot from an
// empty one, so nothing they call may dereference it.
Renderable* const kSomeDrawable = reinterpret_cast<Renderable*>(uintptr_t{0x1000});

Scene MakeScene(uint32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> position(-100.0f, 100.0f), size(0.1f, 5.0f);
  Scene scene;
  scene.groupBytes.resize(64);
  for (uint8_t& byte : scene.groupBytes) byte = static_cast<uint8_t>(random() % 4);
  // The 64 bytes are cut into two tables of 32. The entries below use table 0 or 1 and group 1 to
  // 31, so a lookup stays in its own half; group 0 is left to mean "no group".
  scene.groupTable[0] = {scene.groupBytes.data(), 32, 0};
  scene.groupTable[1] = {scene.groupBytes.data() + 32, 32, 0};
  for (uint32_t i = 0; i < count; ++i) {
    // Braced initialisers are evaluated left to right, so the draws from the generator happen in a
    // fixed order.
    scene.bounds.push_back({{position(random), position(random), position(random)}, {size(random), size(random), size(random)}});
    RendererListEntry entry{};
    entry.drawable = random() % 50 == 0 ? nullptr : kSomeDrawable;
    entry.layer = static_cast<int32_t>(random() % 32);
    entry.flags = random() % 20 == 0 ? 4 : (random() % 40 == 0 ? kSceneEntryRemovalPending : 0);
    if (random() % 4 == 0) {
      entry.detailManagerId = static_cast<uint16_t>(random() % 2);
      entry.detailGroupIndex = static_cast<uint16_t>(1 + random() % 31);
      // Masks run from 1 to 3 and group bytes from 0 to 3, so both outcomes occur: mask 1 against
      // byte 3 gives 1 and keeps the renderer, mask 1 against byte 2 gives 0 and rejects it.
      entry.detailLevelMask = 1u + random() % 3;
    }
    scene.entries.push_back(entry);
  }
  return scene;
}

// A camera at the origin looking down -z: four side planes at 45 degrees, near 0.3, far 60.
CullingParameters MakeParameters(const Scene& scene, int32_t distanceMode, uint32_t seed) {
  CullingParameters parameters{};
  const float s = std::sqrt(0.5f);
  // A point is inside when dot(normal, point) + distance is not negative. At z = -10 the first
  // plane gives s * (x + 10), so x may go down to -10; the last two keep z between -60 and -0.3.
  const Plane planes[6] = {{{s, 0, -s}, 0}, {{-s, 0, -s}, 0}, {{0, s, -s}, 0},
                           {{0, -s, -s}, 0}, {{0, 0, -1}, -0.3f}, {{0, 0, 1}, 60.0f}};
  // Bit 15 of the mask is clear, so renderers on layer 15 must be dropped.
  parameters.SetCullingPlanes(planes, 6, 0xFFFF7FFFu);
  parameters.layerDistanceMode = distanceMode;
  parameters.farPlaneNormal = {0, 0, 1};
  std::mt19937 random(seed);
  // Roughly a third of the layers get distance 0, the special case of the spherical mode; the
  // others get 10 to 59.
  for (float& distance : parameters.layerCullDistances) distance = random() % 3 == 0 ? 0.0f : 10.0f + random() % 50;
  parameters.groupTables = scene.groupTable;
  parameters.lists[1] = {scene.bounds.data(), scene.entries.data(), static_cast<uint32_t>(scene.entries.size())};
  return parameters;
}

// True only when the whole box is behind the plane: s is the signed distance of the centre, r the
// box's reach along the normal. For the far plane at 60 and a half depth of 2, a centre at z = -61
// gives -1 + 2 = 1 and stays, while z = -63 gives -3 + 2 = -1 and is outside. A sum of exactly 0
// stays.
bool OutsidePlane(const AABB& box, const Plane& plane) {
  // Float addition depends on its grouping, so regrouping these terms could flip the answer for a
  // box that just touches a plane.
  const float s = ((plane.normal.x * box.center.x + plane.distance) + plane.normal.y * box.center.y) +
                  plane.normal.z * box.center.z;
  const float r = box.extent.x * std::fabs(plane.normal.x) + box.extent.y * std::fabs(plane.normal.y) +
                  box.extent.z * std::fabs(plane.normal.z);
  return r + s < 0.0f;
}

// The rules, one renderer at a time.
std::vector<uint32_t> BruteForce(const CullingParameters& p, const Scene& scene) {
  std::vector<uint32_t> visible;
  for (uint32_t i = 0; i < scene.entries.size(); ++i) {
    const RendererListEntry& e = scene.entries[i];
    const AABB& box = scene.bounds[i];
    // The shift binds tighter than the &, so this reads the mask bit of the entry's layer; the
    // layer must be 0 to 31.
    if ((p.cullingMask >> e.layer & 1u) == 0 || e.drawable == nullptr || (e.flags & 4) != 0 ||
        (e.flags & kSceneEntryRemovalPending) != 0) {
      continue;
    }
    // Group 0 skips the table lookup. The slot index is not checked against the table size here,
    // which relies on MakeScene keeping it below 32.
    if (e.detailGroupIndex != 0 &&
        (p.groupTables[e.detailManagerId].slotBytes[e.detailGroupIndex] & (e.detailLevelMask & 0xFF)) == 0) {
      continue;
    }
    bool outside = false;
    for (int32_t k = 0; k < p.planeCount; ++k) outside = outside || OutsidePlane(box, p.cullingPlanes[k]);
    if (outside) continue;
    const float distance = p.layerCullDistances[e.layer];
    // Distance 0 is not exempt in planar mode: the plane then passes through the origin, and a box
    // at z = -5 with half depth 1 gives -5 + 1 = -4 and is rejected.
    if (p.layerDistanceMode == kLayerDistancePlanar && OutsidePlane(box, Plane{p.farPlaneNormal, distance})) continue;
    if (p.layerDistanceMode == kLayerDistanceSpherical && distance != 0.0f) {
      const Float3 d = box.center - p.position;
      // Measures to the box centre and ignores its extent; a centre exactly at the distance is
      // kept.
      if (d.x * d.x + d.y * d.y + d.z * d.z > distance * distance) continue;
    }
    visible.push_back(i);
  }
  return visible;
}

class RendererCullingTest : public ::testing::Test {
 protected:
  // The worker count feeds the expected job counts: the 10 jobs for 10,000 renderers come from 2 x
  // 4 + 2.
  void SetUp() override { ASSERT_TRUE(CreateGlobalJobScheduler("culling", "culling.worker", 4)); }
  void TearDown() override { DestroyGlobalJobScheduler(); }
};

// Atomic because the callback runs inside jobs that may be on different workers at once.
std::atomic<int> gCallbackCalls{0};
void CountCalls(const RendererListEntry*, const AABB*, VisibleIndexList*, void*) { ++gCallbackCalls; }

// Culls list 1 into indices through the jobs; the number of jobs that ran (each calls back once).
int CullListOne(CullingParameters& parameters, std::vector<uint32_t>& indices, CullingVisibleLists& output) {
  parameters.callback = &CountCalls;
  gCallbackCalls = 0;
  output.lists[1] = {indices.data(), 0, static_cast<uint32_t>(indices.size())};
  JobHandle handle;
  CullRendererLists(&handle, JobHandle{}, parameters, &output);
  // The wait must come before the counter is read and before the caller's vectors, which the jobs
  // read and write, go out of scope.
  WaitForJob(&handle);
  return gCallbackCalls.load();
}

TEST_F(RendererCullingTest, JobsOnFourWorkersGiveTheSequentialFilterInOrder) {
  struct Case {
    int32_t mode;
    uint32_t seed;
  } cases[] = {{kLayerDistanceNone, 1}, {kLayerDistancePlanar, 2}, {kLayerDistanceSpherical, 3}, {kLayerDistanceSpherical, 4}};
  for (const Case& c : cases) {
    Scene scene = MakeScene(10000, c.seed);
    CullingParameters parameters = MakeParameters(scene, c.mode, c.seed);
    // The filler is no valid index, so a slot the jobs failed to write cannot match an expected
    // one.
    std::vector<uint32_t> indices(scene.entries.size(), 0xFFFFFFFFu);
    CullingVisibleLists output{};
    EXPECT_EQ(CullListOne(parameters, indices, output), 10);  // min(ceil(10000 / 256), 2 x 4 + 2, 16) jobs
    const std::vector<uint32_t> expected = BruteForce(parameters, scene);
    ASSERT_GT(expected.size(), 50u) << "the case must keep some renderers";
    ASSERT_LT(expected.size(), scene.entries.size() / 2) << "and cull some";
    // Checked fatally first, so the comparison below covers exactly the entries that were written.
    ASSERT_EQ(output.lists[1].count, expected.size()) << "mode " << c.mode;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), indices.begin())) << "mode " << c.mode;
  }
}

// A list is split into jobs of at least 256 renderers: 1,000 make four jobs on four workers.
TEST_F(RendererCullingTest, AListIsSplitIntoJobsOfAtLeast256Renderers) {
  // Rounding up decides the count: 1000 / 256 gives 4, 256 / 256 gives 1, and one renderer more
  // gives 2. All stay under the cap of ten.
  for (const auto& [renderers, jobs] : {std::pair{1000, 4}, std::pair{256, 1}, std::pair{257, 2}}) {
    Scene scene = MakeScene(renderers, 5);
    CullingParameters parameters = MakeParameters(scene, kLayerDistanceNone, 5);
    std::vector<uint32_t> indices(scene.entries.size(), 0xFFFFFFFFu);
    CullingVisibleLists output{};
    EXPECT_EQ(CullListOne(parameters, indices, output), jobs) << renderers;
  }
}

// Drives the job functions by hand, without the scheduler, to reach job counts it would not pick
// for four workers.
TEST_F(RendererCullingTest, EveryJobCountFromOneToSixteenGivesTheSameOutput) {
  Scene scene = MakeScene(5000, 7);
  CullingParameters parameters = MakeParameters(scene, kLayerDistancePlanar, 7);
  const std::vector<uint32_t> expected = BruteForce(parameters, scene);
  const uint8_t kitUse = 0;
  for (int32_t jobs = 1; jobs <= 16; ++jobs) {
    std::vector<uint32_t> indices(scene.entries.size(), 0xFFFFFFFFu);
    VisibleIndexList output{indices.data(), 0, static_cast<uint32_t>(indices.size())};
    auto* job = static_cast<ListCullJob*>(AllocateTagged(sizeof(ListCullJob), 16, kMemoryTagFrame, 0, __FILE__, __LINE__));
    *job = ListCullJob{&parameters, 0, &parameters.lists[1], &kitUse, 1, &output, {}, 0};
    job->jobCount = FillJobRanges(job->ranges, static_cast<int>(scene.entries.size()), jobs);
    ASSERT_EQ(job->jobCount, jobs);
    // The ranges are independent: run them last to first.
    for (int32_t j = jobs - 1; j >= 0; --j) CullListRangeJob(job, static_cast<uint32_t>(j));
    // Has to follow the last range, since the total in output.count is only checked after it; the
    // job is not touched again afterwards.
    FinishRendererListCulling(job);
    ASSERT_EQ(output.count, expected.size()) << jobs << " jobs";
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), indices.begin())) << jobs << " jobs";
  }
}

TEST_F(RendererCullingTest, SphericalDistanceZeroNeverRejectsAndEntryStepsRejectBeforeTheBox) {
  CullingParameters parameters{};
  parameters.layerDistanceMode = kLayerDistanceSpherical;
  parameters.cullingMask = ~0u;
  const AABB far{{1e6f, 0, 0}, {1, 1, 1}};
  RendererListEntry entry{kSomeDrawable, 3, -1, 0, 0, 0, 0};
  EXPECT_TRUE(PassesLayerDistance(parameters, entry, far));  // distance 0: no cull distance
  parameters.layerCullDistances[3] = 100.0f;
  EXPECT_FALSE(PassesLayerDistance(parameters, entry, far));

  // Four zero slots serve two cases below: group 2 finds a zero byte, and group 4 is the first
  // index past the end.
  const uint8_t zeroGroup[4] = {0, 0, 0, 0};
  const GroupVisibilityTable table{zeroGroup, 4, 0};
  parameters.groupTables = &table;
  struct Case {
    RendererListEntry entry;
    uint32_t mask;
    bool passes;
  } cases[] = {
      {{kSomeDrawable, 3, -1, 0, 0, 0, 0}, ~0u, true},
      {{kSomeDrawable, 3, -1, 0, 0, 0, 0}, ~(1u << 3), false},          // layer not in the mask
      {{nullptr, 3, -1, 0, 0, 0, 0}, ~0u, false},                       // empty slot
      {{kSomeDrawable, 3, -1, 0, 0, 0, 4}, ~0u, false},                 // never seen by cameras
      {{kSomeDrawable, 3, -1, 0, 0, 0, kSceneEntryRemovalPending}, ~0u, false},
      {{kSomeDrawable, 3, -1, 0, 2, 0xFF, 0}, ~0u, false},              // zero group byte
      {{kSomeDrawable, 3, -1, 0, 4, 0xFF, 0}, ~0u, false},              // group past the table
  };
  for (const Case& c : cases) {
    parameters.cullingMask = c.mask;
    // The row number is printed on failure; the subtraction works because c is a reference into
    // the array.
    EXPECT_EQ(PassesEntryTest(parameters, c.entry), c.passes) << &c - cases;
  }
  // A camera without level tables keeps no renderer of a group.
  parameters.groupTables = nullptr;
  parameters.cullingMask = ~0u;
  // Without tables a renderer in group 2 is rejected, while one in group 0 needs no table and
  // passes.
  EXPECT_FALSE(PassesEntryTest(parameters, RendererListEntry{kSomeDrawable, 3, -1, 0, 2, 0xFF, 0}));
  EXPECT_TRUE(PassesEntryTest(parameters, RendererListEntry{kSomeDrawable, 3, -1, 0, 0, 0, 0}));
}

TEST_F(RendererCullingTest, EmptyListsGetNoJobAndNoHandle) {
  CullingParameters parameters{};
  parameters.cullingMask = ~0u;
  CullingVisibleLists output{};
  EXPECT_EQ(CountNonEmptyRendererLists(parameters.lists), 0);
  JobHandle handle;
  CullRendererLists(&handle, JobHandle{}, parameters, &output);
  EXPECT_EQ(handle.group, nullptr);

  // One non-empty list among empty ones: only its output is written.
  const AABB box{{0, 0, -5}, {1, 1, 1}};
  const RendererListEntry entry{kSomeDrawable, 0, -1, 0, 0, 0, 0};
  parameters.lists[3] = {&box, &entry, 1};
  // The expected index is 0, so starting from 77 shows that it was really written.
  uint32_t index = 77;
  // The marker 123 reveals any write to an empty list's output; list 3 is then reset to count 0
  // with room for one index.
  for (VisibleIndexList& list : output.lists) list.count = 123;
  output.lists[3] = {&index, 0, 1};
  EXPECT_EQ(CountNonEmptyRendererLists(parameters.lists), 1);
  CullRendererLists(&handle, JobHandle{}, parameters, &output);
  WaitForJob(&handle);
  EXPECT_EQ(output.lists[3].count, 1u);
  EXPECT_EQ(index, 0u);
  EXPECT_EQ(output.lists[0].count, 123u);
  EXPECT_EQ(output.lists[4].count, 123u);
}

TEST_F(RendererCullingTest, RangesAndSpheresAgainstTheFrustum) {
  Scene scene = MakeScene(1000, 11);
  CullingParameters parameters = MakeParameters(scene, kLayerDistanceNone, 11);
  // Room for the whole range, 1000 - 400, in case nothing is culled. The indices written count
  // from the start of the list, not from 400.
  std::vector<uint32_t> indices(600);
  VisibleIndexList list{indices.data(), 0, 600};
  CullRangeByFrustum(&list, parameters, scene.bounds.data(), 400, 1000);
  // BruteForce would also apply masks, flags and groups, so the planes are tested alone here.
  std::vector<uint32_t> expected;
  for (uint32_t i = 400; i < 1000; ++i) {
    bool outside = false;
    for (int32_t k = 0; k < 6; ++k) outside = outside || OutsidePlane(scene.bounds[i], parameters.cullingPlanes[k]);
    if (!outside) expected.push_back(i);
  }
  ASSERT_EQ(list.count, expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), indices.begin()));

  // The third centre is behind the camera, but its radius reaches past the near plane: -1 - 0.3 +
  // 1.5 = 0.2.
  const Sphere spheres[3] = {{{0, 0, -10}, 1}, {{0, 0, 10}, 1}, {{0, 0, 1}, 1.5f}};
  // Bit 0x2 stands for unrelated data that must survive while bit 0x1 is set or cleared.
  uint8_t bytes[3] = {0x2, 0x2, 0x0};
  TestSpheresAgainstFrustum(parameters, spheres, 0, 3, bytes, 0x1, false);
  EXPECT_EQ(bytes[0], 0x3);
  EXPECT_EQ(bytes[1], 0x2);  // invisible, left alone
  EXPECT_EQ(bytes[2], 0x1);  // reaches into the frustum
  bytes[1] = 0x3;
  // With true as the last argument, a sphere outside the frustum loses the bit: 0x3 becomes 0x2.
  // The range covers sphere 1 only.
  TestSpheresAgainstFrustum(parameters, spheres, 1, 2, bytes, 0x1, true);
  EXPECT_EQ(bytes[1], 0x2);
}

}  // namespace
