/*
 * Checks how a keyword request ends in a shader variant. Tests build a program from a list of
 * keyword sets, ask FindVariant for the best match, and read back the pointer, the status, the
 * remembered count and the failed sets. A recording device counts the programs made and destroyed,
 * and it treats a program as invalid when its bytes are in invalidProgramSources. Failures
 * therefore start with a push into that list, before the device program is made. Later tests take
 * the same path through a whole pass with its fallback, and through a worker thread.
 */
#include "render/pipeline/shaders/shader_program.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_loader_services.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/tests/pipeline/shaders/shader_pipeline_test_support.h"

namespace {

// The loops below number their own keywords from 10 upwards, so a loop keyword cannot coincide
// with kA or kB and change a score.
constexpr int32_t kA = 3;
constexpr int32_t kB = 9;

// A candidate gains 1 for a keyword that was requested and loses 16 for one that was not. For the
// request {A, B} the empty set scores 0, {A} scores 1 and {A, B} scores 2. With nothing requested,
// {40} and {200} both score -16, and the earlier one is taken. The answer is an index into the
// candidates, or -1 when none is left.
TEST(FindBestKeywordMatch, ScoresPenaliseUnrequestedKeywordsSixteenfoldAndSkipFailedSets) {
  const ShaderKeywordSet none;
  const ShaderKeywordSet a = Keywords({kA});
  const ShaderKeywordSet ab = Keywords({kA, kB});
  const ShaderKeywordSet b = Keywords({kB});
  const ShaderKeywordSet c = Keywords({40});
  const ShaderKeywordSet d = Keywords({200});
  DynamicArray<ShaderKeywordSet> failed;
  failed.tag = kMemoryTagDefault;
  struct Case {
    std::vector<ShaderKeywordSet> candidates;
    ShaderKeywordSet requested;
    std::vector<ShaderKeywordSet> failedSets;
    int32_t expected;
  } const cases[] = {
      {{none, a}, b, {}, 0},        // {} scores 0, {A} scores -16
      {{none, a}, ab, {}, 1},       // {A} scores 1
      {{a, ab}, ab, {}, 1},         // the exact set wins
      {{c, d}, none, {}, 0},        // equal scores: the first
      {{c, d}, Keywords({40, 200}), {}, 0},
      {{none, a}, ab, {a}, 0},      // the best candidate failed: the next best
      {{a}, ab, {a}, -1},           // every candidate failed
      {{}, ab, {}, -1},
  };
  for (const Case& test : cases) {
    // The array is shared by the cases, so without this a case would also skip the sets that
    // failed in the one before it.
    failed.Clear();
    for (const ShaderKeywordSet& set : test.failedSets) failed.PushBack(set);
    EXPECT_EQ(FindBestKeywordMatch(test.requested, test.candidates.data(), test.candidates.size(), &failed),
              test.expected);
  }
  failed.FreeStorage();
}

class ShaderProgramTest : public ShaderPipelineTest {};

TEST_F(ShaderProgramTest, AnswersAreRememberedAndANullAnswerToo) {
  ShaderProgram* program = MakeProgram({ShaderKeywordSet{}, Keywords({kA})});
  int32_t status = -1;
  // For the request {B} the empty set scores 0 and {A} scores -16, so the plain variant answers
  // although B has no variant of its own.
  ShaderVariant* plain = program->FindVariant(nullptr, nullptr, Keywords({kB}), 2, nullptr, &status);
  EXPECT_EQ(status, kVariantFound);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->keywords, ShaderKeywordSet{});
  EXPECT_NE(plain->GetDeviceProgram(), nullptr) << "made on first use";
  EXPECT_EQ(program->FindVariant(nullptr, nullptr, Keywords({kA, kB}), 2, nullptr, &status)->keywords, Keywords({kA}));
  EXPECT_EQ(program->GetRememberedCount(), 2u);
  // This repeats the first request. The count of two programs below belongs to the two different
  // variants chosen so far, one per variant.
  EXPECT_EQ(program->FindVariant(nullptr, nullptr, Keywords({kB}), 2, nullptr, &status), plain);
  EXPECT_EQ(device.Count(kRenderDeviceOperationCreateGpuProgram), 2u) << "a remembered answer makes nothing";
  program->Release();

  // No candidate at all (a program the loader filled without variants): null, remembered.
  auto* empty = new ShaderProgram(0, kShaderStageFragment);
  empty->passValue = 4;
  EXPECT_EQ(empty->FindVariant(nullptr, nullptr, Keywords({kA}), 2, nullptr, &status), nullptr);
  // A null answer also comes with kVariantFound, so a caller has to test the pointer as well as
  // the status.
  EXPECT_EQ(status, kVariantFound);
  EXPECT_EQ(empty->GetRememberedCount(), 1u);
  empty->Release();
}

