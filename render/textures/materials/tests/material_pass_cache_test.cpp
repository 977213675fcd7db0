// Pass application through the per-pass cache: recording once per keyword set on a device that
// records, replays instead of the pass, the four-slot least-recent order, and everything that must
// bypass or clear the cache. Also the fallback to the default shader and the deferred move of shaders
// onto the default data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/modules/builtin_asset_table.h"
#include "objects/interfaces/shader_build_interface.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/threaded/render_worker.h"
#include "graphics/device/threaded/threaded_render_device.h"
#include "render/textures/materials/tests/material_test_support.h"

namespace {

TEST(MaterialPassStateCache, SlotsFillInOrderAndTheLeastRecentIsReplaced) {
  MaterialPassStateCache cache;
  EXPECT_EQ(std::vector<uint8_t>(cache.order, cache.order + 4), (std::vector<uint8_t>{3, 2, 1, 0}));
  // Entries carry a keyword set but no command list, so only the slot order is exercised and no
  // device is needed.
  auto keyOf = [](int32_t number) {
    MaterialPassStateEntry entry;
    entry.key.Set(number);
    return entry;
  };
  for (int32_t k = 0; k < 4; ++k) cache.Store(keyOf(k));
  for (int32_t k = 0; k < 4; ++k) EXPECT_TRUE(cache.slots[k].key.Has(k)) << "victims in slot order while filling";
  // Each store takes the last order byte as its victim and puts it in front with 0x80 set, so
  // after four stores slot 3 leads and slot 0 is next to go.
  EXPECT_EQ(std::vector<uint8_t>(cache.order, cache.order + 4), (std::vector<uint8_t>{0x83, 0x82, 0x81, 0x80}));
  ASSERT_NE(cache.Lookup(keyOf(0).key), nullptr);
  EXPECT_EQ(std::vector<uint8_t>(cache.order, cache.order + 4), (std::vector<uint8_t>{0x80, 0x83, 0x82, 0x81}));
  // The last byte is now 0x81, and 0x81 & 3 names slot 1. Had the look-up of set 0 not moved it
  // forward, slot 0 would have been replaced instead.
  cache.Store(keyOf(9));
  EXPECT_TRUE(cache.slots[1].key.Has(9)) << "slot 1 held the least recent set";
  EXPECT_EQ(cache.Lookup(keyOf(1).key), nullptr);
  EXPECT_NE(cache.Lookup(keyOf(0).key), nullptr);
  cache.Release();
  EXPECT_EQ(std::vector<uint8_t>(cache.order, cache.order + 4), (std::vector<uint8_t>{3, 2, 1, 0}));
  // With the valid bits cleared by Release, Lookup skips every slot, so even a default key could
  // not match an emptied one.
  EXPECT_EQ(cache.Lookup(keyOf(0).key), nullptr);
}

class MaterialPassCacheTest : public MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    // Without this the device records nothing, and no application could be replayed.
    device.recordCommandLists = true;
  }
  Material* MaterialWithPass(ShaderPass* pass) {
    const int32_t x = Id("_X");
    return NewMaterial(MakeShader(MakeData([=](ShaderValueSheet& sheet) { sheet.SetFloat(x, 1.0f); }, {pass})));
  }
  // Counts passes that really ran: a replay adds no pass setup, so applications minus this number
  // were served from the cache.
  size_t Applications() const { return device.Count(kRenderDeviceOperationBeginPassSetup); }
  size_t Recordings() const { return device.Count(kRenderDeviceOperationBeginCommandListRecording); }
  void ApplyWith(Material* material, int32_t keyword) {
    // Cleared first so that the render state contributes exactly one keyword, and different
    // numbers give different cache keys.
    state.keywords.ClearAll();
    state.keywords.Set(keyword);
    material->ApplyPass(0, &state);
  }
};

TEST_F(MaterialPassCacheTest, TheFirstApplicationRecordsAndLaterOnesWithTheSameKeywordsReplay) {
  Material* material = MaterialWithPass(MakePass());
  material->ApplyPass(0, &state);
  EXPECT_EQ(Recordings(), 1u);
  EXPECT_EQ(device.Count(kRenderDeviceOperationEndCommandListRecording), 1u);
  EXPECT_EQ(Applications(), 1u);
  // Three applications in all: one run that records, then two replays, which is why the replay
  // count below is 2.
  material->ApplyPass(0, &state);
  material->ApplyPass(0, &state);
  EXPECT_EQ(Applications(), 1u) << "replays do not run the pass";
  EXPECT_EQ(device.commandListReplays, 2);
  EXPECT_EQ(Recordings(), 1u);

  material->EnableKeyword("EXTRA");
  material->ApplyPass(0, &state);
  EXPECT_EQ(Applications(), 2u) << "the material's keywords are part of the key";
  EXPECT_TRUE(state.keywords == ShaderKeywordSet{}) << "the render state's keywords come back";
}

