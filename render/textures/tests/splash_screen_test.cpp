#include "render/textures/splash/splash_screen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "app/splash/splash_logo_drawing.h"
#include "graphics/device/null_render_device.h"
#include "graphics/device/render_device.h"
#include "graphics/device/tests/support/recording_render_device.h"

namespace {
// A fake clock and a small sprite table.
class FakeServices final : public SplashServices {
 public:
  double now = 100.0;
  RecordingRenderDevice* device = nullptr;
  std::map<GlobalObjectId, SplashSprite> sprites;
  std::map<GlobalObjectId, TextureId> images;
  bool builtinPresent = true;
  SplashSprite builtin;
  int32_t width = 800, height = 600;

  FakeServices() {
    static int builtinTag;
    builtin = {&builtinTag, 77, 200, 100, 0, 0, 200, 100, 256, 128};
  }
  double Now() override { return now; }
  RenderDevice* GetDevice() override { return device; }
  bool ResolveSprite(GlobalObjectId id, SplashSprite* out) override {
    auto found = sprites.find(id);
    if (found == sprites.end()) return false;
    *out = found->second;
    return true;
  }
  bool FindBuiltinLogo(SplashSprite* out) override {
    if (builtinPresent) *out = builtin;
    return builtinPresent;
  }
  bool ResolveImage(GlobalObjectId id, TextureId* out) override {
    auto found = images.find(id);
    if (found == images.end()) return false;
    *out = found->second;
    return true;
  }
  int32_t GetScreenWidth() override { return width; }
  int32_t GetScreenHeight() override { return height; }
  TextureId GetWhiteTexture() override { return 5; }

  bool cursorPresent = false, cursorVisible = true;
  float mouseX = 0, mouseY = 0;
  bool GetSoftwareCursor(TextureId* texture, float* width, float* height, float* hotspotX,
                         float* hotspotY) override {
    *texture = 40;
    *width = 32;
    *height = 16;
    *hotspotX = 4;
    *hotspotY = 2;
    return cursorPresent;
  }
  bool IsCursorVisible() override { return cursorVisible; }
  void GetMousePosition(float* x, float* y) override {
    *x = mouseX;
    *y = mouseY;
  }
};

class SplashTest : public testing::Test {
 protected:
  SplashTest() : splash(&settings, &services) {
    services.device = &device;
    settings.splashStyle = 0;
  }
  // The settings' arrays are freed by their owner.
  ~SplashTest() override { settings.logos.FreeStorage(); }
  void AddLogo(GlobalObjectId id, float duration) { settings.logos.PushBack({id, duration}); }
  // The alpha of the first quad of a frame (the background), undoing the shader's halving.
  float BackgroundAlpha() {
    device.calls.clear();
    splash.DrawFrame(splash.state <= kSplashShowingLogos);
    const std::vector<RecordedCall> colors = device.Only(kRenderDeviceOperationImmediateColor);
    if (colors.empty()) return -1.0f;
    return static_cast<float>(colors[0].numbers[3] * 2.0);
  }

