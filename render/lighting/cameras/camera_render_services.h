// What a camera's render support asks of parts that are built elsewhere: the managed runtime (the
// camera hooks), the render pipeline's time values and shadow switch, the sky material and its
// draw, the camera's command-buffer events, the halo and flare registries and the screen-element
// layer. Each part installs its side; until then the defaults answer "absent": no script manager
// and no hook methods, no halos, no flare switch, and the shadow switch of the current render
// preset. The sky and the screen elements are the pipeline's own: the camera's sky component or
// the scene's sky material, and the camera's enabled screen-element layer. The depth passes are
// the render pipeline's: the depth texture draws every opaque object's shadow-caster pass, the
// depth-normals texture the built-in depth-normals shader, each published as a global texture.
#pragma once

#include <cstdint>

#include "foundation/math/matrix44.h"
#include "objects/interfaces/script_runtime_interface.h"

class Camera;
class Material;
class RenderTarget;
struct CullingOutput;
class RenderNodeQueue;
struct ShaderRenderState;
struct ViewRenderData;

// The managed camera hooks.
constexpr int32_t kCameraManagedHookPreCull = 0;
constexpr int32_t kCameraManagedHookPreRender = 1;
constexpr int32_t kCameraManagedHookPostRender = 2;
// The built-in shader setting of the depth-normals shader, and the tag its sub-shaders are picked by.
constexpr int32_t kBuiltinShaderDepthNormals = 4;
extern const char* const kCameraDepthNormalsTag;
// The command-buffer events around the sky.
constexpr int32_t kCameraEventBeforeSky = 14;
constexpr int32_t kCameraEventAfterSky = 15;

class CameraRenderServices {
 public:
  virtual ~CameraRenderServices() = default;

  virtual bool HasScriptManager();
  // The cached managed method of a camera hook; empty for none.
  virtual ManagedMethodRef GetManagedHookMethod(int32_t hook);
  // The render pipeline's time values, with no time override.
  virtual void RefreshTimeValues();
  // The render pipeline's shadow switch with its distance test.
  virtual bool AreShadowsEnabled();

  // The material of the camera entity's enabled sky component, else the scene's sky material; null
  // for none.
  virtual Material* GetSkyMaterial(Camera& camera);
  virtual void DrawSky(Material* material, Camera& camera);
  // Prepares and executes one of the camera's command-buffer events (through the camera's table).
  virtual void RunCommandBufferEvent(Camera& camera, int32_t event, RenderNodeQueue& queue);

  virtual void RenderHalos(ViewRenderData* data, ShaderRenderState& state, const Matrix44& view);
  virtual bool HasEnabledFlareSwitch(Camera& camera);
  virtual void RenderFlares(ViewRenderData* data, ShaderRenderState& state, const Matrix44& view, Camera& camera);
  virtual bool HasEnabledScreenElementLayer(Camera& camera);
  virtual void RenderScreenElements(Camera& camera);

  // The depth and depth-normals passes of the render pipeline: whether they exist, whether the
  // deferred paths supply the depth texture, the configuration's per-tier screen-space shadow switch
  // and depth-normals shader, and the pass itself drawing the view into target (published as the
  // global camera texture). HasDepthPasses is the device's depth-texture support.
  virtual bool HasDepthPasses();
  virtual bool DeferredPathSuppliesDepth();
  virtual bool WantsScreenSpaceShadows();
  virtual bool HasDepthNormalsShader();
  virtual void DrawDepthPass(Camera& camera, CullingOutput& output, ViewRenderData* data, RenderTarget* target,
                             bool depthNormals);
  // Whether the device allows high dynamic range on rendering path 3.
  virtual bool DeviceAllowsDeferredHdr();
  // The copy of a camera's target texture into the first target of its image-effect chain.
  virtual void CopyTexture(ShaderRenderState& state, RenderTarget* source, RenderTarget* destination);
};

// The installed services, else the defaults.
CameraRenderServices& GetCameraRenderServices();
// Null puts the defaults back.
void SetCameraRenderServices(CameraRenderServices* services);
