/*
 * Runs the splash sequence as a small state machine and draws its current frame. Advance moves
 * from not started through the logos to the fade-out and the finished state, comparing the clock
 * with stepStart and stepDuration, and SetUpLogo fills in the current logo that DrawLogos later
 * shows. DrawFrame advances the state, then layers background, logos and overlays within a pixel
 * projection that is undone afterwards. Time, device, images and material come through
 * SplashServices, whose defaults mostly report that nothing is available. The software cursor at
 * the end shares the projection and quad helpers but not the state.
 */
#include "render/textures/splash/splash_screen.h"

#include <algorithm>
#include <cmath>

#include "app/splash/splash_logo_drawing.h"
#include "foundation/math/matrix44.h"
#include "foundation/system/platform_services.h"
#include "graphics/device/programs/gpu_program_bindings.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

SplashServices::~SplashServices() = default;
double SplashServices::Now() { return GetElapsedRealTime(); }
RenderDevice* SplashServices::GetDevice() { return GetCurrentRenderDevice(); }
// False means the output was not filled in; callers must test the result before they read the
// sprite.
bool SplashServices::ResolveSprite(GlobalObjectId, SplashSprite*) { return false; }
bool SplashServices::FindBuiltinLogo(SplashSprite*) { return false; }
bool SplashServices::ResolveImage(GlobalObjectId, TextureId*) { return false; }
int32_t SplashServices::GetScreenWidth() { return 0; }
int32_t SplashServices::GetScreenHeight() { return 0; }
TextureId SplashServices::GetWhiteTexture() { return 0; }
bool SplashServices::VrDrawsSplash() { return false; }
bool SplashServices::WantsLinearColorSpace() { return false; }
// The returned value is the pass number that the quad drawing hands to ImmediateBegin.
int32_t SplashServices::ApplySplashMaterial(RenderDevice* device, TextureId texture) {
  // The splash shader samples its image in the fragment stage.
  const TextureBinding binding = {0, 0, texture};
  device->SetTextures(kProgramStageFragment, 1, &binding);
  return 0;
}
void SplashServices::PreparePresent(RenderDevice*) {}
bool SplashServices::GetSoftwareCursor(TextureId*, float*, float*, float*, float*) { return false; }
bool SplashServices::IsCursorVisible() { return false; }
void SplashServices::GetMousePosition(float* x, float* y) { *x = *y = 0; }

namespace {
SplashServices gDefaultServices;

// The rectangle shrunk about its centre to the given fractions of its size.
SplashRect ShrinkAboutCentre(const SplashRect& r, float fx, float fy) {
  // Used on texture rectangles, a smaller fraction shows less of the image and so enlarges it. The
  // rectangle (0, 0, 1, 1) at 0.5 becomes (0.25, 0.25, 0.5, 0.5).
  const float w = r.width * fx, h = r.height * fy;
  return {r.x + (r.width - w) * 0.5f, r.y + (r.height - h) * 0.5f, w, h};
}

// The largest rectangle of the aspect (width / height) centred in the given one.
SplashRect FitToAspect(const SplashRect& r, float aspect) {
  // One side is kept and the other reduced. In a 200 x 100 rectangle, aspect 1 gives 100 x 100
  // moved in by 50, and aspect 4 gives 200 x 50 moved up by 25.
  float w = r.width, h = r.height;
  if (w > h * aspect)
    w = h * aspect;
  else
    h = w / aspect;
  return {r.x + (r.width - w) * 0.5f, r.y + (r.height - h) * 0.5f, w, h};
}

SplashColor ToColor(const SettingsColor& c) { return {c.r, c.g, c.b, c.a}; }

// Saves the device's matrices and viewport and sets a pixel-orthographic viewport over the screen;
// restores them when it ends.
class PixelOrthoScope {
 public:
  // The matrices are copied in the initialiser list, before the body overwrites the device's. The
  // device must not be null and must outlive the scope.
  PixelOrthoScope(RenderDevice* device, int32_t width, int32_t height)
      : device_(device),
        world_(*device->GetWorldMatrix()),
        view_(*device->GetViewMatrix()),
        projection_(*device->GetProjectionMatrix()) {
    device->GetViewport(&viewport_);
    Matrix44 identity;
    identity.SetIdentity();
    Matrix44 ortho;
    // One unit is one pixel, with the origin at the bottom left and y counting upward.
    ortho.SetOrtho(0.0f, static_cast<float>(width), 0.0f, static_cast<float>(height), -1.0f, 100.0f);
    device->SetViewport({0, 0, width, height});
    device->SetWorldMatrix(identity);
    device->SetViewMatrix(identity);
    device->SetProjectionMatrix(ortho);
  }
  ~PixelOrthoScope() {
    device_->SetViewport(viewport_);
    device_->SetWorldMatrix(world_);
    device_->SetViewMatrix(view_);
    device_->SetProjectionMatrix(projection_);
  }
  // A copy would restore the saved state a second time, possibly over newer settings.
  PixelOrthoScope(const PixelOrthoScope&) = delete;
  PixelOrthoScope& operator=(const PixelOrthoScope&) = delete;

