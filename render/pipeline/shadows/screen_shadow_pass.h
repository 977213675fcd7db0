// The screen-space shadow pass: a directional light's cascaded shadow map resolved into a
// screen-sized texture by one full-screen quad with the configuration's screen-shadow material, so
// that the passes after it read the light's shadowing per pixel. Also the switches that decide
// whether shadows are supported and on. The settings and device switches they read belong to parts
// built elsewhere; ShadowSwitchHooks asks them, and until they install theirs the defaults leave
// shadows supported and the settings' shadow byte set, with neither soft-shadow option on.
#pragma once

#include <cstdint>

class Camera;
class RenderDevice;
class LightRenderData;
class Material;
class RenderTarget;
class SubShader;
struct ShaderRenderState;

constexpr int32_t kBuiltinShaderScreenShadows = 3;
constexpr const char* kScreenShadowTargetName = "Screen shadow map";
constexpr float kScreenShadowClearColor[4] = {1.0f, 0.0f, 1.0f, 0.0f};
constexpr uint32_t kClearColorOnly = 1;
// The light's command-buffer events around the pass.
constexpr int32_t kLightEventBeforeScreenShadow = 2;
constexpr int32_t kLightEventAfterScreenShadow = 3;
// Soft shadows need this shader level (capability x 10).
constexpr int32_t kSoftScreenShadowShaderLevel = 30;
// The pass tag that picks the projection variant, and its three values.
constexpr const char* kShadowProjectionTag = "ShadowProjection";
constexpr const char* kShadowProjectionSoftPerspective = "SoftPerspective";
constexpr const char* kShadowProjectionSoft = "Soft";
constexpr const char* kShadowProjectionHardPerspective = "HardPerspective";
constexpr const char* kShadowMapTextureProperty = "_ShadowMapTexture";

class ShadowSwitchHooks {
 public:
  virtual ~ShadowSwitchHooks() = default;
  // The device's shadow capability flags all set.
  virtual bool DeviceSupportsShadows();
  // The settings object's shadow byte.
  virtual bool SettingsShadowsOn();
  // The settings object's two soft-shadow option bytes.
  virtual bool SoftShadowOption1();
  virtual bool SoftShadowOption2();
  // The device capability flag that rules soft shadows out.
  virtual bool DeviceRestrictsSoftShadows();
};
ShadowSwitchHooks& GetShadowSwitchHooks();
// Null puts the defaults back.
// Tests replace the shadow switches here; game uses the defaults the device and settings answer.
void SetShadowSwitchHooks(ShadowSwitchHooks* hooks);

bool AreShadowsSupported();
// The settings' shadow byte, support, the current preset's shadow mode not 0 and, with
// distanceCheck, its shadow distance above 0.
bool AreShadowsEnabled(bool distanceCheck);

// The configuration's screen-shadow material (made on first use and cached); null when the
// configuration or its shader is missing.
Material* GetScreenShadowMaterial();
// The pass of the screen-shadow shader for the variant; 0 when the sub-shader has none.
int32_t FindScreenShadowPass(const SubShader& subShader, bool soft, bool perspective);

// The u range an eye's quad reads: its half of the target side by side (stereo mode 1), else all.
struct ScreenQuadTextureRange {
  float start;
  float width;
};
ScreenQuadTextureRange GetScreenQuadTextureRange(int32_t stereoMode, int32_t eye);
// One quad over the unit square per eye (two while the device is in a stereo mode), each corner
// carrying its texture coordinate, the view-space ray through it at the camera's far distance (as
// the normal) and its position.
void DrawScreenQuadWithFrustumRays(RenderDevice& device, Camera& camera, const uint32_t* appliedPass);
// Draws the light's screen shadow texture from shadowMap (released to the pool unless the camera
// renders to a stereo display) and leaves the receiver keywords set; the pooled target, or null
// when there is no map, no material or no target.
RenderTarget* RenderScreenShadowPass(Camera& camera, LightRenderData& light, RenderTarget* shadowMap,
                                     int32_t shadowType, int32_t modeArgument, ShaderRenderState& renderState);
// Drops the cached material so that the next pass asks the configuration again.
// Tests replace the configuration here and drop the cached material; `game` keeps it for the run.
void ForgetScreenShadowMaterial();
