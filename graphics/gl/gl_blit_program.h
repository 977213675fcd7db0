// GLBlitProgram: copies a rectangle of a texture into the current render target with a shader, for
// the copies glBlitFramebuffer cannot make (into the window's framebuffer, across formats). One
// triangle covers the viewport; the source rectangle scales its texture coordinates.
#pragma once

#include <cstdint>

#include "graphics/device/device_types.h"
#include "graphics/gl/gl_types.h"

class GLApi;
class GLDeviceStateCache;
struct GLBlendState;
struct GLDepthState;
struct GLRasterState;
struct GLStencilState;

// The numerator of the normalised source rectangle: the whole texture is (0, 0, k, k).
constexpr float kBlitRectScale = 1.0f;

class GLBlitProgram {
 public:
  // Variants: 0 plain copy, 1 alpha forced opaque, 2 red spread to grey. Flavour 1 samples with
  // the external-texture header. True when a program exists (built now or before).
  bool Build(GLApi& api, GLDeviceStateCache& states, int32_t variant, int32_t flavour);
  // Draws the texture's normalised rectangle (x, y, width, height) over the viewport.
  void Draw(GLApi& api, GLDeviceStateCache& states, TextureId texture, const float sourceRect[4]);
  void Release(GLApi* api);
  bool IsBuilt() const { return program_ != 0; }

 private:
  GLuint program_ = 0;
  GLuint vertexBuffer_ = 0;
  GLuint indexBuffer_ = 0;
  GLint textureLocation_ = -1;
  GLint rectLocation_ = -1;
  const GLBlendState* blend_ = nullptr;
  const GLDepthState* depth_ = nullptr;
  const GLRasterState* raster_ = nullptr;
  const GLStencilState* stencil_ = nullptr;
};

// The source rectangle in the texture's normalised coordinates.
void NormalizeBlitRect(int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                       float out[4]);

// Saves the device's viewport and scissor, sets the viewport to the destination with the scissor
// test off, and restores both on closing (the scissor only when it was on).
class BlitViewportScope {
 public:
  BlitViewportScope(RenderDevice& device, const RectInt& destination);
  ~BlitViewportScope();
  BlitViewportScope(const BlitViewportScope&) = delete;
  BlitViewportScope& operator=(const BlitViewportScope&) = delete;

 private:
  RenderDevice& device_;
  RectInt viewport_;
  RectInt scissor_;
  bool scissorOn_;
};

// Copies the pixel rectangle of the texture into the viewport rectangle of the current target.
// False when no program could be built (nothing is drawn).
// Entry point for callers outside the engine: nothing in game calls it.
bool BlitTextureToViewport(GLBlitProgram& blit, GLApi& api, GLDeviceStateCache& states, RenderDevice& device,
                           int32_t sourceWidth, int32_t sourceHeight, TextureId texture, int32_t x, int32_t y,
                           int32_t width, int32_t height, const RectInt& viewport);