 private:
  RenderDevice* device_;
  Matrix44 world_, view_, projection_;
  RectInt viewport_{};
};

// One textured quad through the immediate-mode operations: corners (x, y), (x, y + h), (x + w, y + h),
// (x + w, y), each after its texture coordinate. A negative size flips the quad.
void DrawImmediateQuad(RenderDevice* device, int32_t pass, const SplashRect& rect, float depth,
                       const SplashColor& color, const SplashRect& uv) {
  device->ImmediateBegin(2, &pass);
  device->ImmediateColor(color.r, color.g, color.b, color.a);
  const float x0 = rect.x, x1 = rect.x + rect.width, y0 = rect.y, y1 = rect.y + rect.height;
  device->ImmediateTexCoord(uv.x, uv.y, 0.0f);
  device->ImmediateVertex(x0, y0, depth);
  device->ImmediateTexCoord(uv.x, uv.y + uv.height, 0.0f);
  device->ImmediateVertex(x0, y1, depth);
  device->ImmediateTexCoord(uv.x + uv.width, uv.y + uv.height, 0.0f);
  device->ImmediateVertex(x1, y1, depth);
  device->ImmediateTexCoord(uv.x + uv.width, uv.y, 0.0f);
  device->ImmediateVertex(x1, y0, depth);
  device->ImmediateEnd();
}

// A unit float as the byte the device's colours carry, back in 0..1.
float QuantizeUnit(float value) {
  const float clamped = std::clamp(value, 0.0f, 1.0f);
  // Rounds to the nearest of 256 steps: 0.5 gives 128 and comes back as 128 / 255, about 0.502.
  return static_cast<float>(static_cast<int>(clamped * 255.0f + 0.5f)) / 255.0f;
}
}  // namespace

// The settings are kept by pointer and read on later frames, so they must not be null and must
// outlive the screen. Null services select the shared defaults.
SplashScreen::SplashScreen(const SplashSettings* settings, SplashServices* services)
    : settings_(settings), services_(services != nullptr ? services : &gDefaultServices) {}

void SplashScreen::Start() {
  // The built-in logos' drawing times itself from the sequence's start.
  StartSplashSequence();
  state = kSplashShowingLogos;
  // Both clocks start from the same reading: splashStart times the whole sequence, stepStart the
  // current logo.
  splashStart = stepStart = services_->Now();
  // A set-up that stops early must not leave the previous run's logo or step behind.
  currentLogoTexture = 0;
  stepDuration = 0;
  SetUp();
}

