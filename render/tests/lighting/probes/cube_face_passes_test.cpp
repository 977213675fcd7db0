// Cube-map passes on the recording device: every quad's target face and level, its source and source
// level, checked against the draw order worked out with plain loops; the blend factor's clamp; the
// completion result and the filtering it switches; missing built-in shaders; the glossy level choice.
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "files/builtin_resource_registry.h"
#include "foundation/tests/report_capture.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/probes/cube_face_passes.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"

namespace {

// One quad: the surface drawn into, its level and face, the source texture id and source level.
struct Quad {
  // Surfaces are compared by pointer, so two cubes of the same size still count as different
  // targets.
  const void* surface;
  int32_t level, face;
  // Equality on both source values is exact, floats included, so an expected list has to work its
  // levels out in arithmetic that gives the same bits as the pass.
  uint32_t source;
  float sourceLevel;
  bool operator==(const Quad& o) const {
    return surface == o.surface && level == o.level && face == o.face && source == o.source &&
           sourceLevel == o.sourceLevel;
  }
};

// Turns the device's call stream into a list of quads. A value sheet sent to the device leaves its
// source and level pending, and the next immediate-mode begin pairs them with the latest target
// setup. Tests build the expected list with Add and compare both lists whole, so draw order counts
// as well as content.
class CubeFacePassTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    RenderLoopTest::SetUp();
    ForgetCubePassMaterials();
    // Names are numbered once the shader runtime is up.
    source = ShaderPropertyName::IdFromString("_CubeSource");
    sourceLevel = ShaderPropertyName::IdFromString("_CubeSourceLevel");
    device->inspect = [this](RecordedCall& call) { Inspect(call); };
  }
  void TearDown() override {
    // The hook captures this fixture, so it goes first; nothing the clean-up makes the device do
    // is then recorded as a quad.
    device->inspect = nullptr;
    // Slots whose shader a test left out report it again here; the report is expected.
    ReportCapture missing;
    // The pass materials are reachable only through their slots, so they are collected before the
    // slots are forgotten. Without a registry the loop is skipped.
    for (int32_t slot = 0; slot < 3 && registry != nullptr; ++slot) {
      if (Material* made = GetCubePassMaterial(slot)) objects.push_back(made);
    }
    ForgetCubePassMaterials();
    // Added last, so the registry is destroyed after the cubes and the pass materials.
    if (registry != nullptr) objects.push_back(registry);
    for (Object* object : objects) DestroyObjectNow(object);
    SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
    RenderLoopTest::TearDown();
  }
  // The flags let a test leave out the blend shader or the two filter shaders. A failed assertion
  // in here ends only this helper, not the test that called it.
  void RegisterShaders(bool blend = true, bool filters = true) {
    registry = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(registry, nullptr);
    SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
    if (filters) {
      ASSERT_TRUE(registry->Add(kCubeDownsampleShaderName, MakeShader({kLightModeAlways})->GetObjectId()));
      ASSERT_TRUE(registry->Add(kCubeCopyShaderName, MakeShader({kLightModeAlways})->GetObjectId()));
    }
    if (blend) {
      ASSERT_TRUE(registry->Add(kCubeBlendShaderName, MakeShader({kLightModeAlways})->GetObjectId()));
    }
  }
  // With mips the chain runs down to 1x1, so a size of 16 gives levels 0 to 4; without, there is
  // level 0 only. Automatic mips are off, so the lower levels are left to the passes under test.
  // TearDown destroys the cube.
  RenderTarget* NewCube(int32_t size, bool mips) {
    auto* target = static_cast<RenderTarget*>(
        CreateObjectOfType(&RenderTarget::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    target->width = target->height = size;
    target->dimension = kTextureDimensionCube;
    target->mipMaps = mips;
    target->autoMips = false;
    EXPECT_TRUE(target->Create());
    objects.push_back(target);
    return target;
  }
  // Gives the same id that the passes put into their value sheets, which makes expected and
  // recorded sources comparable.
  static uint32_t IdOf(const RenderTarget* t) { return DescribeTextureForSheet(*t).currentId; }

  void Inspect(RecordedCall& call) {
    if (call.operation == kRenderDeviceOperationSetShaderValues && !call.pointers.empty()) {
      const auto* sheet = static_cast<const ShaderValueSheet*>(call.pointers[0]);
      // Reset for each sheet, so a sheet without a source yields id 0 and level -1 instead of
      // repeating the previous quad's values.
      pendingSource = 0;
      pendingLevel = -1.0f;
      if (sheet == nullptr) return;
      const int32_t t = sheet->Find(kSheetTexture, source);
      if (t >= 0) {
        ShaderTextureValue value;
        // Copied out bytewise, so the value's place in the sheet needs no particular alignment.
        std::memcpy(&value, sheet->ValueAt(t), sizeof value);
        pendingSource = value.binding.textureId;
      }
      const int32_t f = sheet->Find(kSheetFloat, sourceLevel);
      if (f >= 0) pendingLevel = sheet->GetFloatAt(f);
    } else if (call.operation == kRenderDeviceOperationImmediateBegin && !device->targetSetups.empty()) {
      // The last setup is the one in force when the quad begins. A begin before any setup is not
      // recorded.
      const RenderTargetSetup& setup = device->targetSetups.back();
      quads.push_back({setup.color[0], setup.mipLevel, setup.cubeFace, pendingSource, pendingLevel});
    }
  }
  // Appends one quad for each set bit, in ascending face order: mask 31 gives faces 0 to 4 and
  // leaves out face 5.
  void Add(std::vector<Quad>& out, uint32_t mask, RenderTarget* into, int32_t level, RenderTarget* from,
           float fromLevel) {
    for (int32_t face = 0; face < 6; ++face) {
      if ((mask & (1u << face)) != 0) out.push_back({into->colorSurface, level, face, IdOf(from), fromLevel});
    }
  }

  // Stays null until RegisterShaders runs; TearDown uses that to tell whether there are materials
  // to collect.
  BuiltinResourceRegistry* registry = nullptr;
  // Everything TearDown destroys, in the order it was added.
  std::vector<Object*> objects;
  std::vector<Quad> quads;
  uint32_t pendingSource = 0;
  float pendingLevel = -1.0f;
  int32_t source = 0;
  int32_t sourceLevel = 0;
};

TEST_F(CubeFacePassTest, InPlaceFilteringWritesEveryLevelFromTheOneAboveAndCompletesTheChain) {
  RegisterShaders();
  RenderTarget* a = NewCube(16, true);
  // The 100 lies far past the chain's end; the pass has to stop at the 1x1 level, here level 4.
  ASSERT_EQ(FilterCubemapMips(a, a, false, kAllCubeFaces, 1, 100, false), 1);
  std::vector<Quad> expected;
  for (int32_t m = 1; (16 >> m) >= 1; ++m) Add(expected, kAllCubeFaces, a, m, a, static_cast<float>(m - 1));
  EXPECT_EQ(quads, expected);
  // Only a completed chain switches the filter mode to 2; the tests of incomplete chains expect it
  // to stay 0.
  EXPECT_EQ(a->settings.filterMode, 2);
}

TEST_F(CubeFacePassTest, TwoTargetFilteringAlternatesAndCopiesTheOddLevelsBack) {
  RegisterShaders();
  RenderTarget* a = NewCube(32, true);
  RenderTarget* b = NewCube(32, true);
  ASSERT_EQ(FilterCubemapMips(a, b, false, kAllCubeFaces, 1, 100, false), 1);
  std::vector<Quad> expected;
  for (int32_t m = 1; m <= 5; ++m) {
    // Level 1 goes into b from a's level 0, level 2 into a from b's level 1, and so on, so no draw
    // reads the cube it writes.
    const bool odd = m % 2 == 1;
    Add(expected, kAllCubeFaces, odd ? b : a, m, odd ? a : b, static_cast<float>(m - 1));
  }
  // Levels 1, 3 and 5 exist only in b at this point, so they are copied to a, each from the same
  // level rather than the one above.
  for (int32_t m = 1; m <= 5; m += 2) Add(expected, kAllCubeFaces, a, m, b, static_cast<float>(m));
  EXPECT_EQ(quads, expected);
}

TEST_F(CubeFacePassTest, AMaskWithoutTheLastFaceNeverCompletes) {
  RegisterShaders();
  RenderTarget* a = NewCube(16, true);
  RenderTarget* b = NewCube(16, true);
  for (const bool glossy : {false, true}) {
    // Emptied for each run, so the checks below cannot pass on quads left by the other filtering
    // mode.
    quads.clear();
    EXPECT_EQ(FilterCubemapMips(a, b, false, 31, 1, 100, glossy), 0);
    EXPECT_EQ(a->settings.filterMode, 0);
    for (const Quad& q : quads) EXPECT_NE(q.face, 5);
    EXPECT_FALSE(quads.empty());
  }
  // Stopping before the 1x1 level does not complete the chain either.
  EXPECT_EQ(FilterCubemapMips(a, b, false, kAllCubeFaces, 1, 3, false), 0);
  // The cube is 16 wide, so level 3 is 2 texels wide and the 1x1 level is level 4.
  EXPECT_EQ(a->settings.filterMode, 0);
}

TEST_F(CubeFacePassTest, GlossyChainCopiesIntoBThenDrawsEachLevelOfAFromTheChosenLevelOfB) {
  RegisterShaders();
  RenderTarget* a = NewCube(16, true);
  RenderTarget* b = NewCube(16, true);
  ASSERT_EQ(FilterCubemapMips(a, b, false, kAllCubeFaces, 1, 100, true), 1);
  std::vector<Quad> expected;
  for (int32_t m = 1; m <= 4; ++m) {
    const bool odd = m % 2 == 1;
    Add(expected, kAllCubeFaces, odd ? b : a, m, odd ? a : b, static_cast<float>(m - 1));
  }
  for (int32_t m = 0; m <= 4; ++m) {
    // The filtering left b with levels 1 and 3 only. Level 0 and the even levels come from a,
    // after which b holds the whole chain.
    if (m < 1 || m % 2 == 0) Add(expected, kAllCubeFaces, b, m, a, static_cast<float>(m));
  }
  float g = 0.125f;
  for (int32_t m = 1; m <= 4; ++m, g += 0.125f) {
    // For levels 1 to 4, g is 0.125, 0.25, 0.375 and 0.5, which gives p = 0.5, 2 and 4.5 for the
    // first three. These values are exact in binary, so the float comparison holds.
    const float p = g * g * 2.0f * 16.0f;
    float level = 7.0f;
    // The 1x1 level skips the search and keeps level 7.
    if ((16 >> m) > 1) {
      level = 0.0f;
      // Finds the largest l with 2^(l+1) <= p and adds how far p lies towards the next power of
      // two. p = 0.5 finds none and stays at 0, p = 2 gives 0, and p = 4.5 gives 1 + 0.5/4 =
      // 1.125.
      for (int32_t l = 7; l >= 0; --l) {
        const float low = static_cast<float>(1 << (l + 1));
        if (low <= p) {
          level = static_cast<float>(l) + (p - low) / low;
          break;
        }
      }
    }
    Add(expected, kAllCubeFaces, a, m, b, level);
  }
  EXPECT_EQ(quads, expected);
  EXPECT_EQ(a->settings.filterMode, 2);
  EXPECT_EQ(b->settings.filterMode, 2);
}

TEST_F(CubeFacePassTest, GlossyLevelSearchStopsAtLevelZero) {
  // Below 2 the result is level 0 with no fraction. 3 lies halfway between 2 and 4, hence 0.5; 300
  // lies 44 above 256, the start of level 7. With the flag set, the result is level 7 whatever p
  // is.
  const std::vector<std::tuple<float, bool, int32_t, float>> cases = {
      {0.0f, false, 0, 0.0f}, {-5.0f, false, 0, 0.0f}, {1.5f, false, 0, 0.0f},
      {3.0f, false, 0, 0.5f}, {300.0f, false, 7, 44.0f / 256.0f}, {1000.0f, true, 7, 0.0f}};
  for (const auto& [p, last, wantLevel, wantFraction] : cases) {
    // Starting values that no case expects, so an output left unwritten fails.
    int32_t level = -1;
    float fraction = -1.0f;
    ChooseGlossySourceLevel(p, last, &level, &fraction);
    EXPECT_EQ(level, wantLevel) << p;
    EXPECT_FLOAT_EQ(fraction, wantFraction) << p;
  }
}

// The passes' names follow the registry when it starts again with another numbering.
TEST_F(CubeFacePassTest, ARestartedNameRegistryRenumbersThePassValues) {
  RegisterShaders(true, false);
  RenderTarget* first = NewCube(8, false);
  RenderTarget* second = NewCube(8, false);
  ASSERT_TRUE(BlendCubemaps(first, second, 0.25f, first));
  // From here on the fixture's own source and sourceLevel ids are out of date, so this test reads
  // the material and not the recorded quads.
  ShaderPropertyName::ReleaseRegistry();
  ShaderPropertyName::InitializeRegistry();
  ShaderPropertyName::IdFromString("_AskedFirstThisTime");  // the numbering moves
  ASSERT_TRUE(BlendCubemaps(first, second, 0.75f, first));
  Material* blend = GetCubePassMaterial(2);
  ASSERT_NE(blend, nullptr);
  // Looked up by the new number. A pass still using the old one would not have stored 0.75 here,
  // and the factor differs from the first blend's so that a leftover 0.25 fails too.
  EXPECT_FLOAT_EQ(blend->GetFloat(ShaderPropertyName::IdFromString("_CubeBlendFactor")), 0.75f);
}

TEST_F(CubeFacePassTest, BlendClampsItsFactorAndDrawsEveryFaceOfEveryLevel) {
  RegisterShaders(true, false);
  RenderTarget* first = NewCube(8, false);
  RenderTarget* second = NewCube(8, false);
  RenderTarget* target = NewCube(8, true);
  ASSERT_TRUE(BlendCubemaps(first, second, 1.5f, target));
  Material* blend = GetCubePassMaterial(2);
  ASSERT_NE(blend, nullptr);
  EXPECT_FLOAT_EQ(blend->GetFloat(ShaderPropertyName::IdFromString("_CubeBlendFactor")), 1.0f);
  ASSERT_EQ(quads.size(), 24u);  // 8, 4, 2 and 1 texels wide
  for (size_t i = 0; i < quads.size(); ++i) {
    // Levels form the outer loop and faces the inner one: quad 13 is level 2, face 1.
    EXPECT_EQ(quads[i].level, static_cast<int32_t>(i / 6));
    EXPECT_EQ(quads[i].face, static_cast<int32_t>(i % 6));
  }
  quads.clear();
  ASSERT_TRUE(BlendCubemaps(first, second, -2.0f, first));
  // The second blend writes to the same cached material, so the pointer fetched above shows the
  // new factor.
  EXPECT_FLOAT_EQ(blend->GetFloat(ShaderPropertyName::IdFromString("_CubeBlendFactor")), 0.0f);
  EXPECT_EQ(quads.size(), 6u);  // no mip levels: level 0 only
}

TEST_F(CubeFacePassTest, MissingShadersOrTexturesDrawNothing) {
  RenderTarget* a = NewCube(8, true);
  {
    ReportCapture reports;
    EXPECT_FALSE(BlendCubemaps(a, a, 0.5f, a));
    // -1 means nothing could be drawn, unlike 0, which stands for drawing that left the chain
    // incomplete.
    EXPECT_EQ(FilterCubemapMips(a, a, false, kAllCubeFaces, 1, 100, true), -1);
    EXPECT_GE(reports.Count(), 1u);
  }
  // With the filter shaders registered, a null cube is the only thing missing in the next two
  // calls.
  RegisterShaders(false, true);
  EXPECT_EQ(FilterCubemapMips(nullptr, a, false, kAllCubeFaces, 1, 100, true), -1);
  EXPECT_EQ(FilterCubemapMips(a, nullptr, false, kAllCubeFaces, 1, 100, true), -1);
  EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 0u);
  ReportCapture reports;
  EXPECT_FALSE(BlendCubemaps(a, a, 0.5f, a));
  EXPECT_EQ(device->Count(kRenderDeviceOperationImmediateBegin), 0u);
}

