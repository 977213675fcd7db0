/*
 * Keeps one pending request and one finished read-back in a single global state. Arming clears
 * both; the first map handed over with a target then uses the request up, whether or not the read
 * succeeds, and a finished capture waits until it is moved out. Nothing here locks, so the calls
 * must stay on one thread.
 */
#include "render/pipeline/shadows/shadow_map_capture.h"

#include <new>
#include <utility>

#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "render/pipeline/shadows/light_render_data.h"
#include "render/pipeline/shadows/shadow_map_rendering.h"
#include "render/textures/targets/render_target.h"

namespace {

struct CaptureState {
  bool armed = false;
  bool taken = false;
  ShadowMapCapture capture;
};
CaptureState gCapture;

// The views the map was drawn with, as RenderShadowJob gives them to the device.
int32_t CollectViews(const ShadowMapData& data, ShadowMapCaptureView* views) {
  if (data.lightType != kLightTypeDirectional) {
    views[0] = {{0, 0, data.width, data.height}, data.spotView, data.spotProjection};
    return 1;
  }
  int32_t count = 0, k = 0;
  for (int32_t row = 0; row < data.gridRows; ++row) {
    for (int32_t column = 0; column < data.gridColumns && k < data.cascadeCount; ++column, ++k) {
      const ShadowCascadeRecord& cascade = data.cascades[k];
      // A disabled cascade is left out and later ones move up: with only cascades 0 and 2 enabled,
      // views[1] holds cascade 2 and the count is 2.
      if (cascade.enabled == 0) continue;
      views[count++] = {{column * data.tileWidth, row * data.tileHeight, data.tileWidth, data.tileHeight}, cascade.view,
                        cascade.projection};
    }
  }
  return count;
}

}  // namespace

void ArmShadowMapCapture() {
  gCapture.armed = true;
  gCapture.taken = false;
  gCapture.capture = ShadowMapCapture{};
}

// Drops the pending request; a capture already taken can still be fetched.
void DisarmShadowMapCapture() { gCapture.armed = false; }

bool IsShadowMapCaptureArmed() { return gCapture.armed; }

void CaptureShadowMapIfArmed(const ShadowMapData& data, RenderTarget* target) {
  if (!gCapture.armed || target == nullptr) return;
  // Cleared before the checks below, so a map that cannot be read is not followed by a try on the
  // next one; the caller has to arm again.
  gCapture.armed = false;
  RenderDevice* device = GetCurrentRenderDevice();
  if (device == nullptr) return;
  if (data.lightType == kLightTypePoint) {
    ENGINE_ERROR("A point light's shadow map has six faces; only directional and spot maps are captured");
    return;
  }
  if (data.width <= 0 || data.height <= 0 || data.width > 16384 || data.height > 16384) {
    ENGINE_ERROR("The shadow map to capture has no usable size (%d x %d)", data.width, data.height);
    return;
  }
  // Filled as a local, so a failure on the way leaves the stored capture empty, as arming left it.
  ShadowMapCapture capture;
  capture.width = data.width;
  capture.height = data.height;
  capture.lightType = data.lightType;
  capture.depth.reset(new (std::nothrow) float[static_cast<size_t>(data.width) * static_cast<size_t>(data.height)]);
  if (capture.depth == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the captured shadow map");
    return;
  }
  // ReadDepthPixels is given no target, so the map has to be the active one; it stays active
  // afterwards.
  RenderTarget::SetActive(target, 0, -1, 0, kShadowTargetBindFlags);
  if (!device->ReadDepthPixels(0, 0, data.width, data.height, capture.depth.get())) {
    ENGINE_ERROR("The device could not read the shadow map's depth back; no shadow map is captured");
    return;
  }
  capture.viewCount = CollectViews(data, capture.views);
  gCapture.capture = std::move(capture);
  gCapture.taken = true;
}

bool TakeShadowMapCapture(ShadowMapCapture* out) {
  if (!gCapture.taken || out == nullptr) return false;
  *out = std::move(gCapture.capture);
  gCapture.taken = false;
  return true;
}