// Derives the zoom rates, the total running time and the first logo from the settings. Without a
// built-in logo it stops after the rates, which is why Start clears the logo and step beforehand.
void SplashScreen::SetUp() {
  if (settings_->splashStyle == 1) {
    logoZoomRate = kSplashPresetLogoZoomRate;
    backgroundZoomRate = kSplashPresetBackgroundZoomRate;
  } else if (settings_->splashStyle == 2) {
    logoZoomRate = settings_->splashValue2;
    backgroundZoomRate = settings_->splashValue1;
  } else {
    logoZoomRate = backgroundZoomRate = 0;
  }
  hasBuiltinLogo = services_->FindBuiltinLogo(&builtinLogo);
  if (!hasBuiltinLogo) return;
  builtinLogoAspect = builtinLogo.height > 0 ? builtinLogo.width / builtinLogo.height : 1.0f;
  totalDuration = 0;
  bool listHasBuiltin = false;
  for (const SplashLogo& entry : settings_->logos) {
    SplashSprite sprite;
    // The built-in logo is recognised by object identity. An entry that does not resolve still
    // adds its time, matching SetUpLogo, which gives such an entry a step with nothing to draw.
    if (services_->ResolveSprite(entry.logo, &sprite) && sprite.object == builtinLogo.object) listHasBuiltin = true;
    totalDuration += std::max(entry.duration, kSplashMinimumLogoTime);
  }
  if (totalDuration < kSplashMinimumLogoTime) totalDuration = kSplashDefaultTotal;
  // The built-in logo gets its own place below the others when it is asked for and does not
  // already have a turn in the list.
  builtinLogoBelow = settings_->splashFlag2 && !listHasBuiltin;
  logoIndex = 0;
  // SetUpLogo(0) fails for an empty list. The built-in logo then becomes the current logo, and the
  // flag is cleared so that it is not drawn below itself as well.
  if (!SetUpLogo(0) && settings_->splashFlag2) {
    builtinLogoBelow = false;
    SetUpBuiltinLogo(nullptr);
  }
}

// Returns false just for an index outside the list, which Advance takes as the end of the logos.
// An unresolved sprite returns true with texture 0, so its time passes without a logo.
bool SplashScreen::SetUpLogo(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(settings_->logos.size)) {
    currentLogoTexture = 0;
    return false;
  }
  const SplashLogo& entry = settings_->logos[index];
  SplashSprite sprite;
  if (!services_->ResolveSprite(entry.logo, &sprite)) {
    currentLogoTexture = 0;
  } else if (hasBuiltinLogo && sprite.object == builtinLogo.object) {
    SetUpBuiltinLogo(&entry);
  } else {
    currentLogoAspect = sprite.height > 0 ? sprite.width / sprite.height : 1.0f;
    currentLogoTexture = sprite.texture;
    currentTint = kSplashFirstTint;
    currentTextureRect = GetSpriteUvRect(sprite);
  }
  stepDuration = std::max(entry.duration, kSplashMinimumLogoTime);
  return true;
}

void SplashScreen::SetUpBuiltinLogo(const SplashLogo* entry) {
  // Without a list entry there is no configured duration, so the minimum applies.
  stepDuration = entry != nullptr ? std::max(kSplashMinimumLogoTime, entry->duration) : kSplashMinimumLogoTime;
  currentLogoAspect = builtinLogoAspect;
  currentLogoTexture = builtinLogo.texture;
  currentTint = BuiltinTint();
  currentTextureRect = GetSpriteUvRect(builtinLogo);
}

SplashColor SplashScreen::BuiltinTint() const {
  return settings_->splashMode1 == 1 ? kSplashFirstTint : kSplashSecondTint;
}

void SplashScreen::Advance() {
  if (state == kSplashNotStarted) {
    Start();
    return;
  }
  if (state == kSplashFinished) return;
  const double now = services_->Now();
  // At most one step is taken per call, and the next one starts at now instead of at the planned
  // end. A long stall therefore delays the following logos and does not skip them.
  if (now - stepStart < stepDuration) return;
  if (state == kSplashShowingLogos) {
    ++logoIndex;
    if (!SetUpLogo(logoIndex)) {
      BeginFadeOut();
      return;
    }
    stepStart = now;
  } else if (state == kSplashFadingOut) {
    state = kSplashFinished;
    stepStart = now;
  }
}

bool SplashScreen::AdvanceAndIsFinished() {
  // Asking does not start the sequence. Before the start, the answer is finished exactly when the
  // splash is switched off.
  if (state == kSplashNotStarted) return !settings_->showSplash;
  Advance();
  return state == kSplashFinished;
}

void SplashScreen::BeginFadeOut() {
  state = kSplashFadingOut;
  stepDuration = kSplashFadeOutTime;
  stepStart = services_->Now();
}

void SplashScreen::DrawOverlay() {
  if (state != kSplashNotStarted) Advance();
  if (state == kSplashNotStarted && !settings_->showSplash) return;
  if (state == kSplashFinished) return;
  // The background is cleared up to the logo state but not during the fade-out, where the quad's
  // falling alpha lets what is already in the target show through. The comparison relies on the
  // order of the state values.
  DrawFrame(state <= kSplashShowingLogos);
}

