#include "render/pipeline/shaders/shader_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "render/tests/pipeline/shaders/shader_assembly_fixture.h"
#include "serialization/shader/shader_description.h"

namespace {

// Value n (1 to 21) of a stored state, as assembly numbers them.
ShaderStateValue& StoredValue(ShaderStateBlock& state, int32_t n) {
  // Values 1 to 6 come first, 7 to 18 are three stencil groups of four, and 19 to 21 close the
  // block. For example, 14 gives group (14 - 7) / 4 = 1 and place (14 - 7) % 4 = 3. The number
  // isn't checked, so it must lie within 1 to 21.
  if (n <= 6) return state.frontValues[n - 1];
  if (n <= 18) return state.stencilStates[(n - 7) / 4].values[(n - 7) % 4];
  return state.backValues[n - 19];
}

// Finds shaders by name among the ones a test registers, and remembers what it was asked.
class NamedShaders final : public ShaderLoaderServices {
 public:
  bool FindShaderByName(const CoreString& name, const DynamicArray<int32_t>*, bool, ShaderData** data) override {
    // Logged before the search, so a name that isn't found is recorded as well.
    asked.emplace_back(name.CStr());
    for (auto& [known, found] : shaders) {
      if (known == name.CStr()) {
        *data = found;
        return true;
      }
    }
    *data = nullptr;
    return false;
  }
  std::vector<std::string> asked;
  // Shaders listed here are deleted by the fixture's TearDown, so a test must not delete them
  // itself.
  std::vector<std::pair<std::string, ShaderData*>> shaders;
};

class ShaderAssembly : public ShaderAssemblyTest {
 protected:
  void SetUp() override {
    ShaderAssemblyTest::SetUp();
    SetShaderLoaderServices(&services);
  }
  void TearDown() override {
    // Detached before the deletions, so that nothing can look up a shader that is already gone.
    SetShaderLoaderServices(nullptr);
    for (auto& entry : services.shaders) DeleteTagged(entry.second, kMemoryTagShaderRuntime);
    ShaderAssemblyTest::TearDown();
  }
  // Converts into a fresh pass and uses that pass's own property set as the record. The caller has
  // to release the result.
  ShaderPass* Convert(const ShaderStateBlock& state) {
    ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
    ConvertPassState(*pass, state, &pass->usedProperties);
    return pass;
  }
  // A stored normal pass with one vertex and one fragment sub-program.
  static ShaderPassDescription NormalPass(const char* name) {
    ShaderPassDescription pass;
    pass.kind = kShaderPassNormal;
    pass.state.name = name;
    // The mask says which stages the pass has, and the slots filled below hold their programs; the
    // two have to agree for the pass to be complete.
    pass.programMask = (1u << kShaderStageVertex) | (1u << kShaderStageFragment);
    for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
      RecordArray<ShaderProgramVariant>& variants = pass.programSlots[stage].variants;
      ResizeArrayElements(variants, 1, variants.tag);
      variants[0].kindB = 2;
      ResizeArrayElements(variants[0].programBytes, 1, variants[0].programBytes.tag);
      // One byte is program enough for a recording device, and the stage number makes the two
      // programs differ.
      variants[0].programBytes[0] = static_cast<uint8_t>(stage);
    }
    return pass;
  }

  NamedShaders services;
};