// Many answers grow the remembered table without losing one; a reset forgets them all.
TEST_F(ShaderProgramTest, RememberedAnswersSurviveGrowthAndAResetForgetsThem) {
  ShaderProgram* program = MakeProgram({ShaderKeywordSet{}, Keywords({kA})});
  int32_t status = -1;
  std::vector<ShaderVariant*> answers;
  for (int32_t k = 10; k < 110; ++k) {
    // For {A, k} the variant {A} scores 1 and the empty set 0, so the hundred requests share one
    // variant. The table is keyed by the requested set, which is why it still ends up with 100
    // entries.
    answers.push_back(program->FindVariant(nullptr, nullptr, Keywords({kA, k}), 2, nullptr, &status));
  }
  EXPECT_EQ(program->GetRememberedCount(), 100u);
  for (int32_t k = 10; k < 110; ++k) {
    ShaderVariant* again = program->FindVariant(nullptr, nullptr, Keywords({kA, k}), 2, nullptr, &status);
    ASSERT_EQ(again, answers[static_cast<size_t>(k - 10)]);
    EXPECT_EQ(again->keywords, Keywords({kA}));
  }
  DynamicArray<ShaderKeywordSet> none;
  none.tag = kMemoryTagDefault;
  // An empty list takes no variant out, yet the remembered answers are dropped. The look-up below
  // still finds the plain variant and starts the count again at 1.
  program->RemoveVariants(none);
  EXPECT_EQ(program->GetRememberedCount(), 0u);
  EXPECT_EQ(program->FindVariant(nullptr, nullptr, Keywords({kB}), 2, nullptr, &status)->keywords, ShaderKeywordSet{});
  EXPECT_EQ(program->GetRememberedCount(), 1u);
  program->Release();
}

TEST_F(ShaderProgramTest, AnInvalidProgramFailsTheSetWithoutBeingRememberedExceptOnTheNullDevice) {
  const ShaderKeywordSet s = Keywords({kA});
  // The bytes are marked before any look-up, because MakeProgram's variants get their device
  // program on first use and that is when the failure shows.
  device.invalidProgramSources.push_back(ProgramBytesOf(s));
  ShaderProgram* program = MakeProgram({ShaderKeywordSet{}, s});
  ShaderKeywordSet resolved;
  int32_t status = -1;
  ShaderVariant* chosen = program->FindVariant(nullptr, nullptr, s, 2, &resolved, &status);
  EXPECT_EQ(status, kVariantFailed);
  // A failed look-up still hands back the variant it tried, so a non-null pointer is no proof of a
  // usable program; the status tells the two apart.
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(resolved, s);
  // Had the failure been remembered, the next call would get the same broken variant again instead
  // of choosing another.
  EXPECT_EQ(program->GetRememberedCount(), 0u);
  EXPECT_EQ(program->failedSets.size, 1u) << "the requested and the variant's set are the same here";
  // The failed set is never chosen again: the next best answers and is remembered.
  EXPECT_EQ(program->FindVariant(nullptr, nullptr, s, 2, &resolved, &status)->keywords, ShaderKeywordSet{});
  EXPECT_EQ(status, kVariantFound);
  EXPECT_EQ(program->GetRememberedCount(), 1u);
  program->Release();

  // The bytes of s are still listed as invalid. Only the renderer kind changes, and with it the
  // variant is accepted and no failed set is recorded.
  device.rendererKind = kRendererNull;
  program = MakeProgram({s});
  EXPECT_EQ(program->FindVariant(nullptr, nullptr, s, 2, &resolved, &status)->keywords, s);
  EXPECT_EQ(status, kVariantFound);
  EXPECT_EQ(program->failedSets.size, 0u);
  program->Release();
}

TEST_F(ShaderProgramTest, TheLoaderKeepsNoVariantWhoseProgramIsInvalid) {
  const ShaderKeywordSet s = Keywords({kB});
  device.invalidProgramSources.push_back(ProgramBytesOf(s));
  auto* program = new ShaderProgram(2, kShaderStageVertex);
  ShaderVariant* first = MakeVariant(s);
  // Making the device program before AddVariant lets the add itself notice that it is invalid. In
  // the test above it is made on first use, so there the failure surfaces in FindVariant.
  first->EnsureDeviceProgram();
  program->AddVariant(first);
  EXPECT_EQ(program->variants.size, 0u);
  ASSERT_EQ(program->failedSets.size, 1u);
  EXPECT_EQ(program->failedSets[0], s);
  EXPECT_FALSE(program->IsUsable()) << "loaded, but nothing to draw with";
  // The refused variant's device program has been destroyed by now, so first is not used again
  // after AddVariant.
  EXPECT_EQ(device.Count(kRenderDeviceOperationDestroyGpuProgram), 1u);
  program->AddVariant(MakeVariant(Keywords({6})));
  EXPECT_TRUE(program->IsUsable());
  // The flag is brought up to date by this call, after the variant with keyword 6 has been added.
  program->UpdateInstancingFlag();
  EXPECT_EQ(program->usesInstancingKeywords, 1) << "keywords 5 to 7 are the instancing ones";
  program->Release();
}