void SplashScreen::DrawFrame(bool clearBackground) {
  if (services_->VrDrawsSplash()) return;
  // Advancing comes before the device checks, so the sequence keeps its timing while there is no
  // usable device.
  Advance();
  RenderDevice* device = services_->GetDevice();
  if (device == nullptr) return;
  if (!device->IsDeviceReady()) {
    device->ResetDeviceIfNeeded();
    return;
  }
  // Remembers whether this call opened the frame. When the caller already has one open, it is left
  // open for the caller to end.
  const bool beganFrame = !device->inFrame;
  if (beganFrame) device->BeginFrame();
  if (clearBackground) {
    const SettingsColor& c = settings_->backgroundColor;
    const float color[4] = {c.r, c.g, c.b, c.a};
    device->Clear(7, color, 1.0f, 0);
  }
  const int32_t width = services_->GetScreenWidth(), height = services_->GetScreenHeight();
  {
    const PixelOrthoScope pixels(device, width, height);
    // One clock reading serves the background and the logos, so their fades and zooms agree within
    // a frame.
    const double now = services_->Now();
    DrawBackground(device, now, static_cast<float>(width), static_cast<float>(height));
    DrawLogos(device, now, static_cast<float>(width), static_cast<float>(height));
    DrawBuiltinLogoOverlays();
    if (beganFrame) device->EndFrame();

    const bool colorSpaceWrite = device->GetSRGBWrite();
    // The write mode is switched for PreparePresent alone and put back after it; the drawing above
    // runs with the mode the caller had set.
    device->SetSRGBWrite(services_->WantsLinearColorSpace());
    services_->PreparePresent(device);
    device->SetSRGBWrite(colorSpaceWrite);
  }
}

SplashColor SplashScreen::GetBackgroundTint() const {
  SplashColor c = ToColor(settings_->backgroundColor);
  TextureId image = 0;
  // An image is drawn with the first tint, so the background colour and the contrast adjustment do
  // not affect it.
  if (services_->ResolveImage(settings_->backgroundImage, &image)) return kSplashFirstTint;
  const float amount = settings_->GetBackgroundContrast();
  if (!(amount > 0.0f)) return c;
  if (settings_->splashMode1 == 1) {
    const float m = std::max({c.r, c.g, c.b});
    if (!(m > kSplashContrastThreshold)) return c;
    // Amounts to laying black of opacity h over the colour. At amount 1 the brightest channel
    // lands on 0.5: for m = 0.8, h = 1 - 0.625 = 0.375 and 0.8 * 0.625 = 0.5. An alpha of 1 stays
    // 1.
    const float h = (1.0f - 0.5f / m) * amount;
    c.r *= 1.0f - h;
    c.g *= 1.0f - h;
    c.b *= 1.0f - h;
    c.a = c.a * (1.0f - h) + h;
  } else {
    const float m = std::min({c.r, c.g, c.b});
    if (!(m < kSplashContrastThreshold)) return c;
    // The mirror case, laying white over the colour until the darkest channel reaches 0.5 at
    // amount 1: for m = 0.2, g = 0.375 and 0.2 * 0.625 + 0.375 = 0.5.
    const float g = (1.0f - 0.5f / (1.0f - m)) * amount;
    for (float* channel : {&c.r, &c.g, &c.b, &c.a}) *channel = *channel * (1.0f - g) + g;
  }
  return c;
}

bool SplashScreen::IsPortrait(float width, float height) const {
  TextureId portrait = 0;
  // A square screen counts as landscape, and so does a tall one whose portrait image does not
  // resolve.
  return height > width && services_->ResolveImage(settings_->backgroundImagePortrait, &portrait);
}

TextureId SplashScreen::SelectBackgroundImage(float width, float height) const {
  TextureId image = 0;
  // The main image decides whether there is an image at all: without it the portrait one is not
  // considered, and the caller draws a plain colour.
  if (!services_->ResolveImage(settings_->backgroundImage, &image)) return 0;
  TextureId portrait = 0;
  if (height > width && services_->ResolveImage(settings_->backgroundImagePortrait, &portrait)) return portrait;
  return image;
}

