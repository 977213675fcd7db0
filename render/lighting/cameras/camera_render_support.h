// What a camera answers and does while it renders, beside the camera: whether it needs an
// intermediate target, its anti-aliasing samples, whether it renders straight into its target, the
// surfaces it binds and their resolves, how its pixel rectangle is cleared, and the per-camera values
// the shaders read (view position and matrices, projection, screen, depth and orthographic values).
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/vector_math.h"

class Camera;
class RenderDevice;
class RenderSurface;
class RenderTarget;
struct CameraViewSummary;
struct ImageEffectChain;
struct ShaderRenderState;

// The resolve mode of a camera's multisampled surfaces.
constexpr int32_t kCameraResolveMode = 4;
// The global matrix property of the view with y flipped.
extern const char* const kFlippedViewPropertyName;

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
// 1 without multisampling or on paths 2 and 3; a target texture's own value; else the preset's when
// multisampled intermediate targets are allowed.
int32_t ComputeCameraAntiAliasingSamples(int32_t renderingPath, const CameraMultisampleState& multisample,
                                         const RenderTarget* targetTexture);
// firstColorSurface: entry 0 of the camera's colour surfaces (null for none).
bool ComputeRendersStraightToTarget(bool needsIntermediate, bool hasTargetTexture,
                                    const RenderSurface* firstColorSurface, const CameraMultisampleState& multisample,
                                    int32_t clearFlags);

// A multisampled colour surface (and then its depth surface) resolved in place on the current
// device; single-sampled surfaces are left alone.
void ResolveSurfaces(RenderSurface* color, RenderSurface* depth);
// The target's surfaces, or the device's current colour and depth surfaces for null.
void ResolveTargetSurfaces(RenderTarget* target);

// The camera's clear of its pixel rectangle through the device: mode 4 never clears. The clear runs
// outside stereo; on the current device it goes through the target clear (quad where the device cannot
// clear part of its target).
void ClearCameraWithFlags(RenderDevice& device, int32_t clearMode, const FloatRect& pixelRect, const FloatColor& color,
                          bool skyDrawn, bool colorOnly, bool deviceWantsFullClears);
void ClearCameraPixelRect(RenderDevice& device, uint32_t mask, const FloatRect& pixelRect, const FloatColor& color);

// The per-camera vectors and matrices into the device's built-in block and, with a render state, the
// flipped view into its global values.
void SetCameraShaderValues(Camera& camera, RenderDevice& device, ShaderRenderState* state, const CameraViewSummary& view);
