/*
 * Tests how render queue names are parsed, how a ShaderData derives its state from sub-shaders,
 * passes and tags, and how shader errors are ordered. Fixture tests build passes with MakePass,
 * group them with MakeSubShader and hand them to a ShaderData through AddSubShader. Nothing is
 * derived at that point: SetMaximumLod, SelectSubShader or PostLoad has to run before the active
 * sub-shader, queues and flags are read. Tag names become ids in the shared name map that the base
 * fixture starts, so tests that use tags need the fixture.
 */
#include "render/pipeline/shaders/shader_data.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "foundation/tests/report_capture.h"
#include "render/pipeline/loop/forward_render_list.h"
#include "render/pipeline/loop/motion_vectors.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"

namespace {

// A number may follow the name with or without a sign, and reading stops at the first character
// that is not a digit: "TOPMOST12abc" gives 4000 + 12 = 4012. A name followed by other letters, or
// by a sign without digits, is refused.
TEST(ParseRenderQueue, NamesWithOptionalSignedOffsetsAfterUpperCasing) {
  struct Case {
    const char* text;
    bool parsed;
    int32_t queue;
  } const cases[] = {
      {"SURFACES", true, 2000},     {"surfaces", true, 2000},     {"SURFACES+5", true, 2005},
      {"Surfaces-10", true, 1990},  {"UNDERLAYER", true, 1000},   {"CutoutSet", true, 2450},
      {"TRANSLUCENT+1", true, 3001}, {"topmost", true, 4000},     {"SURFACESxy", false, -7},
      {"SURFACES+", false, -7},     {"", false, -7},              {"SURFACE", false, -7},
      {"TOPMOST12abc", true, 4012},
  };
  for (const Case& c : cases) {
    // The odd start value shows that a refused text leaves the output untouched.
    int32_t queue = -7;
    EXPECT_EQ(ParseRenderQueue(c.text, &queue), c.parsed) << c.text;
    EXPECT_EQ(queue, c.queue) << c.text;
  }
  // Input is upper-cased before it is compared, so a table entry with a lower-case letter could
  // not be matched.
  for (const RenderQueueName& entry : kRenderQueueNames) {
    EXPECT_EQ(ToUpperAscii(entry.name), CoreString(entry.name)) << "the names are upper case";
  }
  // Bytes outside a to z, including those above 127, must pass through unchanged.
  EXPECT_EQ(std::string(ToUpperAscii("aZ-q9\xE4").CStr()), std::string("AZ-Q9\xE4"));
}

// Builds passes and sub-shaders by hand. References move along the chain: the sub-shader keeps the
// one MakePass returns, so a test releases a pass itself only when it never adds it to a
// sub-shader.
class ShaderDataTest : public ShaderPipelineTest {
 protected:
  // A pass with the light-mode tag (when given) and, unless unsupported, both stage programs.
  ShaderPass* MakePass(const char* lightMode, bool supported = true) {
    ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
    if (lightMode != nullptr) pass->tags[kTagLightMode] = NameToIdMap::Lookup(lightMode);
    if (supported) {
      for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
        ShaderProgram* program = MakeProgram({ShaderKeywordSet{}}, stage);
        pass->SetProgram(stage, program);
        // MakeProgram's reference belongs to the caller; the pass holds its own, so keeping this
        // one would leak the program.
        program->Release();
      }
    }
    // Has to follow the tag assignment, because the light mode is derived from the tags stored by
    // then.
    pass->ReadTags();
    return pass;
  }
  SubShader* MakeSubShader(int32_t lod, std::initializer_list<ShaderPass*> passes) {
    auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
    subShader->levelOfDetail = lod;
    for (ShaderPass* pass : passes) subShader->AddPass(pass);
    return subShader;
  }
};

TEST_F(ShaderDataTest, LightModeNamesReadAsTheModesThePassesAreDrawnBy) {
  for (int32_t mode = 0; mode < kLightModeCount; ++mode) EXPECT_EQ(FindLightMode(kLightModeNames[mode]), mode);
  // The modes the render paths look for by number.
  struct Case {
    const char* name;
    int32_t mode;
  } cases[] = {{"Always", 0}, {"MainLight", kLightModeForwardBase}, {"ExtraLight", kLightModeForwardAdd},
               {"CastShadow", 8}, {"motionpass", kLightModeMotionVectors}};
  for (const Case& c : cases) {
    ShaderPass* pass = MakePass(c.name);
    EXPECT_EQ(pass->lightMode, c.mode) << c.name;
    pass->Release();
  }
}