SplashRect SplashScreen::GetBackgroundUvRect(float width, float height) const {
  const bool portrait = IsPortrait(width, height);
  const float s = portrait ? settings_->backgroundScalePortrait : settings_->backgroundScaleLandscape;
  float fx = 1.0f, fy = 1.0f;
  // Crops the side that would overflow so the image covers the screen undistorted; neither
  // fraction exceeds 1. At 1920 x 1080 with s = 1, fy = 1080 / 1920 = 0.5625, the middle part of
  // the height. At 1000 x 1000 with s = 2, fx = 0.5.
  if (width > height * s)
    fy = height * s / width;
  else
    fx = width / (height * s);
  const SettingsRect& b = portrait ? settings_->portraitRect : settings_->landscapeRect;
  return ShrinkAboutCentre({b.x, b.y, b.width, b.height}, fx, fy);
}

SplashRect SplashScreen::GetSpriteUvRect(const SplashSprite& sprite) {
  // An unknown texture size falls back to the whole texture and avoids dividing by zero. The
  // negated comparisons also catch NaN.
  if (!(sprite.textureWidth > 0) || !(sprite.textureHeight > 0)) return {0, 0, 1, 1};
  return {sprite.rectX / sprite.textureWidth, sprite.rectY / sprite.textureHeight,
          sprite.rectWidth / sprite.textureWidth, sprite.rectHeight / sprite.textureHeight};
}

void SplashScreen::DrawBackground(RenderDevice* device, double now, float width, float height) {
  if (state == kSplashFinished) return;
  SplashColor tint = GetBackgroundTint();
  if (state == kSplashFadingOut) {
    double t = now - stepStart;
    if (t > 0.5) t = kSplashFadeLimit;
    const double x = std::clamp(2.0 * t, 0.0, 1.0);
    // A smooth curve over half a second that replaces the tint's own alpha. At t = 0.25, x is 0.5
    // and the alpha is 1 - (0.75 - 0.25) = 0.5.
    tint.a = static_cast<float>(1.0 - (3.0 * x * x - 2.0 * x * x * x));
  }
  const SplashRect screen = {0, 0, width, height};
  const TextureId image = SelectBackgroundImage(width, height);
  if (image != 0) {
    const SplashRect r = GetBackgroundUvRect(width, height);
    const float z = backgroundZoomRate * kSplashZoomConstant;
    const double remaining = totalDuration - (now - splashStart);
    // The visible part shrinks about its centre, so a positive rate zooms in. At the start f is 1;
    // when the total time is over it is 1 / (totalDuration * z + 1), for instance 0.8 when that
    // product is 0.25. A rate of 0 keeps f at 1.
    const float f = static_cast<float>((remaining * z + 1.0) / (totalDuration * z + 1.0));
    DrawQuad(device, screen, 0.0f, image, tint, ShrinkAboutCentre(r, f, f));
  } else {
    DrawQuad(device, screen, 0.0f, services_->GetWhiteTexture(), tint, {0, 0, 1, 1});
  }
}

void SplashScreen::DrawLogos(RenderDevice* device, double now, float width, float height) {
  if (state != kSplashShowingLogos) return;
  const float s = std::min(width, height);
  // The area's size lies halfway between the screen and the largest square that fits it: 1920 x
  // 1080 gives 1500 x 1080.
  const SplashRect area = {(width - s) * kSplashAreaFactor, (height - s) * kSplashAreaFactor, (width + s) * 0.5f,
                           (height + s) * 0.5f};
  const double stepEnd = stepStart + stepDuration;
  if (!builtinLogoBelow) {
    DrawFadingSprite(device, area, currentLogoTexture, currentTextureRect, currentTint, currentLogoAspect,
                     kSplashLogoSizeFactor, now, stepStart, stepEnd);
    return;
  }
  const SplashRect upper = {area.x, area.y + area.height * kSplashAreaFactor, area.width,
                            area.height * kSplashLogoHeightFactor};
  DrawFadingSprite(device, upper, currentLogoTexture, currentTextureRect, currentTint, currentLogoAspect,
                   kSplashLogoSizeFactor, now, stepStart, stepEnd);
  const SplashRect lower = {area.x, area.y + area.height * kSplashBuiltinOffsetFactor, area.width,
                            area.height * kSplashBuiltinHeightFactor};
  // The lower logo fades with the whole sequence and not with the current step, so it stays steady
  // while the logos above it change.
  const double a = std::min(now - splashStart, splashStart + totalDuration - now) / kSplashLogoFadeTime;
  if (a <= 0) return;
  SplashColor tint = BuiltinTint();
  tint.a = static_cast<float>(std::min(a, 1.0));
  DrawQuad(device, FitToAspect(lower, builtinLogoAspect), 0.0f, builtinLogo.texture, tint,
           GetSpriteUvRect(builtinLogo));
}

