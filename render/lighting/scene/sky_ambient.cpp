#include "render/lighting/scene/sky_ambient.h"

#include <cassert>
#include <cmath>
#include <cstring>

#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/saved_render_context.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/sky/sky_drawing.h"
#include "render/textures/image/image_view.h"
#include "render/textures/image/texture_format.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

const int32_t kSkyPassOrder[6] = {2, 3, 4, 5, 0, 1};

namespace {

constexpr double kUnit = 1.0;    // unit term of the texel coordinates and of w
constexpr double kSpan = 2.0;    // a face spans (-1, 1)
constexpr double kWeightNumerator = 4.0;
constexpr double kFullSphere = 4.0 * 3.14159265358979323846;
constexpr double kFaceCount = 6.0;
constexpr float kByteScale = 1.0f / 255.0f;
constexpr float kNoSunZ = -1.0f;
constexpr float kCaptureNear = 0.1f;
constexpr float kCaptureFar = 10.0f;
constexpr float kCaptureFieldOfView = 90.0f;
constexpr int32_t kFloatTargetFormat = 2;
constexpr int32_t kByteTargetFormat = 0;
constexpr int32_t kCaptureDepthMode = 1;
constexpr int32_t kSkyFacePasses = 6;
constexpr uint32_t kClearAll = 7;

template <typename ReadTexel>
void ProjectFace(const ImageView& image, const Float3& uAxis, const Float3& vAxis, const Float3& centre, float scale,
                 bool linearize, SphericalHarmonicsL2& sh, ReadTexel read) {
  const int32_t n = image.width;
  // A one-texel face has no step between texel centres.
  assert(n >= 2);
  if (n < 2 || image.height != n || image.pixels == nullptr) return;
  float accumulator[3][9] = {};
  double total = 0.0;
  const double start = kUnit / n - kUnit;
  const double step = (kUnit - kUnit / n) * kSpan / (n - kUnit);
  for (int32_t h = 0; h < n; ++h) {
    const double v = start + h * step;
    for (int32_t i = 0; i < n; ++i) {
      const double u = start + i * step;
      const double w = u * u + kUnit + v * v;
      const double weight = kWeightNumerator / (std::sqrt(w) * w);
      Float3 direction{centre.x + static_cast<float>(u) * uAxis.x + static_cast<float>(v) * vAxis.x,
                       centre.y + static_cast<float>(u) * uAxis.y + static_cast<float>(v) * vAxis.y,
                       centre.z + static_cast<float>(u) * uAxis.z + static_cast<float>(v) * vAxis.z};
      const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
      direction = {direction.x / length, direction.y / length, direction.z / length};
      float color[3];
      read(image, i, h, color);
      float basis[9];
      SphericalHarmonicsL2::EvaluateBasis(direction, basis);
      for (int32_t c = 0; c < 3; ++c) {
        float value = color[c] * scale;
        if (linearize) value = SrgbToLinear(value);
        for (int32_t k = 0; k < 9; ++k) accumulator[c][k] += basis[k] * value * static_cast<float>(weight);
      }
      total += weight;
    }
  }
  SphericalHarmonicsL2 face;
  for (int32_t c = 0; c < 3; ++c) {
    for (int32_t k = 0; k < 9; ++k) {
      face.coefficients[c * 9 + k] = accumulator[c][k] * SphericalHarmonicsL2::GetIrradianceScale(k);
    }
  }
  sh.AddWeighted(face, static_cast<float>(kFullSphere / total / kFaceCount));
}

void SetSkyLightValues(RenderDevice& device, ShaderRenderState& state) {
  Float3 direction{0.0f, 0.0f, kNoSunZ};
  SceneRenderSettings* settings = GetGlobalSlot25();
  if (const Light* sun = settings != nullptr ? settings->GetSunLight() : nullptr) {
    if (const TransformComponent* transform = sun->GetOwner() != nullptr ? GetTransformOfEntity(sun->GetOwner()) : nullptr) {
      direction = transform->RotateDirectionToWorld({0.0f, 0.0f, kNoSunZ});
    }
  }
  const BuiltinLightValueIds ids = ResolveBuiltinLightValueIds();
  WriteLightVector(device, state, ids.lightColor0, {0.0f, 0.0f, 0.0f, 0.0f});
  WriteLightVector(device, state, ids.lightPosition0, {direction.x, direction.y, direction.z, 0.0f});
}

}  // namespace

