// RenderSurface: the base record of colour and depth surfaces. Each back-end extends it with its
// native objects and says how large its record is through RenderDevice::GetRenderSurfaceRecordSize;
// the base part is plain data, so devices create, copy and free records as bytes.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"

// Added to a surface's flags when the back-end could not create its resource.
constexpr uint32_t kRenderSurfaceCreationFailed = 0x40;
// The dimension whose depth surfaces hold two depth entries.
constexpr int32_t kSurfaceDimensionCubeArray = 5;

class RenderSurface {
 public:
  TextureId textureId;  // 0 for none
  int32_t width;
  int32_t height;
  int32_t depth;    // colour: depth or slice count as given; depth surfaces: 2 for a cube array, else 1
  int32_t samples;  // 1 when allocated
  uint32_t flags;   // the creator's flags, plus kRenderSurfaceCreationFailed
  int32_t dimension;
  // Zero at creation; moved into the next RenderTargetSetup that binds the surface.
  uint8_t pending[2];
  uint8_t color;       // 1 colour surface, 0 depth surface
  uint8_t backBuffer;  // the device's back-buffer surfaces are never destroyed by a release
};
static_assert(sizeof(RenderSurface) == 32, "the base surface record holds no pointers");
