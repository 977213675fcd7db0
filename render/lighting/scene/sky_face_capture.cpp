/*
 * Renders the sky once per cube face into one pooled target and passes each image to a visitor.
 * CaptureSkyFaces first secures everything that can fail, namely the device frame, a target and
 * the image memory, and only then sets up matrices and light values and enters the loop. The
 * target and the image are reused for all six faces, so a visitor must finish with the pixels, or
 * copy them, before it returns. The saved context is captured before the first change and restored
 * after the last face.
 */
#include "render/lighting/scene/sky_face_capture.h"

#include "foundation/math/gradient.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/saved_render_context.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/scene/sky_ambient.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/sky/sky_drawing.h"
#include "graphics/pixel_formats/image_view.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/material.h"
#include "render/textures/targets/render_target.h"
#include "render/textures/targets/render_target_pool.h"

// Indexed by face, giving the pass: face 0 (+X) draws pass 2 and face 4 (+Z) draws pass 0. The
// extern declaration in sky_ambient.h gives this constant external linkage; without that include
// it would be local to this source.
const int32_t kSkyPassOrder[6] = {2, 3, 4, 5, 0, 1};

namespace {

constexpr float kNoSunZ = -1.0f;
constexpr float kCaptureNear = 0.1f;
constexpr float kCaptureFar = 10.0f;
constexpr float kCaptureFieldOfView = 90.0f;
constexpr int32_t kFloatTargetFormat = 2;
constexpr int32_t kByteTargetFormat = 0;
constexpr int32_t kCaptureDepthMode = 1;
constexpr int32_t kSkyFacePasses = 6;
constexpr uint32_t kClearAll = 7;

// Gives the sky shader the sun's direction with a black light colour. The direction is the sun's
// local -Z axis turned into world space, or plain world -Z when the settings, the sun, its owner
// or the transform is missing.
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

bool CaptureSkyFaces(Material& skyMaterial, int32_t faceSize, SkyFaceVisitor visit, void* context,
                     SkyFaceCaptureInfo* usedInfo) {
  RenderDevice* device = GetCurrentOrMainRenderDevice();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  const GraphicsCapabilities* caps = GetGraphicsCapabilities();
  if (device == nullptr || state == nullptr || caps == nullptr || faceSize < 2) return false;
  DeviceFrameScope frame;
  frame.Begin();
  // End is called even when the frame cannot render, as on every later way out, so that it pairs
  // with Begin.
  if (frame.canRender == 0) {
    frame.End();
    return false;
  }
  bool floatTarget = caps->IsRenderTextureFormatSupported(kFloatTargetFormat);
  RenderTarget* target = nullptr;
  if (floatTarget) {
    target = GetRenderTargetPool().Acquire(faceSize, faceSize, kCaptureDepthMode, kFloatTargetFormat, 0, 0, nullptr, 1);
  }
  // Reached when float targets are unsupported and also when the pool had none to give. Clearing
  // floatTarget keeps the image format and the info for the visitor in step with the target really
  // used.
  if (target == nullptr) {
    floatTarget = false;
    target = GetRenderTargetPool().Acquire(faceSize, faceSize, kCaptureDepthMode, kByteTargetFormat, 0, 0, nullptr, 1);
  }
  if (target == nullptr) {
    frame.End();
    return false;
  }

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
  // A 90 degree square view covers exactly one cube face, so the six views meet without gaps or
  // overlap.
  Matrix44 projection;
  projection.SetPerspective(kCaptureFieldOfView, 1.0f, kCaptureNear, kCaptureFar);
  device->SetProjectionMatrix(projection);
  Matrix44 identity;
  identity.SetIdentity();
  device->SetWorldMatrix(identity);
  SetSkyLightValues(*device, *state);
  const SkyFaceCaptureInfo info{floatTarget, target->sRGB || GetColorSpaceSetting() == 0};
  // Written before the first visit, so the caller's copy is already valid while the visitor runs.
  if (usedInfo != nullptr) *usedInfo = info;
  const bool sixPasses = skyMaterial.GetPassCount() == kSkyFacePasses;
  const bool flip = caps->renderTargets.noRenderTargetFlip == 0;
  const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t face = 0; face < 6; ++face) {
    device->SetViewMatrix(CubeFaceViewMatrix(face));
    // The same target serves every face, so colour and depth of the previous one must go first.
    device->Clear(kClearAll, clear, 1.0f, 0);
    if (sixPasses) {
      DrawSkyFace(skyMaterial, kSkyPassOrder[face]);
    } else {
      DrawSkySphere(skyMaterial);
    }
    device->ReadPixels(&image, 0, 0, faceSize, faceSize, 0, 0);
    // Flipping by the device's convention makes the first row the top of the face on every back
    // end, as the visitor expects.
    if (flip) image.FlipVertically();
    visit(context, image, face, info);
  }
  saved.Restore(*state);
  GetRenderTargetPool().Release(target);
  image.Free();
  frame.End();
  return true;
}