  SplashSettings settings;
  FakeServices services;
  RecordingRenderDevice device;
  SplashScreen splash;
};

TEST_F(SplashTest, FadeOutAlphaFollowsSmoothCurveAndReachesZeroAtHalfSecond) {
  settings.splashFlag2 = false;
  splash.Start();
  splash.Advance();  // an empty list with no built-in logo goes straight to the fade-out
  ASSERT_EQ(splash.state, kSplashFadingOut);
  const double start = services.now;
  for (double t : {0.0, 0.1, 0.25, 0.4, 0.4999}) {
    services.now = start + t;
    const double x = std::clamp(2.0 * t, 0.0, 1.0);
    EXPECT_NEAR(BackgroundAlpha(), 1.0 - (3 * x * x - 2 * x * x * x), 1e-5) << "t=" << t;
  }
  EXPECT_NEAR(BackgroundAlpha(), 0.0f, 1e-6);  // just before the step ends the background is gone
  EXPECT_EQ(splash.state, kSplashFadingOut);
  // Half a second after the fade-out began the sequence is finished and draws nothing more.
  services.now = start + 0.5;
  EXPECT_EQ(BackgroundAlpha(), -1.0f);
  EXPECT_EQ(splash.state, kSplashFinished);
  EXPECT_TRUE(splash.AdvanceAndIsFinished());
}

TEST_F(SplashTest, StartingTheSplashStartsTheLogoSequence) {
  ResetSplashSequence();
  EXPECT_FALSE(IsSplashSequenceStarted());
  splash.Start();
  EXPECT_TRUE(IsSplashSequenceStarted());
  EXPECT_EQ(GetSplashSequenceState().state, kSplashSequenceStarted);
  ResetSplashSequence();
}

TEST_F(SplashTest, EmptyListWithBuiltinFlagShowsBuiltinLogoAloneForMinimumTime) {
  splash.Start();
  EXPECT_EQ(splash.totalDuration, kSplashDefaultTotal);
  EXPECT_FALSE(splash.builtinLogoBelow);
  EXPECT_EQ(splash.currentLogoTexture, services.builtin.texture);
  EXPECT_EQ(splash.stepDuration, kSplashMinimumLogoTime);
  services.now += kSplashMinimumLogoTime - 0.01;
  splash.Advance();
  EXPECT_EQ(splash.state, kSplashShowingLogos);
  services.now += 0.02;
  splash.Advance();
  EXPECT_EQ(splash.state, kSplashFadingOut);
  EXPECT_TRUE(splash.IsLogoSequenceDone());
}

TEST_F(SplashTest, LogoSequenceTimingAndBuiltinBelowRule) {
  static int tagA, tagB;
  services.sprites[1] = {&tagA, 10, 100, 50, 0, 0, 100, 50, 128, 64};
  services.sprites[2] = {&tagB, 11, 50, 50, 0, 0, 50, 50, 64, 64};
  AddLogo(1, 0.5f);  // below the minimum: shown for the minimum
  AddLogo(2, 3.0f);
  AddLogo(3, 2.5f);  // missing sprite: its step shows nothing
  splash.Start();
  EXPECT_FLOAT_EQ(splash.totalDuration, kSplashMinimumLogoTime + 3.0f + 2.5f);
  EXPECT_TRUE(splash.builtinLogoBelow);
  EXPECT_EQ(splash.currentLogoTexture, 10);
  EXPECT_EQ(splash.stepDuration, kSplashMinimumLogoTime);
  services.now += kSplashMinimumLogoTime;
  splash.Advance();
  EXPECT_EQ(splash.currentLogoTexture, 11);
  EXPECT_EQ(splash.stepDuration, 3.0);
  services.now += 3.0;
  splash.Advance();
  EXPECT_EQ(splash.currentLogoTexture, 0);
  EXPECT_EQ(splash.state, kSplashShowingLogos);
  services.now += 2.5;
  splash.Advance();
  EXPECT_EQ(splash.state, kSplashFadingOut);

  // A list naming the built-in logo shows it with its tint rule and draws nothing below.
  services.sprites[4] = services.builtin;
  settings.logos.Clear();
  AddLogo(4, 2.0f);
  settings.splashMode1 = 0;
  splash.Start();
  EXPECT_FALSE(splash.builtinLogoBelow);
  EXPECT_EQ(splash.currentLogoTexture, services.builtin.texture);
  EXPECT_EQ(splash.currentTint.r, kSplashSecondTint.r);
}

TEST_F(SplashTest, MissingBuiltinLogoEndsSetUpEarly) {
  services.builtinPresent = false;
  splash.Start();
  EXPECT_EQ(splash.currentLogoTexture, 0);
  EXPECT_EQ(splash.state, kSplashShowingLogos);
}

TEST_F(SplashTest, FrameDrawsBackgroundAndLogoQuadsThroughDevice) {
  static int tag;
  services.sprites[1] = {&tag, 10, 100, 100, 32, 0, 64, 64, 128, 64};
  AddLogo(1, 4.0f);
  settings.splashFlag2 = false;
  settings.backgroundColor = {0.2f, 0.2f, 0.2f, 1.0f};
  splash.Start();
  services.now += 2.0;  // mid-step: full alpha and, with animation mode 0, full size
  device.calls.clear();
  splash.DrawFrame(true);
  EXPECT_EQ(device.Only(kRenderDeviceOperationBeginFrame).size(), 1u);
  EXPECT_EQ(device.Only(kRenderDeviceOperationEndFrame).size(), 1u);
  const std::vector<RecordedCall> clears = device.Only(kRenderDeviceOperationClear);
  ASSERT_EQ(clears.size(), 1u);
  EXPECT_EQ(clears[0].numbers, (std::vector<double>{7, 1, 0}));
  ASSERT_EQ(device.Only(kRenderDeviceOperationImmediateBegin).size(), 2u);
  const std::vector<RecordedCall> vertices = device.Only(kRenderDeviceOperationImmediateVertex);
  ASSERT_EQ(vertices.size(), 8u);
  // Background over the whole screen.
  EXPECT_EQ(vertices[0].numbers, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(vertices[2].numbers, (std::vector<double>{800, 600, 0}));
  // Logo area: S = 600, area (50, 0, 700, 600); a square logo fits to 600 x 600 centred.
  EXPECT_EQ(vertices[4].numbers, (std::vector<double>{100, 0, 0}));
  EXPECT_EQ(vertices[6].numbers, (std::vector<double>{700, 600, 0}));
  const std::vector<RecordedCall> uvs = device.Only(kRenderDeviceOperationImmediateTexCoord);
  EXPECT_EQ(uvs[4].numbers, (std::vector<double>{0.25, 0, 0}));
  EXPECT_EQ(uvs[6].numbers, (std::vector<double>{0.75, 1, 0}));
  const std::vector<RecordedCall> colors = device.Only(kRenderDeviceOperationImmediateColor);
  EXPECT_NEAR(colors[1].numbers[3], 0.5, 1e-6);
  // Each quad travels as a chunk of the dynamic vertex buffer, drawn as two triangles.
  const std::vector<RecordedCall> draws = device.Only(kRenderDeviceOperationDrawBuffers);
  ASSERT_EQ(draws.size(), 2u);
  for (const RecordedCall& draw : draws) {
    ASSERT_EQ(draw.ranges.size(), 1u);
    EXPECT_EQ(draw.ranges[0].topology, kTopologyTriangles);
    EXPECT_EQ(draw.ranges[0].vertexCount, 4);
    EXPECT_EQ(draw.ranges[0].indexCount, 6);
  }

  // A device that cannot render is asked to restore and nothing is drawn.
  device.SetAnswer(kRenderDeviceOperationIsDeviceReady, 0);
  device.calls.clear();
  splash.DrawFrame(true);
  EXPECT_EQ(device.Only(kRenderDeviceOperationResetDeviceIfNeeded).size(), 1u);
  EXPECT_TRUE(device.Only(kRenderDeviceOperationImmediateBegin).empty());
}

TEST_F(SplashTest, BackgroundTintContrastAndPortraitSelection) {
  struct Case {
    int32_t mode;
    SettingsColor color;
    float contrast;
    SplashColor expected;
  } cases[] = {
      {1, {1.0f, 0.5f, 0.0f, 1.0f}, 1.0f, {0.5f, 0.25f, 0.0f, 1.0f}},  // darkened: h = 0.5
      {1, {0.4f, 0.4f, 0.4f, 0.5f}, 1.0f, {0.4f, 0.4f, 0.4f, 0.5f}},  // below the threshold
      {1, {1.0f, 1.0f, 1.0f, 1.0f}, -2.0f, {1.0f, 1.0f, 1.0f, 1.0f}},  // negative contrast counts as 0
      {0, {0.0f, 0.5f, 1.0f, 0.0f}, 1.0f, {0.5f, 0.75f, 1.0f, 0.5f}},  // lightened: g = 0.5
  };
  for (const Case& c : cases) {
    settings.splashMode1 = c.mode;
    settings.backgroundColor = c.color;
    settings.backgroundContrast = c.contrast;
    const SplashColor tint = splash.GetBackgroundTint();
    EXPECT_NEAR(tint.r, c.expected.r, 1e-6);
    EXPECT_NEAR(tint.g, c.expected.g, 1e-6);
    EXPECT_NEAR(tint.b, c.expected.b, 1e-6);
    EXPECT_NEAR(tint.a, c.expected.a, 1e-6);
  }

  settings.backgroundImage = 20;
  settings.backgroundImagePortrait = 21;
  settings.backgroundScaleLandscape = 1.0f;
  settings.backgroundScalePortrait = 0.5f;
  settings.landscapeRect = {0, 0, 1, 1};
  settings.portraitRect = {0.5f, 0, 0.5f, 1};
  EXPECT_EQ(splash.SelectBackgroundImage(100, 200), 0);  // the landscape image must resolve first
  services.images[20] = 30;
  services.images[21] = 31;
  EXPECT_EQ(splash.GetBackgroundTint().r, kSplashFirstTint.r);
  EXPECT_EQ(splash.SelectBackgroundImage(200, 100), 30);
  EXPECT_EQ(splash.SelectBackgroundImage(100, 200), 31);
  // Portrait 100 x 200 with scale 0.5: w = h * s, so fractions (1, 1) of the portrait rectangle.
  SplashRect r = splash.GetBackgroundUvRect(100, 200);
  EXPECT_FLOAT_EQ(r.x, 0.5f);
  EXPECT_FLOAT_EQ(r.width, 0.5f);
  // Landscape 200 x 100 with scale 1: fractions (1, 0.5) of the landscape rectangle.
  r = splash.GetBackgroundUvRect(200, 100);
  EXPECT_FLOAT_EQ(r.y, 0.25f);
  EXPECT_FLOAT_EQ(r.height, 0.5f);
}

TEST_F(SplashTest, OverlayAndFinishRules) {
  settings.showSplash = false;
  EXPECT_TRUE(splash.AdvanceAndIsFinished());
  splash.DrawOverlay();  // not started: Advance is not called, and with no splash wanted nothing is drawn
  EXPECT_TRUE(device.calls.empty());
  settings.showSplash = true;
  EXPECT_FALSE(splash.AdvanceAndIsFinished());
  splash.DrawOverlay();  // starts the splash and draws it
  EXPECT_EQ(splash.state, kSplashShowingLogos);
  EXPECT_FALSE(device.Only(kRenderDeviceOperationImmediateBegin).empty());
  splash.state = kSplashFinished;
  device.calls.clear();
  splash.DrawOverlay();
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(SplashTest, SoftwareCursorDrawsAtMouseMinusHotspotOnlyWhenPresentAndVisible) {
  services.mouseX = 100.7f;
  services.mouseY = 50.9f;
  DrawSoftwareCursor(&services);  // no software cursor
  EXPECT_TRUE(device.calls.empty());
  services.cursorPresent = true;
  services.cursorVisible = false;
  DrawSoftwareCursor(&services);
  EXPECT_TRUE(device.calls.empty());
  services.cursorVisible = true;
  DrawSoftwareCursor(&services);
  const std::vector<RecordedCall> vertices = device.Only(kRenderDeviceOperationImmediateVertex);
  ASSERT_EQ(vertices.size(), 4u);
  // x = trunc(100.7 - 4) = 96, y = trunc(50.9 + 2) = 52; the quad runs 32 wide and 16 down.
  EXPECT_EQ(vertices[0].numbers, (std::vector<double>{96, 52, 0}));
  EXPECT_EQ(vertices[2].numbers, (std::vector<double>{128, 36, 0}));
  EXPECT_EQ(device.Only(kRenderDeviceOperationImmediateColor)[0].numbers, (std::vector<double>{1, 1, 1, 1}));
  // The matrices and viewport it changed are put back.
  EXPECT_EQ(device.Only(kRenderDeviceOperationSetProjectionMatrix).size(), 2u);
}

TEST(SplashNullDevice, DrawsWithoutFaultOnNullDevice) {
  NullRenderDevice device;
  SplashSettings settings;
  class Services final : public SplashServices {
   public:
    RenderDevice* device;
    RenderDevice* GetDevice() override { return device; }
  } services;
  services.device = &device;
  SplashScreen splash(&settings, &services);
  splash.DrawFrame(true);
  EXPECT_EQ(splash.state, kSplashShowingLogos);
}
}  // namespace

namespace {
// Records what the splash asks of the built-in logo drawing.
class RecordingLogoDrawing final : public SplashLogoDrawing {
 public:
  int32_t DrawLogo(int32_t index, float x, float y, const float color[4]) override {
    logos.push_back({static_cast<float>(index), x, y, color[0], color[3]});
    return 16;
  }
  void DrawFadingLogo(bool holdAtEnd) override { fading.push_back(holdAtEnd); }
  std::vector<std::vector<float>> logos;
  std::vector<bool> fading;
};
}  // namespace

TEST_F(SplashTest, TheEngineLogoAndTheSlidingLogoAreDrawnWhileTheSplashShows) {
  RecordingLogoDrawing drawing;
  SetSplashLogoDrawing(&drawing);
  const std::vector<float> corner = {static_cast<float>(kSplashEngineLogoIndex), -1.0f, -1.0f, 1.0f, 1.0f};
  splash.Start();
  splash.DrawFrame(true);
  ASSERT_EQ(drawing.logos.size(), 1u);
  EXPECT_EQ(drawing.logos[0], corner);
  EXPECT_EQ(drawing.fading, std::vector<bool>{false});
  // The fade-out still shows them; without the built-in logo wanted only the sliding one comes.
  splash.BeginFadeOut();
  settings.splashFlag2 = false;
  splash.DrawFrame(false);
  EXPECT_EQ(drawing.logos.size(), 1u);
  EXPECT_EQ(drawing.fading.size(), 2u);
  // Once finished, nothing.
  splash.state = kSplashFinished;
  splash.DrawFrame(false);
  EXPECT_EQ(drawing.fading.size(), 2u);
  SetSplashLogoDrawing(nullptr);
}

namespace {
TEST_F(SplashTest, TheDefaultMaterialBindsTheImageInTheFragmentStage) {
  settings.splashFlag2 = false;
  splash.Start();
  splash.Advance();
  device.calls.clear();
  splash.DrawFrame(true);
  const std::vector<RecordedCall> bindings = device.Only(kRenderDeviceOperationSetTextures);
  ASSERT_FALSE(bindings.empty());
  // Stage 2 is the fragment stage of every device's binding tables; one binding each time.
  for (const RecordedCall& call : bindings) {
    ASSERT_GE(call.numbers.size(), 2u);
    EXPECT_EQ(call.numbers[0], 2.0);
    EXPECT_EQ(call.numbers[1], 1.0);
  }
}
}  // namespace