void SplashScreen::DrawBuiltinLogoOverlays() {
  SplashLogoDrawing* drawing = GetSplashLogoDrawing();
  // The drawing is optional, and the overlays stay during the fade-out.
  if (drawing == nullptr || state == kSplashNotStarted || state == kSplashFinished) return;
  if (settings_->splashFlag2) {
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    drawing->DrawLogo(kSplashEngineLogoIndex, -1.0f, -1.0f, white);
  }
  drawing->DrawFadingLogo(false);
}

void SplashScreen::DrawFadingSprite(RenderDevice* device, const SplashRect& area, TextureId texture,
                                    const SplashRect& uv, SplashColor tint, float aspect, float sizeFactor,
                                    double now, double start, double end) {
  if (texture == 0) return;
  // Rises from the step's start and falls toward its end, whichever is nearer; a quarter of the
  // fade time after the start gives 0.25. Values above 1 become full opacity below.
  const double a = std::min(now - start, end - now) / kSplashLogoFadeTime;
  if (a < 0) return;
  if (a > 1) {
    tint.a = 1.0f;
  } else {
    if (!(a > 0)) return;
    tint.a = static_cast<float>(a);
  }
  // The logo grows toward full size and reaches a factor of 1 at the end of its step. While the
  // product in the denominator is 0.25, the factor is 1 / 1.25 = 0.8.
  const float zoom = static_cast<float>(1.0 / ((end - now) * logoZoomRate * kSplashZoomConstant + 1.0));
  const float w = area.width * zoom * sizeFactor, h = area.height * zoom * sizeFactor;
  const SplashRect sized = {area.x + (area.width - w) * 0.5f, area.y + (area.height - h) * 0.5f, w, h};
  DrawQuad(device, FitToAspect(sized, aspect), 0.0f, texture, tint, uv);
}

void SplashScreen::DrawQuad(RenderDevice* device, const SplashRect& rect, float depth, TextureId texture,
                            SplashColor tint, const SplashRect& uv) {
  // The material has to be applied before the quad begins, because its result selects the pass.
  const int32_t pass = services_->ApplySplashMaterial(device, texture);
  // The splash shader doubles the vertex colour.
  DrawImmediateQuad(device, pass, rect, depth, {tint.r * 0.5f, tint.g * 0.5f, tint.b * 0.5f, tint.a * 0.5f}, uv);
}

void DrawSoftwareCursor(SplashServices* services) {
  if (services == nullptr) services = &gDefaultServices;
  TextureId texture = 0;
  float width = 0, height = 0, hotspotX = 0, hotspotY = 0;
  if (!services->GetSoftwareCursor(&texture, &width, &height, &hotspotX, &hotspotY)) return;
  if (!services->IsCursorVisible()) return;
  RenderDevice* device = services->GetDevice();
  if (device == nullptr) return;
  // Set up after the early returns, so a hidden cursor leaves the device state alone.
  const PixelOrthoScope pixels(device, services->GetScreenWidth(), services->GetScreenHeight());
  float mouseX = 0, mouseY = 0;
  services->GetMousePosition(&mouseX, &mouseY);
  // Whole pixels keep the cursor image sharp; the quad hangs down from the hotspot.
  const float x = std::trunc(mouseX - hotspotX), y = std::trunc(mouseY + hotspotY);
  const float c = QuantizeUnit(kSoftwareCursorTint);
  const int32_t pass = services->ApplySplashMaterial(device, texture);
  // With y counting upward, the negative height makes y the top edge. For a mouse at (100, 200)
  // and a hotspot of (4, 4) the quad starts at (96, 204), which puts the hotspot under the mouse.
  // This call bypasses DrawQuad, so the tint is not halved.
  DrawImmediateQuad(device, pass, {x, y, width, -height}, 0.0f, {c, c, c, c}, {0, 0, 1, 1});
}

SplashScreen& GetSplashScreen(const SplashSettings* settings) {
  // Built on the first call; settings passed later are ignored, so the first ones must stay valid
  // as long as the screen is used.
  static SplashScreen screen(settings, nullptr);
  return screen;
}
