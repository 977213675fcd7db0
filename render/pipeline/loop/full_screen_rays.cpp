/*
 * Draws an immediate-mode quad whose corners carry camera rays, and for a stereo eye narrows the
 * device to that eye around the draw. DrawFullScreenRaysAllEyes picks the eyes and calls
 * DrawFullScreenRays for them. The caller applies the pass beforehand, since only the result of
 * applying it arrives here.
 */
#include "render/pipeline/loop/full_screen_rays.h"

#include "foundation/math/matrix44.h"
#include "graphics/device/render_device.h"
#include "render/lighting/cameras/camera.h"

namespace {
// Immediate-mode quads.
constexpr int32_t kImmediateQuads = 2;
constexpr int32_t kBothEyesMask = 3;
}  // namespace

void DrawFullScreenRays(RenderDevice& device, Camera& camera, const uint32_t* appliedPass, const FloatRect& rect,
                        float depth, int32_t eye) {
  const bool stereoEye = eye == 0 || eye == 1;
  if (stereoEye) {
    Matrix44 identity;
    identity.SetIdentity();
    device.SetStereoEyeMask(1 << eye);
    device.SetStereoMatrix(eye, kStereoView, identity);
  }
  Float3 rays[4];
  camera.CalculateFrustumCorners(rect, depth, stereoEye ? eye : kMonoEye, rays);
  // The loop below pairs corners[i] with rays[i], so this order has to match the one
  // CalculateFrustumCorners writes. The unit rectangle gives (0,0), (0,1), (1,1), (1,0).
  const float corners[4][2] = {{rect.x, rect.y},
                               {rect.x, rect.y + rect.height},
                               {rect.x + rect.width, rect.y + rect.height},
                               {rect.x + rect.width, rect.y}};
  // A null appliedPass gives an empty channel mask, 0.
  const int32_t channels = appliedPass != nullptr ? static_cast<int32_t>(*appliedPass) : 0;
  device.ImmediateBegin(kImmediateQuads, &channels);
  for (int32_t i = 0; i < 4; ++i) {
    device.ImmediateTexCoordUnit(0, rays[i].x, rays[i].y, rays[i].z);
    device.ImmediateVertex(corners[i][0], corners[i][1], 0.1f);
  }
  device.ImmediateEnd();
  if (stereoEye) device.SetStereoEyeMask(kBothEyesMask);
}

void DrawFullScreenRaysAllEyes(RenderDevice& device, Camera& camera, const uint32_t* appliedPass,
                               const FloatRect& rect, float depth) {
  if (camera.RendersToStereoDisplay()) {
    DrawFullScreenRays(device, camera, appliedPass, rect, depth, 0);
    DrawFullScreenRays(device, camera, appliedPass, rect, depth, 1);
  } else {
    DrawFullScreenRays(device, camera, appliedPass, rect, depth, kMonoEye);
  }
}
