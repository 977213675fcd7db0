/*
 * Checks how a ShaderPass resolves its state values into device states, caches them by key, and
 * hands its programs to the device. A state value is either a literal or the id of a property,
 * looked up in the per-draw sheet first and then in the global one. Tests edit the pass directly,
 * run BuildDeviceStates, CacheDeviceStates or Apply, and compare what the recording device was
 * given. Graphics capabilities and loader services are shared by the whole process, so the tests
 * that change them put them back.
 */
#include "render/pipeline/shaders/shader_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/hashes/murmur_hash.h"
#include "graphics/device/graphics_capabilities.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"

namespace {

// Owns one normal pass and one per-draw sheet; the global sheet and the device come from the base
// fixture. The pass starts without programs, so a test that expects it to draw calls
// AttachPrograms first.
class ShaderPassTest : public ShaderPipelineTest {
 protected:
  void SetUp() override {
    ShaderPipelineTest::SetUp();
    perDraw.Construct(kMemoryTagDefault);
    pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
  }
  // The pass and the sheet go before the base class shuts the shader system down and restores the
  // previous device.
  void TearDown() override {
    if (pass != nullptr) pass->Release();
    perDraw.DestroyStorage();
    ShaderPipelineTest::TearDown();
  }
  // The id decides which half counts: with a property id the float is ignored for the lookup, and
  // kShaderPropertyNone marks the float itself as the value.
  static FloatOrProperty Named(int32_t id) { return {0.0f, id}; }
  static FloatOrProperty Value(float value) { return {value, kShaderPropertyNone}; }
  // The states the device was asked to make by the last BuildDeviceStates.
  const BlendStateDesc& LastBlend() const { return device.blendStates.back().desc; }
  const StencilStateDesc& LastStencil() const { return device.stencilStates.back().desc; }
  // The returned states are dropped, because the tests read the descriptions the device recorded.
  // Each call adds to those records, which is why the helpers above look at the last one.
  void Build() {
    PassDeviceStates states;
    pass->BuildDeviceStates(&device, &perDraw, &state.globalValues, &states);
  }
  // Gives both stages a single variant for the empty keyword set. The pass takes its own
  // reference, so the one from MakeProgram is released.
  void AttachPrograms() {
    for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
      ShaderProgram* program = MakeProgram({ShaderKeywordSet{}}, stage);
      pass->SetProgram(stage, program);
      program->Release();
    }
  }

  ShaderValueSheet perDraw;
  ShaderPass* pass = nullptr;
};