TEST_F(MaterialPassCacheTest, FiveKeywordSetsEvictTheLeastRecentAndASetUsedInBetweenSurvives) {
  Material* material = MaterialWithPass(MakePass());
  // Afterwards the sets stand, most recent first, as 4, 3, 2, 1. Using 1 again gives 1, 4, 3, 2,
  // which leaves set 2 for the next store to replace.
  for (int32_t k = 1; k <= 4; ++k) ApplyWith(material, k);
  ApplyWith(material, 1);  // used again: now the most recent
  ASSERT_EQ(Applications(), 4u);
  ApplyWith(material, 5);  // replaces set 2
  EXPECT_EQ(Applications(), 5u);
  // These three hit and reorder 5, 1, 4, 3 into 4, 3, 1, 5. Set 2 is tried last because its miss
  // stores again and would itself evict a set.
  ApplyWith(material, 1);
  ApplyWith(material, 3);
  ApplyWith(material, 4);
  EXPECT_EQ(Applications(), 5u);
  ApplyWith(material, 2);
  EXPECT_EQ(Applications(), 6u) << "set 2 was evicted";
}

TEST_F(MaterialPassCacheTest, AnyValueChangeClearsTheCaches) {
  Material* material = MaterialWithPass(MakePass());
  material->ApplyPass(0, &state);
  ASSERT_EQ(material->GetBlock()->PassCacheCount(), 1u);
  // The shader's data does not set this property, so clearing does not depend on whether the
  // changed value matters to the recorded pass.
  material->SetFloat(Id("_Unrelated"), 3.0f);
  EXPECT_EQ(material->GetBlock()->PassCacheCount(), 0u);
  material->ApplyPass(0, &state);
  EXPECT_EQ(Applications(), 2u);
  EXPECT_EQ(Recordings(), 2u);
}

// Each case turns one condition against caching and leaves the others favourable, so a failure
// points to that condition alone.
TEST_F(MaterialPassCacheTest, PassesThatMustRunEveryTimeNeverRecord) {
  struct Case {
    const char* what;
    int32_t kind;
    uint8_t passFlag;
    uint8_t stateByte;
    bool allowCache;
    bool recordingDevice;
  } const cases[] = {
      {"no-caching byte of the render state", kShaderPassNormal, 0, 1, true, true},
      {"the pass's own flag", kShaderPassNormal, 1, 0, true, true},
      {"screen-copy pass", kShaderPassScreenCopy, 0, 0, true, true},
      {"caching not allowed", kShaderPassNormal, 0, 0, false, true},
      {"a device that does not record", kShaderPassNormal, 0, 0, true, false},
  };
  for (const Case& c : cases) {
    // Count works on the logged calls, so they are dropped per case; the replay counter is left
    // running and checked once after the loop.
    device.calls.clear();
    device.recordCommandLists = c.recordingDevice;
    ShaderPass* pass = MakePass(c.kind);
    pass->noStateRecording = c.passFlag;
    // A new pass and material per case start with no cached variants from the case before.
    Material* material = MaterialWithPass(pass);
    state.noStateCaching = c.stateByte;
    // Three applications tell the outcomes apart: a working cache would run the pass once and
    // replay twice, while a bypass runs it three times.
    for (int32_t i = 0; i < 3; ++i) material->ApplyPass(0, &state, -1, c.allowCache);
    EXPECT_EQ(device.Count(kRenderDeviceOperationEndCommandListRecording), 0u) << c.what;
    EXPECT_EQ(Applications(), 3u) << c.what;
    // The render state belongs to the fixture, so a byte left set would also block caching in the
    // following cases and hide what they test.
    state.noStateCaching = 0;
  }
  EXPECT_EQ(device.commandListReplays, 0);
}

