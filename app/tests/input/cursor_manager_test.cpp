/*
 * Tests the cursor manager with a fake window-system backend and fake texture services, both
 * installed as tables of functions. A request through SetCursorImage reads the texture's id, size
 * and pixels from the services, has the backend make a cursor, and caches and shows it. The
 * backend writes what it was asked into the fixture's FakeCursors, reached through gFake, and the
 * tests compare those records. The manager is destroyed after each test while the fakes are still
 * in place, so a cursor it failed to release is noticed.
 */
#include "app/input/cursor_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// A backend that hands out numbered cursors and remembers what happened to them.
struct FakeCursors {
  // Handles count up from 100, so a made cursor can't be mistaken for 0, which means no cursor, or
  // for kArrow.
  OsCursorHandle next = 100;
  std::set<OsCursorHandle> live;
  std::vector<OsCursorHandle> destroyed;
  std::vector<uint32_t> lastPixels;
  int32_t lastHotspotX = -1, lastHotspotY = -1;
  OsCursorHandle shown = 0;
  int32_t shows = 0;
  bool failCreate = false;
};
// Points at the running fixture's record, since the backend's lambdas capture nothing. It is valid
// from SetUp to TearDown.
FakeCursors* gFake = nullptr;
constexpr OsCursorHandle kArrow = 7;
constexpr int32_t kCursorSize = 4;

// The entries are matched by position: create, destroy, system arrow, show, cursor size.
const CursorBackend kFakeBackend = {
    [](const uint32_t* rgba, int32_t w, int32_t h, int32_t hx, int32_t hy) -> OsCursorHandle {
      if (gFake->failCreate) return 0;
      gFake->lastPixels.assign(rgba, rgba + w * h);
      gFake->lastHotspotX = hx;
      gFake->lastHotspotY = hy;
      gFake->live.insert(gFake->next);
      return gFake->next++;
    },
    [](OsCursorHandle cursor) {
      // Erasing gives 1 just for a handle that is still live. A second destroy fails here, and so
      // does destroying the system arrow, which was never added to the set.
      EXPECT_EQ(gFake->live.erase(cursor), 1u) << "destroyed twice or never made: " << cursor;
      gFake->destroyed.push_back(cursor);
    },
    [] { return kArrow; },
    [](OsCursorHandle cursor) {
      gFake->shown = cursor;
      ++gFake->shows;
    },
    [](int32_t& w, int32_t& h) { w = h = kCursorSize; }};

// Textures: an object, its id, an 8x8 level-0 image of one colour, alive unless marked destroyed.
struct FakeTexture : Object {
  explicit FakeTexture(int32_t id) : Object(kMemoryTagDefault, 0) { SetObjectId(id); }
  TypeInfo* GetTypeInfo() const override { return nullptr; }
};
// Ids listed here count as gone even if their object is still registered, so a test can end a
// texture's life without deleting it.
std::set<GlobalObjectId> gDeadTextures;
std::map<GlobalObjectId, Object*> gTextureObjects;
bool gCursorShown = true;

const CursorTextureServices kFakeTextures = {
    [](Object* texture) { return texture->GetObjectId(); },
    [](Object*, int32_t& w, int32_t& h) {
      w = h = 8;
      return true;
    },
    [](Object*, ImageView& destination) {
      const uint8_t red[4] = {255, 0, 0, 128};
      // Fills whatever size the manager asks for, with four bytes a pixel and no padding between
      // rows.
      for (int32_t i = 0; i < destination.width * destination.height; ++i) std::memcpy(destination.pixels + 4 * i, red, 4);
      return true;
    },
    [](GlobalObjectId id) -> Object* {
      if (gDeadTextures.count(id) != 0) return nullptr;
      auto found = gTextureObjects.find(id);
      return found != gTextureObjects.end() ? found->second : nullptr;
    },
    [] { return gCursorShown; }};

class Cursors : public testing::Test {
 protected:
  void SetUp() override {
    gFake = &fake;
    gDeadTextures.clear();
    gTextureObjects.clear();
    gCursorShown = true;
    SetCursorBackend(&kFakeBackend);
    SetCursorTextureServices(&kFakeTextures);
  }
  void TearDown() override {
    // The manager goes first, as it releases its cursors through the backend. Only then does an
    // empty live set prove that nothing leaked, and gFake must stay set until that is done.
    DestroyCursorManager();
    EXPECT_TRUE(fake.live.empty()) << "cursors left behind";
    SetCursorBackend(nullptr);
    SetCursorTextureServices(nullptr);
    gFake = nullptr;
  }
  FakeCursors fake;
};