TEST_F(ShaderAssembly, EveryStoredStateValueLandsInItsPlace) {
  ShaderStateBlock state;
  // Each value equals its own number, so a value that lands in the wrong place gives itself away.
  for (int32_t n = 1; n <= 21; ++n) StoredValue(state, n) = {static_cast<float>(n), kShaderPropertyNone};
  for (int32_t t = 0; t < 8; ++t) {
    // The target values run from 100 to 155 and can't be mistaken for the 1 to 21 above. Target 2,
    // value 3 is 100 + 2 * 7 + 3 = 117.
    for (int32_t k = 0; k < 7; ++k) state.targets[t].values[k] = {100.0f + static_cast<float>(t * 7 + k), -1};
  }
  state.vectorState.propertyName = 77;
  ShaderPass* pass = Convert(state);
  // Pairs a stored number with the place it must reach. Each stencil group is stored as pass,
  // fail, depth fail, function, so the function comes from the last of the four: 10, 14 and 18.
  // The pointers lead into the pass and are valid only until it is released.
  struct Case {
    int32_t stored;
    const FloatOrProperty* landed;
  } const cases[] = {
      {2, &pass->depth.write},
      {1, &pass->depth.function},
      {3, &pass->raster.cullMode},
      {5, &pass->raster.depthBias},
      {4, &pass->raster.slopeScaledDepthBias},
      {6, &pass->blend.values[kBlendValueAlphaToCoverage]},
      {19, &pass->stencil.readMask},
      {20, &pass->stencil.writeMask},
      {10, &pass->stencil.bothFaces.function},
      {7, &pass->stencil.bothFaces.pass},
      {8, &pass->stencil.bothFaces.fail},
      {9, &pass->stencil.bothFaces.depthFail},
      {14, &pass->stencil.frontFace.function},
      {11, &pass->stencil.frontFace.pass},
      {12, &pass->stencil.frontFace.fail},
      {13, &pass->stencil.frontFace.depthFail},
      {18, &pass->stencil.backFace.function},
      {15, &pass->stencil.backFace.pass},
      {16, &pass->stencil.backFace.fail},
      {17, &pass->stencil.backFace.depthFail},
      {21, &pass->stencilReference},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.landed->value, static_cast<float>(c.stored)) << "value " << c.stored;
    EXPECT_EQ(c.landed->property, kShaderPropertyNone) << "value " << c.stored;
  }
  EXPECT_EQ(pass->loaderValue, 77) << "the integer after the values";
  // Without separate blending only the first record is taken; the others keep the pass's own.
  EXPECT_EQ(pass->blend.perTarget, 0);
  // The pass keeps 8 targets of 7 values in one flat run, so index 0 to 6 is the first target and
  // everything from 7 on must still be zero.
  for (int32_t i = 0; i < 56; ++i) {
    EXPECT_EQ(pass->blend.values[i].value, i < 7 ? 100.0f + static_cast<float>(i) : 0.0f) << i;
  }
  pass->Release();
  // The same stored state with separate blending switched on: now all 56 values must arrive, such
  // as 117 at index 17.
  state.separateTargets = 1;
  pass = Convert(state);
  EXPECT_EQ(pass->blend.perTarget, 1);
  for (int32_t i = 0; i < 56; ++i) EXPECT_EQ(pass->blend.values[i].value, 100.0f + static_cast<float>(i)) << i;
  pass->Release();
}

TEST_F(ShaderAssembly, PropertyValuesBecomeZeroWithTheirPropertyAndOnlyValue21IsRecorded) {
  ShaderStateBlock state;
  // The number stored beside a property must not survive: the pass gets 0 and the property's id,
  // not 5.
  StoredValue(state, 2) = {5.0f, Id("_ZWrite")};
  StoredValue(state, 19) = {3.0f, Id("_ReadMask")};
  StoredValue(state, 21) = {4.0f, Id("_StencilRef")};
  ShaderPass* pass = Convert(state);
  EXPECT_EQ(pass->depth.write.value, 0.0f);
  EXPECT_EQ(pass->depth.write.property, Id("_ZWrite"));
  EXPECT_EQ(pass->stencil.readMask.property, Id("_ReadMask"));
  // All three values name a property, but the set holds only the one from value 21.
  EXPECT_EQ(pass->usedProperties.ids.size, 1u);
  EXPECT_EQ(pass->usedProperties.ids[0], Id("_StencilRef"));
  pass->Release();
  // A built-in id is not recorded.
  StoredValue(state, 21) = {0.0f, 0x40000002};
  pass = Convert(state);
  // The pass still refers to the built-in id; it is only kept out of the set of used properties.
  EXPECT_EQ(pass->stencilReference.property, 0x40000002);
  EXPECT_EQ(pass->usedProperties.ids.size, 0u);
  pass->Release();
}