// What the back-end's shader bindings were given: the second component of one global vector (-1
// when the sheet lacks it), seen on the worker before the shader system's own binding runs.
struct GlobalValueWatch {
  // Static because the hook is a plain function without a context argument; each test using it
  // must set the name and clear the list first.
  static inline int32_t name = -1;
  static inline std::vector<float> seen;
  static inline ApplyShaderVariantsHook bind = nullptr;
  static void Watch(RenderDevice* device, ShaderVariant* const* variants, const ShaderValueSheet* perDraw,
                    const ShaderValueSheet* global) {
    const int32_t index = global != nullptr ? global->Find(kSheetVector, name) : -1;
    // Stays at -1 when the sheet is null or lacks the vector, a value the test never sets, so a
    // missing global cannot pass for a real one.
    float value[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    if (index >= 0) std::memcpy(value, global->ValueAt(index), sizeof value);
    seen.push_back(value[1]);
    // Forwards to the hook that was installed before, so the programs are still bound as usual
    // while being watched.
    if (bind != nullptr) bind(device, variants, perDraw, global);
  }
};

// A replayed pass on the recording device binds its programs with the global values of the
// replay, not those the recording saw: a pass drawn twice under two global settings (as the GI input
// pass draws its albedo and then its emission image) must see the second.
TEST_F(MaterialPassCacheTest, AReplayOnTheRecordingDeviceReadsTheGlobalValuesOfTheReplay) {
  GlobalValueWatch::name = Id("_PassRequest");
  GlobalValueWatch::seen.clear();
  // Saved before Watch is installed: Watch forwards to it, and it is put back at the end so that
  // later tests do not run through the watch.
  GlobalValueWatch::bind = GetApplyShaderVariantsHook();
  ASSERT_NE(GlobalValueWatch::bind, nullptr) << "the shader system binds the back-end's programs";
  SetApplyShaderVariantsHook(&GlobalValueWatch::Watch);
  Material* material = MaterialWithPass(MakePass());
  RecordingRenderDevice backend(kRendererOpenGLCore);
  RenderWorker worker;
  // The worker's device is the local backend, passed through as the data pointer, so it has to
  // outlive the worker.
  ASSERT_TRUE(worker.Start([](void* data) -> RenderDevice* { return static_cast<RecordingRenderDevice*>(data); },
                           &backend, false));
  {
    ThreadedRenderDevice threaded(&worker);
    SetCurrentRenderDevice(&threaded);
    // Only the second component is watched, giving 0, 1, 0. Replays that kept the recording's
    // globals would give 0, 0, 0, and the return to 0 also rules out a value stuck at the second
    // setting.
    for (float emission : {0.0f, 1.0f, 0.0f}) {
      state.globalValues.SetVector(GlobalValueWatch::name, ShaderVector{1.0f - emission, emission, 0.0f, 0.0f});
      material->ApplyPass(0, &state);
    }
    EXPECT_EQ(material->GetBlock()->PassCacheCount(), 1u) << "the later applications replay the recording";
    // Releases the recorded lists while the threaded device is still current and its worker has
    // not been told to quit.
    material->GetBlock()->ClearPassCaches();
    threaded.WriteQuit();
    // Watch fills the list on the worker's thread, so the worker is joined before the list is
    // compared below.
    worker.Join();
    // The threaded device dies at the end of this scope, so the current device must point
    // elsewhere by then.
    SetCurrentRenderDevice(&device);
  }
  SetApplyShaderVariantsHook(GlobalValueWatch::bind);
  EXPECT_EQ(GlobalValueWatch::seen, (std::vector<float>{0.0f, 1.0f, 0.0f}));
}

class MaterialFallbackTest : public MaterialPassCacheTest {
 protected:
  void SetUp() override {
    MaterialPassCacheTest::SetUp();
    CreateBuiltinAssetTable();
  }
  void TearDown() override {
    DestroyBuiltinAssetTable();
    CleanupMaterialClass();  // forgets the cached default shader
    MaterialPassCacheTest::TearDown();
  }
  void OfferAsDefault(Shader* shader) {
    BuiltinAssetTable* table = GetBuiltinAssetTable();
    // Lists the shader under the default shader's name by object id; GetDefaultShader finds
    // nothing until a test calls this.
    table->entries.PushBack({kDefaultShaderName, &Shader::typeInfo, 1, 0, shader->GetObjectId(), 1});
    table->ready = true;
  }
};

TEST_F(MaterialFallbackTest, AMissingDefaultShaderIsRetriedAndAMaterialWithoutShaderAppliesItsPass) {
  ReportCapture capture;
  EXPECT_EQ(GetDefaultShader(), nullptr);
  ShaderPass* defaultPass = MakePass();
  Shader* fallback = MakeShader(MakeData(nullptr, {defaultPass}), kDefaultShaderName);
  OfferAsDefault(fallback);
  EXPECT_EQ(GetDefaultShader(), fallback) << "a null result is looked up again";
  EXPECT_EQ(GetDefaultShaderData(), GetShaderDataOf(fallback));

  Material* material = Keep(Material::CreateRuntime());
  // The id resolves to no shader, so ApplyPass has to fall back. The pass key and the block's
  // shaderObject checked below show that the default shader itself was used.
  material->shaderId = 123456;  // a shader that no longer exists
  material->ApplyPass(0, &state);
  EXPECT_EQ(Applications(), 1u);
  EXPECT_EQ(material->GetBlock()->passKeys.at(0), defaultPass);
  EXPECT_EQ(material->GetBlock()->shaderObject, fallback);
}

TEST_F(MaterialFallbackTest, AShaderQueuedTwiceMovesOnceAndItsMaterialsLoseTheirCaches) {
  Shader* fallback = MakeShader(MakeData(nullptr), kDefaultShaderName);
  OfferAsDefault(fallback);
  ASSERT_NE(GetDefaultShader(), nullptr);
  const int32_t x = Id("_X");
  // Only the shader's own data sets _X to 3, the default data does not, so reading 3 after the
  // move proves that the value comes from the sheet built earlier.
  ShaderData* own = MakeData([=](ShaderValueSheet& sheet) { sheet.SetFloat(x, 3.0f); });
  Shader* shader = MakeShader(own);
  data_.erase(std::find(data_.begin(), data_.end(), own));  // the move destroys it
  Material* material = NewMaterial(shader);
  Material* copy = Keep(Material::CreateCopy(*material));
  material->ApplyPass(0, &state);
  // Takes a reference of the test's own, so the copy's block is certainly shared when the move has
  // to write to it.
  MaterialValueBlock* held = copy->AcquireProperties();
  ASSERT_EQ(material->GetBlock()->PassCacheCount(), 1u);

  // Each move tells the immediate-drawing side to forget the shader's last pass: once, not twice.
  struct CountingBuild : ShaderBuildInterface {
    int32_t forgotten = 0;
    void ForgetImmediateDrawingPass(GlobalObjectId) override { ++forgotten; }
  } build;
  SetShaderBuildInterface(&build);
  QueueShaderForDefaultData(shader);
  QueueShaderForDefaultData(shader);
  ProcessPendingShaderChanges();
  // The counter is a local object, so it is unregistered as soon as the move is done.
  SetShaderBuildInterface(nullptr);
  EXPECT_EQ(build.forgotten, 1) << "moved once";
  EXPECT_EQ(GetShaderDataOf(shader), GetDefaultShaderData());
  EXPECT_FALSE(ShaderDiffersFromDefault(shader));
  EXPECT_EQ(material->GetBlock()->PassCacheCount(), 0u);
  EXPECT_NE(copy->GetBlock(), held) << "shared blocks are made private";
  held->Release();
  EXPECT_FLOAT_EQ(material->GetFloat(x), 3.0f) << "the built sheet stays";

  // Null tells the caller that there is no data to take over: the shader is on the shared default
  // data, so it only lets go and is marked as detached.
  EXPECT_EQ(DetachDefaultShaderData(shader), nullptr);
  EXPECT_EQ(GetShaderDataOf(shader), nullptr);
  EXPECT_EQ(shader->detachedDefaultData, 1);
  EXPECT_NE(GetDefaultShaderData(), nullptr) << "the shared data is never given up";
}

TEST_F(MaterialFallbackTest, TheHookAfterACameraMovesWhatPassesQueuedWhileItDrew) {
  Shader* fallback = MakeShader(MakeData(nullptr), kDefaultShaderName);
  OfferAsDefault(fallback);
  ASSERT_NE(GetDefaultShader(), nullptr);
  ShaderData* own = MakeData(nullptr);
  Shader* shader = MakeShader(own);
  data_.erase(std::find(data_.begin(), data_.end(), own));  // the move destroys it
  Material* material = NewMaterial(shader);
  material->ApplyPass(0, &state);
  ASSERT_EQ(material->GetBlock()->PassCacheCount(), 1u);

  // Control step: the shader has not been queued, so the cached pass and its own data must survive
  // the hook.
  ProcessPendingShadersAfterCamera();  // nothing queued: nothing happens
  EXPECT_EQ(material->GetBlock()->PassCacheCount(), 1u);
  EXPECT_TRUE(ShaderDiffersFromDefault(shader));

  QueueShaderForDefaultData(shader);
  ProcessPendingShadersAfterCamera();
  EXPECT_FALSE(ShaderDiffersFromDefault(shader));
  EXPECT_EQ(material->GetBlock()->PassCacheCount(), 0u);
  // The count already includes the application made before the move, so only the difference is
  // checked.
  const size_t before = Applications();
  material->ApplyPass(0, &state);
  EXPECT_EQ(Applications(), before + 1);
  // The move emptied the pass keys, so index 0 is the pass added by the application just made.
  EXPECT_EQ(material->GetBlock()->passKeys.at(0), GetDefaultShaderData()->subShaders[0]->passes[0])
      << "the default data's pass is applied from then on";
}

}  // namespace
