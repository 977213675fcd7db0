// SplashScreen: the sequence shown while the first scene loads (a background, the project's logos one
// after another, the built-in logo below them or alone, then a half-second fade-out), and the same
// drawing as an overlay of rendered frames while the splash is still due. All timing reads real time
// through SplashServices::Now, never the frame clock, so time scale and pacing do not touch it.
// Drawing goes only through the RenderDevice interface. Main thread only.
#pragma once

#include <cstdint>

#include "app/application_settings.h"
#include "app/splash/shell_splash.h"
#include "graphics/device/device_types.h"
#include "objects/core/object_ids.h"

class RenderDevice;

// A sprite as the splash screen needs it: its texture, its size, and its rectangle in the texture in
// pixels. `object` tells sprites apart (the built-in logo is recognised by it).
struct SplashSprite {
  const void* object = nullptr;
  TextureId texture = 0;
  float width = 0, height = 0;
  float rectX = 0, rectY = 0, rectWidth = 0, rectHeight = 0;
  float textureWidth = 0, textureHeight = 0;
};

// What the splash screen reads from the rest of the engine. The defaults answer "absent" for every
// lookup (no sprite, no image, no VR module), give real time and the current render device.
class SplashServices {
 public:
  virtual ~SplashServices();
  virtual double Now();
  virtual RenderDevice* GetDevice();
  // The sprite behind an object id, loaded when needed; false when there is none.
  virtual bool ResolveSprite(GlobalObjectId id, SplashSprite* out);
  // The built-in logo sprite from the built-in asset table; false when it is missing.
  virtual bool FindBuiltinLogo(SplashSprite* out);
  // The texture of a background image; false when the id resolves to nothing.
  virtual bool ResolveImage(GlobalObjectId id, TextureId* out);
  virtual int32_t GetScreenWidth();
  virtual int32_t GetScreenHeight();
  virtual TextureId GetWhiteTexture();
  // Whether a VR run-time draws the splash itself.
  virtual bool VrDrawsSplash();
  // Whether the colour-space setting asks for linear (sRGB) writes.
  virtual bool WantsLinearColorSpace();
  // Binds the texture to the splash material and applies its pass 0; answers the pass handed to
  // RenderDevice::ImmediateBegin. The default binds the texture to stage 0 of the device.
  virtual int32_t ApplySplashMaterial(RenderDevice* device, TextureId texture);
  // Hands the finished frame to presentation (present source 0, the display's target).
  virtual void PreparePresent(RenderDevice* device);
  // The software cursor's texture, its size in pixels and its hotspot; false when there is none.
  virtual bool GetSoftwareCursor(TextureId* texture, float* width, float* height, float* hotspotX,
                                 float* hotspotY);
  virtual bool IsCursorVisible();
  virtual void GetMousePosition(float* x, float* y);
};

struct SplashRect {
  float x = 0, y = 0, width = 0, height = 0;
};
struct SplashColor {
  float r = 0, g = 0, b = 0, a = 0;
};

// Timing and layout constants.
constexpr float kSplashMinimumLogoTime = 2.0f;
constexpr float kSplashDefaultTotal = 2.0f;
constexpr float kSplashLogoFadeTime = 0.5f;
constexpr double kSplashFadeOutTime = 0.5;
constexpr double kSplashFadeLimit = 0.5;
constexpr float kSplashZoomConstant = 0.1f;
constexpr float kSplashPresetLogoZoomRate = 1.0f;
constexpr float kSplashPresetBackgroundZoomRate = 1.0f;
constexpr float kSplashLogoSizeFactor = 1.0f;
constexpr float kSplashAreaFactor = 0.25f;
constexpr float kSplashLogoHeightFactor = 0.5f;
constexpr float kSplashBuiltinOffsetFactor = 0.75f;
constexpr float kSplashBuiltinHeightFactor = 0.2f;
constexpr float kSplashContrastThreshold = 0.5f;
constexpr SplashColor kSplashFirstTint = {1.0f, 1.0f, 1.0f, 1.0f};
constexpr SplashColor kSplashSecondTint = {0.13f, 0.13f, 0.13f, 1.0f};

enum SplashState : int32_t {
  kSplashNotStarted = 0,
  kSplashShowingLogos = 1,
  kSplashFadingOut = 2,
  kSplashFinished = 3,
};

class SplashScreen final : public ShellSplash {
 public:
  // Null services use the defaults.
  SplashScreen(const SplashSettings* settings, SplashServices* services);

  void Start();
  void Advance();
  bool AdvanceAndIsFinished() override;
  bool IsLogoSequenceDone() const override { return state > kSplashShowingLogos; }
  void BeginFadeOut() override;
  void DrawFrame(bool clearBackground) override;
  void DrawOverlay();

  void SetUp();
  bool SetUpLogo(int32_t index);
  void SetUpBuiltinLogo(const SplashLogo* entry);

  SplashColor GetBackgroundTint() const;
  SplashRect GetBackgroundUvRect(float width, float height) const;
  static SplashRect GetSpriteUvRect(const SplashSprite& sprite);
  // The background image's texture for the screen; 0 when there is none.
  TextureId SelectBackgroundImage(float width, float height) const;

  int32_t state = kSplashNotStarted;
  double splashStart = 0;
  double stepStart = 0;
  double stepDuration = 0;
  float totalDuration = 0;
  int32_t logoIndex = 0;
  bool hasBuiltinLogo = false;
  SplashSprite builtinLogo;
  float builtinLogoAspect = 1;
  bool builtinLogoBelow = false;
  TextureId currentLogoTexture = 0;
  float currentLogoAspect = 1;
  SplashRect currentTextureRect;
  SplashColor currentTint;
  float logoZoomRate = 0;
  float backgroundZoomRate = 0;

 private:
  void DrawBackground(RenderDevice* device, double now, float width, float height);
  void DrawLogos(RenderDevice* device, double now, float width, float height);
  // While the splash shows (logos and fade-out): the engine's logo flush in the bottom-right corner (when the built-in logo
  // is wanted) and the sliding logo, through the installed logo drawing.
  void DrawBuiltinLogoOverlays();
  void DrawFadingSprite(RenderDevice* device, const SplashRect& area, TextureId texture, const SplashRect& uv,
                        SplashColor tint, float aspect, float sizeFactor, double now, double start, double end);
  void DrawQuad(RenderDevice* device, const SplashRect& rect, float depth, TextureId texture, SplashColor tint,
                const SplashRect& uv);
  bool IsPortrait(float width, float height) const;
  SplashColor BuiltinTint() const;

  const SplashSettings* settings_;
  SplashServices* services_;
};

// The cursor's colour in every channel.
constexpr float kSoftwareCursorTint = 1.0f;

// Draws the software cursor at the mouse position over the current target, when there is one and
// the cursor is visible. Null services use the defaults.
void DrawSoftwareCursor(SplashServices* services);

// The process-wide splash screen over the given settings; the first call fixes them.
SplashScreen& GetSplashScreen(const SplashSettings* settings);