TEST_F(Cursors, SameTextureAndHotspotReuseTheCursorAnotherHotspotReplacesIt) {
  FakeTexture texture(5);
  SetCursorImage(&texture, 2.0f, 2.0f, kCursorModeAuto);
  const OsCursorHandle first = fake.shown;
  ASSERT_NE(first, 0u);
  EXPECT_EQ(fake.lastHotspotX, 1);  // scaled from the 8-pixel texture to the 4-pixel cursor
  // The request is compared, not the hotspot scaled to the cursor size.
  SetCursorImage(&texture, 2.0f + kCursorHotspotTolerance / 2, 2.0f, kCursorModeAuto);
  // An unchanged next handle shows that the backend wasn't asked for another cursor.
  EXPECT_EQ(fake.next, first + 1);  // nothing new made
  EXPECT_EQ(fake.shown, first);
  SetCursorImage(&texture, 6.0f, 2.0f, kCursorModeAuto);
  EXPECT_EQ(fake.destroyed, std::vector<OsCursorHandle>{first});
  EXPECT_EQ(fake.shown, first + 1);
  EXPECT_EQ(GetCursorCacheCount(), 1u);
  float x = 0, y = 0;
  GetCursorHotspot(x, y);
  // The reported hotspot is in cursor pixels: 6 * 4 / 8 = 3 and 2 * 4 / 8 = 1.
  EXPECT_EQ(x, 3.0f);
  EXPECT_EQ(y, 1.0f);
}

TEST_F(Cursors, PixelsReachTheBackendAndHotspotsAreTruncated) {
  const uint8_t bytes[4] = {255, 0, 0, 128};
  uint32_t pixels[kCursorSize * kCursorSize];
  for (uint32_t& p : pixels) std::memcpy(&p, bytes, 4);
  const OsCursorHandle made = CreateCursorFromPixels(pixels, kCursorSize, kCursorSize, 3.9f, 2.2f);
  EXPECT_EQ(fake.lastHotspotX, 3);
  EXPECT_EQ(fake.lastHotspotY, 2);
  EXPECT_EQ(fake.lastPixels[0], pixels[0]);
  // This cursor was made directly and is not in the manager's cache, so the test must destroy it
  // or the check in TearDown would find it live.
  kFakeBackend.destroy(made);
}

TEST_F(Cursors, TheFiveHundredAndFirstTextureEvictsTheSmallestTextureId) {
  // 7919 and 501 share no factor, so the formula below gives 501 different ids from 1000 to 1500;
  // i = 1, for example, gives 1404. A repeated id would reuse a cache entry and spoil the counts.
  std::vector<FakeTexture*> textures;
  // Ids in a scrambled order, so the smallest id is not the first one set.
  for (int32_t i = 0; i < 501; ++i) textures.push_back(new FakeTexture(1000 + (i * 7919) % 501));
  // The map is ordered by id, so its first entry names the cursor that eviction should pick.
  std::map<int32_t, OsCursorHandle> handleOfId;
  for (int32_t i = 0; i < 500; ++i) {
    SetCursorImage(textures[i], 0, 0, kCursorModeAuto);
    handleOfId[textures[i]->GetObjectId()] = fake.shown;
  }
  EXPECT_EQ(GetCursorCacheCount(), 500u);
  EXPECT_TRUE(fake.destroyed.empty());
  const int32_t smallest = handleOfId.begin()->first;
  SetCursorImage(textures[500], 0, 0, kCursorModeAuto);
  EXPECT_EQ(GetCursorCacheCount(), 500u);
  EXPECT_EQ(fake.destroyed, std::vector<OsCursorHandle>{handleOfId[smallest]});
  // The evicted texture makes a new cursor; a kept one is reused.
  const OsCursorHandle before = fake.next;
  SetCursorImage(textures[1], 0, 0, kCursorModeAuto);
  if (textures[1]->GetObjectId() != smallest) {
    EXPECT_EQ(fake.next, before);
  }
  // The textures are deleted before TearDown destroys the manager, so cached records must be
  // released without them.
  for (FakeTexture* t : textures) delete t;
}

TEST_F(Cursors, NoTextureReturnsToTheDefaultWhichIsTheSystemArrow) {
  SetDefaultCursor(nullptr, 0, 0);
  FakeTexture texture(3);
  SetCursorImage(&texture, 0, 0, kCursorModeAuto);
  EXPECT_NE(fake.shown, kArrow);
  SetCursorImage(nullptr, 0, 0, kCursorModeAuto);
  EXPECT_EQ(fake.shown, kArrow);
  // A default from a texture replaces the arrow; replacing it again destroys the old one.
  SetDefaultCursor(&texture, 0, 0);
  SetCursorImage(nullptr, 0, 0, kCursorModeAuto);
  const OsCursorHandle custom = fake.shown;
  EXPECT_NE(custom, kArrow);
  // Going back to the arrow destroys the cursor made for the old default. The arrow belongs to the
  // system and must not go the same way.
  SetDefaultCursor(nullptr, 0, 0);
  EXPECT_EQ(fake.destroyed.back(), custom);
}