TEST_F(ShaderAssembly, TheDepthBiasTagZeroesTwoUnitBiasValues) {
  ShaderStateBlock state;
  StoredValue(state, 4) = {kStateUnitValue, -1};
  StoredValue(state, 5) = {kStateUnitValue, -1};
  // Converted without the tag first, to show that unit values alone are left as they are.
  ShaderPass* untagged = Convert(state);
  EXPECT_EQ(untagged->raster.depthBias.value, kStateUnitValue);
  untagged->Release();
  // Tags are stored as a pair of ids, name to value, so both strings go through the name map
  // first.
  state.tags.tags[NameToIdMap::Lookup(kNoDepthBiasTagName)] = NameToIdMap::Lookup(kNoDepthBiasTagValue);
  ShaderPass* tagged = Convert(state);
  EXPECT_EQ(tagged->raster.depthBias.value, 0.0f);
  EXPECT_EQ(tagged->raster.slopeScaledDepthBias.value, 0.0f);
  tagged->Release();
  // The tag is still set and value 4 is still the unit value, so this differing value alone turns
  // the rule off.
  StoredValue(state, 5) = {2.0f, -1};
  ShaderPass* other = Convert(state);
  EXPECT_EQ(other->raster.depthBias.value, 2.0f) << "only when both are the unit value";
  other->Release();
}

TEST_F(ShaderAssembly, NormalPassesTakeTagsNameFlagAndStagePrograms) {
  ShaderPassDescription stored = NormalPass("Forward");
  stored.passFlag = 1;
  stored.state.blockFlag = 1;
  ShaderPass* pass = CreateNormalPass(stored, nullptr);
  ASSERT_NE(pass, nullptr);
  EXPECT_STREQ(pass->name.CStr(), "Forward");
  EXPECT_EQ(pass->noStateRecording, 1);
  // The description stored no such tag, so the pass was given the default one.
  EXPECT_EQ(pass->tags.at(kDefaultPassTypeTagName), kDefaultPassTypeTagValue);
  ASSERT_NE(pass->programs[kShaderStageVertex], nullptr);
  ASSERT_NE(pass->programs[kShaderStageFragment], nullptr);
  EXPECT_EQ(pass->programs[kShaderStageVertex]->variants.size, 1u);
  // Neither of the two stages uses slot 0, so it stays empty.
  EXPECT_EQ(pass->programs[0], nullptr);
  EXPECT_EQ(pass->deviceStates.size, 1u) << "states prepared for key 0";
  pass->Release();
  // The tag rule leaves a pass out unless the device keeps such passes.
  stored.state.tags.tags[NameToIdMap::Lookup(kSkippedPassTagName)] = NameToIdMap::Lookup(kSkippedPassTagValue);
  EXPECT_EQ(CreateNormalPass(stored, nullptr), nullptr);
  // Changes a process-wide capability; the fixture saved it and puts it back in its TearDown.
  GetGraphicsCapabilities()->keepsTaggedOutPasses = 1;
  pass = CreateNormalPass(stored, nullptr);
  EXPECT_NE(pass, nullptr);
  pass->Release();
}

