// The font module's start and stop: the published interface and what it forwards, the frame trim
// after the render-texture pool ages, and the three lists that clear the cache or rebuild atlases.
#include "ui/text/font_module.h"

#include "graphics/device/device_resource_events.h"
#include "objects/interfaces/engine_event_lists.h"
#include "render/textures/targets/render_target_pool.h"
#include "ui/tests/text/text_mesh_cache_fixture.h"
#include "ui/text/text_mesh_hooks.h"
#include "ui/text/text_module_interface.h"

namespace {

class FontModuleTest : public TextMeshCacheTest {
 protected:
  // The event lists and hooks are global, so callbacks left in them would reach into later tests.
  // They are taken out here before the base fixture is torn down. StopFontModule also runs after
  // the test that has already stopped the module, so a second stop must do no harm.
  void TearDown() override {
    StopFontModule();
    GetEngineEventList(kEventListAfterSingleLoad).Remove(&ClearTextMeshCache);
    GraphicsReleaseList().Remove(&ClearTextMeshCache);
    GraphicsRebuildList().Remove(&RebuildAllFontAtlases);
    SetTextMeshExpiryHook(nullptr);
    SetTextMeshCacheClearHook(nullptr);
    TextMeshCacheTest::TearDown();
  }
  size_t Live() const { return GetTextMeshCacheEntries().size; }
};

TEST_F(FontModuleTest, StartPublishesTheInterfaceAndItsSubscriptions) {
  // Holds only if whatever ran before in this process left no interface published.
  ASSERT_EQ(GetTextModuleInterface(), nullptr);
  StartFontModule();
  TextModuleInterface* text = GetTextModuleInterface();
  ASSERT_NE(text, nullptr);
  const std::u16string abc = u"abc";
  // The buffer points into abc, which must outlive it. The cast is there only because the field is
  // not const.
  WideBuffer buffer{const_cast<char16_t*>(abc.data()), 3, false, kMemoryTagDefault};
  TextMeshCacheEntry* entry = text->GetOrCreateTextMesh(buffer, font, 0, 0, 0, 4, 1, false, true, {1, 2, 3, 4}, 1, 0, 0);
  ASSERT_NE(entry, nullptr);
  // The same pointer from the fixture's Get shows that the interface and the direct route share
  // one cache entry, so equal settings must give equal keys.
  EXPECT_EQ(Get(u"abc", 0, {1, 2, 3, 4}), entry);
  Float2 caret{};
  EXPECT_EQ(text->GetCaretPosition(&caret, *entry, {0, 0, 0, 0}, 1), &caret);
  // The numbers agree with an advance of 6 per character: the caret before character 1 is at 6,
  // and 13 lies between 2 x 6 = 12 and 18, which gives index 2.
  EXPECT_FLOAT_EQ(caret.x, 6);
  EXPECT_EQ(text->GetCharacterIndexAtPoint(*entry, {0, 0, 0, 0}, {13, 2}), 2);
  EXPECT_EQ(text->GetCharacterIndexAtWidth(font, buffer, 13, 0, 0), 2);

  // The frame trim runs after the pool ages.
  gTextTestFrame = 106;
  // The frame counter was moved on first, so the entry made above counts as old when the hook
  // runs.
  RunRenderTargetPoolFrameHook();
  EXPECT_EQ(Live(), 0u);

  struct Case {
    const char* name;
    // References, so that the loop invokes the engine's own lists, where the module subscribed.
    CallbackList& list;
  } lists[] = {{"after a scene load", GetEngineEventList(kEventListAfterSingleLoad)},
               {"graphics release", GraphicsReleaseList()},
               {"graphics rebuild", GraphicsRebuildList()}};
  for (const Case& c : lists) {
    // Each pass needs a new entry, since the list before it emptied the cache. Without one, a list
    // with no subscriber would pass too.
    ASSERT_NE(Get(u"abc"), nullptr);
    c.list.InvokeAll();
    EXPECT_EQ(Live(), 0u) << c.name;
  }
  // The atlas refresh reaches the cache.
  ASSERT_NE(Get(u"abc"), nullptr);
  RefreshAllTextMeshes();
  EXPECT_EQ(Live(), 0u);
}

TEST_F(FontModuleTest, StopPublishesNullAndEmptiesTheCache) {
  StartFontModule();
  ASSERT_NE(Get(u"abc"), nullptr);
  ASSERT_NE(Get(u"de"), nullptr);
  // Clearing between the lookups means the stop is tried with one live entry after two others were
  // cleared. Both the live and the retired count must then be zero.
  ClearTextMeshCache();
  ASSERT_NE(Get(u"f"), nullptr);
  StopFontModule();
  EXPECT_EQ(GetTextModuleInterface(), nullptr);
  EXPECT_EQ(Live(), 0u);
  EXPECT_EQ(GetRetiredTextMeshCount(), 0u);
}

}  // namespace
