// What a camera answers and does while it renders, beside the camera: whether it needs an
// intermediate target, how its pixel rectangle is cleared, and the per-camera values the shaders
// read (view position, projection, screen, depth and orthographic values).
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

class Camera;
class RenderDevice;
struct ImageEffectChain;

// The clear mask a camera's clear mode gives (bit 0 colour, 1 depth, 2 stencil); 0 for no clear.
uint32_t ComputeCameraClearMask(int32_t clearMode, bool skyDrawn, bool deviceWantsFullClears, bool colorOnly);

// 1 / value, or 1 for a zero value.
float ReciprocalOrOne(float value);
// (1 - f/n, f/n, (1 - f/n)/f, (f/n)/f), or with reversed depth (f/n - 1, 1, (f/n - 1)/f, 1/f).
Float4 ComputeCameraDepthValues(float nearPlane, float farPlane, bool reversedDepth);
// (w, h, 1 + 1/w, 1 + 1/h).
Float4 ComputeCameraScreenValues(float width, float height);
// (flip sign, n, f, 1/f).
Float4 ComputeCameraProjectionValues(bool flippedProjection, float nearPlane, float farPlane);

// The multisampling facts the intermediate-target question reads.
struct CameraMultisampleState {
  bool supported;
  bool ruledOut;
  bool intermediateTargetsAllowed;
  int32_t presetSamples;
};
// From the device's capabilities and the current render preset.
CameraMultisampleState GetCameraMultisampleState();
bool NeedsIntermediateTarget(int32_t renderingPath, const CameraMultisampleState& multisample,
                             const ImageEffectChain* chain);
bool HasImageEffects(const ImageEffectChain* chain);

// The camera's clear of its pixel rectangle through the device: mode 4 never clears.
void ClearCameraWithFlags(RenderDevice& device, int32_t clearMode, const FloatRect& pixelRect, const FloatColor& color,
                          bool skyDrawn, bool colorOnly, bool deviceWantsFullClears);
void ClearCameraPixelRect(RenderDevice& device, uint32_t mask, const FloatRect& pixelRect, const FloatColor& color);

// The per-camera vectors into the device's built-in block.
void SetCameraShaderValues(Camera& camera, RenderDevice& device);