// A pass whose vertex and fragment programs fail for every set keeps retrying, then draws with the
// default shader's first pass and queues its shader for re-validation.
class CountingServices final : public ShaderLoaderServices {
 public:
  ShaderData* GetDefaultShaderData() override { return defaultData; }
  // Requests are counted and not acted on, so the pass under test is changed by its own retries
  // alone.
  void QueueShaderForRevalidation(Shader*) override { ++revalidations; }
  void QueueShaderForDefaultReplacement(Shader*) override { ++replacements; }
  ShaderData* defaultData = nullptr;
  int revalidations = 0;
  int replacements = 0;
};

TEST_F(ShaderProgramTest, TenFailingAttemptsFallBackToTheDefaultShadersFirstPass) {
  std::vector<ShaderKeywordSet> failing;
  for (int32_t k = 0; k < 12; ++k) {
    failing.push_back(Keywords({100 + k}));
    device.invalidProgramSources.push_back(ProgramBytesOf(failing.back()));
  }
  ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
  for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
    ShaderProgram* program = MakeProgram(failing, stage);
    pass->SetProgram(stage, program);
    // The pass holds its own reference from SetProgram. This gives back the one from MakeProgram,
    // and the programs stay reachable through GetProgram until the pass is released.
    program->Release();
  }

  ShaderData defaultData;
  auto* subShader = NewTagged<SubShader>(kMemoryTagShaderRuntime);
  ShaderPass* defaultPass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassNormal);
  for (int32_t stage : {kShaderStageVertex, kShaderStageFragment}) {
    ShaderProgram* program = MakeProgram({ShaderKeywordSet{}, Keywords({1})}, stage);
    defaultPass->SetProgram(stage, program);
    program->Release();
  }
  subShader->AddPass(defaultPass);
  defaultData.AddSubShader(subShader);
  CountingServices services;
  services.defaultData = &defaultData;
  SetShaderLoaderServices(&services);

  // With all twelve keywords requested, each one-keyword variant scores 1. Ties go to the first
  // candidate, so the attempts run through {100}, {101} and so on in order.
  state.keywords = Keywords({100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111});
  ShaderVariant* variants[kShaderStageCount] = {};
  pass->SelectVariants(nullptr, variants, &state);
  EXPECT_EQ(variants[kShaderStageVertex], defaultPass->GetProgram(kShaderStageVertex)->variants[0]);
  EXPECT_EQ(variants[kShaderStageFragment], defaultPass->GetProgram(kShaderStageFragment)->variants[0]);
  EXPECT_NE(variants[kShaderStageVertex]->GetDeviceProgram(), nullptr);
  // Index 0 is neither the vertex nor the fragment stage, and no program was set for it.
  EXPECT_EQ(variants[0], nullptr);
  EXPECT_EQ(services.revalidations, 1);
  EXPECT_EQ(services.replacements, 0);
  // Ten attempts failed at the vertex stage; once it gave up, the fragment stage tried the next set,
  // which failed too. Every set that failed is recorded in both stages and its variants went back
  // to the device; the default shader's first variants were made for the fallback.
  EXPECT_EQ(device.Count(kRenderDeviceOperationCreateGpuProgram), 10u + 1 + 2);
  EXPECT_EQ(device.Count(kRenderDeviceOperationDestroyShaderVariant), 2u * 11);
  // Ten sets from the vertex attempts and one from the fragment stage, {100} to {110}, are gone
  // from both stages. Of the twelve variants only {111} is left in each.
  EXPECT_EQ(pass->GetProgram(kShaderStageVertex)->variants.size, 1u);
  EXPECT_EQ(pass->GetProgram(kShaderStageFragment)->variants.size, 1u);
  EXPECT_EQ(pass->GetProgram(kShaderStageVertex)->GetRememberedCount(), 0u);

  // Without a default shader a pass that must fall back keeps null programs.
  services.defaultData = nullptr;
  pass->SelectVariants(nullptr, variants, &state);
  // The array still held the default shader's variants from the first call, so this also shows
  // that old entries are overwritten with null.
  for (ShaderVariant* variant : variants) EXPECT_EQ(variant, nullptr);
  // The services object lives on this test's stack, so the global pointer to it has to be cleared
  // before the test returns.
  SetShaderLoaderServices(nullptr);
  pass->Release();
}

