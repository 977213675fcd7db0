// OpenGL and OpenGL ES contexts, pixel formats (EGL configs) and surfaces over EGL. One EGL display
// per process: the X11 one when a display is there, else Mesa's surfaceless platform, where only
// pbuffers exist. OpenGL entry points are resolved at run time through GetOsGLProc.
#pragma once

#include <cstdint>

#include "platform/window/os_window.h"

using OsGLConfig = void*;
using OsGLContext = void*;
using OsGLSurface = void*;

enum class OsGLPlatform : int32_t { kAutomatic, kX11, kSurfaceless };

// Opens the EGL display on the platform asked for (automatic: X11 when a display opens) and binds
// the desktop OpenGL API. True once open; later calls answer the first result.
bool OpenOsGL(OsGLPlatform platform);
void CloseOsGL();
// entry point for tests' checks: whether the GL context runs on X11; game has no reader.
bool IsOsGLOnX11();
// Whether the EGL display lists the extension.
bool HasOsGLExtension(const char* name);

// The client API a config must render with and a context is made for.
enum class OsGLApi : int32_t { kDesktop, kES2, kES3 };

struct OsGLConfigRequest {
  bool window;  // usable for window surfaces (else pbuffers)
  int32_t redBits, greenBits, blueBits, alphaBits, depthBits, stencilBits;
  bool stereo;  // EGL offers no stereo configs: such a request finds none
  OsGLApi api;
};
// Writes at most capacity matching configs in the driver's order; returns their number.
int32_t ChooseOsGLConfigs(const OsGLConfigRequest& request, OsGLConfig* configs, int32_t capacity);
int32_t GetOsGLConfigSamples(OsGLConfig config);
uint32_t GetOsGLConfigVisual(OsGLConfig config);

// profile: 1 core, 2 compatibility, 3 OpenGL ES (major and minor then name the ES version); major 0
// asks for the driver's default desktop context.
constexpr int32_t kOsGLProfileES = 3;
OsGLContext CreateOsGLContext(OsGLConfig config, OsGLContext share, int32_t major, int32_t minor, int32_t profile);
void DestroyOsGLContext(OsGLContext context);
OsGLSurface CreateOsGLWindowSurface(OsGLConfig config, OsWindow window, bool srgb);
OsGLSurface CreateOsGLPbuffer(OsGLConfig config, int32_t width, int32_t height);
void DestroyOsGLSurface(OsGLSurface surface);
// Makes the context current on this thread, for the client API it was made for (a context of the
// other API is released first); a null context releases the current one.
bool MakeOsGLCurrent(OsGLSurface surface, OsGLContext context);
// The context current on this thread, of either client API; null when none.
OsGLContext GetCurrentOsGLContext();
OsGLSurface GetCurrentOsGLSurface();
bool SwapOsGLBuffers(OsGLSurface surface);
bool SetOsGLSwapInterval(int32_t interval);
// The EGL lookup, then the symbol of an OpenGL library already loaded into the process. Mesa's EGL
// answers a stub for any name, so a non-null result says nothing about support.
void* GetOsGLProc(const char* name);
// The driver's last error code.
int32_t GetOsGLError();
