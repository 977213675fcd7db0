#include "render/lighting/cameras/camera_render_support.h"

#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_device.h"
#include "graphics/device/view/device_view.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/shaders/builtin_property_names.h"

uint32_t ComputeCameraClearMask(int32_t clearMode, bool skyDrawn, bool deviceWantsFullClears, bool colorOnly) {
  uint32_t mask = 7;
  switch (clearMode) {
    case kCameraClearSky:
      if (skyDrawn) mask = deviceWantsFullClears ? 7 : 6;
      break;
    case kCameraClearSolidColor:
      mask = 7;
      break;
    case kCameraClearDepthOnly:
      mask = 6;
      break;
    case kCameraClearNothing:
      return 0;
    default:
      break;
  }
  if (colorOnly) mask &= ~6u;
  return mask;
}

float ReciprocalOrOne(float value) { return value != 0.0f ? 1.0f / value : 1.0f; }

Float4 ComputeCameraDepthValues(float nearPlane, float farPlane, bool reversedDepth) {
  const float ratio = farPlane * ReciprocalOrOne(nearPlane);
  const float inverseFar = ReciprocalOrOne(farPlane);
  if (reversedDepth) return {ratio - 1.0f, 1.0f, (ratio - 1.0f) * inverseFar, inverseFar};
  return {1.0f - ratio, ratio, (1.0f - ratio) * inverseFar, ratio * inverseFar};
}

Float4 ComputeCameraScreenValues(float width, float height) {
  return {width, height, 1.0f + ReciprocalOrOne(width), 1.0f + ReciprocalOrOne(height)};
}

Float4 ComputeCameraProjectionValues(bool flippedProjection, float nearPlane, float farPlane) {
  return {flippedProjection ? -1.0f : 1.0f, nearPlane, farPlane, ReciprocalOrOne(farPlane)};
}

CameraMultisampleState GetCameraMultisampleState() {
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const RenderPresetTable* presets = GetRenderPresetTable();
  const RenderPreset* preset = presets != nullptr ? presets->GetCurrent() : nullptr;
  CameraMultisampleState state{};
  state.supported = caps != nullptr && caps->renderTargets.multisampledRenderTargets != 0;
  // Nothing rules multisampling out yet; intermediate targets may be multisampled where targets may.
  state.ruledOut = false;
  state.intermediateTargetsAllowed = state.supported;
  state.presetSamples = preset != nullptr ? preset->antiAliasingSamples : 1;
  return state;
}

bool HasImageEffects(const ImageEffectChain* chain) { return chain != nullptr && chain->HasEffects(); }

bool NeedsIntermediateTarget(int32_t renderingPath, const CameraMultisampleState& multisample,
                             const ImageEffectChain* chain) {
  if (renderingPath == 2 || renderingPath == 3) return true;
  if (!multisample.supported || multisample.presetSamples < 2 || multisample.ruledOut) {
    return chain != nullptr && chain->firstList.size != 0;
  }
  if (!multisample.intermediateTargetsAllowed) return false;
  return HasImageEffects(chain);
}

void ClearCameraPixelRect(RenderDevice& device, uint32_t mask, const FloatRect& pixelRect, const FloatColor& color) {
  RectInt previous;
  device.GetViewport(&previous);
  RectInt area;
  RoundRectToPixels(area, pixelRect);
  device.SetViewport(area);
  const float rgba[4] = {color.r, color.g, color.b, color.a};
  device.Clear(mask, rgba, 1.0f, 0);
  device.SetViewport(previous);
}

void ClearCameraWithFlags(RenderDevice& device, int32_t clearMode, const FloatRect& pixelRect, const FloatColor& color,
                          bool skyDrawn, bool colorOnly, bool deviceWantsFullClears) {
  const uint32_t mask = ComputeCameraClearMask(clearMode, skyDrawn, deviceWantsFullClears, colorOnly);
  if (mask == 0) return;
  ClearCameraPixelRect(device, mask, pixelRect, color);
}

namespace {

void SetBuiltinVector(RenderDevice& device, const char* name, const Float4& value) {
  int32_t index = -1;
  if (!FindBuiltinVectorName(name, &index)) return;
  float* slot = device.builtins.vectors[index];
  slot[0] = value.x;
  slot[1] = value.y;
  slot[2] = value.z;
  slot[3] = value.w;
}

}  // namespace

void SetCameraShaderValues(Camera& camera, RenderDevice& device) {
  BuildBuiltinPropertyNameTables();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  const Float3 position = camera.GetCameraToWorldMatrix().GetTranslation();
  SetBuiltinVector(device, "_ViewPosition", {position.x, position.y, position.z, 0.0f});
  const float n = camera.GetProjectionNear();
  const float f = camera.GetProjectionFar();
  const bool flipped = device.invertProjection;
  SetBuiltinVector(device, "_ProjectionInfo", ComputeCameraProjectionValues(flipped, n, f));
  const FloatRect rect = camera.ComputePixelRect();
  SetBuiltinVector(device, "_ScreenInfo", ComputeCameraScreenValues(rect.width, rect.height));
  SetBuiltinVector(device, "_DepthInfo", ComputeCameraDepthValues(n, f, caps != nullptr && caps->reversedDepth != 0));
  const Matrix44& projection = camera.GetProjectionMatrix();
  const bool orthographic = projection.Get(3, 0) == 0.0f && projection.Get(3, 1) == 0.0f &&
                            projection.Get(3, 2) == 0.0f && projection.Get(3, 3) == 1.0f;
  const float size = camera.GetOrthographicSize();
  SetBuiltinVector(device, "_OrthoInfo", {size * camera.GetAspect(), size, 0.0f, orthographic ? 1.0f : 0.0f});
}

bool Camera::NeedsIntermediateTarget() {
  return ::NeedsIntermediateTarget(GetEffectiveRenderingPath(), GetCameraMultisampleState(),
                                   GetCameraServices().GetImageEffectChain(renderLoop));
}

void Camera::ClearWithFlags(int32_t clearMode, const FloatRect& pixelRect, const FloatColor& color, bool skyDrawn,
                            bool colorOnly) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device == nullptr) return;
  ClearCameraWithFlags(*device, clearMode, pixelRect, color, skyDrawn, colorOnly,
                       GetCameraServices().DeviceWantsFullClears());
}

void Camera::SetShaderValues() {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  if (device != nullptr) SetCameraShaderValues(*this, *device);
}
