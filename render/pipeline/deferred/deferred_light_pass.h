// The per-light steps of the deferred shading path (shared with the light pre-pass lighting): each
// active light sets its keywords and values, renders or reuses its shadow map, optionally marks the
// pixels inside its volume in the stencil buffer, and draws its shape (full-screen quad, sphere or
// cone) with the lighting material, the stencil test keeping it to the pixels the opaque pass
// classified as lit by it. The whole pass sits between camera events 6 and 7.
#pragma once

#include <cstdint>

#include "foundation/math/vector_math.h"
#include "render/pipeline/deferred/active_light_list.h"
#include "render/pipeline/deferred/light_pass_states.h"

class Camera;
class Material;
class Mesh;
class RenderDevice;
class RenderTarget;
struct LayerStencilTable;
struct RenderLoopContext;
struct ShaderRenderState;
struct StencilState;

constexpr int32_t kEventBeforeLighting = 6;
constexpr int32_t kEventAfterLighting = 7;

// The built-in meshes of light and probe volumes, looked up once by name.
struct LightVolumeMeshes {
  Mesh* lowSphere;
  Mesh* highSphere;
  Mesh* cone;
  Mesh* box;
};
constexpr const char* kLightVolumeLowSphereName = "LightVolumeSphereLow";
constexpr const char* kLightVolumeHighSphereName = "LightVolumeSphereHigh";
constexpr const char* kLightVolumeConeName = "LightVolumeCone";
constexpr const char* kProbeVolumeBoxName = "ProbeVolumeBox";
constexpr const char* kStencilMarkShaderName = "Engine/Path-StencilMark";
constexpr const char* kDepthNormalsShaderName = "Engine/Path-DepthNormals";
// The built-in resources' shaders the graphics configuration's slots 0, 1 and 2 name.
constexpr const char* kDeferredShadingShaderName = "Engine/Path-DeferredShading";
constexpr const char* kDeferredReflectionsShaderName = "Engine/Path-DeferredReflections";
constexpr const char* kPrePassLightingShaderName = "Engine/Path-PrePassLighting";
const LightVolumeMeshes& LoadLightVolumeMeshes();
// Meshes that stand in for the built-in ones (tests); null goes back to the built-in table.
void SetLightVolumeMeshes(const LightVolumeMeshes* meshes);
// The built-in mesh of that name, or null (quietly) when the table has none.
Mesh* FindBuiltinMesh(const char* name);

// What one run of lights shares. lightTarget may start null (the pre-pass makes its light buffer at
// the first light through prepareTarget).
struct LightPassSetup {
  RenderLoopContext* context;
  Material* material;
  int32_t shadePass;  // the material's pass that shades
  RenderTarget* lightTarget;
  RenderTarget* cameraTarget;
  const StencilState* stencilOff;
  Float4 fade;
  const LayerStencilTable* table;
  bool forwardReceivers;
  int32_t presetShadowMode;
  int32_t presetShadowProjection;
  ShaderRenderState* state;
  void (*prepareTarget)(LightPassSetup& setup);
  // Runs after the lights, before event 7.
  void (*finishLights)(LightPassSetup& setup);
  void* user;
};

// Pass 0 of the stencil material with colour writes off, no culling, less-equal without depth writes
// and the volume-mark stencil (reference layerBits | referenceBits); returns the applied pass.
// EndLightVolumeStencil turns colour writes back on.
const uint32_t* BeginLightVolumeStencil(ShaderRenderState* state, uint32_t layerBits, uint8_t referenceBits);
void EndLightVolumeStencil();
// Destroys the stencil material (made again when needed).
void DestroyLightVolumeStencilMaterial();

// Draws the light's shape with the applied pass: spheres for point lights, the cone for spots,
// otherwise rays over the light's screen rectangle (per eye in stereo). A light whose mesh is
// missing is drawn as its rectangle too; RenderDeferredLight then draws it as a full-screen light.
void DrawLightVolume(RenderDevice& device, Camera& camera, const VisibleLightRecord& light, const uint32_t* appliedPass,
                     bool fullScreen);
// The light's cookie, else the scene's default light texture, as the material's light texture.
void SetLightTexture(const VisibleLightRecord& light, Material& material);

void RenderDeferredLight(LightPassSetup& setup, ActiveLight& light);
// Every active light in order, then the main light, between events 6 and 7.
void RenderLightPasses(LightPassSetup& setup, ActiveLightList& lights);