TEST_F(ShaderDataTest, TheFirstSubShaderWithPassesWithinTheLevelOfDetailIsActive) {
  ShaderData data;
  data.AddSubShader(MakeSubShader(300, {MakePass("MainLight")}));
  data.AddSubShader(MakeSubShader(200, {MakePass("MainLight")}));
  // The limit of 250 rules out the level 300 and admits 200, so index 1 wins. At 100 neither fits
  // and the index falls back to 0.
  data.SetMaximumLod(nullptr, 250);
  EXPECT_EQ(data.activeSubShader, 1);
  data.SetMaximumLod(nullptr, 100);
  EXPECT_EQ(data.activeSubShader, 0) << "none qualifies";
  data.SetMaximumLod(nullptr, -1);
  EXPECT_EQ(data.activeSubShader, 0) << "the global maximum admits every level";
  // Slot 2 names the sub-shader that serves the main-light passes; -1 marks a slot that no
  // sub-shader serves.
  EXPECT_EQ(data.capabilitySubShaders[2], 0);
  EXPECT_EQ(data.capabilitySubShaders[0], -1);
}

TEST_F(ShaderDataTest, TagsGiveQueuesFlagsAndCapabilityBits) {
  ShaderData data;
  // The order of the passes matters: CastShadow is second, which is why lightMode8Pass is expected
  // to be 1.
  SubShader* first = MakeSubShader(100, {MakePass("always"), MakePass("CastShadow")});
  first->tags[kTagQueue] = NameToIdMap::Lookup("translucent+2");
  first->tags[kTagIgnoreLight] = kTagValueTrue;
  first->tags[NameToIdMap::Lookup(kSixSidedSkyTag)] = kTagValueTrue;
  first->tags[NameToIdMap::Lookup(kRuntimeTagName)] = NameToIdMap::Lookup(kRuntimeTagValueSecond);
  SubShader* second = MakeSubShader(100, {MakePass("ExtraLight")});
  // An unknown queue name leaves the sub-shader's queue at -1 instead of failing the selection.
  second->tags[kTagQueue] = NameToIdMap::Lookup("NoSuchQueue");
  second->tags[kTagSubShaderEnabled] = kTagValueTrue;
  data.AddSubShader(first);
  data.AddSubShader(second);
  // Must exist before the selection, which is where the tags are interpreted and the single
  // expected report is made.
  ReportCapture capture;
  data.SelectSubShader(nullptr);
  // 5 is 1 + 4, so bits 0 and 2 are set.
  EXPECT_EQ(first->capabilityBits, 5) << "only light modes without a bit, one of them the first";
  EXPECT_EQ(first->lightMode8Pass, 1);
  EXPECT_EQ(first->queue, 3002);
  EXPECT_EQ(data.queue, 3002);
  EXPECT_EQ(data.shaderFlag, 1);
  EXPECT_EQ(data.sixSided, 1);
  EXPECT_EQ(data.mode, 2);
  EXPECT_EQ(second->queue, -1);
  EXPECT_EQ(second->enabled, 0);
  EXPECT_EQ(second->hasLightMode5Pass, 1);
  EXPECT_EQ(data.GetSubShaderQueue(1), 3002) << "a sub-shader without a queue takes the shader's";
  EXPECT_EQ(capture.Count(), 1u) << capture.Last();
  EXPECT_EQ(data.FindTag(kTagQueue, false), first->tags[kTagQueue]);
  // Only the second sub-shader carries this tag. With true the search does not reach it and gives
  // -1 for not found; with false it does.
  EXPECT_EQ(data.FindTag(kTagSubShaderEnabled, true), -1);
  EXPECT_EQ(data.FindTag(kTagSubShaderEnabled, false), kTagValueTrue);
}

TEST_F(ShaderDataTest, PruningRemovesEveryPassOfALightModeThatLostOneAndSubShadersLeftEmpty) {
  ShaderData data;
  data.name = "Test/Pruned";
  SubShader* mixed = MakeSubShader(100, {MakePass("MainLight"), MakePass("MainLight", false), MakePass("CastShadow"),
                                         MakePass("ExtraLight")});
  // Losing the untagged pass costs this sub-shader its supported main-light pass too, so it ends
  // up empty and is removed.
  SubShader* untagged = MakeSubShader(100, {MakePass("MainLight"), MakePass(nullptr, false)});
  SubShader* intact = MakeSubShader(100, {MakePass("Always")});
  data.AddSubShader(mixed);
  data.AddSubShader(untagged);
  data.AddSubShader(intact);
  ReportCapture capture;
  data.PostLoad(nullptr, nullptr, false);
  // The main-light passes go, and with them the extra-light pass that shares their capability bit.
  ASSERT_EQ(data.subShaders.size(), 2u);
  // Order is kept, so the third sub-shader moves to index 1. The untagged pointer must not be used
  // from here on.
  EXPECT_EQ(data.subShaders[0], mixed);
  EXPECT_EQ(data.subShaders[1], intact);
  ASSERT_EQ(mixed->passes.size, 1u);
  EXPECT_EQ(mixed->passCount, 1);
  EXPECT_EQ(mixed->passes[0]->lightMode, 8);
  EXPECT_TRUE(data.removedSubShaders.empty()) << "destroyed after pruning";
}