TEST_F(CubeFacePassTest, EachQuadSpansItsFaceWithTheCornerDirectionsAndDescendsInDepth) {
  RegisterShaders();
  // A 2-wide cube has one level below the top, so the filter draws six quads, which makes 24
  // vertices.
  RenderTarget* a = NewCube(2, true);
  ASSERT_EQ(FilterCubemapMips(a, a, false, kAllCubeFaces, 1, 100, false), 1);
  std::vector<RecordedCall> coords = device->Only(kRenderDeviceOperationImmediateTexCoord);
  std::vector<RecordedCall> vertices = device->Only(kRenderDeviceOperationImmediateVertex);
  ASSERT_EQ(coords.size(), 24u);
  ASSERT_EQ(vertices.size(), 24u);
  for (int32_t face = 0; face < 6; ++face) {
    for (int32_t i = 0; i < 4; ++i) {
      const RecordedCall& c = coords[face * 4 + i];
      const RecordedCall& v = vertices[face * 4 + i];
      // The direction of a cube map at (u, v) = the vertex's position, on the device's convention.
      const double s = 2.0 * v.numbers[0] - 1.0, t = 2.0 * v.numbers[1] - 1.0;
      // Worked out from each recorded vertex, so the corners may come in any order. At position
      // (0, 0), s and t are both -1 and face 0 expects (1, 1, 1).
      const double want[6][3] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
      for (int32_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(c.numbers[k], want[face][k]) << face << " " << i;
      // The tolerance is a hundredth of the step between faces, so two faces at the same depth
      // would fail.
      EXPECT_NEAR(v.numbers[2], 0.5 - 1.0e-4 * face, 1e-6);
    }
  }
}

// Where the driver asks for it (either condition), each face is cleared to (1, 0, 0, 0), colour only,
// after it is made active and before its quad; otherwise nothing is cleared.
TEST_F(CubeFacePassTest, FacesAreClearedBeforeTheirQuadOnlyWhereTheDriverAsks) {
  RegisterShaders();
  RenderTarget* a = NewCube(2, true);
  RenderTarget* b = NewCube(2, true);
  GraphicsCapabilities* caps = GetGraphicsCapabilities();
  // -1 turns on neither condition; 0 and 1 turn on one each, which shows that either is enough
  // alone.
  for (int32_t which = -1; which < 2; ++which) {
    caps->clearBeforeDrawing[0] = caps->clearBeforeDrawing[1] = 0;
    if (which >= 0) caps->clearBeforeDrawing[which] = 1;
    device->calls.clear();
    int32_t clears = 0, clearedBeforeQuad = 0;
    bool clearPending = false;
    std::vector<float> color;
    uint32_t mask = 0;
    // Replaces the fixture's hook and still forwards to it. It refers to locals of this round, so
    // the usual hook is put back once the blend is done.
    device->inspect = [&](RecordedCall& call) {
      Inspect(call);
      if (call.operation == kRenderDeviceOperationClear) {
        ++clears;
        clearPending = true;
        mask = static_cast<uint32_t>(call.numbers.at(0));
        const float* c = static_cast<const float*>(call.pointers.at(0));
        color.assign(c, c + 4);
      } else if (call.operation == kRenderDeviceOperationImmediateBegin) {
        // Counts only quads with a clear since the previous quad. Together with equal totals, this
        // proves exactly one clear ahead of each quad.
        if (clearPending) ++clearedBeforeQuad;
        clearPending = false;
      }
    };
    ASSERT_TRUE(BlendCubemaps(a, b, 0.5f, a));
    device->inspect = [this](RecordedCall& call) { Inspect(call); };
    const int32_t drawn = static_cast<int32_t>(device->Count(kRenderDeviceOperationImmediateBegin));
    ASSERT_GT(drawn, 0);
    if (which < 0) {
      EXPECT_EQ(clears, 0);
    } else {
      EXPECT_EQ(clears, drawn) << which;
      EXPECT_EQ(clearedBeforeQuad, drawn) << which;
      EXPECT_EQ(mask, 1u);
      EXPECT_EQ(color, (std::vector<float>{1, 0, 0, 0}));
    }
  }
  // The capabilities are shared beyond this fixture, so both conditions are switched off again for
  // later tests.
  caps->clearBeforeDrawing[0] = caps->clearBeforeDrawing[1] = 0;
}

}  // namespace
