// The textured-quad blit program.
#include "graphics/gl/gl_blit_program.h"

#include <cstring>
#include <string>

#include "graphics/device/render_device.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_device_state_cache.h"
#include "graphics/gl/gl_texture_records.h"
#include "graphics/gl/gl_texture_stages.h"

namespace {

// One triangle over the clip square [-1, 1]: a = -1, b = 3, c = 2, so u and v run 0 to 1 over it.
constexpr float kA = -1.0f, kB = 3.0f, kC = 2.0f;
// Each vertex is x, y, u, v: (-1, 3, 0, 2), (-1, -1, 0, 0) and (3, -1, 2, 0). Clipping cuts off
// what lies outside the square, so one triangle fills the viewport without a diagonal seam.
constexpr float kVertices[12] = {kA, kB, 0.0f, kC, kA, kA, 0.0f, 0.0f, kB, kA, kC, 0.0f};
constexpr uint16_t kIndices[3] = {0, 1, 2};

// The result has to open the source, because GLSL accepts only white space and comments before
// #version. A level outside 2 to 12 gets no directive, which leaves the compiler's default
// language version.
const char* VersionHeader(int32_t level) {
  if (level >= 5 && level <= 12) return "#version 330 core\n";
  if (level >= 2 && level <= 4) return "#version 300 es\n";
  return "";
}

// GLSL ES gives fragment shaders no default float precision, so one must be declared. Level 1
// declares it unconditionally; the other levels test GL_ES, which ES compilers define.
const char* PrecisionHeader(int32_t level) {
  return level == 1 ? "precision mediump float;\n" : "#ifdef GL_ES\nprecision highp float;\n#endif\n";
}

const char* SamplingCode(int32_t variant, int32_t flavour, int32_t level) {
  const bool legacy = level == 1;
  static const char* const kModern[2][3] = {
      {"fragColor = texture(blitTexture, uv);\n", "fragColor = vec4(texture(blitTexture, uv).rgb, 1.0);\n",
       "fragColor = vec4(texture(blitTexture, uv).rrr, 1.0);\n"},
      {"fragColor = texture(blitTexture, uv);\n", "fragColor = vec4(texture(blitTexture, uv).rgb, 1.0);\n",
       "fragColor = vec4(texture(blitTexture, uv).rrr, 1.0);\n"},
  };
  static const char* const kLegacy[3] = {"gl_FragColor = texture2D(blitTexture, uv);\n",
                                         "gl_FragColor = vec4(texture2D(blitTexture, uv).rgb, 1.0);\n",
                                         "gl_FragColor = vec4(texture2D(blitTexture, uv).rrr, 1.0);\n"};
  // An out-of-range variant becomes the plain copy: -1 and 3 both select index 0.
  const int32_t v = variant >= 0 && variant < 3 ? variant : 0;
  return legacy ? kLegacy[v] : kModern[flavour == 1 ? 1 : 0][v];
}

}  // namespace

void NormalizeBlitRect(int32_t sourceWidth, int32_t sourceHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                       float out[4]) {
  // A zero or negative source size counts as 1, which avoids a division by zero.
  const float w = sourceWidth > 0 ? static_cast<float>(sourceWidth) : 1.0f;
  const float h = sourceHeight > 0 ? static_cast<float>(sourceHeight) : 1.0f;
  // The result is an origin and an extent, not two corners. In a 256 x 128 source the rectangle
  // (64, 32, 128, 64) becomes (0.25, 0.25, 0.5, 0.5). Nothing is clamped, so a rectangle reaching
  // past the source gives coordinates above 1.
  out[0] = static_cast<float>(x) * kBlitRectScale / w;
  out[1] = static_cast<float>(y) * kBlitRectScale / h;
  out[2] = static_cast<float>(width) * kBlitRectScale / w;
  out[3] = static_cast<float>(height) * kBlitRectScale / h;
}