TEST_F(ShaderDataTest, FallbacksAreClonedAndDependenciesFoundByName) {
  // Separates the two results of a lookup: "Fallback" gives true and data, "Missing" gives false,
  // and other names give true with null data.
  struct Services final : ShaderLoaderServices {
    bool FindShaderByName(const CoreString& name, const DynamicArray<int32_t>*, bool, ShaderData** data) override {
      *data = std::strcmp(name.CStr(), "Fallback") == 0 ? fallback : nullptr;
      return std::strcmp(name.CStr(), "Missing") != 0;
    }
    ShaderData* fallback = nullptr;
  } services;
  ShaderData fallback;
  ShaderPass* shared = MakePass("MainLight");
  fallback.AddSubShader(MakeSubShader(50, {shared}));
  fallback.subShaders[0]->tags[kTagQueue] = NameToIdMap::Lookup("TOPMOST");
  services.fallback = &fallback;
  SetShaderLoaderServices(&services);

  ShaderData data;
  data.AddSubShader(MakeSubShader(400, {MakePass("Always")}));
  data.fallbackName = "Fallback";
  data.AppendFallbackSubShaders(nullptr, false);
  ASSERT_EQ(data.subShaders.size(), 2u);
  EXPECT_EQ(data.subShaders[1]->passes[0], shared);
  // The clone shares the pass objects instead of copying them, so each of the two sub-shaders
  // holds one reference.
  EXPECT_EQ(shared->referenceCount, 2);
  EXPECT_EQ(data.subShaders[1]->tags, fallback.subShaders[0]->tags);
  EXPECT_EQ(data.subShaders[1]->queue, -1) << "recomputed when analysed";

  data.dependencies.push_back({"Outline", "Missing"});
  data.dependencies.push_back({"Shadows", "Fallback"});
  ASSERT_NE(data.FindDependency("Shadows"), nullptr);
  EXPECT_STREQ(data.FindDependency("Shadows")->CStr(), "Fallback");
  // The whole name has to match; a prefix is not enough.
  EXPECT_EQ(data.FindDependency("Shadow"), nullptr);
  data.PostLoad(nullptr, nullptr, false);
  // Level 400 exceeds the limit and the cloned level 50 fits, so the fallback's sub-shader becomes
  // active and its TOPMOST tag gives the queue 4000.
  data.SetMaximumLod(nullptr, 100);
  EXPECT_EQ(data.activeSubShader, 1);
  EXPECT_EQ(data.queue, 4000);

  DynamicArray<ShaderPass*> found;
  found.tag = kMemoryTagDefault;
  shared->name = "Base";
  data.subShaders[1]->FindPassesByName("Base", &found);
  ASSERT_EQ(found.size, 1u);
  // Each pass found comes with a reference for the caller, which is released below before the
  // array's storage is freed.
  EXPECT_EQ(shared->referenceCount, 3);
  found[0]->Release();
  found.FreeStorage();
  // The services object is local to this test, so the global pointer must not outlive it.
  SetShaderLoaderServices(nullptr);
}

// The third argument of Add is the flag and sorts first. Flag 0 gives z (value 0), then a and b
// (value 1); flag 1 gives the last a.
TEST(ShaderErrorSet, EqualRecordsAreKeptOnceInFlagThenValueThenMessageOrder) {
  ShaderErrorSet errors;
  EXPECT_TRUE(errors.Add("b", 1, 0));
  EXPECT_TRUE(errors.Add("a", 1, 0));
  EXPECT_TRUE(errors.Add("z", 0, 0));
  EXPECT_TRUE(errors.Add("a", 0, 1));
  EXPECT_FALSE(errors.Add("b", 1, 0));
  std::string order;
  for (const ShaderError& error : errors.Records()) order += std::string(error.message.CStr()) + ",";
  EXPECT_EQ(order, "z,a,b,a,");
  // A copy, so that destroying its strings leaves the record inside the set intact.
  ShaderError record = *errors.Records().begin();
  record.message = "a message longer than the inline storage of a string";
  DestroyThreeStringRecord(&record);
  EXPECT_TRUE(record.message.Empty());
}

}  // namespace