TEST_F(ShaderPassTest, BlendValuesAreTruncatedAndClampedAndOnlyTargetZeroIsResolvedWithoutPerTargetBlending) {
  // The values lie in one flat array, kBlendValuesPerTarget for each target, so target 1 starts
  // right after target 0.
  FloatOrProperty* target0 = pass->blend.values;
  target0[kBlendSourceColor] = Named(Id("_Src"));
  target0[kBlendDestinationColor] = Value(12.0f);
  target0[kBlendSourceAlpha] = Value(3.9f);
  target0[kBlendDestinationAlpha] = Value(0.0f);
  target0[kBlendColorOperation] = Value(36.0f);
  target0[kBlendAlphaOperation] = Named(Id("_NotDeclaredAnywhere"));
  // Masks are clamped, not cut to their low bits, and 255 becomes 15. Factors stop at 10 and
  // operations at 35.
  target0[kBlendWriteMask] = Value(255.0f);
  // Target 1 has values of its own that the per-target byte leaves unused.
  for (int32_t k = 0; k < kBlendValuesPerTarget; ++k) pass->blend.values[kBlendValuesPerTarget + k] = Value(5.0f);
  // Alpha to coverage is a test against zero and not a truncated number: 0.5 would truncate to 0,
  // yet it turns the flag on.
  pass->blend.values[kBlendValueAlphaToCoverage] = Value(0.5f);
  // Truncation goes towards zero, so -3.7 becomes -3, and the clamp then raises it to 0.
  perDraw.SetFloat(Id("_Src"), -3.7f);
  Build();
  const BlendStateDesc& desc = LastBlend();
  EXPECT_EQ(desc.targets[0].sourceColor, 0);
  EXPECT_EQ(desc.targets[0].destinationColor, 10);
  EXPECT_EQ(desc.targets[0].sourceAlpha, 3);
  EXPECT_EQ(desc.targets[0].colorOperation, 35);
  EXPECT_EQ(desc.targets[0].alphaOperation, 0) << "a property found nowhere takes the default float";
  EXPECT_EQ(desc.targets[0].writeMask, 15);
  EXPECT_EQ(desc.flags, 2u) << "alpha to coverage on, per-target blending off";
  // The remaining targets get fixed defaults, not a copy of target 0 and not the fives stored for
  // target 1.
  for (int32_t t = 1; t < kBlendTargetCount; ++t) {
    const TargetBlendDesc& target = desc.targets[t];
    EXPECT_EQ(target.writeMask, 15);
    EXPECT_EQ(target.sourceColor, 1);
    EXPECT_EQ(target.destinationColor, 0);
    EXPECT_EQ(target.sourceAlpha, 1);
    EXPECT_EQ(target.destinationAlpha, 0);
    EXPECT_EQ(target.colorOperation, 0);
    EXPECT_EQ(target.alphaOperation, 0);
  }
  // The same stored fives now reach target 1. Bit 0 of the flags reports per-target blending and
  // bit 1 alpha to coverage, so 2 turns into 1.
  pass->blend.perTarget = 1;
  pass->blend.values[kBlendValueAlphaToCoverage] = Value(0.0f);
  Build();
  EXPECT_EQ(LastBlend().flags, 1u);
  EXPECT_EQ(LastBlend().targets[1].sourceColor, 5);
  EXPECT_EQ(LastBlend().targets[1].writeMask, 5);
}

TEST_F(ShaderPassTest, DepthAndRasterValuesAreResolvedAndClamped) {
  pass->depth.write = Value(0.0f);
  pass->depth.function = Value(11.0f);
  pass->raster.cullMode = Value(-2.0f);
  // The bias is truncated towards zero but, unlike the cull mode, may stay negative: -1.9 becomes
  // -1. The slope-scaled bias keeps its fraction.
  pass->raster.depthBias = Value(-1.9f);
  pass->raster.slopeScaledDepthBias = Named(Id("_Slope"));
  // Set only in the global sheet, so this also covers the fallback when the per-draw sheet lacks
  // the property.
  state.globalValues.SetFloat(Id("_Slope"), 0.25f);
  Build();
  EXPECT_EQ(device.depthStates.back().desc.write, 0);
  EXPECT_EQ(device.depthStates.back().desc.function, 8);
  EXPECT_EQ(device.rasterStates.back().desc.cullMode, 0);
  EXPECT_EQ(device.rasterStates.back().desc.depthBias, -1);
  EXPECT_FLOAT_EQ(device.rasterStates.back().desc.slopeScaledDepthBias, 0.25f);
  // NaN is unequal to zero, so depth writing is on.
  pass->depth.write = Value(std::nanf(""));
  Build();
  EXPECT_EQ(device.depthStates.back().desc.write, 1) << "an unordered comparison counts as different";
}