TEST_F(ShaderAssembly, UsedPassNamesSplitAtTheLastSlashOrRemoveTheSubShader) {
  ShaderDescription provider;
  provider.name = "a/b";
  ResizeArrayElements(provider.subShaders, 1, provider.subShaders.tag);
  ResizeArrayElements(provider.subShaders[0].passes, 2, provider.subShaders[0].passes.tag);
  provider.subShaders[0].passes[0] = NormalPass("P");
  provider.subShaders[0].passes[1] = NormalPass("Q");
  // A real shader built from two normal passes, so that the references below have something to
  // resolve to.
  ShaderData* providerData = CreateShaderRuntimeData(provider, nullptr, false, nullptr);
  ASSERT_NE(providerData, nullptr);
  providerData->SelectSubShader(nullptr);
  // From here on the fixture owns the provider, which has to outlive every case below.
  services.shaders.emplace_back("a/b", providerData);

  struct Case {
    const char* usePassName;
    bool kept;
    // The names the loader must have been asked for; empty means the pass name was rejected before
    // any lookup.
    std::vector<std::string> asked;
  } const cases[] = {
      {"a/b/P", true, {"a/b"}}, {"/P", false, {}}, {"P", false, {}}, {"a/b/Missing", false, {"a/b"}},
      {"x/P", false, {"x"}},
  };
  // "a/b/P" splits into shader "a/b" and pass "P". "/P" has no shader name and "P" has no slash,
  // so neither leads to a lookup. "a/b/Missing" finds the shader but not the pass, and "x/P"
  // doesn't even find the shader.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.usePassName);
    services.asked.clear();
    SubShaderDescription stored;
    ResizeArrayElements(stored.passes, 1, stored.passes.tag);
    stored.passes[0].kind = kShaderPassReference;
    stored.passes[0].usePassName = c.usePassName;
    SubShader* subShader = CreateSubShader(stored, nullptr, false, nullptr);
    // The reference is the only pass, and when it can't be resolved the whole sub-shader is given
    // up and the result is null.
    EXPECT_EQ(subShader != nullptr, c.kept);
    EXPECT_EQ(services.asked, c.asked);
    if (subShader == nullptr) continue;
    ASSERT_EQ(subShader->passes.size, 1u);
    EXPECT_EQ(subShader->passes[0], providerData->subShaders[0]->passes[0]) << "the pass itself is shared";
    // Deletes only the sub-shader's share of the pass: the provider still holds the same pass, and
    // later cases search it again.
    DeleteTagged(subShader, kMemoryTagShaderRuntime);
  }
}

