// Drawing a camera's sky: matrices that keep the sky around the camera at an effectively infinite
// distance, the sun's light values, then the sky material as six textured faces (a material of
// exactly six passes) or on the shared sphere (every pass of kind 0, 1 or 4).
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"

class Camera;
class Material;
class RenderDevice;

// The sky's world scale is the camera's far plane times this, and its near plane the camera's times
// kSkyNearScale; stereo worlds scale by far x kSkyStereoScale / sqrt(kSkyStereoDivisor) (the cube's
// corners on the far plane).
constexpr float kSkyFarScale = 10.0f;
constexpr float kSkyNearScale = 1.0f;
constexpr float kSkyStereoScale = 1.0f;
constexpr float kSkyStereoDivisor = 3.0f;
// An infinite far plane, kept a hair inside the depth range: element 10 and element 14 / near.
constexpr float kSkyDepthScale = -1.0f + 1e-5f;
constexpr float kSkyDepthOffset = -2.0f + 1e-5f;

// The material of the camera entity's enabled sky component, else the scene render settings' sky
// material; null for none (a reference that does not resolve counts as none, without a report).
Material* FindCameraSkyMaterial(Camera& camera);

// Nothing without a material. Saves and restores the device's matrices.
void DrawSky(Material* material, Camera& camera);
void SetSkyMatrices(Camera& camera, RenderDevice& device);
void SetSkyMatricesForStereo(RenderDevice& device, Camera& camera);
// The projection a sky draws with from a base projection: the infinite far plane for nearPlane.
Matrix44 MakeSkyProjection(const Matrix44& base, float nearPlane);
void SetSkyShaderValues(Camera& camera, RenderDevice& device);
void DrawSkyFace(Material& material, int32_t face);
void DrawSkySphere(Material& material);

// Set: the sun's colour reaches the sky as black (its direction still does).
// Entry point for callers outside the engine: nothing in game turns the sun's colour off.
void SetSkySunColorDisabled(bool disabled);