void ProjectCubeFaceToSphericalHarmonics(const ImageView& image, const Float3& uAxis, const Float3& vAxis,
                                         const Float3& centre, float scale, bool linearize, SphericalHarmonicsL2& sh) {
  ProjectFace(image, uAxis, vAxis, centre, scale, linearize, sh, [](const ImageView& view, int32_t x, int32_t y, float* out) {
    float texel[4];
    std::memcpy(texel, view.pixels + static_cast<size_t>(y) * view.rowBytes + static_cast<size_t>(x) * sizeof texel,
                sizeof texel);
    out[0] = texel[1];
    out[1] = texel[2];
    out[2] = texel[3];
  });
}

void ProjectCubeFaceToSphericalHarmonics8(const ImageView& image, const Float3& uAxis, const Float3& vAxis,
                                          const Float3& centre, float scale, bool linearize, SphericalHarmonicsL2& sh) {
  ProjectFace(image, uAxis, vAxis, centre, scale, linearize, sh, [](const ImageView& view, int32_t x, int32_t y, float* out) {
    const uint8_t* texel = view.pixels + static_cast<size_t>(y) * view.rowBytes + static_cast<size_t>(x) * 4;
    out[0] = texel[1];
    out[1] = texel[2];
    out[2] = texel[3];
  });
}

bool ComputeAmbientFromSky(Material& skyMaterial, int32_t faceSize, SphericalHarmonicsL2& sh, bool* usedFloatTarget) {
  if (usedFloatTarget != nullptr) *usedFloatTarget = false;
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (device == nullptr || state == nullptr || caps == nullptr || faceSize < 2) return false;
  DeviceFrameScope frame;
  frame.Begin();
  if (frame.canRender == 0) {
    frame.End();
    return false;
  }
  bool floatTarget = caps->IsRenderTextureFormatSupported(kFloatTargetFormat);
  RenderTarget* target = nullptr;
  if (floatTarget) {
    target = GetRenderTargetPool().Acquire(faceSize, faceSize, kCaptureDepthMode, kFloatTargetFormat, 0, 0, nullptr, 1);
  }
  if (target == nullptr) {
    floatTarget = false;
    target = GetRenderTargetPool().Acquire(faceSize, faceSize, kCaptureDepthMode, kByteTargetFormat, 0, 0, nullptr, 1);
  }
  if (target == nullptr) {
    frame.End();
    return false;
  }
  if (usedFloatTarget != nullptr) *usedFloatTarget = floatTarget;

  SavedRenderContext saved;
  saved.Construct();
  saved.Capture(*state);
  ImageView image;
  if (!image.Allocate(faceSize, faceSize, floatTarget ? kPixelFormatARGBFloat : kPixelFormatARGB32)) {
    GetRenderTargetPool().Release(target);
    frame.End();
    return false;
  }
  RenderTarget::SetActive(target, 0, -1, 0, 0);
  Matrix44 projection;
  projection.SetPerspective(kCaptureFieldOfView, 1.0f, kCaptureNear, kCaptureFar);
  device->SetProjectionMatrix(projection);
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrix(identity);
  SetSkyLightValues(*device, *state);
  const bool linearize = target->sRGB || GetColorSpaceSetting() == 0;
  const bool sixPasses = skyMaterial.GetPassCount() == kSkyFacePasses;
  const bool flip = caps->renderTargets.noRenderTargetFlip == 0;
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t face = 0; face < 6; ++face) {
    device->SetViewMatrix(CubeFaceViewMatrix(face));
    device->Clear(kClearAll, clear, 1.0f, 0);
    if (sixPasses) {
      DrawSkyFace(skyMaterial, kSkyPassOrder[face]);
    } else {
      DrawSkySphere(skyMaterial);
    }
    device->ReadPixels(&image, 0, 0, faceSize, faceSize, 0, 0);
    if (flip) image.FlipVertically();
    const CubeFace& axes = kCubeFaceTable[face];
    const Float3 centre{-axes.back.x, -axes.back.y, -axes.back.z};
    if (floatTarget) {
      ProjectCubeFaceToSphericalHarmonics(image, axes.right, axes.up, centre, 1.0f, linearize, sh);
    } else {
      ProjectCubeFaceToSphericalHarmonics8(image, axes.right, axes.up, centre, kByteScale, linearize, sh);
    }
  }
  saved.Restore(*state);
  GetRenderTargetPool().Release(target);
  image.Free();
  frame.End();
  return true;
}

bool ComputeSkyAmbient(Material* skyMaterial, SphericalHarmonicsL2& sh) {
  sh.Clear();
  if (skyMaterial == nullptr) return false;
  return ComputeAmbientFromSky(*skyMaterial, kSkyAmbientFaceSize, sh, nullptr);
}
