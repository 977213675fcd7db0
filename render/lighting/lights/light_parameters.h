// What shaders and the device receive of lights while forward passes draw: the light-kind keywords,
// the light texture matrix, the per-pixel light, the four packed vertex lights with the main light,
// up to eight view-space lights, and the per-light scissor rectangle.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "foundation/math/small_value_types.h"
#include "graphics/device/device_types.h"
#include "render/lighting/lights/light_falloff.h"
#include "render/lighting/lights/visible_light_list.h"

class RenderDevice;
class Light;
struct ShaderRenderState;
struct ObjectLightSet;

// Cookie projection: spot scale, directional offset.
constexpr double kSpotCookieProjectionScale = 2.0;
constexpr float kDirectionalCookieOffset = 0.5f;
// The spot angle in degrees to radians: angle / 180 x 2 x (pi / 2).
constexpr double kSpotAngleDegrees = 180.0;
constexpr double kSpotAngleHalfPi = 1.57079632679489661923;
// Outer and inner cone angles as fractions of the spot angle.
constexpr double kSpotOuterConeFactor = 0.5;
constexpr double kSpotInnerConeFactor = 0.375;
// Side-by-side stereo: each eye takes half the viewport width; no vertical offset.
constexpr double kStereoEyeWidthFactor = 0.5;
constexpr double kStereoEyeYOffset = 0.0;
constexpr int32_t kMaxViewSpaceLights = 8;
constexpr int32_t kMaxVertexLights = 4;

// Light-kind keywords (numbers in the global keyword set; bits of its word 0).
constexpr int32_t kKeywordSpotLight = 0;
constexpr int32_t kKeywordDirectionalLight = 1;
constexpr int32_t kKeywordDirectionalCookieLight = 2;
constexpr int32_t kKeywordPointLight = 3;
constexpr int32_t kKeywordPointCookieLight = 4;
constexpr int32_t kKeywordVertexLights = 19;
constexpr uint32_t kLightKindKeywordMask = 0x1Fu;

// The record a light is drawn from: its render data's type and cookie.
void SetLightKindKeywords(const LightRenderData& light, ShaderRenderState& state);
// Writes the light's texture matrix into out; a directional light without a cookie and an area
// light leave out as it was.
void ComputeLightTextureMatrix(const LightRenderData& light, Matrix44& out);

// The light's own texture (its cookie binding), and the defaults of spot and point lights without one.
void SetupPixelLight(const VisibleLightRecord& light, float fade, ShaderRenderState& state,
                     const LightCookieBinding* lightTexture, const LightCookieBinding* defaultSpotTexture,
                     const LightCookieBinding* defaultPointTexture);
void SetupVertexLightsAndMainLight(const ObjectLightSet& lights, ShaderRenderState& state,
                                   const LightCookieBinding* defaultSpotTexture,
                                   const LightCookieBinding* defaultPointTexture);
// What a spot light (the radial falloff) and a point light (the distance attenuation lookup) are
// lit through when they have no cookie. Texture id 0, and so no light texture, while the built-in
// textures do not exist (no device could make them).
LightCookieBinding GetDefaultSpotLightTexture();
LightCookieBinding GetDefaultPointLightTexture();
// Up to eight blocks in view space (blocks may be null when count is 0).
void SetupViewSpaceLights(int32_t count, const LightParameterBlock* blocks, ShaderRenderState& state);
// The first eight lights of records, each block's colour times its record's fade.
void SetupViewSpaceLightsFromRecords(int32_t count, const VisibleLightRecord* const* records,
                                     ShaderRenderState& state);
// Script-driven drawing: the ambient colour of the active scene's settings (zero without), then the
// first eight non-null lights' blocks.
void SetupViewSpaceLightsFromLights(const Light* const* lights, int32_t count, ShaderRenderState& state);
// The block every unused view-space slot starts from.
LightParameterBlock DefaultViewSpaceBlock();

// The scissor rectangle of a non-directional light's additive pass, and putting the saved one back.
void SetLightScissorRect(const FloatRect rectangles[2], bool useCurrentEye, int32_t currentEye, const FloatRect& viewport,
                         bool viewportIsOrigin, RenderDevice& device);
void RestoreScissor(bool wasEnabled, const RectInt& rectangle, RenderDevice& device);