bool GLBlitProgram::Build(GLApi& api, GLDeviceStateCache& states, int32_t variant, int32_t flavour) {
  // The variant and flavour count only until a build succeeds; after that, a different variant
  // needs Release first or another object.
  if (program_ != 0) return true;
  const int32_t level = api.GetGLCapabilitiesRecord().glLevel;
  const bool legacy = level == 1;
  std::string vertex = VersionHeader(level);
  vertex += PrecisionHeader(level);
  vertex += legacy ? "attribute vec4 blitVertex;\nvarying vec2 uv;\n" : "in vec4 blitVertex;\nout vec2 uv;\n";
  // The rectangle is applied per vertex: with blitRect (0.25, 0.25, 0.5, 0.5), u runs from 0.25 to
  // 0.75 across the viewport.
  vertex += "uniform vec4 blitRect;\nvoid main() {\n  uv = blitRect.xy + blitVertex.zw * blitRect.zw;\n"
            "  gl_Position = vec4(blitVertex.xy, 0.0, 1.0);\n}\n";
  std::string fragment = VersionHeader(level);
  fragment += PrecisionHeader(level);
  if (flavour == 1) fragment += "#define BLIT_EXTERNAL 1\n";
  fragment += legacy ? "varying vec2 uv;\n" : "in vec2 uv;\nout vec4 fragColor;\n";
  fragment += "uniform sampler2D blitTexture;\nvoid main() {\n  ";
  fragment += SamplingCode(variant, flavour, level);
  fragment += "}\n";

  GLuint vertexShader = api.CreateShader(0, vertex.c_str());
  GLuint fragmentShader = api.CreateShader(4, fragment.c_str());
  const bool compiled = api.CheckShaderCompiled(&vertexShader) && api.CheckShaderCompiled(&fragmentShader);
  if (compiled) {
    program_ = api.CreateProgram(vertexShader, 0, 0, 0, fragmentShader);
    // An attribute binding takes effect at the next link, so it must precede LinkProgram. Draw
    // feeds its vertices to this same location 0.
    api.glBindAttribLocation(program_, 0, "blitVertex");
    api.LinkProgram(program_);
    if (!api.CheckProgramLinked(&program_)) program_ = 0;
  }
  // Success and failure both pass through here, so the shader objects do not outlive the build.
  api.DeleteShader(&vertexShader);
  api.DeleteShader(&fragmentShader);
  if (program_ == 0 || program_ == kDeletedGLName) {
    program_ = 0;
    return false;
  }
  // Uniform locations are assigned by linking, so they are read only once the link has succeeded.
  textureLocation_ = api.glGetUniformLocation(program_, "blitTexture");
  rectLocation_ = api.glGetUniformLocation(program_, "blitRect");
  vertexBuffer_ = api.CreateBuffer(kGLArraySlot, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
  indexBuffer_ = api.CreateBuffer(kGLElementArraySlot, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
  BlendStateDesc blend = GetDefaultBlendDesc();
  blend_ = states.GetBlendState(blend);
  depth_ = states.GetDepthState({0, 8});
  // No culling: the device's front face is clockwise, and the one triangle winds the other way.
  raster_ = states.GetRasterState({0, 0, 0.0f});
  StencilStateDesc stencil;
  std::memset(&stencil, 0, sizeof(stencil));
  stencil_ = states.GetStencilState(stencil);
  return true;
}

// Does nothing until Build has succeeded. The caller chooses the render target and viewport
// beforehand, and the program, texture and fixed states set here are not put back afterwards.
void GLBlitProgram::Draw(GLApi& api, GLDeviceStateCache& states, TextureId texture, const float sourceRect[4]) {
  if (program_ == 0) return;
  SetDeviceProgram(api, program_, false, 0);
  api.SetVertexAttribute(0, vertexBuffer_, 0, 4, 0, 0, 0);
  api.BindIndexBuffer(indexBuffer_);
  const GLTextureRecord* record = FindGLTextureRecord(texture);
  BindTextureStage(api, states.textureStages, record != nullptr ? record->name : 0, kGLTexture2D, 0, 4);
  // glUniform calls write to the program in use, so SetDeviceProgram has to run before these two.
  api.glUniform1i(textureLocation_, 0);
  api.glUniform4fv(rectLocation_, 1, sourceRect);
  states.ApplyRasterState(raster_);
  states.ApplyBlendState(blend_, 1);
  states.ApplyDepthState(depth_);
  states.SetStencilState(stencil_, 0);
  api.DrawElements(kTopologyTriangles, 0, 3, 0, 1);
  api.BindIndexBuffer(0);
}

// With a null api the OpenGL names are only forgotten, not deleted. Either way the object returns
// to its initial state and can be built again; the state pointers are dropped without being freed.
void GLBlitProgram::Release(GLApi* api) {
  if (api != nullptr) {
    if (program_ != 0) api->DeleteProgram(&program_);
    if (vertexBuffer_ != 0) api->DeleteBuffer(&vertexBuffer_);
    if (indexBuffer_ != 0) api->DeleteBuffer(&indexBuffer_);
  }
  *this = GLBlitProgram();
}

BlitViewportScope::BlitViewportScope(RenderDevice& device, const RectInt& destination)
    : device_(device), viewport_{}, scissor_{}, scissorOn_(device.IsScissorEnabled()) {
  // Both rectangles must be read before the calls below overwrite the device's settings.
  device_.GetScissorRect(&scissor_);
  device_.GetViewport(&viewport_);
  device_.SetViewport(destination);
  device_.DisableScissor();
}

BlitViewportScope::~BlitViewportScope() {
  device_.SetViewport(viewport_);
  if (scissorOn_) device_.SetScissorRect(scissor_);
}

bool BlitTextureToViewport(GLBlitProgram& blit, GLApi& api, GLDeviceStateCache& states, RenderDevice& device,
                           int32_t sourceWidth, int32_t sourceHeight, TextureId texture, int32_t x, int32_t y,
                           int32_t width, int32_t height, const RectInt& viewport) {
  // Building before the scope opens means a failure leaves the viewport and scissor untouched. A
  // blit already built with another variant is used as it is.
  if (!blit.Build(api, states, 0, 0)) return false;
  float rect[4];
  NormalizeBlitRect(sourceWidth, sourceHeight, x, y, width, height, rect);
  BlitViewportScope scope(device, viewport);
  blit.Draw(api, states, texture, rect);
  return true;
}
