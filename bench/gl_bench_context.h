// What the OpenGL benchmarks share: a 4.5 core context on a surfaceless display, current on the
// calling thread over a pbuffer of its own, and the back-end's function table over it.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"
#include "platform/gl/os_gl.h"

struct BenchGLContext {
  OsGLSurface surface = nullptr;
  OsGLContext context = nullptr;
  GLApi* api = nullptr;
};

// False when there is no such context (no driver, or one below 4.5 core).
inline bool MakeBenchGLContext(int32_t size, BenchGLContext* out) {
  if (!OpenOsGL(OsGLPlatform::kSurfaceless)) return false;
  OsGLConfig config = nullptr;
  const OsGLConfigRequest request = {false, 8, 8, 8, 8, 0, 0, false, OsGLApi::kDesktop};
  if (ChooseOsGLConfigs(request, &config, 1) <= 0) return false;
  out->surface = CreateOsGLPbuffer(config, size, size);
  out->context = CreateOsGLContext(config, nullptr, 4, 5, 1);
  if (out->surface == nullptr || out->context == nullptr || !MakeOsGLCurrent(out->surface, out->context)) return false;
  out->api = new GLApi();
  int32_t level = kGLLevelCore45;
  if (!out->api->Initialize(&level)) return false;
  out->api->ResetState();
  return true;
}
