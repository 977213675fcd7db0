/*
 * Finds the built-in logo textures by name, caches them and draws them in window pixels.
 * GetBuiltinLogoTexture asks the current source on a cache miss, and both drawing paths go through
 * it and end in DrawInWindow, which brackets the draw with saving and restoring the device
 * matrices. The sliding logo's position is a pure function of time, kept apart from the drawing.
 * The application reaches these functions through a static adapter object that is installed and
 * removed by address.
 */
#include "render/textures/splash/splash_logos.h"

#include "app/frame_clock.h"
#include "app/modules/builtin_asset_table.h"
#include "files/builtin_resource_registry.h"
#include "foundation/math/unit_float.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/view/device_view.h"
#include "render/pipeline/immediate/immediate_texture_drawing.h"
#include "render/textures/cube_edge_fixup.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture.h"
#include "render/textures/texture2d.h"
#include "serialization/shader/shader.h"

namespace {

struct BuiltinLogo {
  const char* name;
  Texture2D* texture;
};

// The position in this table is the logo index callers pass, so entries must keep their order. The
// first and last share a name but cache their pointers separately.
BuiltinLogo gLogos[kBuiltinLogoCount] = {
    {kBuiltinSplashLogoName, nullptr},      {"SplashLogo-EngineDark.png", nullptr},
    {"SplashLogo-Small.png", nullptr},      {"SplashLogo-SmallDark.png", nullptr},
    {"SplashLogo-Watermark.png", nullptr},  {"SplashLogo-Trial.png", nullptr},
    {kBuiltinSplashLogoName, nullptr},
};
Material* gSplashMaterial = nullptr;
BuiltinLogoSource gTableSource;
BuiltinLogoSource* gSource = &gTableSource;

// Added to negative positions in DrawLogo: a coordinate of -kUnit puts the logo flush against the
// far edge.
const float kUnit = static_cast<float>(kTexelSizeNumerator);

void DisplaySize(float* width, float* height) {
  int32_t w = 0, h = 0;
  GetDisplaySize(&w, &h);
  *width = static_cast<float>(w);
  *height = static_cast<float>(h);
}

// The logo drawn in window pixels over the whole display, the device's matrices put back after.
void DrawInWindow(const Texture2D& logo, const FloatRect& rect, const float color[4]) {
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  DeviceMatrixScope scope;
  // Saving has to come before the window projection is set, or Restore would put back the wrong
  // matrices.
  scope.Save(*device);
  SetupWindowOrthoViewport();
  const uint8_t packed[4] = {QuantizeUnitFloat(color[0]), QuantizeUnitFloat(color[1]), QuantizeUnitFloat(color[2]),
                             QuantizeUnitFloat(color[3])};
  DrawTextureSimple(rect, &logo, packed, nullptr, -1);
  scope.Restore();
}

class InstalledLogoDrawing final : public SplashLogoDrawing {
 public:
  int32_t DrawLogo(int32_t index, float x, float y, const float color[4]) override {
    // The leading :: is needed: inside the class the plain name finds this member, which would
    // call itself without end.
    return ::DrawLogo(index, x, y, color);
  }
  void DrawFadingLogo(bool holdAtEnd) override { ::DrawFadingLogo(holdAtEnd); }
};
InstalledLogoDrawing gInstalled;

}  // namespace

BuiltinLogoSource::~BuiltinLogoSource() = default;

Texture2D* BuiltinLogoSource::FindLogoTexture(const char* name) {
  const BuiltinAssetTable* table = GetBuiltinAssetTable();
  // The cast gives null when nothing was found or when the asset is not a Texture2D, so callers
  // need just one null test.
  return table != nullptr ? dynamic_cast<Texture2D*>(table->Find(&Texture2D::typeInfo, name)) : nullptr;
}

// Tests replace the logos here; `game` finds them in the built-in asset table.
void SetBuiltinLogoSource(BuiltinLogoSource* source) {
  // The source is kept by pointer and not owned, so it must outlive its installation. The cache is
  // dropped with it because it holds textures the previous source supplied.
  gSource = source != nullptr ? source : &gTableSource;
  ForgetBuiltinLogos();
}

const char* GetBuiltinLogoName(int32_t index) {
  return index >= 0 && index < kBuiltinLogoCount ? gLogos[index].name : nullptr;
}

Texture2D* GetBuiltinLogoTexture(int32_t index) {
  if (index < 0 || index >= kBuiltinLogoCount) return nullptr;
  BuiltinLogo& logo = gLogos[index];
  if (logo.texture == nullptr) logo.texture = gSource->FindLogoTexture(logo.name);
  return logo.texture;
}

