// GLDeviceStateCache: the OpenGL device's record of fixed-function state. Each distinct blend,
// depth, stencil and raster description becomes one immutable state object, kept for the device's
// lifetime (the description is the key, so descriptions are filled with every byte set); the
// device layer passes these objects back when it sets state, and the appliers issue only the OpenGL
// calls whose values changed from the object applied last. The record also holds the texture
// stages, the uniform-block staging of constant buffers and a few cached device values. Context
// thread only; a process-wide pointer names the device's record.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>

#include "graphics/device/device_types.h"
#include "graphics/gl/gl_memory_barriers.h"
#include "graphics/gl/gl_texture_stages.h"
#include "graphics/gl/gl_translation_tables.h"
#include "graphics/gl/gl_uniform_block_staging.h"

class GLApi;

// The state objects: the device layer's record (description and handle) followed by the OpenGL
// translation. The record's handle points back at the object.
struct GLBlendState {
  explicit GLBlendState(const BlendStateDesc& desc) : record{desc, this}, gl(desc) {}
  BlendState record;
  GLBlendRecord gl;
};
struct GLDepthState {
  explicit GLDepthState(const DepthStateDesc& desc);
  DepthState record;
  GLenum function;
};
struct GLStencilState {
  explicit GLStencilState(const StencilStateDesc& desc) : record{desc, this}, gl(desc) {}
  StencilState record;
  GLStencilRecord gl;
};
struct GLRasterState {
  explicit GLRasterState(const RasterStateDesc& desc) : record{desc, this} {}
  RasterState record;
};

// Descriptions order by their bytes, as memcmp does.
template <typename Desc>
struct DescriptionLess {
  bool operator()(const Desc& a, const Desc& b) const { return std::memcmp(&a, &b, sizeof(Desc)) < 0; }
};

// What the state setters need of the render-target binder: whether the current colour target 0
// and depth target have storage, and how many colour targets are bound. The binder keeps it; until
// then one colour target with storage and a depth target with storage.
struct GLCurrentTargets {
  bool colorHasStorage = true;
  bool depthHasStorage = true;
  int32_t colorCount = 1;
};

// The device values the raster setter reads (the device's global depth bias and forced cull mode).
struct GLRasterOverrides {
  float depthBias = 0.0f;
  float slopeDepthBias = 0.0f;
  int32_t forcedCullMode = -1;
};

class GLDeviceStateCache {
 public:
  GLDeviceStateCache() = default;
  ~GLDeviceStateCache();
  GLDeviceStateCache(const GLDeviceStateCache&) = delete;
  GLDeviceStateCache& operator=(const GLDeviceStateCache&) = delete;

  // Device initialisation: the default depth and the no-colour-write blend, then the reset that
  // keeps the texture stages.
  void Initialize(GLApi* api);

  // The object of a description, made on first request; null only when it could not be allocated.
  const GLBlendState* GetBlendState(const BlendStateDesc& desc);
  const GLDepthState* GetDepthState(const DepthStateDesc& desc);
  const GLStencilState* GetStencilState(const StencilStateDesc& desc);
  const GLRasterState* GetRasterState(const RasterStateDesc& desc);

  // Derived objects, from base or (null base) the current object.
  const GLBlendState* WithColorWriteMask(const GLBlendState* base, uint8_t mask);
  const GLRasterState* WithDepthBias(const GLRasterState* base, float bias, float slope);
  const GLRasterState* WithCullMode(const GLRasterState* base, int32_t cullMode);

  void SetBlendState(const GLBlendState* state);
  void SetDepthState(const GLDepthState* state);
  void SetStencilState(const GLStencilState* state, int32_t reference);
  void SetRasterState(const GLRasterState* state);
  void ApplyBlendState(const GLBlendState* state, int32_t targetCount);
  void ApplyRasterState(const GLRasterState* state);
  void ApplyDepthState(const GLDepthState* state);
  // The bound targets changed (the framebuffer is bound when first drawn to, after the states of
  // its draw may have been set): the depth state asked for takes effect once there is depth to test.
  void OnTargetsPublished();
  // The clear that forces the write masks of what it clears on; the changed objects stay current.
  void ClearWithWriteMasks(bool clearColor, bool clearDepth, bool clearStencil, const float color[4], float depth,
                           int32_t stencil);

  // The reset of the device state together with the GLApi: the texture stages (unless kept), the
  // default state objects, and GLApi::ResetState with the given default framebuffer and vertex array.
  void ResetDeviceState(bool keepStages, const GLObjectPair* defaultFramebuffer, const GLObjectPair* defaultVertexArray);

  GLApi* api = nullptr;
  uint32_t dirtyBits = 0;
  UniformBlockStaging uniformStaging;
  GLTextureStageTable textureStages;
  GLBarrierTracker barriers;
  GLRandomWriteTargets randomWrite;
  const GLDepthState* currentDepth = nullptr;
  const GLDepthState* requestedDepth = nullptr;  // the last SetDepthState's, kept while no depth is bound
  const GLStencilState* currentStencil = nullptr;
  const GLBlendState* currentBlend = nullptr;
  const GLRasterState* currentRaster = nullptr;
  const GLDepthState* defaultDepth = nullptr;
  const GLBlendState* noColorWriteBlend = nullptr;
  const GLBlendState* defaultBlend = nullptr;
  const GLStencilState* defaultStencil = nullptr;
  const GLRasterState* defaultRaster = nullptr;
  int32_t stencilReference = 0;
  int32_t cachedValues[3] = {-1, -1, -1};
  uint8_t cachedBytes[2] = {0, 0};
  GLCurrentTargets targets;
  GLRasterOverrides overrides;
  // The driver's blend equations: the min/max kind and the advanced kind.
  bool hasExtendedEquations = true;
  bool hasAdvancedEquations = false;
  // With it, the no-colour-write blend keeps the masks and blends to the destination instead.
  bool emulateZeroColorMask = false;

 private:
  void ApplyTargetBlend(int32_t target, bool perTarget, const GLBlendEntry& entry, const GLBlendEntry& old,
                        uint8_t mask, uint8_t oldMask, bool wasOff, bool modeChanged);

  std::map<DepthStateDesc, GLDepthState, DescriptionLess<DepthStateDesc>> depthStates_;
  std::map<StencilStateDesc, GLStencilState, DescriptionLess<StencilStateDesc>> stencilStates_;
  std::map<BlendStateDesc, GLBlendState, DescriptionLess<BlendStateDesc>> blendStates_;
  std::map<RasterStateDesc, GLRasterState, DescriptionLess<RasterStateDesc>> rasterStates_;
};

// The default descriptions of a state reset, every byte set.
BlendStateDesc GetDefaultBlendDesc();
StencilStateDesc GetDefaultStencilDesc();
RasterStateDesc GetDefaultRasterDesc();
// A texture stage as a reset leaves it: no texture, sampler mode 4, kind 0.
void InitTextureStage(GLTextureStage& stage);

// The device's record (null when no OpenGL device exists).
GLDeviceStateCache* GetGLDeviceStateCache();
void SetGLDeviceStateCache(GLDeviceStateCache* cache);
