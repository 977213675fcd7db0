// The splash logos: a logo placed from the window's corners at its pixel size and upright, its
// height returned for stacking, nothing for a missing one, the device's matrices put back, and the
// sliding logo's ramp.
#include "render/textures/splash/splash_logos.h"

#include <map>
#include <string>

#include "render/tests/pipeline/immediate/texture_drawing_test_support.h"

namespace {

// Serves logos from a map by name and counts each lookup, failed ones included, so a test can tell
// a cached logo from a repeated search.
class TestLogoSource : public BuiltinLogoSource {
 public:
  Texture2D* FindLogoTexture(const char* name) override {
    ++lookups;
    auto found = textures.find(name);
    return found != textures.end() ? found->second : nullptr;
  }
  std::map<std::string, Texture2D*> textures;
  int32_t lookups = 0;
};

class SplashLogosTest : public TextureDrawingTest {
 protected:
  void SetUp() override {
    TextureDrawingTest::SetUp();
    SetBuiltinLogoSource(&source);
  }
  void TearDown() override {
    // The source is a fixture member, so it is detached before the fixture goes away.
    SetBuiltinLogoSource(nullptr);
    TextureDrawingTest::TearDown();
  }
  void AddLogo(int32_t index, int32_t width, int32_t height) {
    source.textures[GetBuiltinLogoName(index)] = NewTexture(width, height);
  }
  TestLogoSource source;
};

const float kOpaque[4] = {1, 1, 1, 1};

struct Span {
  float minX, maxX, minY, maxY;
};
Span SpanOf(const std::vector<TextureQuadVertex>& vertices) {
  // The bounds start inverted so that the first vertex replaces all four; an empty list would
  // leave them inverted.
  Span s{1e9f, -1e9f, 1e9f, -1e9f};
  for (const TextureQuadVertex& v : vertices) {
    s.minX = std::min(s.minX, v.x);
    s.maxX = std::max(s.maxX, v.x);
    s.minY = std::min(s.minY, v.y);
    s.maxY = std::max(s.maxY, v.y);
  }
  return s;
}

TEST_F(SplashLogosTest, ALogoSitsAtTheCornerItIsPlacedAgainstAndReturnsItsHeight) {
  AddLogo(0, 32, 16);
  struct Case {
    float x, y;
    Span expected;  // in the window's pixels, y upward from the bottom edge
  };
  const float w = kTestDisplayWidth, h = kTestDisplayHeight;
  // A negative coordinate counts back from the right or bottom edge, with -1 meaning flush. So x =
  // -11 leaves 10 pixels on the right, and a 32-pixel logo spans w - 42 to w - 10. A y of 20
  // counts down from the top while the spans count up, so a 16-pixel logo covers h - 36 to h - 20.
  const Case cases[] = {
      {-1, -1, {w - 32, w, 0, 16}},       // flush with the bottom-right corner
      {0, 0, {0, 32, h - 16, h}},         // the top-left corner
      {10, -1, {10, 42, 0, 16}},          // on the bottom edge, 10 pixels in
      {-11, 20, {w - 42, w - 10, h - 36, h - 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    // The recorded draws pile up across the cases, so each one is checked as a single addition to
    // the earlier count.
    const size_t before = DrawnVertices().size();
    EXPECT_EQ(DrawLogo(0, c.x, c.y, kOpaque), 16);
    const auto draws = DrawnVertices();
    ASSERT_EQ(draws.size(), before + 1);
    const Span s = SpanOf(draws.back());
    EXPECT_EQ(s.minX, c.expected.minX);
    EXPECT_EQ(s.maxX, c.expected.maxX);
    EXPECT_EQ(s.minY, c.expected.minY);
    EXPECT_EQ(s.maxY, c.expected.maxY);
    // Upright: the texture's first row on the lower edge.
    for (const TextureQuadVertex& v : draws.back()) EXPECT_EQ(v.v, v.y == s.minY ? 0.0f : 1.0f);
  }
}

TEST_F(SplashLogosTest, AMissingLogoDrawsNothingAndIsLookedForAgain) {
  EXPECT_EQ(DrawLogo(1, -1, -1, kOpaque), 0);
  EXPECT_EQ(DrawLogo(1, -1, -1, kOpaque), 0);
  EXPECT_TRUE(DrawnVertices().empty());
  EXPECT_EQ(source.lookups, 2);
  // The two misses were not remembered, so a logo added late is still found by the third lookup.
  // The fourth draw needs no lookup, which keeps the count at 3.
  AddLogo(1, 8, 24);
  EXPECT_EQ(DrawLogo(1, -1, -1, kOpaque), 24);
  EXPECT_EQ(DrawLogo(1, -1, -1, kOpaque), 24);
  // Found once, then cached.
  EXPECT_EQ(source.lookups, 3);
  // An index equal to the count is past the last logo and gives height 0.
  EXPECT_EQ(DrawLogo(kBuiltinLogoCount, 0, 0, kOpaque), 0);
}

TEST_F(SplashLogosTest, TheDevicesMatricesComeBackAfterADraw) {
  AddLogo(0, 32, 16);
  // Both matrices differ from identity, so a draw that merely reset them to identity would fail
  // the comparison.
  Matrix44 projection;
  projection.SetScale({2, 3, 4});
  device.SetProjectionMatrix(projection);
  Matrix44 view;
  view.SetTranslate({1, 2, 3});
  device.SetViewMatrix(view);
  Matrix44 before[2];
  // The contents are copied, not the pointers, because the getters may return storage that the
  // draw itself overwrites.
  std::memcpy(before[0].m, device.GetProjectionMatrix(), sizeof before[0].m);
  std::memcpy(before[1].m, device.GetViewMatrix(), sizeof before[1].m);
  const float tint[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  ASSERT_EQ(DrawLogo(0, 0, 0, tint), 16);
  EXPECT_EQ(std::memcmp(device.GetProjectionMatrix(), before[0].m, sizeof before[0].m), 0);
  EXPECT_EQ(std::memcmp(device.GetViewMatrix(), before[1].m, sizeof before[1].m), 0);
  // The logo was drawn over the whole window, in the caller's colour.
  ASSERT_FALSE(device.viewports.empty());
  EXPECT_EQ(device.viewports.back().width, kTestDisplayWidth);
  // Channels scale to 255 and round to nearest: 0.5 gives 127.5, stored as 128, and 0.25 gives
  // 63.75, stored as 64.
  const uint8_t packed[4] = {128, 64, 255, 255};
  EXPECT_EQ(std::memcmp(DrawnVertices().back()[0].color, packed, 4), 0);
}

TEST_F(SplashLogosTest, TheSlidingLogoRampsInHoldsAndLeaves) {
  struct Case {
    bool hold;
    double time;
    float offset;  // -1: not drawn
  };
  // Half a second into either ramp the offset is the mean of its two ends. With hold set, even
  // time 100 keeps the slid-in offset, while without it a time past the end gives -1.
  const Case cases[] = {
      {false, 0.5, kSlideOutOffset},          // before the ramp starts
      {false, kSlideStartTime + 0.5, (kSlideOutOffset + kSlideInOffset) * 0.5f},
      {false, 3.0, kSlideInOffset},
      {true, 100.0, kSlideInOffset},          // held once in
      {false, kSlideBackTime + 0.5, (kSlideOutOffset + kSlideInOffset) * 0.5f},
      {false, kSlideEndTime + 0.1, -1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(GetFadingLogoOffset(c.hold, c.time), c.offset) << c.time;
  }
  AddLogo(kSlidingLogoIndex, 64, 16);
  DrawFadingLogoAt(false, 3.0);
  // This time is past the end, so it must add no draw; the single quad checked below comes from
  // the call at 3.0.
  DrawFadingLogoAt(false, kSlideEndTime + 1.0);
  const auto draws = DrawnVertices();
  ASSERT_EQ(draws.size(), 1u);
  const Span s = SpanOf(draws[0]);
  // The offset is the distance from the window's right edge to the logo's left edge. The width is
  // compared with kSlideWidth, not with the 64 pixels of the texture.
  EXPECT_EQ(s.minX, kTestDisplayWidth - kSlideInOffset);
  EXPECT_EQ(s.maxX - s.minX, kSlideWidth);
}

TEST_F(SplashLogosTest, TheApplicationDrawsThroughTheInstalledLogos) {
  AddLogo(0, 32, 16);
  EXPECT_EQ(GetSplashLogoDrawing(), nullptr);
  InstallSplashLogoDrawing();
  ASSERT_NE(GetSplashLogoDrawing(), nullptr);
  EXPECT_EQ(GetSplashLogoDrawing()->DrawLogo(0, -1, -1, kOpaque), 16);
  // The installed drawing is reached through a free function and outlives the fixture, so it is
  // removed here to keep it out of later tests.
  UninstallSplashLogoDrawing();
  EXPECT_EQ(GetSplashLogoDrawing(), nullptr);
}

}  // namespace