// Clears the pointers without destroying what they point to. Call it when the cached objects are
// about to go away, since the cache is not told of that.
void ForgetBuiltinLogos() {
  for (BuiltinLogo& logo : gLogos) logo.texture = nullptr;
  gSplashMaterial = nullptr;
}

Material* GetSplashMaterial() {
  if (gSplashMaterial != nullptr) return gSplashMaterial;
  const BuiltinResourceRegistry* registry = GetBuiltinResourceRegistry();
  Shader* shader = registry != nullptr ? dynamic_cast<Shader*>(registry->FindByName(kSplashShaderName)) : nullptr;
  // Nothing is cached on failure, so a call made before the registry or shader exists does not
  // block a later one.
  if (shader == nullptr) return nullptr;
  gSplashMaterial = Material::CreateForShader(shader, kSplashMaterialObjectBits);
  return gSplashMaterial;
}

int32_t DrawLogo(int32_t index, float x, float y, const float color[4]) {
  const Texture2D* logo = GetBuiltinLogoTexture(index);
  if (logo == nullptr) return 0;
  const auto w = static_cast<float>(logo->GetDataWidth());
  const auto h = static_cast<float>(logo->GetDataHeight());
  float width = 0, height = 0;
  DisplaySize(&width, &height);
  // Positions are measured from the window's top-left corner; a negative one from the far edge.
  const float left = x < 0 ? width - w + (x + kUnit) : x;
  const float top = y < 0 ? height - h + (y + kUnit) : y;
  // The window's pixel projection counts y upward from the bottom edge: the logo's lower edge lies
  // at height - top - h. Its rectangle starts at the upper edge with a negative height, so that the
  // texture's first row lands on the lower edge and the logo stands upright.
  const float bottom = height - top - h;
  // With a display height of 1080, a logo height of 64 and y = 20, bottom is 1080 - 20 - 64 = 996,
  // so the rectangle starts at 1060 and runs down 64 pixels.
  DrawInWindow(*logo, {left, bottom + h, w, -h}, color);
  return static_cast<int32_t>(h);
}

float GetFadingLogoOffset(bool holdAtEnd, double time) {
  if (!holdAtEnd && time > kSlideEndTime) return -1.0f;
  double ramp;
  if (time < kSlideOutTime) {
    ramp = time - kSlideStartTime;
  } else {
    // Dividing by kSlideStartTime, which is 1.0, makes the ramp fall by one per second after
    // kSlideBackTime. With holdAtEnd it stays at its maximum instead.
    ramp = holdAtEnd ? kSlideRampMax : kUnit - (time - kSlideBackTime) / kSlideStartTime;
  }
  // The clamp creates the resting phases. Before 1 second the ramp is negative and becomes 0, an
  // offset of 0 just outside the edge; from 2 to 4 seconds it would run from 1 to 3 and is held at
  // 1.
  const auto c = static_cast<float>(ramp < 0 ? 0 : ramp > kSlideRampMax ? kSlideRampMax : ramp);
  const float s = kCubicFalloffA * c * c - kCubicFalloffB * c * c * c;
  return (kUnit - s) * kSlideOutOffset + s * kSlideInOffset;
}

void DrawFadingLogoAt(bool holdAtEnd, double time) {
  const Texture2D* logo = GetBuiltinLogoTexture(kSlidingLogoIndex);
  if (logo == nullptr) return;
  const float offset = GetFadingLogoOffset(holdAtEnd, time);
  if (offset < 0) return;
  float width = 0, height = 0;
  DisplaySize(&width, &height);
  const float grey[4] = {kSlideGrey, kSlideGrey, kSlideGrey, kSlideGrey};
  // At the full offset of 192 on a 1920-pixel display the logo spans 1728 to 1904, which leaves 16
  // pixels to the right edge.
  DrawInWindow(*logo, {width - offset, kSlideTop, kSlideWidth, kSlideHeight}, grey);
}

void DrawFadingLogo(bool holdAtEnd) {
  const FrameClock* clock = GetFrameClock();
  DrawFadingLogoAt(holdAtEnd, clock != nullptr ? clock->GetRealTimeSinceStart() : 0.0);
}

void InstallSplashLogoDrawing() { SetSplashLogoDrawing(&gInstalled); }

void UninstallSplashLogoDrawing() {
  // The check leaves a drawing that someone else installed in the meantime in place.
  if (GetSplashLogoDrawing() == &gInstalled) SetSplashLogoDrawing(nullptr);
}