TEST_F(ShaderPassTest, TheBothFacesStencilGroupStandsForTheFacesThatAreDrawn) {
  pass->stencil.bothFaces.function = Value(3.0f);
  pass->stencil.bothFaces.pass = Value(9.0f);
  pass->stencil.bothFaces.fail = Value(1.0f);
  pass->stencil.bothFaces.depthFail = Value(5.0f);
  // 300 is 256 + 44, so the byte keeps 44. Masks wrap in this way, whereas the operations above
  // are clamped.
  pass->stencil.readMask = Value(300.0f);
  struct Case {
    float cull;
    bool front;
    // Cull mode 1 leaves only the back face to receive the group, 2 only the front face, and 0
    // both.
    bool back;
  } const cases[] = {{1.0f, false, true}, {0.0f, true, true}, {2.0f, true, false}};
  for (const Case& c : cases) {
    pass->raster.cullMode = Value(c.cull);
    Build();
    const StencilStateDesc& desc = LastStencil();
    EXPECT_EQ(desc.enable, 1) << c.cull;
    EXPECT_EQ(desc.readMask, 300 & 0xFF) << "masks are truncated to a byte";
    EXPECT_EQ(desc.writeMask, 255);
    // The order is function, pass, fail, depth fail, with the pass operation 9 clamped to 7. The
    // comparison reads four adjacent bytes from the function on, so it relies on the description
    // keeping these members together in this order.
    const uint8_t written[4] = {3, 7, 1, 5};
    const uint8_t untouched[4] = {8, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&desc.frontFunction, c.front ? written : untouched, 4), 0) << c.cull;
    EXPECT_EQ(std::memcmp(&desc.backFunction, c.back ? written : untouched, 4), 0) << c.cull;
  }
  // All groups at their defaults: stencil stays off.
  pass->stencil.bothFaces.SetDefaults();
  Build();
  EXPECT_EQ(LastStencil().enable, 0);
}

