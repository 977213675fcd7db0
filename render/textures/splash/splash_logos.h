// The built-in logo textures of the splash and loading screens and their drawing: a fixed table of
// built-in texture names whose textures are found on first use, the splash material, a logo drawn at
// its pixel size at a window position, and a logo that slides in from the window's right edge and
// back out. Both draw in window pixels over the whole display with the device's matrices put back
// afterwards. Main thread only.
#pragma once

#include <cstdint>

#include "app/splash/splash_logo_drawing.h"

class Material;
class Texture2D;

constexpr int32_t kBuiltinLogoCount = 7;
// The logo that slides in and out.
constexpr int32_t kSlidingLogoIndex = 6;
// The engine's logo of the built-in resources: the first logo and the sliding one.
constexpr const char* kBuiltinSplashLogoName = "Textures/Splash.png";
// The headset splash's default image, shown on its quad when nothing else is configured.
constexpr const char* kVrDefaultSplashTextureName = "Textures/Vr-Splash.png";
// The splash shader's built-in name (26 characters).
constexpr const char* kSplashShaderName = "builtin/shaders/splash-logo";
constexpr uint32_t kSplashMaterialObjectBits = 61;

// The sliding logo's timing in seconds since the start, its ramp and its placement. The ramp c rises
// by one per second from kSlideStartTime, falls the same way from kSlideBackTime, and is eased by the
// cubic fall-off; the offset from the right edge blends from kSlideOutOffset (hidden) to
// kSlideInOffset (fully in).
constexpr double kSlideStartTime = 1.0;
constexpr double kSlideOutTime = 4.0;
constexpr double kSlideBackTime = 4.0;
constexpr double kSlideEndTime = 5.5;
constexpr float kSlideRampMax = 1.0f;
constexpr float kSlideOutOffset = 0.0f;
constexpr float kSlideInOffset = 192.0f;
constexpr float kSlideTop = 16.0f;
constexpr float kSlideWidth = 176.0f;
constexpr float kSlideHeight = 48.0f;
constexpr float kSlideGrey = 0.75f;

// Where the logos' textures come from: the built-in asset table unless another source is installed.
class BuiltinLogoSource {
 public:
  virtual ~BuiltinLogoSource();
  virtual Texture2D* FindLogoTexture(const char* name);
};
// Null goes back to the built-in asset table; cached textures are forgotten.
void SetBuiltinLogoSource(BuiltinLogoSource* source);

// Entry point for tests' checks: the built-in logo names; game has no reader.
const char* GetBuiltinLogoName(int32_t index);
// The cached texture, else the one the source finds (a missing one is looked for again next time).
Texture2D* GetBuiltinLogoTexture(int32_t index);
// Forgets the cached textures and the splash material.
void ForgetBuiltinLogos();
Material* GetSplashMaterial();

// The logo's height, 0 (nothing drawn) without it. See SplashLogoDrawing::DrawLogo.
int32_t DrawLogo(int32_t index, float x, float y, const float color[4]);
// At the real time since start.
void DrawFadingLogo(bool holdAtEnd);
void DrawFadingLogoAt(bool holdAtEnd, double time);
// The sliding logo's distance from the right edge at a time; negative when it is not drawn.
float GetFadingLogoOffset(bool holdAtEnd, double time);

// Installs the drawing above into the application.
void InstallSplashLogoDrawing();
// Tests replace the splash drawing here and take it out; `game` keeps it installed for the run.
void UninstallSplashLogoDrawing();