TEST_F(ShaderAssembly, TheShaderTakesNamesDefaultsAndSubShadersAndIgnoresItsOwnNameAsFallback) {
  ShaderDescription description;
  description.name = "Own/Shader";
  description.secondaryName = "Second";
  // A shader that falls back to itself would gain nothing, so this name must be dropped without a
  // lookup.
  description.fallbackName = "Own/Shader";
  ResizeArrayElements(description.dependencyNames, 1, description.dependencyNames.tag);
  description.dependencyNames[0].keyName = "Helper";
  description.dependencyNames[0].valueName = "Some/Helper";
  ResizeArrayElements(description.properties, 4, description.properties.tag);
  description.properties[0].name = "_Tint";
  // The kinds used here end up in different categories: 1 as a vector, 3 as a float, 4 as a
  // texture, while 9 gives no default value at all.
  description.properties[0].kind = 1;
  // Only the second component is set, so the y read back below proves that the order of the
  // components is kept.
  description.properties[0].defaultValues[1] = 0.5f;
  description.properties[1].name = "_Gloss";
  description.properties[1].kind = 3;
  description.properties[1].defaultValues[0] = 0.25f;
  description.properties[2].name = "_MainTex";
  description.properties[2].kind = 4;
  description.properties[3].name = "_Nothing";
  description.properties[3].kind = 9;
  ResizeArrayElements(description.subShaders, 2, description.subShaders.tag);
  ResizeArrayElements(description.subShaders[0].passes, 1, description.subShaders[0].passes.tag);
  description.subShaders[0].passes[0] = NormalPass("Main");
  description.subShaders[0].lod = 200;
  ResizeArrayElements(description.subShaders[1].passes, 1, description.subShaders[1].passes.tag);
  description.subShaders[1].passes[0].kind = kShaderPassReference;
  // No registered shader is called "Gone", so this sub-shader has to disappear while the first one
  // stays.
  description.subShaders[1].passes[0].usePassName = "Gone/Pass";
  ShaderData* data = CreateShaderRuntimeData(description, nullptr, false, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->fallbackName.Empty());
  EXPECT_STREQ(data->name.CStr(), "Own/Shader");
  EXPECT_STREQ(data->secondName.CStr(), "Second");
  // The dependency is kept although the loader knows no shader of that name.
  ASSERT_EQ(data->dependencies.size(), 1u);
  EXPECT_STREQ(data->dependencies[0].shaderName.CStr(), "Some/Helper");
  EXPECT_EQ(services.asked, (std::vector<std::string>{"Gone", "Some/Helper"})) << "the used pass, then the dependency";
  ASSERT_EQ(data->subShaders.size(), 1u) << "the sub-shader whose used pass is missing is gone";
  EXPECT_EQ(data->subShaders[0]->levelOfDetail, 200);
  ASSERT_NE(data->defaultValues, nullptr);
  EXPECT_EQ(data->defaultValues->GetVectorAt(data->defaultValues->Find(kSheetVector, Id("_Tint"))).y, 0.5f);
  EXPECT_EQ(data->defaultValues->GetFloatAt(data->defaultValues->Find(kSheetFloat, Id("_Gloss"))), 0.25f);
  EXPECT_GE(data->defaultValues->Find(kSheetTexture, Id("_MainTex")), 0);
  EXPECT_FALSE(data->defaultValues->HasProperty(Id("_Nothing")));
  // Not on the loader's list, so the test deletes it by hand; the second shader below is treated
  // the same way.
  DeleteTagged(data, kMemoryTagShaderRuntime);

  // Another fallback name is kept and looked up after the shader's own sub-shaders.
  description.fallbackName = "Other";
  // Empties the log, so that the next comparison sees only the lookups of the second creation.
  services.asked.clear();
  data = CreateShaderRuntimeData(description, nullptr, false, nullptr);
  ASSERT_NE(data, nullptr);
  EXPECT_STREQ(data->fallbackName.CStr(), "Other");
  EXPECT_EQ(services.asked, (std::vector<std::string>{"Gone", "Other", "Some/Helper"}));
  DeleteTagged(data, kMemoryTagShaderRuntime);
}

TEST_F(ShaderAssembly, AShaderWithoutUsableSubShadersGivesNothingAndLogsUnlessQuiet) {
  ShaderDescription description;
  description.name = "Empty";
  ResizeArrayElements(description.subShaders, 1, description.subShaders.tag);
  ResizeArrayElements(description.subShaders[0].passes, 1, description.subShaders[0].passes.tag);
  description.subShaders[0].passes[0] = NormalPass("Half");
  // The fragment slot still holds its program; clearing the bit in the mask is enough to make the
  // pass unusable.
  description.subShaders[0].passes[0].programMask = 1u << kShaderStageVertex;  // no fragment program
  // Static so that the hook, a lambda without captures, can reach it. It outlives the test, which
  // is why it is set to 0 separately on every run.
  static int unsupportedLines;
  unsupportedLines = 0;
  SetLogFilterHook([](int, const char* format, va_list) {
    // Compares the format string itself, before any arguments are filled in, so the text here must
    // match the logged one to the last character.
    if (std::string(format) == "No sub-shader of this shader can run on this device\n") ++unsupportedLines;
    return false;
  });
  EXPECT_EQ(CreateShaderRuntimeData(description, nullptr, false, nullptr), nullptr);
  EXPECT_EQ(unsupportedLines, 1);
  // The same shader fails in the same way, but this flag must keep the line out of the log, so the
  // count stays at 1.
  description.silentIfUnsupported = 1;
  EXPECT_EQ(CreateShaderRuntimeData(description, nullptr, false, nullptr), nullptr);
  EXPECT_EQ(unsupportedLines, 1) << "quiet";
  // The hook is process-wide and would otherwise keep receiving the log lines of later tests.
  SetLogFilterHook(nullptr);
}

}  // namespace
