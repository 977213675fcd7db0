// Shadow-caster culling: the caster plane builder (its cap of ten planes, silhouette planes only
// between a used and an unused plane, and a brute-force check that every box whose shadow can reach
// the view at the shadow distance is kept), the caster test's rules, and the jobs of a light against
// a sequential filter written here from the rules.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/jobs/job_scheduling.h"
#include "foundation/memory/memory_manager.h"
#include "graphics/device/view/frustum_planes.h"
#include "objects/rendering/renderable.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/lighting/cameras/culling/culling_output.h"
#include "render/pipeline/culling/renderer_culling.h"
#include "render/pipeline/culling/shadow_caster_culling.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/shadow_map_data.h"
#include <cstring>

namespace {

// A camera at the origin looking down -z, far 100, its frustum cut at the shadow distance.
struct TestCamera {
  Matrix44 worldToClip;
  Matrix44 inverse;
  Plane planes[6];  // far plane at the shadow distance
  float shadowDistance = 40.0f;
  float far = 100.0f;

  TestCamera() {
    worldToClip.SetPerspective(60.0f, 1.5f, 0.3f, far);
    InvertMatrixFull(worldToClip, inverse);
    FrustumPlanes frustum;
    ExtractFrustumPlanes(worldToClip, frustum);
    for (int32_t i = 0; i < 6; ++i) planes[i] = frustum.planes[i];
    planes[kCasterPlaneFar] = {{0.0f, 0.0f, 1.0f}, shadowDistance};
  }
  bool Inside(const Float3& p) const {
    for (const Plane& plane : planes) {
      if (Dot(plane.normal, p) + plane.distance < 0.0f) return false;
    }
    return true;
  }
  int32_t Build(int32_t type, const Float3& light, Plane* out, uint32_t skip) const {
    return BuildCasterCullingPlanes(false, planes, inverse, {0, 0, 0}, 1.0f, shadowDistance / far, type, light, out, skip);
  }
};

// Planes a directional light uses, and the edges between a used and an unused one, as the builder
// reads them: the count it must give when every silhouette plane is valid.
int32_t ExpectedDirectionalCount(const Plane planes[6], const Float3& light, uint32_t skip) {
  bool used[6];
  int32_t count = 0;
  for (int32_t i = 0; i < 6; ++i) {
    used[i] = Dot(planes[i].normal, light) < 0.0f;
    if (used[i] && (skip >> i & 1u) == 0) ++count;
  }
  const int32_t cycle[4] = {kCasterPlaneLeft, kCasterPlaneBottom, kCasterPlaneRight, kCasterPlaneTop};
  for (int32_t i = 0; i < 4; ++i) {
    if (used[cycle[i]] != used[cycle[(i + 1) & 3]] && (skip >> cycle[i] & 1u) == 0) ++count;
  }
  for (int32_t cap : {kCasterPlaneNear, kCasterPlaneFar}) {
    if ((skip >> cap & 1u) != 0) continue;
    for (int32_t side : cycle) {
      if ((skip >> side & 1u) == 0 && used[cap] != used[side]) ++count;
    }
  }
  return std::min(count, kMaxCullingPlanes);
}

TEST(CasterCullingPlanes, SilhouettesOnlyBetweenUsedAndUnusedPlanesAndNeverMoreThanTen) {
  const TestCamera camera;
  Plane out[kMaxCullingPlanes + 4];
  // Light along the view: only the far plane is used, and its four edges give planes.
  EXPECT_EQ(camera.Build(kLightTypeDirectional, {0, 0, -1}, out, 0), 5);
  // Light towards the camera: sides and near used, far not: the far plane's four edges only.
  EXPECT_EQ(camera.Build(kLightTypeDirectional, {0, 0, 1}, out, 0), 9);
  std::mt19937 random(7);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (int32_t trial = 0; trial < 200; ++trial) {
    const Float3 light = Normalize(Float3{normal(random), normal(random), normal(random)});
    const uint32_t skip = trial % 3 == 0 ? kWholeLightSkipMask : 0u;
    const int32_t count = camera.Build(kLightTypeDirectional, light, out, skip);
    EXPECT_LE(count, kMaxCullingPlanes);
    EXPECT_EQ(count, ExpectedDirectionalCount(camera.planes, light, skip)) << trial;
  }
  // Planes whose used and unused alternate give eleven candidates: the output stops at ten.
  const Float3 light = Normalize(Float3{1.0f, 2.0f, 3.0f});
  Plane alternating[6];
  for (int32_t i = 0; i < 6; ++i) alternating[i] = {i % 2 == 0 ? -light : light, 1.0f};
  alternating[kCasterPlaneBottom].normal = light;
  alternating[kCasterPlaneRight].normal = -light;
  Matrix44 identity;
  identity.SetIdentity();
  ASSERT_EQ(ExpectedDirectionalCount(alternating, light, 0), kMaxCullingPlanes);
  EXPECT_EQ(BuildCasterCullingPlanes(true, alternating, identity, {0, 0, 0}, 1.0f, 1.0f, kLightTypeDirectional, light,
                                     out, 0),
            kMaxCullingPlanes);
}

// A box is kept when it passes every plane.
bool Kept(const AABB& box, const Plane* planes, int32_t count) { return IntersectAABBPlanes(box, planes, count); }

// Whether some sample point of the box, moved along its shadow ray, enters the view volume.
bool ShadowReachesView(const TestCamera& camera, const AABB& box, bool directional, const Float3& light) {
  for (int32_t corner = 0; corner < 9; ++corner) {
    Float3 p = box.center;
    if (corner < 8) {
      p = p + Float3{(corner & 1) ? box.extent.x : -box.extent.x, (corner & 2) ? box.extent.y : -box.extent.y,
                     (corner & 4) ? box.extent.z : -box.extent.z};
    }
    const Float3 direction = directional ? light : Normalize(p - light);
    for (float t = 0.0f; t < 300.0f; t += 0.5f) {
      if (camera.Inside(p + direction * t)) return true;
    }
  }
  return false;
}

TEST(CasterCullingPlanes, BruteForceEveryBoxWhoseShadowReachesTheViewIsKept) {
  const TestCamera camera;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> position(-120.0f, 120.0f), size(0.2f, 4.0f);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<AABB> boxes;
  for (int32_t i = 0; i < 300; ++i) {
    boxes.push_back({{position(random), position(random), position(random) - 40.0f}, {size(random), size(random), size(random)}});
  }
  int32_t reaching = 0, culled = 0;
  for (int32_t trial = 0; trial < 12; ++trial) {
    const bool directional = trial % 2 == 0;
    const Float3 light = directional ? Normalize(Float3{normal(random), normal(random), normal(random)})
                                     : Float3{position(random) * 0.5f, position(random) * 0.5f, position(random) * 0.5f - 20.0f};
    Plane planes[kMaxCullingPlanes];
    const int32_t count = camera.Build(directional ? kLightTypeDirectional : kLightTypePoint, light, planes,
                                       kWholeLightSkipMask);
    ASSERT_LE(count, kMaxCullingPlanes);
    for (const AABB& box : boxes) {
      const bool kept = Kept(box, planes, count);
      if (ShadowReachesView(camera, box, directional, light)) {
        ++reaching;
        EXPECT_TRUE(kept) << "trial " << trial << " box at " << box.center.x << ", " << box.center.y << ", " << box.center.z;
      }
      culled += kept ? 0 : 1;
    }
  }
  // The volume does cull: the test is not passing by keeping everything.
  EXPECT_GT(reaching, 0);
  EXPECT_GT(culled, 0);
}

class TestDrawable : public Renderable {
 public:
  TestDrawable(uint32_t castBits, uint16_t lightmap) {
    block.flags = castBits << kRenderableShadowCastingShift;
    block.lightmapIndices[0] = lightmap;
  }
};

TEST(ShadowCasterTest, RulesInOrder) {
  TestDrawable casting(1, kNoLightmap), notCasting(0, kNoLightmap), lightmapped(2, 3);
  CameraViewRecord view{};
  view.view.frustumPlanes[kCasterPlaneFar] = {{0, 0, 1}, 0.0f};  // far-plane normal; offset 0
  view.view.position = {0, 0, 0};
  view.view.layerCullDistances[1] = 0.0f;
  view.view.layerCullDistances[2] = 10.0f;
  const AABB near{{0, 0, -5}, {1, 1, 1}}, far{{0, 0, -50}, {1, 1, 1}};
  struct Case {
    Renderable* drawable;
    int32_t layer;
    uint8_t baked;
    uint8_t spherical;
    const AABB* box;
    bool expected;
  } cases[] = {
      {&notCasting, 1, 0, 0, &near, false},   // no cast-shadows bits
      {&lightmapped, 1, 1, 0, &near, false},  // lightmapped under a baked light
      {&lightmapped, 1, 0, 0, &near, true},   // the same without the baked flag
      {&casting, 5, 0, 0, &near, false},      // layer outside the mask
      {&casting, 1, 0, 0, &far, true},        // layer distance 0 never rejects
      {&casting, 2, 0, 0, &near, true},       // planar distance 10
      {&casting, 2, 0, 0, &far, false},
      {&casting, 2, 0, 1, &near, true},  // spherical distance 10
      {&casting, 2, 0, 1, &far, false},
  };
  for (const Case& c : cases) {
    view.view.sphericalCulling = c.spherical;
    const RendererListEntry entry{c.drawable, c.layer, -1, 0, 0, 0, 0};
    const ShadowCasterTest test{&view, c.baked, 0x7u};
    EXPECT_EQ(TestShadowCaster(entry, test, *c.box), c.expected) << "layer " << c.layer << " baked " << int(c.baked);
  }
}

TEST(ShadowCasterTest, SpotFrustumKeepsOnlyBoxesInTheCone) {
  LightRenderData* spot = LightRenderData::Create(kMemoryTagFrame);
  spot->type = kLightTypeSpot;
  spot->range = 20.0f;
  spot->spotAngle = 30.0f;
  spot->lightToWorld.SetColumnsAndTranslation({0, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1});  // looks down -z
  InvertAffineMatrix(spot->lightToWorld, spot->worldToLight);
  spot->Precalculate();
  const AABB boxes[4] = {{{0, 0, -10}, {1, 1, 1}}, {{0, 0, 10}, {1, 1, 1}}, {{15, 0, -5}, {1, 1, 1}}, {{0, 0, -30}, {1, 1, 1}}};
  TestDrawable drawables[4] = {{1, kNoLightmap}, {1, kNoLightmap}, {1, kNoLightmap}, {1, kNoLightmap}};
  RendererListEntry entries[4];
  uint32_t indices[4] = {0, 1, 2, 3};
  for (int32_t i = 0; i < 4; ++i) {
    drawables[i].block.worldMatrix.SetIdentity();
    drawables[i].block.localBounds = boxes[i];
    entries[i] = {&drawables[i], 0, -1, 0, 0, 0, 0};
  }
  CameraViewRecord view{};
  VisibleIndexList list{indices, 4, 4};
  FilterShadowCastersInSpotFrustum(&list, entries, boxes, ShadowCasterTest{&view, 0, ~0u}, *spot);
  ASSERT_EQ(list.count, 1u);  // behind the light, outside the cone and beyond the range are not casters
  EXPECT_EQ(list.indices[0], 0u);
  spot->ReleaseReference();
}

class LightCasterJobsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateGlobalJobScheduler("casters", "casters.worker", 4)); }
  void TearDown() override { DestroyGlobalJobScheduler(); }
};