TEST_F(ShaderPassTest, AppliedStatesComeFromTheCacheByKeyAndThePassStencilByteChoosesTheStencilCall) {
  AttachPrograms();
  pass->stencilReference = Named(Id("_Ref"));
  perDraw.SetFloat(Id("_Ref"), 6.8f);
  state.globalValues.SetFloat(Id("_Ref"), 2.0f);
  pass->raster.cullMode = Named(Id("_Cull"));
  state.globalValues.SetFloat(Id("_Cull"), 1.0f);
  // The first record, made from global values only with cull mode 1. Apply falls back to it when a
  // key is not cached.
  ASSERT_TRUE(pass->CacheDeviceStates(0, &state.globalValues, &state.globalValues));
  perDraw.SetFloat(Id("_Cull"), 0.0f);
  ASSERT_TRUE(pass->CacheDeviceStates(77, &perDraw, &state.globalValues));
  // A key that is already cached adds no second record, hence two records and not three.
  EXPECT_FALSE(pass->CacheDeviceStates(77, &perDraw, &state.globalValues));
  ASSERT_EQ(pass->deviceStates.size, 2u);

  struct Case {
    int32_t key;
    size_t record;
  } const cases[] = {{77, 1}, {0, 0}, {1234, 0}};
  // Key 77 finds record 1, key 0 finds record 0, and 1234 was never cached and falls back to
  // record 0.
  for (const Case& c : cases) {
    // Without clearing, the counts below would include the states created while caching and the
    // calls of earlier rounds.
    device.calls.clear();
    pass->Apply(c.key, &perDraw, &state, nullptr, 0, nullptr, nullptr);
    ASSERT_EQ(device.Count(kRenderDeviceOperationCreateRasterState), 0u) << "cached states are not built again";
    const std::vector<RecordedCall> raster = device.Only(kRenderDeviceOperationSetRasterState);
    ASSERT_EQ(raster.size(), 1u);
    EXPECT_EQ(raster[0].pointers[0], pass->deviceStates[c.record].raster) << c.key;
    const std::vector<RecordedCall> stencil = device.Only(kRenderDeviceOperationSetStencilState);
    ASSERT_EQ(stencil.size(), 1u);
    EXPECT_EQ(stencil[0].numbers[0], 6.0) << "the per-draw reference, truncated";
  }
  EXPECT_EQ(device.calls.front().operation, kRenderDeviceOperationBeginPassSetup);

  // With the byte at 0 the pass leaves the stencil state alone and sends only the reference value.
  state.passStencil = 0;
  device.calls.clear();
  pass->Apply(0, nullptr, &state, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(device.Count(kRenderDeviceOperationSetStencilState), 0u);
  const std::vector<RecordedCall> reference = device.Only(kRenderDeviceOperationSetStencilReference);
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_EQ(reference[0].numbers[0], 2.0) << "without a per-draw sheet, the global reference";
}

TEST_F(ShaderPassTest, StateKeysHashTheResolvedValuesAndUndeclaredPropertiesBuildStatesEveryTime) {
  DynamicArray<int32_t> ids;
  ids.tag = kMemoryTagDefault;
  // An empty list of properties gives the key 0, the same key under which the global states are
  // cached.
  EXPECT_EQ(ComputeStateKey(ids, &perDraw, &state.globalValues), 0u);

  pass->blend.values[kBlendSourceColor] = Named(Id("_SrcBlend"));
  pass->depth.function = Named(Id("_ZTest"));
  // Built-in ids are not collected, and this one does not force states to be built per draw
  // either.
  pass->raster.cullMode = Named(static_cast<int32_t>(kBuiltinVectorFlag | 2));
  // The reference stays out of the list because it is passed when the pass is applied and is not
  // part of a cached state.
  pass->stencilReference = Named(Id("_NotVisited"));
  ShaderValueSheet declared;
  declared.Construct(kMemoryTagDefault);
  declared.SetFloat(Id("_SrcBlend"), 1.0f);
  declared.SetFloat(Id("_ZTest"), 4.0f);
  // The first sheet tells which properties the shader declares. Ids come out in the order blend,
  // then depth.
  pass->CollectStateProperties(&declared, &ids);
  EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.end()), (std::vector<int32_t>{Id("_SrcBlend"), Id("_ZTest")}));
  EXPECT_EQ(pass->perDrawStates, 0);

  perDraw.SetFloat(Id("_SrcBlend"), 2.0f);
  state.globalValues.SetFloat(Id("_SrcBlend"), 3.0f);
  state.globalValues.SetFloat(Id("_ZTest"), 4.0f);
  const uint32_t key = ComputeStateKey(ids, &perDraw, &state.globalValues);
  // _SrcBlend takes the per-draw 2 over the global 3, and _ZTest, missing per draw, takes the
  // global 4. The key is the hash of these floats in the order of the ids.
  const float resolved[2] = {2.0f, 4.0f};
  EXPECT_EQ(key, MurmurHash2(resolved, sizeof resolved, kStateKeySeed)) << "per-draw values first";
  perDraw.SetFloat(Id("_SrcBlend"), 5.0f);
  EXPECT_NE(ComputeStateKey(ids, &perDraw, &state.globalValues), key);

  // A property the shader does not declare: the states are built at every application.
  pass->depth.write = Named(Id("_GlobalOnly"));
  pass->CollectStateProperties(&declared, &ids);
  EXPECT_EQ(pass->perDrawStates, 1);
  // Three and not five: collecting again does not append to the ids of the first round.
  EXPECT_EQ(ids.size, 3u);
  AttachPrograms();
  pass->CacheDeviceStates(0, &state.globalValues, &state.globalValues);
  device.calls.clear();
  // A state is cached under key 0, yet perDrawStates makes the pass build a new one.
  pass->Apply(0, &perDraw, &state, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(device.Count(kRenderDeviceOperationCreateBlendState), 1u);
  declared.DestroyStorage();
  ids.FreeStorage();
}