TEST_F(ShaderProgramTest, VariantsFailAndAreDestroyedThroughTheThreadedDevice) {
  RecordingRenderDevice backend(kRendererOpenGLCore);
  const ShaderKeywordSet s = Keywords({kA});
  // The worker makes the programs on backend, so the bytes are marked there and not on the
  // fixture's device.
  backend.invalidProgramSources.push_back(ProgramBytesOf(s));
  RenderWorker worker;
  // The pointer travels as void* made from a RecordingRenderDevice*, so it has to be cast back to
  // that type first and only then converted to the base class.
  ASSERT_TRUE(worker.Start([](void* data) -> RenderDevice* { return static_cast<RecordingRenderDevice*>(data); },
                           &backend, false));
  {
    ThreadedRenderDevice threaded(&worker);
    SetCurrentRenderDevice(&threaded);
    ShaderProgram* program = MakeProgram({ShaderKeywordSet{}, s});
    ShaderKeywordSet resolved;
    int32_t status = -1;
    program->FindVariant(nullptr, nullptr, s, 2, &resolved, &status);
    EXPECT_EQ(status, kVariantFailed);
    ShaderVariant* plain = program->FindVariant(nullptr, nullptr, s, 2, &resolved, &status);
    EXPECT_EQ(status, kVariantFound);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->HasValidDeviceProgram());
    DynamicArray<ShaderKeywordSet> stale;
    stale.tag = kMemoryTagDefault;
    stale.PushBack(s);
    // Taking out the failed set s leaves the plain variant alone in the program.
    program->RemoveVariants(stale);
    stale.FreeStorage();
    EXPECT_EQ(program->variants.size, 1u);
    // The order matters: the release records its destroy commands while the threaded device is
    // current, the quit follows them, and Join waits for the worker to finish. Only then are the
    // backend's counts final, and the fixture's device is current again before the threaded one
    // goes out of scope.
    program->Release();
    threaded.WriteQuit();
    worker.Join();
    SetCurrentRenderDevice(&device);
  }
  // Both programs were made on the worker; both variants were handed over as records and destroyed
  // there with their programs.
  EXPECT_EQ(backend.Count(kRenderDeviceOperationCreateGpuProgram), 2u);
  EXPECT_EQ(backend.Count(kRenderDeviceOperationDestroyShaderVariant), 2u);
  EXPECT_EQ(backend.Count(kRenderDeviceOperationDestroyGpuProgram), 2u);
}

TEST_F(ShaderProgramTest, DeviceProgramsReportTheirParametersAndInputsToTheVariantAndThePass) {
  GpuProgramParameters reported;
  reported.AddValue(Id("_Tint"), 0, 0, 0, 4, -1, nullptr);
  reported.AddTexture(Id("_MainTex"), 0, 0, 2, nullptr);
  reported.AddValue(static_cast<int32_t>(kBuiltinVectorFlag | 3), 0, 0, 0, 4, -1, nullptr);
  reported.Finalize();
  // The device keeps a pointer to this local, so it has to stay alive and finalized until the
  // program has been created.
  device.programParameters = &reported;
  // 0x13 has bits 0, 1 and 4 set; the variant's mask must come back with exactly these.
  device.programInputChannels = 0x13;
  UsedPropertySet used;
  used.ids.tag = kMemoryTagDefault;
  ShaderVariant* variant = MakeVariant(Keywords({kA}), &used);
  // The binding is set before the device program is made, since creation carries it into the
  // program's slots.
  variant->bindings[2] = 7;
  variant->CreateDeviceProgram();
  ASSERT_NE(variant->GetDeviceProgram(), nullptr);
  EXPECT_EQ(variant->GetDeviceProgram()->slots[2], 7);
  EXPECT_EQ(variant->inputChannelMask, 0x13u);
  EXPECT_EQ(variant->blob.size, 0u) << "the program bytes go once the device program exists";
  // Two of the three reported parameters are values, _Tint and the built-in vector; the texture is
  // not counted among them.
  EXPECT_EQ(variant->parameters.GetLooseList().values.size, 2u);
  std::vector<int32_t> ids(used.ids.begin(), used.ids.end());
  std::vector<int32_t> expected = {Id("_Tint"), Id("_MainTex"), static_cast<int32_t>(kBuiltinVectorFlag | 3)};
  // Only the expected list is sorted here, so the comparison also requires the used ids to be in
  // ascending order already.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);
  ShaderVariant::Destroy(variant, nullptr);
  used.ids.FreeStorage();
}

}  // namespace
