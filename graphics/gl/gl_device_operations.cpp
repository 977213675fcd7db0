// The OpenGL device's small operations: the context calls, flushes and blend barriers, monitor
// outputs, the back-buffer surfaces and surface discards, draw buffers, the desktop capability,
// program values outside a draw (pass parameters and compute values) and program labels.
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/gl/gl_capabilities.h"
#include "graphics/gl/gl_framebuffer_cache.h"
#include "graphics/gl/gl_program_values.h"
#include "graphics/gl/gl_render_device.h"
#include "graphics/gl/glsl_gpu_program.h"

namespace {

// Cleared at the end of every frame where the context asks for it.
bool gGLFrameFlag = false;

}  // namespace

// Entry point for tests' checks: the OpenGL frame flag; game has no reader.
bool GetGLFrameFlag() { return gGLFrameFlag; }
void SetGLFrameFlag(bool on) { gGLFrameFlag = on; }

void OpenGLRenderDevice::ReacquireContext() {
  GLContextRecord* record = activeRecord_ != nullptr ? activeRecord_ : layer_->getMainContext();
  if (record != nullptr) layer_->makeCurrent(record, true);
}

bool OpenGLRenderDevice::MakeCurrentContextActive() {
  GLContextRecord* record = activeRecord_ != nullptr ? activeRecord_ : layer_->getMainContext();
  return record != nullptr && layer_->makeCurrent(record, false);
}

void OpenGLRenderDevice::ReleaseContext() {
  api.Flush(0);
  if (layer_->releaseCurrent != nullptr) layer_->releaseCurrent();
}

void OpenGLRenderDevice::OnRenderThreadChanged(bool taken) {
  if (taken) {
    ReacquireContext();
    // The other thread may have made a new context meanwhile (a resize rebuilds the window's): its
    // texture bindings are its own, so nothing the cache remembers is taken as bound.
    InvalidateState();
  } else {
    ReleaseContext();
  }
}

// Entry point of the OpenGL device's operations: whether a main context exists; no caller in game.
bool OpenGLRenderDevice::HasMainContext() const { return layer_->getMainContext() != nullptr; }

void OpenGLRenderDevice::Finish() {
  if (api.glFinish != nullptr) api.glFinish();
}

// Entry point of the OpenGL device's operations: the blend barrier; no caller in game.
void OpenGLRenderDevice::BlendBarrier() {
  if (api.GetGLCapabilitiesRecord().glHasNonCoherentBlendEquations && api.glBlendBarrier != nullptr) {
    api.glBlendBarrier();
  }
}

bool OpenGLRenderDevice::EnableMonitorOutput(int32_t index) { return displayOutputs.Enable(index); }
bool OpenGLRenderDevice::SelectMonitorOutput(int32_t index) { return displayOutputs.Select(index, *this); }

void OpenGLRenderDevice::SetBackBufferSurfaces(RenderSurface* color, RenderSurface* depth) {
  if (GLFramebufferCache* cache = GetFramebufferCache()) cache->AdoptBackBufferSurfaces(color, depth);
  RenderDevice::SetBackBufferSurfaces(color, depth);
}

void OpenGLRenderDevice::DiscardRenderSurface(RenderSurface* surface) {
  GLFramebufferCache::MarkSurfaceDiscardable(surface);
}

void OpenGLRenderDevice::SetDrawBuffersForTargets(bool drawColor) {
  GLFramebufferCache* cache = GetFramebufferCache();
  if (cache == nullptr) return;
  CommitTargets();
  // The window's framebuffer names its back buffer, others their first attachment.
  const RenderSurface* color0 = cache->GetRequestedSet().color[0];
  const bool window = color0 != nullptr && color0->backBuffer != 0 && cache->GetBackBufferFramebuffer().name == 0;
  const GLenum drawn = window ? GLenum(GL_BACK) : GLenum(GL_COLOR_ATTACHMENT0);
  const GLenum none = GL_NONE;
  api.SetDrawBuffers(1, drawColor ? &drawn : &none);
}

// Entry point of the OpenGL device's operations: the desktop capability switch; no caller in game.
void OpenGLRenderDevice::SetDesktopCapability(bool on) {
  if (!IsDesktopGLLevel(api.GetGLCapabilitiesRecord().glLevel)) return;
  if (on) {
    api.EnableCapability(kGLDesktopCapability);
  } else {
    api.DisableCapability(kGLDesktopCapability);
  }
}

void OpenGLRenderDevice::ApplyProgramParameters(const GpuProgramParameters* parameters) {
  if (parameters == nullptr || currentProgram_ == nullptr) return;
  valueStream_.tag = kMemoryTagDeviceArray;
  valueStream_.Clear();
  if (!WriteProgramValueStream(parameters, currentValues_, valueStream_) || valueStream_.size == 0) return;
  ApplyProgramValues(*this, *currentProgram_, *parameters, valueStream_.data, valueStream_.size);
}

bool OpenGLRenderDevice::SetComputeProgramValue(const DeviceHandleCell* program, const GLComputeValueParameter& parameter,
                                                int32_t byteSize, const void* values) {
  if (program == nullptr || program->handle == nullptr || values == nullptr || byteSize < 0) return false;
  const GLProgramUniformAdapter adapter =
      GetProgramUniformAdapter(parameter.valueType, parameter.components, parameter.columns);
  if (adapter == nullptr || parameter.count <= 0) {
    ENGINE_ERROR("A compute value of type %d with %d components and %d columns has no upload", parameter.valueType,
                 parameter.components, parameter.columns);
    return false;
  }
  const int64_t elements = int64_t{parameter.components} * (parameter.columns > 1 ? parameter.columns : 1) *
                           parameter.count;
  const int64_t given = byteSize / 4;
  if (given < elements) {
    ENGINE_ERROR("A compute value at location %d needs %lld values but was given %lld", parameter.location,
                 static_cast<long long>(elements), static_cast<long long>(given));
    return false;
  }
  if (given > elements) {
    ENGINE_WARNING("A compute value at location %d takes %lld values and was given %lld", parameter.location,
                   static_cast<long long>(elements), static_cast<long long>(given));
  }
  const GLuint name = static_cast<GLuint>(reinterpret_cast<uintptr_t>(program->handle));
  adapter(api, name, parameter.location, parameter.count, GL_FALSE, values);
  return true;
}

void OpenGLRenderDevice::SetGpuProgramName(GpuProgramBindings* program, const char* name) {
  auto* glsl = static_cast<GLSLGpuProgram*>(program);
  if (glsl == nullptr || name == nullptr || glsl->programKind != kGLSLProgramKind || !glsl->IsValid() ||
      glsl->glProgram == 0) {
    return;
  }
  // Object kind 2 is a program; a negative length reads the label up to its end.
  api.SetObjectLabel(2, glsl->glProgram, -1, name);
}