TEST_F(ShaderPassTest, NormalPassesHandVariantsAndResolvedValuesToTheDevice) {
  GpuProgramParameters reported;
  reported.AddValue(Id("_Glow"), 0, 0, 0, 1, -1, nullptr);
  reported.Finalize();
  // The device reports these parameters for the programs, which is how the pass learns that _Glow
  // has to be resolved. The pointer refers to a local object and is cleared before the test
  // returns.
  device.programParameters = &reported;
  device.programInputChannels = 0x7;
  AttachPrograms();
  pass->CacheDeviceStates(0, &state.globalValues, &state.globalValues);
  perDraw.SetFloat(Id("_Glow"), 3.5f);
  std::vector<uint8_t> vertexValues;
  // The bytes are copied during the call, since the record keeps only pointers and the values need
  // not outlive the call.
  device.inspect = [&vertexValues](RecordedCall& call) {
    if (call.operation != kRenderDeviceOperationApplyGpuPrograms) return;
    // Header {position 0, count 1}, the float, the block end: the values as the device receives them.
    const auto* bytes = static_cast<const uint8_t*>(call.items[12 + kShaderStageVertex]);
    vertexValues.assign(bytes, bytes + 12);
  };
  ShaderVariant* out[kShaderStageCount];
  const uint32_t* channels = pass->Apply(0, &perDraw, &state, nullptr, 0, nullptr, out);
  ASSERT_NE(channels, nullptr);
  EXPECT_EQ(*channels, 0x7u);
  EXPECT_EQ(out[kShaderStageVertex], pass->GetProgram(kShaderStageVertex)->variants[0]);
  const std::vector<RecordedCall> applied = device.Only(kRenderDeviceOperationApplyGpuPrograms);
  ASSERT_EQ(applied.size(), 1u);
  // The items come in groups of six, indexed by stage: device programs from 0, parameters from 6,
  // values from 12. A stage without a program has a null entry.
  EXPECT_EQ(applied[0].items[kShaderStageVertex], out[kShaderStageVertex]->GetDeviceProgram());
  EXPECT_EQ(applied[0].items[0], nullptr);
  EXPECT_EQ(applied[0].items[6 + kShaderStageFragment], &out[kShaderStageFragment]->parameters);
  ASSERT_EQ(vertexValues.size(), 12u);
  float glow;
  // The float follows the four-byte header, so it starts at offset 4.
  std::memcpy(&glow, vertexValues.data() + 4, 4);
  EXPECT_EQ(glow, 3.5f);

  // A device that reads values itself is given the variants and both sheets.
  device.captureParameters = 0;
  device.calls.clear();
  pass->Apply(0, &perDraw, &state, nullptr, 0, nullptr, nullptr);
  const std::vector<RecordedCall> set = device.Only(kRenderDeviceOperationSetShaderVariants);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].items[kShaderStageFragment], out[kShaderStageFragment]);
  EXPECT_EQ(set[0].pointers[1], &perDraw);
  EXPECT_EQ(set[0].pointers[2], &state.globalValues);
  EXPECT_EQ(device.Count(kRenderDeviceOperationApplyGpuPrograms), 0u);
  device.programParameters = nullptr;
}

TEST_F(ShaderPassTest, ParameterHashesFollowTheKeywordsAndTheResolvedValues) {
  GpuProgramParameters reported;
  reported.AddValue(Id("_Glow"), 0, 0, 0, 1, -1, nullptr);
  reported.Finalize();
  device.programParameters = &reported;
  for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
    // Two variants per stage, so that asking for keyword 4 selects a different program from the
    // empty set.
    ShaderProgram* program = MakeProgram({ShaderKeywordSet{}, Keywords({4})}, stage);
    pass->SetProgram(stage, program);
    program->Release();
  }
  perDraw.SetFloat(Id("_Glow"), 1.0f);
  const uint32_t plain = pass->ComputeParameterHash(ShaderKeywordSet{}, &perDraw, &state, nullptr);
  // Equal input must give an equal hash; the two checks below change first the keywords and then
  // the value.
  EXPECT_EQ(pass->ComputeParameterHash(ShaderKeywordSet{}, &perDraw, &state, nullptr), plain);
  EXPECT_NE(pass->ComputeParameterHash(Keywords({4}), &perDraw, &state, nullptr), plain);
  perDraw.SetFloat(Id("_Glow"), 2.0f);
  EXPECT_NE(pass->ComputeParameterHash(ShaderKeywordSet{}, &perDraw, &state, nullptr), plain);
  device.programParameters = nullptr;
}