TEST_F(Cursors, SoftwareCursorsReferenceTheTextureUntilItIsGone) {
  FakeTexture texture(9);
  // The manager finds a software cursor's texture again by its id, so the texture has to be
  // registered for the lookup.
  gTextureObjects[9] = &texture;
  SetCursorImage(&texture, 1.5f, 2.5f, kCursorModeSoftware);
  EXPECT_EQ(GetSoftwareCursorTexture(), &texture);
  EXPECT_EQ(fake.shown, 0u);  // the hardware cursor is hidden while the renderer draws
  SetCursorImage(&texture, 1.5f, 2.5f, kCursorModeSoftware);
  EXPECT_EQ(GetCursorCacheCount(), 1u);
  // The object still exists, but the lookup now answers null, and the manager must pass that on
  // instead of a stale pointer.
  gDeadTextures.insert(9);
  EXPECT_EQ(GetSoftwareCursorTexture(), nullptr);
  gDeadTextures.clear();
  SetCursorImage(&texture, 1.5f, 2.5f, kCursorModeAuto);  // a hardware request remakes it
  EXPECT_NE(fake.shown, 0u);
  EXPECT_EQ(GetSoftwareCursorTexture(), nullptr);
}

TEST_F(Cursors, AFailedCursorIsARecordWithoutAHandle) {
  fake.failCreate = true;
  FakeTexture texture(4);
  SetCursorImage(&texture, 0, 0, kCursorModeAuto);
  EXPECT_EQ(fake.shown, 0u);  // shows the invisible cursor
  fake.failCreate = false;
  SetCursorImage(&texture, 0, 0, kCursorModeAuto);  // mode 0 retries a record without a handle
  EXPECT_NE(fake.shown, 0u);
  // Creation fails again from here on, so a remake would show 0. The handle staying the same
  // proves that the cached one was used.
  fake.failCreate = true;
  const OsCursorHandle shown = fake.shown;
  SetCursorImage(&texture, 0, 0, 2);  // other modes take the cached entry as it is
  EXPECT_EQ(fake.shown, shown);
}

OsCursorHandle gArrowOnceDisplayed = 0;
TEST_F(Cursors, AnArrowNamedBeforeTheDisplayExistsIsFetchedWhenShown) {
  static CursorBackend late = kFakeBackend;  // still installed when the fixture tears down
  // Reads the variable at each call, so the arrow is 0 when the default is set and becomes kArrow
  // once the display exists. A manager that kept the first answer would show nothing.
  late.systemArrow = [] { return gArrowOnceDisplayed; };
  SetCursorBackend(&late);
  SetDefaultCursor(nullptr, 0, 0);
  gArrowOnceDisplayed = kArrow;  // the window layer installed its display
  ApplyActiveCursor();
  EXPECT_EQ(fake.shown, kArrow);
  FakeTexture texture(2);
  SetCursorImage(&texture, 0, 0, kCursorModeAuto);
  SetCursorImage(nullptr, 0, 0, kCursorModeAuto);
  EXPECT_EQ(fake.shown, kArrow);
  gArrowOnceDisplayed = 0;
}

// Both cursor messages show the cursor again, but just the set-cursor one returns true as handled;
// a mouse move returns false so that it is still processed elsewhere.
TEST_F(Cursors, CursorMessagesWhileShownAndHidden) {
  SetDefaultCursor(nullptr, 0, 0);
  EXPECT_TRUE(HandleCursorMessage(kCursorMessageSetCursor));
  EXPECT_EQ(fake.shown, kArrow);
  const int32_t shows = fake.shows;
  EXPECT_FALSE(HandleCursorMessage(kCursorMessageMouseMove));
  EXPECT_EQ(fake.shows, shows + 1);
  EXPECT_FALSE(HandleCursorMessage(0x100));
  gCursorShown = false;
  EXPECT_FALSE(HandleCursorMessage(kCursorMessageSetCursor));
  // The count is unchanged since the mouse move, which covers both the unrelated message and the
  // set-cursor message that arrived while the cursor was hidden.
  EXPECT_EQ(fake.shows, shows + 1);
}

}  // namespace