TEST_F(LightCasterJobsTest, JobsGiveTheSequentialRulesInOrderAndEmptyLightsGetNoJob) {
  const TestCamera camera;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> position(-100.0f, 100.0f), size(0.1f, 3.0f);
  TestDrawable casting(1, kNoLightmap), notCasting(0, kNoLightmap), lightmapped(3, 7);
  TestDrawable* drawables[3] = {&casting, &notCasting, &lightmapped};
  const uint32_t count = 20000;
  std::vector<AABB> bounds;
  std::vector<RendererListEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    bounds.push_back({{position(random), position(random), position(random)}, {size(random), size(random), size(random)}});
    entries.push_back(RendererListEntry{drawables[random() % 3], static_cast<int32_t>(random() % 4), -1, 0, 0, 0, 0});
  }
  CullingOutput output;
  output.Construct();
  output.viewRecord.view.orthographic = 0;
  std::memcpy(output.viewRecord.view.shadowFrustumPlanes, camera.planes, sizeof camera.planes);
  std::memcpy(output.viewRecord.view.frustumPlanes, camera.planes, sizeof camera.planes);
  output.viewRecord.view.inverseShadowViewProjection = camera.inverse;
  output.viewRecord.view.shadowDistance = camera.shadowDistance;
  output.viewRecord.view.effectiveFar = camera.far;
  output.viewRecord.view.cullingMask = 0xFu;
  LightRenderData* lights[2] = {LightRenderData::Create(kMemoryTagFrame), LightRenderData::Create(kMemoryTagFrame)};
  for (LightRenderData* light : lights) {
    light->type = kLightTypeDirectional;
    light->shadows.type = 1;
    light->cullingMask = 0x7u;
    light->lightToWorld.SetIdentity();  // forward +z: towards the camera's back
    VisibleLightRecord* record = output.lights.AppendRecord();
    ASSERT_NE(record, nullptr);
    *record = VisibleLightRecord{};
    record->lightData = light;  // the list's reference
    record->shadowCandidate = 1;
  }
  lights[1]->shadows.type = 0;  // casts no shadow: no record
  CullingParameters parameters{};
  parameters.cullingMask = 0xFu;
  parameters.shadowCasting = 1;
  parameters.lists[1] = {bounds.data(), entries.data(), count};
  CullLightShadowCasters(2, parameters, output);
  ASSERT_EQ(output.lightCulling.count, 1);
  EXPECT_EQ(output.lights.records[0].shadowRecordIndex, 0);
  EXPECT_EQ(output.lights.records[1].shadowRecordIndex, -1);
  LightCullingRecord* record = FindLightCullingRecord(output, 0);
  ASSERT_NE(record, nullptr);
  WaitForJob(&record->handle);

  Plane planes[kMaxCullingPlanes];
  const int32_t planeCount = camera.Build(kLightTypeDirectional, {0, 0, 1}, planes, kWholeLightSkipMask);
  std::vector<uint32_t> expected;
  const ShadowCasterTest test{&output.viewRecord, 0, 0x7u};
  for (uint32_t i = 0; i < count; ++i) {
    if (Kept(bounds[i], planes, planeCount) && (0xFu >> entries[i].layer & 1u) != 0 &&
        TestShadowCaster(entries[i], test, bounds[i])) {
      expected.push_back(i);
    }
  }
  ASSERT_GT(expected.size(), 0u);
  ASSERT_LT(expected.size(), count);
  const VisibleIndexList& list = record->lists[1];
  ASSERT_EQ(list.count, expected.size());
  for (uint32_t i = 0; i < list.count; ++i) ASSERT_EQ(list.indices[i], expected[i]) << i;
  for (int32_t other : {0, 2, 3, 4}) EXPECT_EQ(record->lists[other].count, 0u);
  EXPECT_EQ(FindLightCullingRecord(output, 1), nullptr);

  // A point light added after the cull: its own record, casters inside its sphere too; the first
  // light's casters stay.
  LightRenderData* point = LightRenderData::Create(kMemoryTagFrame);
  point->type = kLightTypePoint;
  point->shadows.type = 1;
  point->cullingMask = 0x7u;
  point->lightToWorld.SetTranslate({0.0f, 0.0f, -20.0f});
  VisibleLightRecord* added = output.lights.AppendRecord();
  ASSERT_NE(added, nullptr);
  *added = VisibleLightRecord{};
  added->lightData = point;
  added->shadowCandidate = 1;
  added->sphere = {{0.0f, 0.0f, -20.0f}, 30.0f};
  CullCastersOfAddedLights(2, 3, parameters, output);
  ASSERT_EQ(output.lightCulling.count, 2);
  EXPECT_EQ(output.lights.records[2].shadowRecordIndex, 1);
  LightCullingRecord* first = FindLightCullingRecord(output, 0);
  LightCullingRecord* second = FindLightCullingRecord(output, 1);
  WaitForJob(&second->handle);
  ASSERT_EQ(first->lists[1].count, expected.size());
  for (uint32_t i = 0; i < first->lists[1].count; ++i) ASSERT_EQ(first->lists[1].indices[i], expected[i]);
  const int32_t pointPlanes = camera.Build(kLightTypePoint, {0, 0, -20}, planes, kWholeLightSkipMask);
  std::vector<uint32_t> inSphere;
  for (uint32_t i = 0; i < count; ++i) {
    if (Kept(bounds[i], planes, pointPlanes) && (0xFu >> entries[i].layer & 1u) != 0 &&
        TestShadowCaster(entries[i], test, bounds[i]) && IntersectSphereAABB(bounds[i], added->sphere)) {
      inSphere.push_back(i);
    }
  }
  ASSERT_GT(inSphere.size(), 0u);
  ASSERT_EQ(second->lists[1].count, inSphere.size());
  for (uint32_t i = 0; i < second->lists[1].count; ++i) ASSERT_EQ(second->lists[1].indices[i], inSphere[i]) << i;
  output.Destroy();
}

TEST(CascadeCasters, OneCloseFitCascadeKeepsMaskOne) {
  AABB box{{0, 0, 0}, {1, 1, 1}};
  ShadowCasterNode nodes[2] = {{0, &box, 0, 1u, 0, 1}, {0, &box, 1, 1u, 1, 2}};
  ShadowCascadeRecord cascade{};
  cascade.enabled = 1;
  Matrix44 basis;
  basis.SetIdentity();
  CameraViewRecord view{};
  AssignCastersToCascades(nodes, 2, &cascade, 1, basis, {0, 0, 1}, view, 0);
  EXPECT_EQ(nodes[0].cascadeMask, 1u);
  EXPECT_EQ(nodes[1].cascadeMask, 1u);
}

}  // namespace
