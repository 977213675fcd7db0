// Screen copies on the recording device: a named copy made once per camera render and shared, an
// unnamed one made at every use into a fresh target, the area copied (the whole active target, or the
// camera's pixel rectangle clipped to the texture), and every target back in the pool at the end.
#include <atomic>
#include <thread>
#include <vector>

#include "render/pipeline/shaders/screen_copies.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"
#include "render/textures/targets/render_target.h"

namespace {

class ScreenCopiesTest : public RenderLoopTest {
 protected:
  void SetUp() override {
    RenderLoopTest::SetUp();
    camera = NewCamera();
    ASSERT_NE(camera, nullptr);
    map.Construct(kMemoryTagDefault);
    state = GetGlobalShaderRenderState();
  }
  void TearDown() override {
    ReleaseScreenCopies();
    map.Destroy();
    for (ShaderPass* pass : passes_) pass->Release();
    RenderLoopTest::TearDown();
  }
  ShaderPass* CopyPass(const char* name) {
    ShaderPass* pass = NewTagged<ShaderPass>(kMemoryTagShaderRuntime, kShaderPassScreenCopy);
    pass->screenCopyTextureName = name != nullptr ? ShaderPropertyName::IdFromString(name) : -1;
    passes_.push_back(pass);
    return pass;
  }
  std::vector<RecordedCall> Grabs() const { return device->Only(kRenderDeviceOperationGrabIntoRenderSurface); }
  uint32_t PublishedTexture(int32_t name) const {
    const int32_t index = state->globalValues.Find(kSheetTexture, name);
    if (index < 0) return 0;
    return reinterpret_cast<const ShaderTextureValue*>(state->globalValues.ValueAt(index))->binding.textureId;
  }

  Camera* camera = nullptr;
  ScreenCopyMap map{};
  ShaderRenderState* state = nullptr;

 private:
  std::vector<ShaderPass*> passes_;
};

TEST_F(ScreenCopiesTest, TwoNamedPassesOfOneNameCopyOnceAndPublishOneTexture) {
  ShaderPass* first = CopyPass("_BehindGlass");
  ShaderPass* second = CopyPass("_BehindGlass");
  ASSERT_TRUE(PrepareScreenCopy(&map, first, *camera));
  ASSERT_TRUE(PrepareScreenCopy(&map, second, *camera));
  EXPECT_EQ(map.entries.size, 1u);
  EXPECT_EQ(GetNamedScreenCopyCount(), 1);
  const int32_t name = first->screenCopyTextureName;
  const uint32_t published = PublishedTexture(name);
  EXPECT_NE(published, 0u);
  ApplyPreparedScreenCopy(name, state, &map);
  ApplyPreparedScreenCopy(name, state, &map);
  EXPECT_EQ(Grabs().size(), 1u);
  EXPECT_EQ(PublishedTexture(name), published);

  // The direct form copies once too: the second use finds the copy made.
  ReleaseScreenCopies();
  bool copied = true;
  RenderTarget* a = GrabScreenToTexture(*camera, name, false, true, &copied);
  EXPECT_FALSE(copied);
  RenderTarget* b = GrabScreenToTexture(*camera, name, false, true, &copied);
  EXPECT_TRUE(copied);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Grabs().size(), 2u);
}

TEST_F(ScreenCopiesTest, AnUnnamedPassCopiesAtEveryUseIntoAFreshTarget) {
  RenderTargetPool& pool = GetRenderTargetPool();
  const size_t inUse = pool.GetInUseCount();
  bool copied = false;
  RenderTarget* first = GrabScreenToTexture(*camera, GetDefaultScreenCopyName(), true, true, &copied);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(pool.GetInUseCount(), inUse + 1);
  RenderTarget* second = GrabScreenToTexture(*camera, GetDefaultScreenCopyName(), true, true, &copied);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(copied);
  // The first went back before the second was taken.
  EXPECT_EQ(pool.GetInUseCount(), inUse + 1);
  EXPECT_EQ(Grabs().size(), 2u);

  // Prepared unnamed copies copy at every application.
  ShaderPass* unnamed = CopyPass(nullptr);
  ASSERT_TRUE(PrepareScreenCopy(&map, unnamed, *camera));
  ApplyPreparedScreenCopy(-1, state, &map);
  ApplyPreparedScreenCopy(-1, state, &map);
  EXPECT_EQ(Grabs().size(), 4u);
}

