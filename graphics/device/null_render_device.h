// NullRenderDevice: the device of renderer kind 4. It accepts every RenderDevice operation and
// renders nothing, so the whole engine can run its frames without a graphics interface (batch mode,
// or a command line that forces the null device). Its matrix getters always answer the identity,
// its viewport is {0, 0, 1, 1} and it keeps only which surfaces are bound; its buffers are plain
// memory, so geometry written through them (the dynamic chunks) is written as on any device. While
// the process's device record is open when the device is made, the frames, clears, viewports,
// matrices and draws it is asked for are written to it.
#pragma once

#include "graphics/device/render_device.h"

class NullDeviceRecord;

class NullRenderDevice : public RenderDevice {
 public:
  NullRenderDevice();
  ~NullRenderDevice() override;

#define ENGINE_NULL_DEVICE_DECLARE_Inherit(result, name, parameters)
#define ENGINE_NULL_DEVICE_DECLARE_Own(result, name, parameters) result name parameters override;
#define ENGINE_NULL_DEVICE_DECLARE(kind, result, name, parameters, arguments, base, null, command) \
  ENGINE_NULL_DEVICE_DECLARE_##null(result, name, parameters)
  ENGINE_RENDER_DEVICE_OPERATIONS(ENGINE_NULL_DEVICE_DECLARE)
#undef ENGINE_NULL_DEVICE_DECLARE
#undef ENGINE_NULL_DEVICE_DECLARE_Own
#undef ENGINE_NULL_DEVICE_DECLARE_Inherit

  // The dynamic vertex buffer CreateDynamicVertexBuffer makes: one exact buffer per chunk.
  int32_t dynamicBufferKind = 1;
  int32_t minimumVertexBytes = 0;
  int32_t minimumIndexBytes = 0;
  NullDeviceRecord* record = nullptr;

 private:
  enum { kIdentityWorld, kIdentityView, kIdentityProjection, kIdentityDeviceProjection, kIdentityCount };
  Matrix44 identities_[kIdentityCount];
  RenderSurface* activeColor_[kMaxColorSurfaces] = {};
  RenderSurface* activeDepth_ = nullptr;
  int32_t activeColorCount_ = 1;
};

// Fills the graphics capabilities with the null device's, logs them and builds the device; null only
// when the device cannot be allocated.
RenderDevice* CreateNullDevice();
// Tests replace the main device here and free their own; `game`'s main-device teardown frees it.
void DestroyNullDevice(RenderDevice* device);
