// What a render outside the frame's own camera walk puts back when it is done: the device's
// viewport, matrices and one-byte state flag, the current camera and active render target, and the
// two global depth-texture bindings (SavedRenderContext); the device frame such a render begins
// when none is open (DeviceFrameScope); and the six cube faces' view rotations (CubeFaceTable),
// shared by cube-map renders and the sky's ambient capture. Main thread.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/device_types.h"
#include "graphics/device/programs/shader_value_sheet.h"

class Camera;
class RenderDevice;
class RenderTarget;
struct ShaderRenderState;

struct SavedRenderContext {
  uint32_t words[2];
  RectInt viewport;
  Camera* camera;
  RenderTarget* activeTarget;
  uint8_t deviceStateFlag;
  Matrix44 world;
  Matrix44 view;
  Matrix44 projection;
  ShaderTextureValue depthTexture;
  ShaderTextureValue depthNormalsTexture;
  uint8_t hasDepthTexture;
  uint8_t hasDepthNormalsTexture;

  // Zeros and two empty bindings.
  void Construct();
  void Capture(ShaderRenderState& renderState);
  void Restore(ShaderRenderState& renderState);
};

struct DeviceFrameScope {
  uint8_t canRender = 0;
  uint8_t beganFrame = 0;

  // Begins a device frame when none is open; canRender is the device's answer (1 inside a frame).
  void Begin();
  void End();
};

// Rows (right, up, back) of each face's view rotation, in the graphics interfaces' face order
// (+X, -X, +Y, -Y, +Z, -Z).
struct CubeFace {
  Float3 right;
  Float3 up;
  Float3 back;
};
extern const CubeFace kCubeFaceTable[6];
// The face's rotation rows as a view matrix.
Matrix44 CubeFaceViewMatrix(int32_t face);