TEST_F(ScreenCopiesTest, ACameraIntoATargetCopiesTheWholeTargetAndAViewportIsClipped) {
  RenderTarget* target = GetRenderTargetPool().Acquire(128, 64, 0, kRenderTargetFormatDefault, 0, 0, nullptr, 1);
  ASSERT_NE(target, nullptr);
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  bool copied = false;
  ASSERT_NE(GrabScreenToTexture(*camera, GetDefaultScreenCopyName(), true, true, &copied), nullptr);
  RenderTarget::SetActive(nullptr, 0, -1, 0, 0);
  GetRenderTargetPool().Release(target);
  auto grabs = Grabs();
  ASSERT_EQ(grabs.size(), 1u);
  // Surfaces, then x, y, width, height.
  const std::vector<double> area(grabs[0].numbers.end() - 4, grabs[0].numbers.end());
  EXPECT_EQ(area, (std::vector<double>{0, 0, 128, 64}));

  // A viewport starting 10 pixels left of an 800 pixel display.
  camera->SetNormalizedViewportRect({-10.0f / 800.0f, 0, 1, 1});
  ShaderPass* pass = CopyPass("_Clipped");
  ASSERT_TRUE(PrepareScreenCopy(&map, pass, *camera));
  const ScreenCopyEntry* entry = map.Find(pass->screenCopyTextureName);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->rect[0], 0);
  EXPECT_EQ(entry->rect[1], 0);
  EXPECT_EQ(entry->rect[2], 800 - 10);
  EXPECT_EQ(entry->rect[3], 600);
}

TEST_F(ScreenCopiesTest, ReleasingReturnsEveryTargetOnceAndResettingForgetsThem) {
  RenderTargetPool& pool = GetRenderTargetPool();
  const size_t inUse = pool.GetInUseCount();
  bool copied = false;
  GrabScreenToTexture(*camera, GetDefaultScreenCopyName(), true, true, &copied);
  GrabScreenToTexture(*camera, ShaderPropertyName::IdFromString("_One"), false, true, &copied);
  GrabScreenToTexture(*camera, ShaderPropertyName::IdFromString("_Two"), false, true, &copied);
  EXPECT_EQ(pool.GetInUseCount(), inUse + 3);
  ReleaseScreenCopies();
  EXPECT_EQ(pool.GetInUseCount(), inUse);
  EXPECT_EQ(GetNamedScreenCopyCount(), 0);
  ReleaseScreenCopies();
  EXPECT_EQ(pool.GetInUseCount(), inUse);

  GrabScreenToTexture(*camera, ShaderPropertyName::IdFromString("_Three"), false, true, &copied);
  ResetScreenCopies();
  EXPECT_EQ(GetNamedScreenCopyCount(), 0);
  ReleaseScreenCopies();
  // Forgotten, not released: the pool still lends it (its teardown takes it back).
  EXPECT_EQ(pool.GetInUseCount(), inUse + 1);
}

TEST_F(ScreenCopiesTest, AMissingPreparedEntryDoesNothing) {
  ApplyPreparedScreenCopy(ShaderPropertyName::IdFromString("_NeverPrepared"), state, &map);
  ApplyPreparedScreenCopy(-1, state, nullptr);
  EXPECT_EQ(Grabs().size(), 0u);
}

// The name asked for before the registry runs is -1; it is taken again once the registry runs, and
// again after it starts anew with another numbering, not kept from the first call for good.
TEST(DefaultScreenCopyNameTest, ANameAskedForBeforeTheRegistryStartsIsTakenAgainOnceItRuns) {
  // Other fixtures leave the process-wide registry running; the case starts from none.
  ShaderPropertyName::ReleaseRegistry();
  EXPECT_EQ(GetDefaultScreenCopyName(), kShaderPropertyNone);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ShaderPropertyName::InitializeRegistry();
    if (round == 1) ShaderPropertyName::IdFromString("_AskedFirstThisTime");  // the numbering moves
    const int32_t id = GetDefaultScreenCopyName();
    EXPECT_NE(id, kShaderPropertyNone);
    EXPECT_STREQ(ShaderPropertyName{id}.ToString(), "_ScreenCopyTexture");
    ShaderPropertyName::ReleaseRegistry();
  }
}

}  // namespace
