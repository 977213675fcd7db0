// The float constant registers of one Direct3D 9 shader stage as the back-end last wrote them:
// changes are collected into ranges of registers (contiguous changes merge) and each range goes to
// Direct3D in one call before a draw; a single register written again with its uploaded value is
// not sent again.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "platform/d3d9/d3d9_api.h"

constexpr int32_t kD3D9ConstantRegisters = 256;
// The vertex register the viewport writes: (-1 / width, 1 / height, 0, 0), which the vertex programs
// add to their position to move pixel centres onto the rasterizer's grid.
constexpr int32_t kD3D9PixelCenterRegister = 255;

// Register states.
constexpr uint8_t kShadowNeverUploaded = 0;
constexpr uint8_t kShadowUploaded = 1;
constexpr uint8_t kShadowQueued = 3;

struct ConstantShadowRange {
  int32_t first;
  int32_t end;  // exclusive
};

struct ConstantShadow {
  bool pixel = false;  // which of the two register sets the uploads go to
  uint8_t state[kD3D9ConstantRegisters] = {};
  float values[kD3D9ConstantRegisters][4] = {};
  DynamicArray<ConstantShadowRange> dirty;
};

// Writes count registers from first; false (reported, nothing written) when they leave the 256
// registers or the range cannot be queued.
bool SetShadowConstants(ConstantShadow& shadow, int32_t first, const float* values, int32_t count);
// Sends every queued range in order, then marks its registers uploaded.
void UploadShadow(ConstantShadow& shadow, IDirect3DDevice9* device);
// Every register is sent again at its next change (the device's state was lost or reset); ranges
// already queued are still sent.
void ForgetShadowUploads(ConstantShadow& shadow);
