/*
 * Holds the sampling state of a texture and turns it into a single SetTextureParameters call.
 * Apply works on local copies of the wrap mode and anisotropy, so device limits and the global
 * range never alter the stored settings. The two AdjustFilter methods do overwrite filterMode, so
 * they have to run before Apply for their result to reach the device. The anisotropy range is
 * shared by all textures and read at each Apply; changing it sends nothing to the device by
 * itself.
 */
#include "render/textures/texture_settings.h"

#include "foundation/reporting/report.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/pixel_formats/texture_format.h"

const char* const TextureSettings::kTransferTypeName = "TextureSettings";

namespace {
int32_t gAnisotropyMinimum = 1;
int32_t gAnisotropyMaximum = 16;
}  // namespace

void SetAnisotropyRange(int32_t minimum, int32_t maximum) {
  if (minimum < 1) ENGINE_ERROR("Anisotropy minimum %d is below 1", minimum);
  if (maximum > 16) ENGINE_ERROR("Anisotropy maximum %d is above 16", maximum);
  gAnisotropyMinimum = minimum;
  gAnisotropyMaximum = maximum;
}

void GetAnisotropyRange(int32_t* minimum, int32_t* maximum) {
  if (minimum != nullptr) *minimum = gAnisotropyMinimum;
  if (maximum != nullptr) *maximum = gAnisotropyMaximum;
}

void TextureSettings::Reset() {
  filterMode = kFilterBilinear;
  anisoLevel = 1;
  mipBias = 0.0f;
  wrapMode = kWrapRepeat;
}

void TextureSettings::Apply(TextureId texture, int32_t dimension, bool hasMipMap, int32_t colorSpace,
                            int32_t shadowSamplingMode, bool npot) const {
  int32_t wrap = wrapMode;
  // Limited non-power-of-two support forces clamping for dimension 2, whatever wrapMode asks for.
  if (npot && GetGraphicsCapabilities()->nonPowerOfTwoSupport <= 1 && dimension == 2) wrap = kWrapClamp;
  int32_t aniso = 1;
  // Level 0 and point filtering bypass the range and stay at 1. With a range of 4 to 16, a
  // bilinear texture at level 1 is raised to 4, while level 0 still sends 1.
  if (anisoLevel != 0 && filterMode != kFilterPoint) {
    aniso = anisoLevel;
    if (aniso < gAnisotropyMinimum) aniso = gAnisotropyMinimum;
    if (aniso > gAnisotropyMaximum) aniso = gAnisotropyMaximum;
  }
  // The device operation takes one wrap mode per axis and no mip or colour-space arguments: those
  // travel with the upload.
  (void)hasMipMap;
  (void)colorSpace;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  device->SetTextureParameters(texture, dimension, filterMode, wrap, wrap, wrap, aniso, mipBias, shadowSamplingMode);
}

void TextureSettings::AdjustFilterForFormat(int32_t textureFormat) {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if ((IsHalfFloatFormat(textureFormat) && !caps->halfFloatTexturesFilterable) ||
      (IsFloatFormat(textureFormat) && !caps->floatTexturesFilterable)) {
    // The previous filter is not remembered, so a later change to a filterable format leaves point
    // filtering in place.
    filterMode = kFilterPoint;
  }
}

void TextureSettings::AdjustFilterForRenderTargetFormat(int32_t renderTargetFormat) {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if ((IsHalfFilterRenderTargetFormat(renderTargetFormat) && !caps->halfFloatTexturesFilterable) ||
      (IsFloatFilterRenderTargetFormat(renderTargetFormat) && !caps->floatTexturesFilterable) ||
      (IsDepthRenderTargetFormat(renderTargetFormat) && !caps->depthFormatFilterable)) {
    filterMode = kFilterPoint;
  }
}
