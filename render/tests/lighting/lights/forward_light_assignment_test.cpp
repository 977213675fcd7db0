// Forward light assignment: which lights become the main light, per-pixel lights, packed vertex
// lights or SH ambient for one object, the fades at both cut-offs (a table of scored lights), the
// vertex-lit mode, dropping fading lights, the hooks that give the render loop its light sets, and a
// list assigned in jobs against the same list assigned object by object.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/jobs/job_scheduler.h"
#include "foundation/math/gradient.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/lighting/lights/light_falloff.h"

namespace {

// Builds small tables of visible lights by hand, gives them to the light assignment with one
// object's bounds and settings, and reads the resulting ObjectLightSet back out of a byte array.
// Build fills records, datas, pairs and list; Assign then writes one set into lightSets and
// returns a reference into it, so Build has to come first and the next Assign overwrites the set
// returned before. Indices and AddByHand give table indices and an expected ambient term to
// compare with. The last two tests go through ForwardLightingHooks and check several sets that lie
// one after another in one array.
int GammaSpace() { return 0; }

// The properties a test varies per light; Build gives the others one shared value, such as a range
// of 10. The defaults describe an automatic point light without a cookie that is not fading, so a
// test sets just what it is about.
struct TestLight {
  int32_t type = kLightTypePoint;
  Float3 position{0, 0, 0};
  float importance = 1.0f;
  int32_t renderMode = kLightRenderModeAuto;
  uint8_t cookie = 0;
  uint8_t fading = 0;
};

class ForwardAssignmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetColorSpaceSettingSource(&GammaSpace);
    node = {};
    node.block.worldBounds = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}};
    settings.entryFlags = 0;
    settings.maxAdditionalLights = 4;
    settings.environment = {};
    // Neighbouring coefficients differ by 0.01, far above the 1e-4 tolerance of ExpectShNear, so
    // an ambient term that is dropped or lands in another slot is noticed.
    for (int k = 0; k < 27; ++k) settings.environment.ambientSh.coefficients[k] = 0.01f * static_cast<float>(k);
    lightSets.tag = kMemoryTagDefault;
  }
  void TearDown() override {
    // Build leaves one reference per light in datas, and it is given back here. The records merely
    // borrow these pointers.
    for (LightRenderData* data : datas) data->ReleaseReference();
    lightSets.FreeStorage();
    SetColorSpaceSettingSource(nullptr);
  }

  // The visible-light table (the first light is the main light when hasMain) and the pairs in order.
  void Build(const std::vector<TestLight>& lights, bool hasMain = false) {
    // This replaces the table that earlier sets and list point into, so a set made before this
    // Build must not be read after it.
    records.assign(lights.size(), VisibleLightRecord{});
    pairs.clear();
    for (size_t i = 0; i < lights.size(); ++i) {
      LightRenderData* data = LightRenderData::Create(kMemoryTagDefault);
      data->type = lights[i].type;
      data->range = 10.0f;
      data->color = {1.0f, 0.5f, 0.25f, 1.0f};
      data->lightToWorld.SetTranslate(lights[i].position);
      InvertAffineMatrix(data->lightToWorld, data->worldToLight);
      // Precalculate derives its values from the fields above, so it runs after type, range,
      // colour and both matrices are set.
      data->Precalculate();
      datas.push_back(data);
      VisibleLightRecord& record = records[i];
      record.lightData = data;
      record.type = lights[i].type;
      record.renderMode = lights[i].renderMode;
      record.hasCookie = lights[i].cookie;
      record.fading = lights[i].fading;
      record.cullingMask = ~0u;
      record.bakeState = kLightBakeStateRealtime;
      record.fade = 1.0f;
      // Pairs keep the order of the table and nothing here sorts them, so tests write their scores
      // from highest to lowest.
      pairs.push_back({static_cast<int32_t>(i), lights[i].importance});
    }
    list = {};
    // list holds a raw pointer into records, so the vector must not grow between here and the
    // Assign that reads it.
    list.records.data = records.data();
    list.records.size = records.size();
    list.hasMainLight = hasMain ? 1 : 0;
  }
  const ObjectLightSet& Assign(bool filter = false) {
    // Resetting the size alone keeps the storage and puts the new set at offset 0. The data
    // pointer is read after the call because growth can move the array.
    lightSets.size = 0;
    EXPECT_TRUE(AssignObjectLights(lightSets, pairs.data(), static_cast<int32_t>(pairs.size()), list, node, filter,
                                   settings));
    return *reinterpret_cast<const ObjectLightSet*>(lightSets.data);
  }
  // The record's lights as indices into the table.
  std::vector<int> Indices(const ObjectLightSet& set) const {
    std::vector<int> out;
    // Pixel lights come first and vertex lights follow in the same pointer array. A light that is
    // in both groups is listed twice, like light 1 in the 0, 1, 1, 2, 3, 4 of the fade table.
    const VisibleLightRecord* const* lights = ObjectLightRecords(set);
    for (int32_t i = 0; i < set.additionalLightCount + set.vertexLightCount; ++i) {
      // The pointer difference is the table index, which holds only for lights of the current
      // records table.
      out.push_back(static_cast<int>(lights[i] - records.data()));
    }
    return out;
  }
  // SH of one light folded in by hand: direction to the light and the attenuated linear colour.
  void AddByHand(SphericalHarmonicsL2& sh, int index, float weight) const {
    const LightRenderData& data = *records[static_cast<size_t>(index)].lightData;
    const Float3 d = data.lightToWorld.GetTranslation() - node.block.worldBounds.center;
    const float d2 = d.SqrMagnitude();
    const float e2 = node.block.worldBounds.extent.SqrMagnitude();
    // The 100 is the square of the range 10 set in Build. The squared distance is not taken below
    // the squared extent, here 0.75, which caps the brightness of a light close to the object's
    // centre. Light 4 of PointLights lies at (5, 1, 0), so its d2 is 26 and the cap plays no part.
    const float attenuation = 1.0f / (std::max(d2, e2) * static_cast<float>(kLightFalloffScale) / 100.0f + 1.0f);
    const Float3 color{data.linearColor.r * attenuation * weight, data.linearColor.g * attenuation * weight,
                       data.linearColor.b * attenuation * weight};
    // The division needs a light away from the object's centre. PointLights starts at (1, 1, 0),
    // so d2 is at least 2 there.
    sh.AddDirectionalLight(color, d * (1.0f / std::sqrt(d2)));
  }
  static void ExpectShNear(const SphericalHarmonicsL2& a, const SphericalHarmonicsL2& b) {
    for (int k = 0; k < 27; ++k) EXPECT_NEAR(a.coefficients[k], b.coefficients[k], 1e-4f) << "coefficient " << k;
  }

  RenderNode node{};
  ObjectLightTemplate settings{};
  std::vector<LightRenderData*> datas;
  std::vector<VisibleLightRecord> records;
  std::vector<NodeLightEntry> pairs;
  VisibleLightList list{};
  DynamicArray<uint8_t> lightSets;
};

