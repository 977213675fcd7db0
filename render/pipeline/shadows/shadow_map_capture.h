// A read-back of one shadow map for whoever debugs shadows: armed before a frame's cameras render,
// the next map drawn (after its casters, before any pass reads it) has its depth read back from its
// depth target and kept with the light's views, until it is taken. Main thread only, like the
// render loop that draws the maps.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/math/matrix44.h"
#include "graphics/device/device_types.h"
#include "render/pipeline/shadows/shadow_map_data.h"

class RenderTarget;

// One view the map was drawn with: its viewport in the map and the light's matrices (the ones the
// device was given for it).
struct ShadowMapCaptureView {
  RectInt tile;
  Matrix44 view;
  Matrix44 projection;
};

struct ShadowMapCapture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t lightType = 0;
  std::unique_ptr<float[]> depth;  // width x height depths in 0..1, in the rows the device stores
  int32_t viewCount = 0;
  ShadowMapCaptureView views[kMaxShadowCascades];
};

void ArmShadowMapCapture();
void DisarmShadowMapCapture();
bool IsShadowMapCaptureArmed();
// RenderShadowMap's hand-over: when armed, reads target's depth (the map just drawn for data) and
// disarms. A map of a point light (six faces) is refused with a report.
void CaptureShadowMapIfArmed(const ShadowMapData& data, RenderTarget* target);
// Moves the capture taken since arming into out; false while there is none.
bool TakeShadowMapCapture(ShadowMapCapture* out);
