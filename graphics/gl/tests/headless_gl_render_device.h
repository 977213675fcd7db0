// The OpenGL device on Mesa's software rasteriser through EGL's surfaceless platform (no display),
// made main and current with what render code draws through it needs: the shader property names,
// the program value streams and the vertex layouts. For the pixel tests that draw through render/.
#pragma once

#include "graphics/device/device_selection.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/texture_handle_map.h"
#include "graphics/gl/gl_render_device.h"
#include "platform/gl/os_gl.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "graphics/device/programs/shader_property_name.h"

// The device, or null when one of the steps failed.
inline OpenGLRenderDevice* OpenHeadlessRenderDevice() {
  // Kept for the whole run: property ids are looked up once per process.
  if (!ShaderPropertyName::IsRegistryStarted()) ShaderPropertyName::InitializeRegistry();
  InstallProgramValueStreamHooks();
  if (!OpenOsGL(OsGLPlatform::kSurfaceless) || !TextureHandleMap::Create()) return nullptr;
  OpenGLRenderDevice* gl = CreateOpenGLDevice(kRendererOpenGLCore);
  if (gl == nullptr) return nullptr;
  SetMainRenderDevice(gl);
  SetCurrentRenderDevice(gl);
  InstallVertexLayoutHooks();
  ResolvePredefinedVertexLayouts();
  return gl;
}

// Unbinds the device's programs, frees it and closes OpenGL; mainAfter becomes the main device.
inline void CloseHeadlessRenderDevice(OpenGLRenderDevice* gl, RenderDevice* mainAfter) {
  if (gl != nullptr) {
    GpuProgramBindings* none[6] = {};
    gl->SetGpuPrograms(none, nullptr, 0);
    gl->DestroyDynamicVertexBuffer();
  }
  RemoveProgramValueStreamHooks();
  SetVertexDeclarationLookup(nullptr);
  SetMainRenderDevice(mainAfter);
  SetCurrentRenderDevice(nullptr);
  DeleteTagged(gl, kMemoryTagDeviceObject);
  TextureHandleMap::Destroy();
  CloseOsGL();
}