std::vector<TestLight> PointLights(const std::vector<float>& scores) {
  std::vector<TestLight> lights;
  for (size_t i = 0; i < scores.size(); ++i) {
    TestLight light;
    light.position = {static_cast<float>(i) + 1.0f, 1.0f, 0.0f};
    light.importance = scores[i];
    lights.push_back(light);
  }
  return lights;
}

// One cell of four probes with equal weights.
class OneCellHooks : public RenderLoopHooks {
 public:
  int32_t InterpolateTetrahedra(const ProbeTetrahedra&, const Float3&, int32_t, float weights[4],
                                uint32_t* value) override {
    // Equal weights make the blended occlusion the plain mean of the four probes, whatever
    // position is asked for.
    for (int32_t i = 0; i < 4; ++i) weights[i] = 0.25f;
    *value = 0;
    return 0;
  }
};

// A probe-lit object takes its main light's baked occlusion from the probe records that name the
// light's bake index (0 here, a valid index); a light that was not baked takes none.
TEST_F(ForwardAssignmentTest, AProbeLitObjectTakesTheBakedOcclusionOfItsMainLightsBakeIndex) {
  TestLight sun;
  sun.type = kLightTypeDirectional;
  Build({sun}, true);
  // No probe record carries this value, so an occlusion looked up by ownerId instead of bakeIndex
  // would give 1 in each case and fail the first two.
  datas[0]->ownerId = 77;
  const ProbeTetrahedron cell{{0, 1, 2, 3}, {}, {}};
  const ProbeTetrahedra cells{&cell, 1};
  const SphericalHarmonicsL2 sh[4] = {};
  // Probe 3's record is of another baked light.
  const ProbeOcclusion occlusion[4] = {{0, 0.5f}, {0, 0.25f}, {0, 0.25f}, {4, 0.0f}};
  settings.environment.tetrahedra = &cells;
  settings.environment.probeSh = sh;
  settings.environment.probeCount = 4;
  settings.environment.probeOcclusion = occlusion;
  settings.environment.occlusionCount = 4;
  node.block.flags |= 1u << kRenderableLightProbeShift;
  node.block.lightmapIndices[0] = node.block.lightmapIndices[1] = 0xFFFF;
  OneCellHooks hooks;
  SetRenderLoopHooks(&hooks);
  // A probe whose record names another light counts as 1. Index 0 gives 0.25 * (0.5 + 0.25 + 0.25
  // + 1) = 0.5. Index 4 matches probe 3 alone, whose occlusion of 0 leaves 0.25 * 3 = 0.75.
  // Negative indices give 1 whatever the records hold.
  const struct {
    int32_t bakeIndex;
    float occlusion;
  } cases[] = {{0, 0.25f * (0.5f + 0.25f + 0.25f + 1.0f)}, {4, 0.25f * 3.0f}, {-1, 1.0f}, {-2, 1.0f}};
  for (const auto& c : cases) {
    datas[0]->bakeIndex = c.bakeIndex;
    const ObjectLightSet& set = Assign();
    ASSERT_NE(set.mainLight, nullptr);
    EXPECT_FLOAT_EQ(set.probeOcclusion, c.occlusion) << c.bakeIndex;
  }
  SetRenderLoopHooks(nullptr);
}