TEST_F(ShaderPassTest, APassWithAnUnusableProgramDrawsWithTheDefaultShaderAndQueuesItsReplacement) {
  struct Services final : ShaderLoaderServices {
    void QueueShaderForRevalidation(Shader*) override { ++revalidations; }
    void QueueShaderForDefaultReplacement(Shader*) override { ++replacements; }
    int revalidations = 0;
    int replacements = 0;
  } services;
  SetShaderLoaderServices(&services);
  // A program without variants cannot be used: SetProgram marks the pass as unusable and stores no
  // program.
  auto* empty = new ShaderProgram(0, kShaderStageVertex);
  pass->SetProgram(kShaderStageVertex, empty);
  empty->Release();
  EXPECT_EQ(pass->unusable, 1);
  EXPECT_EQ(pass->GetProgram(kShaderStageVertex), nullptr);
  ShaderVariant* out[kShaderStageCount];
  // Apply returns null because no program was bound, and asks once for the replacement without
  // queuing a revalidation.
  EXPECT_EQ(pass->Apply(0, nullptr, &state, nullptr, 0, nullptr, out), nullptr);
  EXPECT_EQ(services.replacements, 1);
  EXPECT_EQ(services.revalidations, 0);
  SetShaderLoaderServices(nullptr);
}

TEST_F(ShaderPassTest, PassesThatAreNotNormalDrawNothingButStillBeginTheSetUp) {
  for (int32_t kind : {kShaderPassReference, kShaderPassScreenCopy}) {
    ShaderPass* other = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kind);
    ShaderVariant* out[kShaderStageCount];
    // Fills the output with a non-null address that is never dereferenced, so the nulls afterwards
    // prove that Apply cleared each entry.
    for (ShaderVariant*& variant : out) variant = reinterpret_cast<ShaderVariant*>(&device);
    device.calls.clear();
    EXPECT_EQ(other->Apply(0, nullptr, &state, nullptr, 0, nullptr, out), nullptr);
    for (ShaderVariant* variant : out) EXPECT_EQ(variant, nullptr);
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].operation, kRenderDeviceOperationBeginPassSetup);
    other->Release();
  }
}

TEST_F(ShaderPassTest, SupportNeedsBothProgramsAndTheBlendCapabilitiesTheStatesUse) {
  // These capabilities are global, so the values changed below are saved here and written back for
  // later tests.
  GraphicsCapabilities& caps = *GetGraphicsCapabilities();
  const uint8_t separate = caps.featureFlags[kFeatureSeparateAlphaBlend];
  const uint8_t subtract = caps.featureFlags[kFeatureBlendSubtract];
  const int32_t screenCopy = caps.screenCopySupport;
  EXPECT_FALSE(pass->IsSupported("Test/Shader")) << "no vertex or fragment program";
  AttachPrograms();
  // Colour uses operation 1 while alpha stays at 0, so the pass needs both subtract and separate
  // alpha blending. Each check below takes away one of the two.
  pass->blend.values[kBlendColorOperation] = Value(1.0f);  // subtract for colour only
  pass->CacheDeviceStates(0, &state.globalValues, &state.globalValues);
  caps.featureFlags[kFeatureSeparateAlphaBlend] = 1;
  caps.featureFlags[kFeatureBlendSubtract] = 0;
  EXPECT_FALSE(pass->IsSupported("Test/Shader"));
  caps.featureFlags[kFeatureBlendSubtract] = 1;
  EXPECT_TRUE(pass->IsSupported("Test/Shader"));
  caps.featureFlags[kFeatureSeparateAlphaBlend] = 0;
  EXPECT_FALSE(pass->IsBlendSupported()) << "colour and alpha differ without separate alpha blending";
  caps.featureFlags[kFeatureBlendSubtract] = subtract;
  caps.featureFlags[kFeatureSeparateAlphaBlend] = separate;

  // A screen-copy pass has no programs, and its support follows the screen-copy capability alone.
  ShaderPass* copy = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassScreenCopy);
  caps.screenCopySupport = 0;
  EXPECT_FALSE(copy->IsSupported("Test/Shader"));
  caps.screenCopySupport = 1;
  EXPECT_TRUE(copy->IsSupported("Test/Shader"));
  caps.screenCopySupport = screenCopy;
  copy->Release();
}

}  // namespace
