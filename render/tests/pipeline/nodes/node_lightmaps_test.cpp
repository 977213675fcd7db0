// The per-node lightmap state: keywords 11-14 and the built-in lightmap textures of the device, and
// the pass choices that read the render preset and replacement tags.
#include <gtest/gtest.h>

#include "foundation/tests/report_capture.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/pipeline/nodes/pass_selection.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"

namespace {

// Runs ApplyNodeLightmaps on hand-built lightmap tables and a packed word of two indices, static
// first and dynamic second, then reads back what it left behind: keyword bits in the shader state
// and texture slots 10 to 14 of the recording device. The device has to be current before the
// state is used, and SetUp marks its slots so that a slot left alone can be told from one bound to
// zero. Two tests stand apart: one looks up the decode vectors in the state's global sheet, and
// the colour conversion needs no fixture.
class NodeLightmapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCurrentRenderDevice(&device);
    state.Construct();
    // 0xEE equals no texture number in the tables below, so a slot that still reads 0xEE was not
    // written.
    for (BuiltinTextureBinding& texture : device.builtins.textures) texture = {0xEE, 0, {1, 0, 0}};
  }
  void TearDown() override {
    state.DestroyStorage();
    SetCurrentRenderDevice(nullptr);
  }
  uint32_t Texture(int32_t index) const { return device.builtins.textures[index].texture; }
  bool Keyword(int32_t id) const { return state.keywords.Has(id); }

  RecordingRenderDevice device;
  ShaderRenderState state;
  // The numbers are all different, so a bound texture tells both which entry and which member of
  // it was chosen.
  LightmapTexturePair pairs[2] = {{{101, 102}}, {{103, 104}}};
  LightmapTextureTriple triples[1] = {{{201, 202, 203}}};
};

TEST_F(NodeLightmapsTest, NoLightmapClearsTheFourKeywordsWhateverTheModes) {
  // Set beforehand, so that the expectations below prove a clear and not just a state that began
  // empty.
  for (int32_t id = 11; id <= 14; ++id) state.keywords.Set(id);
  const NodeLightmapData data{0, 2, pairs, 2, triples, 1};
  // Both 0xFFFE and 0xFFFF count as no lightmap here, unlike an index that is merely too large,
  // such as 5 in the next test, which still turns its keyword on.
  ApplyNodeLightmaps(data, MakeNodeLightmapWord(0xFFFE, 0xFFFF), state);
  for (int32_t id = 11; id <= 14; ++id) EXPECT_FALSE(Keyword(id)) << id;
  EXPECT_EQ(Texture(10), 0xEEu);  // nothing bound
}

TEST_F(NodeLightmapsTest, StaticIndexBeyondThePairsBindsTextureZero) {
  const NodeLightmapData data{0, 0, pairs, 2, triples, 1};
  ApplyNodeLightmaps(data, MakeNodeLightmapWord(5, 0xFFFF), state);
  EXPECT_TRUE(Keyword(kKeywordStaticLightmap));
  EXPECT_FALSE(Keyword(kKeywordDynamicLightmap));
  EXPECT_EQ(Texture(10), 0u);
  EXPECT_EQ(Texture(11), 0u);
  EXPECT_EQ(device.builtins.textures[10].dimension, 2);

  // The same state is used again: index 1 picks the second pair and replaces the zeros left by
  // index 5.
  ApplyNodeLightmaps(data, MakeNodeLightmapWord(1, 0xFFFF), state);
  EXPECT_EQ(Texture(10), 103u);
  EXPECT_EQ(Texture(11), 104u);
}

TEST_F(NodeLightmapsTest, TextureModeChoosesTheModeKeywordsAndTheDynamicTextures) {
  // The last two rows share mode 2 and bind the same textures, but kind 2 leaves both mode
  // keywords off.
  struct Case {
    int32_t kind, mode;
    bool directional, separate;
    uint32_t second, third;  // textures 13 and 14 after the call
  } cases[] = {{0, 0, false, false, 0xEE, 0xEE}, {0, 1, true, false, 202, 0xEE}, {0, 2, false, true, 202, 203},
               {2, 2, false, false, 202, 203}};
  for (const Case& c : cases) {
    // Puts 0xEE back into the slots, so an expected 0xEE means that this case did not write the
    // slot.
    SetUp();
    const NodeLightmapData data{c.kind, c.mode, pairs, 2, triples, 1};
    ApplyNodeLightmaps(data, MakeNodeLightmapWord(0xFFFF, 0), state);
    EXPECT_FALSE(Keyword(kKeywordStaticLightmap));
    EXPECT_TRUE(Keyword(kKeywordDynamicLightmap));
    EXPECT_EQ(Keyword(kKeywordLightmapModeDirectional), c.directional) << c.mode;
    EXPECT_EQ(Keyword(kKeywordLightmapModeSeparate), c.separate) << c.mode;
    EXPECT_EQ(Texture(12), 201u);
    EXPECT_EQ(Texture(13), c.second) << c.mode;
    EXPECT_EQ(Texture(14), c.third) << c.mode;
    TearDown();
  }
}

TEST_F(NodeLightmapsTest, BuiltinTexturesExpectingAnotherDimensionReportButStoreTheTexture) {
  device.builtins.textures[10].words[0] = 3;  // expects a volume
  ReportCapture reports;
  const NodeLightmapData data{0, 0, pairs, 2, triples, 1};
  ApplyNodeLightmaps(data, MakeNodeLightmapWord(0, 0xFFFF), state);
  // Slot 11 is bound by the same call and keeps the dimension SetUp gave it, so only slot 10
  // reports.
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(Texture(10), 101u);
}

TEST_F(NodeLightmapsTest, DecodeValuesGoToTheGlobalSheet) {
  // The registry is process-wide and may already be running; only a test that started it releases
  // it.
  const bool started = ShaderPropertyName::IsRegistryStarted();
  if (!started) ShaderPropertyName::InitializeRegistry();
  SetLightmapDecodeProperties({2, 3, 4, 5}, {6, 7, 8, 9}, state);
  const int32_t decode = ShaderPropertyName::IdFromString(kLightmapDecodePropertyName);
  const int32_t fallback = ShaderPropertyName::IdFromString(kLightmapDefaultDecodePropertyName);
  EXPECT_EQ(state.globalValues.GetVectorAt(state.globalValues.Find(kSheetVector, decode)).y, 3.0f);
  EXPECT_EQ(state.globalValues.GetVectorAt(state.globalValues.Find(kSheetVector, fallback)).w, 9.0f);
  if (!started) ShaderPropertyName::ReleaseRegistry();
}

TEST(PassSelection, LinearToSrgbKeepsAlpha) {
  FloatColor out{};
  ColorLinearToSrgb(&out, {0.0f, 1.0f, 0.214f, 0.3f});
  EXPECT_EQ(out.r, 0.0f);
  EXPECT_NEAR(out.g, 1.0f, 1e-6f);
  // By the sRGB curve, 1.055 * 0.214^(1/2.4) - 0.055 is about 0.5.
  EXPECT_NEAR(out.b, 0.5f, 0.01f);
  EXPECT_EQ(out.a, 0.3f);
}

}  // namespace