TEST_F(ForwardAssignmentTest, NoPixelLightsAllowedGivesNoPixelLightAndAFifthVertexLightGoesToTheAmbient) {
  settings.maxAdditionalLights = 0;
  Build(PointLights({9, 8, 7, 6, 5}));
  const ObjectLightSet& set = Assign();
  EXPECT_EQ(set.additionalLightCount, 0);
  EXPECT_EQ(set.additionalLightFade, 1.0f);
  EXPECT_EQ(set.vertexLightCount, 4);
  EXPECT_EQ(Indices(set), (std::vector<int>{0, 1, 2, 3}));
  SphericalHarmonicsL2 expected = settings.environment.ambientSh;
  // The four best scores take the vertex slots, so light 4 with score 5 is left over and is added
  // at full weight to the ambient of the settings.
  AddByHand(expected, 4, 1.0f);
  ExpectShNear(set.ambientSh, expected);
}

TEST_F(ForwardAssignmentTest, VertexLitModeTakesEightLightsInOrderWithoutMainLightOrAmbient) {
  settings.entryFlags = kLightEntryVertexLit;
  std::vector<TestLight> lights = PointLights({10, 9, 8, 7, 6, 5, 4, 3, 2, 1});
  lights[0].type = kLightTypeDirectional;
  // Light 0 is directional and the list says it has a main light, yet in this mode it is packed as
  // the first vertex light like the others.
  Build(lights, true);
  const ObjectLightSet& set = Assign(true);
  EXPECT_EQ(set.mainLight, nullptr);
  EXPECT_EQ(set.additionalLightCount, 0);
  EXPECT_EQ(set.vertexLightCount, 8);
  EXPECT_EQ(Indices(set), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  // Lights 8 and 9 are dropped and not folded in, and the ambient of the settings, which is not
  // zero, is not copied either.
  for (float c : set.ambientSh.coefficients) EXPECT_EQ(c, 0.0f);
}

TEST_F(ForwardAssignmentTest, MainLightIsTheLeadingDirectionalLightThatIsNotUnimportantAndHasNoCookie) {
  struct Case {
    int32_t renderMode;
    uint8_t cookie;
    bool hasMain;
    bool main;
  };
  // The second case shows that a leading directional light becomes the main light even when the
  // list does not announce one. The fourth shows the reverse: a cookie rules the light out
  // although hasMainLight is set.
  for (const Case& c : {Case{kLightRenderModeAuto, 0, true, true}, Case{kLightRenderModeAuto, 0, false, true},
                        Case{kLightRenderModeNotImportant, 0, false, false}, Case{kLightRenderModeAuto, 1, true, false},
                        Case{kLightRenderModeAuto, 1, false, false}}) {
    // Build appends to datas without emptying it, so the lights of the previous case are released
    // and cleared first; otherwise they would pile up until TearDown.
    for (LightRenderData* data : datas) data->ReleaseReference();
    datas.clear();
    std::vector<TestLight> lights = PointLights({10, 5});
    lights[0].type = kLightTypeDirectional;
    lights[0].renderMode = c.renderMode;
    lights[0].cookie = c.cookie;
    Build(lights, c.hasMain);
    const ObjectLightSet& set = Assign();
    EXPECT_EQ(ObjectMainLight(set) == &records[0], c.main) << c.renderMode << " " << int(c.cookie) << " " << c.hasMain;
    if (!c.main) {
      EXPECT_EQ(set.mainLight, nullptr);
    }
  }
}

// Scores, the pixel-light limit, and the expected lights (pixel lights first), counts and fades.
struct FadeCase {
  std::vector<float> scores;
  int32_t maxPixel;
  std::vector<int> lights;
  int32_t pixelCount;
  int32_t vertexCount;
  float pixelFade;
  float vertexFade;
};

// A fade is (last kept - next) / (one before last - next), taken over the scores around a cut-off.
// With scores 10, 8, 6 and a limit of 2 the pixel fade is (8 - 6) / (10 - 6) = 0.5. It reaches 0
// when the last kept light and the next one score the same, so lights can swap places without a
// jump.
TEST_F(ForwardAssignmentTest, FadesAtTheLimitAndAtTheLastVertexLight) {
  const std::vector<FadeCase> cases = {
      // Limit at 1: the faded pixel light is also the first vertex light; four vertex lights, no cut.
      {{10, 8, 6, 4, 2}, 2, {0, 1, 1, 2, 3, 4}, 2, 4, 0.5f, 1.0f},
      // The inserted light makes five: cut back to four, and the vertex fade is taken one earlier.
      {{20, 12, 11, 8, 7, 3, 2}, 2, {0, 1, 1, 2, 3, 4}, 2, 4, 1.0f / 9.0f, 0.8f},
      // Neighbouring scores farther apart than the important bias: no fade, no insertion.
      {{5000, 10, 5, 4}, 2, {0, 1, 2, 3}, 2, 2, 1.0f, 1.0f},
      // The limit at the last light: nothing after it to fade towards.
      {{4, 3}, 2, {0, 1}, 2, 0, 1.0f, 1.0f},
      // The limit at 0: no pixel fade; four vertex lights, the sixth light folded, the vertex fade at M = 4.
      {{9, 7, 6, 4, 2, 1}, 1, {0, 1, 2, 3, 4}, 1, 4, 1.0f, 1.0f / 3.0f},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    const FadeCase& c = cases[n];
    for (LightRenderData* data : datas) data->ReleaseReference();
    datas.clear();
    settings.maxAdditionalLights = c.maxPixel;
    Build(PointLights(c.scores));
    const ObjectLightSet& set = Assign();
    EXPECT_EQ(Indices(set), c.lights) << "case " << n;
    EXPECT_EQ(set.additionalLightCount, c.pixelCount) << "case " << n;
    EXPECT_EQ(set.vertexLightCount, c.vertexCount) << "case " << n;
    EXPECT_NEAR(set.additionalLightFade, c.pixelFade, 1e-5f) << "case " << n;
    // In the second case the vertex lights are 1 to 4 and the next score is 3, which gives (7 - 3)
    // / (8 - 3) = 0.8. The last case gives (2 - 1) / (4 - 1) = 1/3. Where no light follows the
    // last vertex light, the fade is 1.
    EXPECT_NEAR(set.vertexLightFade, c.vertexFade, 1e-5f) << "case " << n;
  }
}

TEST_F(ForwardAssignmentTest, FadedDirectionalPixelLightGoesToTheAmbientWithTheRestOfItsWeight) {
  settings.maxAdditionalLights = 2;
  std::vector<TestLight> lights = PointLights({10, 8, 6});
  lights[1].type = kLightTypeDirectional;
  lights[1].cookie = 1;  // a cookie keeps it from being the main light
  Build(lights);
  const ObjectLightSet& set = Assign();
  ASSERT_EQ(set.additionalLightCount, 2);
  EXPECT_NEAR(set.additionalLightFade, 0.5f, 1e-5f);
  // Only light 2 is a vertex light. A faded point light would also be inserted as the first vertex
  // light, but the directional one goes to the ambient.
  EXPECT_EQ(set.vertexLightCount, 1);
  SphericalHarmonicsL2 expected = settings.environment.ambientSh;
  // The pixel fade keeps (8 - 6) / (10 - 6) = 0.5 of the light, so the remaining 0.5 is expected
  // here. There is no distance attenuation, and the direction to the light is its negated z axis.
  expected.AddDirectionalLight({records[1].lightData->linearColor.r * 0.5f, records[1].lightData->linearColor.g * 0.5f,
                                records[1].lightData->linearColor.b * 0.5f},
                               -records[1].lightData->lightToWorld.GetColumn3(2));
  ExpectShNear(set.ambientSh, expected);
}

TEST_F(ForwardAssignmentTest, FilterDropsFadingLightsAndLightmappedObjectsDropWhatIsNotPerPixel) {
  std::vector<TestLight> lights = PointLights({9, 8, 7});
  lights[1].fading = 1;
  Build(lights);
  settings.maxAdditionalLights = 0;
  // Each call is consumed by Indices before the next one, because both sets are written to the
  // same place in lightSets.
  EXPECT_EQ(Indices(Assign(true)), (std::vector<int>{0, 2}));
  EXPECT_EQ(Indices(Assign(false)), (std::vector<int>{0, 1, 2}));
  settings.entryFlags = kLightEntryLightmapped;
  const ObjectLightSet& set = Assign();
  EXPECT_EQ(set.vertexLightCount, 0);
  // With a pixel limit of 0 none of the three lights is per-pixel, and for a lightmapped object
  // they are neither packed nor added to the ambient.
  ExpectShNear(set.ambientSh, settings.environment.ambientSh);
}

TEST_F(ForwardAssignmentTest, HooksAppendOneSetPerObjectAtItsOffset) {
  Build(PointLights({3, 2, 1}));
  ForwardLightingHooks hooks;
  NodeLightRange range{pairs.data(), 3, false, &list};
  lightSets.size = 0;
  ASSERT_TRUE(hooks.SelectObjectLights(lightSets, range, node, settings));
  const size_t second = lightSets.size;
  // Without a light table the call still succeeds and appends an empty set, so the object gets a
  // valid offset like any other.
  range.visibleLights = nullptr;
  ASSERT_TRUE(hooks.SelectObjectLights(lightSets, range, node, settings));
  // Both references are taken after the second append, since that append may have moved the
  // storage.
  const auto& first = *reinterpret_cast<const ObjectLightSet*>(lightSets.data);
  EXPECT_EQ(first.ByteSize(), second);
  EXPECT_EQ(first.additionalLightCount, 3);
  const auto& none = *reinterpret_cast<const ObjectLightSet*>(lightSets.data + second);
  EXPECT_EQ(none.additionalLightCount + none.vertexLightCount, 0);
}

TEST_F(ForwardAssignmentTest, AListAssignedInJobsGivesTheBytesAndOffsetsOfOneObjectAfterAnother) {
  // Eight lights, two of them directional; objects see shuffled subsets with their own scores and
  // entry flags, and some have no light list at all.
  std::vector<TestLight> lights = PointLights({8, 7, 6, 5, 4, 3, 2, 1});
  lights[0].type = lights[5].type = kLightTypeDirectional;
  lights[3].renderMode = kLightRenderModeImportant;
  lights[6].renderMode = kLightRenderModeNotImportant;
  lights[2].fading = 1;
  Build(lights, true);
  constexpr int32_t kObjects = 1000;
  std::vector<RenderNode> nodes(kObjects, node);
  std::vector<std::vector<NodeLightEntry>> lists(kObjects);
  std::vector<ObjectLightRequest> requests(kObjects);
  uint32_t seed = 12345;
  // The fixed seed gives the same objects on each run, and unsigned overflow simply wraps. The
  // shift drops the low bits, which repeat with short periods in this kind of generator.
  const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int32_t i = 0; i < kObjects; ++i) {
    nodes[i].block.worldBounds.center = {static_cast<float>(next() % 20) - 10.0f, 0.5f, static_cast<float>(i % 7)};
    const int32_t count = static_cast<int32_t>(next() % 9);
    for (int32_t k = 0; k < count; ++k) {
      // Scores stay strictly descending: each step lowers the base by 0.1, while the random part
      // takes off at most 0.099. The same light index can be drawn more than once for an object.
      lists[i].push_back({static_cast<int32_t>(next() % 8), 10.0f - static_cast<float>(k) * 0.1f -
                                                                static_cast<float>(next() % 100) * 0.001f});
    }
    const uint32_t flags = next() % 16;
    const bool noList = next() % 10 == 0;
    // The request keeps pointers into lists and nodes. Both vectors have their final size from the
    // start, and lists[i] is complete by now, so these pointers stay valid.
    requests[i] = {NodeLightRange{lists[i].data(), count, (flags & 1) != 0, noList ? nullptr : &list}, &nodes[i],
                   flags & (kLightEntryLightmapped | kLightEntryVertexLit | kLightEntryNoAdditionalPass |
                            kLightEntryBasePassFlag)};
  }

  DynamicArray<uint8_t> sequential;
  sequential.tag = kMemoryTagDefault;
  std::vector<int32_t> sequentialOffsets(kObjects);
  ObjectLightTemplate objectTemplate = settings;
  for (int32_t i = 0; i < kObjects; ++i) {
    objectTemplate.entryFlags = requests[i].entryFlags;
    // The offset is noted before the append, because a set begins where the array ended until
    // then.
    sequentialOffsets[i] = static_cast<int32_t>(sequential.size);
    ASSERT_TRUE(AssignRequestLights(sequential, requests[i], objectTemplate));
  }

  ASSERT_TRUE(CreateGlobalJobScheduler("lights", "lights.worker", 4));
  // No valid offset is negative, so an entry that the jobs leave unwritten cannot match the
  // sequential one.
  std::vector<int32_t> offsets(kObjects, -1);
  lightSets.size = 0;
  ForwardLightingHooks hooks;
  const int32_t done = hooks.SelectListObjectLights(lightSets, offsets.data(), requests.data(), kObjects, settings);
  // The scheduler is taken down before the first fatal check on the result, so a failure there
  // does not leave it running for later tests.
  DestroyGlobalJobScheduler();
  ASSERT_EQ(done, kObjects);
  EXPECT_EQ(offsets, sequentialOffsets);
  ASSERT_EQ(lightSets.size, sequential.size);
  // Sets hold pointers into records, and both runs use the same table, so even the pointers must
  // be equal. The size check above has to stop the test first, as this reads sequential.size bytes
  // from both arrays.
  EXPECT_EQ(std::memcmp(lightSets.data, sequential.data, sequential.size), 0);
  sequential.FreeStorage();
}

}  // namespace
