/*
 * Keeps one EGL display for the process and makes contexts, configs and surfaces on it. OpenOsGL
 * must succeed first; until then, and after CloseOsGL, the calls that need the display answer
 * false, 0 or null. EGL acts on whichever client API is bound to the thread, so context creation,
 * making current and the current-context query go through BindApi, which remembers the binding in
 * tBoundApi. EGL's "no object" values are turned into null for callers, and null is turned back on
 * the way in.
 */
#include "platform/gl/os_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>

#include <cstring>

#include "platform/window/os_display.h"

namespace {
EGLDisplay gDisplay = EGL_NO_DISPLAY;
// Set by the first attempt even if it fails, so a false from OpenOsGL is repeated until CloseOsGL
// clears it.
bool gOpened = false;
bool gOnX11 = false;
// The client API bound on this thread (EGL keeps one current context per API and thread); 0 until
// this layer binds one, since a thread starts with EGL's own default.
thread_local EGLenum tBoundApi = 0;

// The API a context was made for.
EGLenum ContextApi(EGLContext context) {
  EGLint type = EGL_OPENGL_API;
  // A failed query is treated as desktop OpenGL.
  if (!eglQueryContext(gDisplay, context, EGL_CONTEXT_CLIENT_TYPE, &type)) return EGL_OPENGL_API;
  return static_cast<EGLenum>(type);
}

bool BindApi(EGLenum api) {
  // Skips the EGL call when the binding is already right. This holds only while bindings on the
  // thread are changed through here; a direct eglBindAPI elsewhere would leave tBoundApi out of
  // date.
  if (tBoundApi == api) return true;
  if (!eglBindAPI(api)) return false;
  tBoundApi = api;
  return true;
}

EGLDisplay OpenPlatform(EGLenum platform, void* native) {
  // The platform call is an extension, so it is looked up at run time; without it neither platform
  // can be opened.
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (getPlatformDisplay == nullptr) return EGL_NO_DISPLAY;
  EGLDisplay display = getPlatformDisplay(platform, native, nullptr);
  if (display == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) return EGL_NO_DISPLAY;
  return display;
}
}  // namespace

bool OpenOsGL(OsGLPlatform platform) {
  // The platform argument counts on the first call only: asking for another one later returns the
  // earlier result without a new attempt.
  if (gOpened) return gDisplay != EGL_NO_DISPLAY;
  gOpened = true;
  if (platform != OsGLPlatform::kSurfaceless) {
    if (void* native = GetOsDisplay()) {
      gDisplay = OpenPlatform(EGL_PLATFORM_X11_KHR, native);
      gOnX11 = gDisplay != EGL_NO_DISPLAY;
    }
  }
  // Automatic reaches this when there is no X11 display or EGL can't start on it. An explicit kX11
  // request fails rather than ending up surfaceless.
  if (gDisplay == EGL_NO_DISPLAY && platform != OsGLPlatform::kX11) {
    gDisplay = OpenPlatform(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
  }
  if (gDisplay != EGL_NO_DISPLAY && !BindApi(EGL_OPENGL_API)) {
    eglTerminate(gDisplay);
    gDisplay = EGL_NO_DISPLAY;
  }
  return gDisplay != EGL_NO_DISPLAY;
}

void CloseOsGL() {
  if (gDisplay != EGL_NO_DISPLAY) {
    // The context is released before the display is terminated, since a context that is still
    // current would outlive eglTerminate. eglReleaseThread then returns this thread to EGL's
    // defaults, which is why tBoundApi goes back to 0.
    eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(gDisplay);
    eglReleaseThread();
    tBoundApi = 0;
  }
  gDisplay = EGL_NO_DISPLAY;
  gOpened = gOnX11 = false;
}

bool IsOsGLOnX11() { return gOnX11; }

bool HasOsGLExtension(const char* name) {
  if (gDisplay == EGL_NO_DISPLAY) return false;
  const char* list = eglQueryString(gDisplay, EGL_EXTENSIONS);
  if (list == nullptr) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at != nullptr; at = std::strstr(at + 1, name)) {
    // The name must be a whole word in the space-separated list. A search for "EGL_KHR_image"
    // finds it inside "EGL_KHR_image_base", sees '_' instead of a space or the end, and searches
    // on from the next character.
    if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  }
  return false;
}

int32_t ChooseOsGLConfigs(const OsGLConfigRequest& request, OsGLConfig* configs, int32_t capacity) {
  if (gDisplay == EGL_NO_DISPLAY || request.stereo || capacity <= 0) return 0;
  const EGLint renderable = request.api == OsGLApi::kES3   ? EGL_OPENGL_ES3_BIT
                            : request.api == OsGLApi::kES2 ? EGL_OPENGL_ES2_BIT
                                                           : EGL_OPENGL_BIT;
  // Off X11 a window request is answered with pbuffer configs, because that platform has no
  // windows. The bit sizes are minimums for EGL, so a config may have more than was asked for.
  const EGLint attributes[] = {EGL_SURFACE_TYPE, request.window && gOnX11 ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                               EGL_RENDERABLE_TYPE, renderable,
                               EGL_RED_SIZE, request.redBits, EGL_GREEN_SIZE, request.greenBits,
                               EGL_BLUE_SIZE, request.blueBits, EGL_ALPHA_SIZE, request.alphaBits,
                               EGL_DEPTH_SIZE, request.depthBits, EGL_STENCIL_SIZE, request.stencilBits,
                               EGL_NONE};
  EGLint count = 0;
  // OsGLConfig and EGLConfig are both void*, so EGL writes straight into the caller's array. No
  // match gives a count of 0, the same answer as a failure.
  if (!eglChooseConfig(gDisplay, attributes, reinterpret_cast<EGLConfig*>(configs), capacity, &count)) return 0;
  return count;
}

int32_t GetOsGLConfigSamples(OsGLConfig config) {
  EGLint samples = 0;
  if (gDisplay == EGL_NO_DISPLAY || !eglGetConfigAttrib(gDisplay, config, EGL_SAMPLES, &samples)) return 0;
  return samples;
}

// On X11 this is the visual ID that a window must be created with to suit the config; 0 means that
// there is none or the query failed.
uint32_t GetOsGLConfigVisual(OsGLConfig config) {
  EGLint visual = 0;
  if (gDisplay == EGL_NO_DISPLAY || !eglGetConfigAttrib(gDisplay, config, EGL_NATIVE_VISUAL_ID, &visual)) return 0;
  return static_cast<uint32_t>(visual);
}

OsGLContext CreateOsGLContext(OsGLConfig config, OsGLContext share, int32_t major, int32_t minor, int32_t profile) {
  if (gDisplay == EGL_NO_DISPLAY) return nullptr;
  // The longest list, for a core profile, takes four pairs and the terminator: 9 of the 16 slots.
  // A desktop request with major 0 leaves just EGL_NONE.
  EGLint attributes[16];
  int n = 0;
  const bool es = profile == kOsGLProfileES;
  if (es) {
    attributes[n++] = EGL_CONTEXT_MAJOR_VERSION;
    attributes[n++] = major;
    attributes[n++] = EGL_CONTEXT_MINOR_VERSION;
    attributes[n++] = minor;
  } else if (major > 0) {
    attributes[n++] = EGL_CONTEXT_MAJOR_VERSION;
    attributes[n++] = major;
    attributes[n++] = EGL_CONTEXT_MINOR_VERSION;
    attributes[n++] = minor;
    attributes[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
    // Any desktop profile value other than 1 is taken as compatibility. Core contexts are also
    // made forward compatible, which drops deprecated features.
    attributes[n++] = profile == 1 ? EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT : EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT;
    if (profile == 1) {
      attributes[n++] = EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE;
      attributes[n++] = EGL_TRUE;
    }
  }
  attributes[n] = EGL_NONE;
  // The bound API decides what eglCreateContext makes; the thread's binding is restored after.
  const EGLenum previous = tBoundApi;
  if (!BindApi(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) return nullptr;
  EGLContext context =
      eglCreateContext(gDisplay, config, share != nullptr ? share : EGL_NO_CONTEXT, attributes);
  // If nothing was bound through this layer before, there is nothing to restore and the new
  // binding stays.
  if (previous != 0) BindApi(previous);
  return context == EGL_NO_CONTEXT ? nullptr : context;
}

void DestroyOsGLContext(OsGLContext context) {
  if (gDisplay != EGL_NO_DISPLAY && context != nullptr) eglDestroyContext(gDisplay, context);
}

OsGLSurface CreateOsGLWindowSurface(OsGLConfig config, OsWindow window, bool srgb) {
  if (gDisplay == EGL_NO_DISPLAY || !gOnX11 || window == 0) return nullptr;
  const EGLint attributes[] = {EGL_GL_COLORSPACE, EGL_GL_COLORSPACE_SRGB, EGL_NONE};
  EGLNativeWindowType native = static_cast<EGLNativeWindowType>(window);
  // Without srgb no attribute list is passed, so the colorspace attribute is not sent to EGL at
  // all.
  EGLSurface surface = eglCreateWindowSurface(gDisplay, config, native, srgb ? attributes : nullptr);
  return surface == EGL_NO_SURFACE ? nullptr : surface;
}

OsGLSurface CreateOsGLPbuffer(OsGLConfig config, int32_t width, int32_t height) {
  if (gDisplay == EGL_NO_DISPLAY) return nullptr;
  const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(gDisplay, config, attributes);
  return surface == EGL_NO_SURFACE ? nullptr : surface;
}

void DestroyOsGLSurface(OsGLSurface surface) {
  if (gDisplay != EGL_NO_DISPLAY && surface != nullptr) eglDestroySurface(gDisplay, surface);
}

bool MakeOsGLCurrent(OsGLSurface surface, OsGLContext context) {
  if (gDisplay == EGL_NO_DISPLAY) return false;
  if (context != nullptr) {
    const EGLenum api = ContextApi(context);
    // EGL tracks a current context per API, so binding the other API alone would leave the old
    // context current beside the new one. The release must come before BindApi, because it acts on
    // the API bound at that moment.
    if (api != tBoundApi) {
      // Only one context stays current on the thread: release the other API's first.
      if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
        eglMakeCurrent(gDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      if (!BindApi(api)) return false;
    }
  }
  // The surface serves for both drawing and reading. With a null context no API is switched, so
  // the release applies to the API bound now.
  return eglMakeCurrent(gDisplay, surface != nullptr ? surface : EGL_NO_SURFACE,
                        surface != nullptr ? surface : EGL_NO_SURFACE,
                        context != nullptr ? context : EGL_NO_CONTEXT) == EGL_TRUE;
}

OsGLContext GetCurrentOsGLContext() {
  EGLContext context = eglGetCurrentContext();
  if (context == EGL_NO_CONTEXT && tBoundApi != 0) {
    // EGL answers for the bound API only: ask the other one as well.
    const EGLenum bound = tBoundApi;
    // The binding is changed just for the question and then put back, so the caller's API is the
    // same afterwards.
    if (BindApi(bound == EGL_OPENGL_API ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
      context = eglGetCurrentContext();
      BindApi(bound);
    }
  }
  return context == EGL_NO_CONTEXT ? nullptr : context;
}

OsGLSurface GetCurrentOsGLSurface() {
  EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
  return surface == EGL_NO_SURFACE ? nullptr : surface;
}

bool SwapOsGLBuffers(OsGLSurface surface) {
  return gDisplay != EGL_NO_DISPLAY && surface != nullptr && eglSwapBuffers(gDisplay, surface) == EGL_TRUE;
}

bool SetOsGLSwapInterval(int32_t interval) {
  // The interval applies to the surface current on this thread, so a context must be made current
  // first. 0 swaps without waiting for the display.
  return gDisplay != EGL_NO_DISPLAY && eglSwapInterval(gDisplay, interval) == EGL_TRUE;
}

void* GetOsGLProc(const char* name) {
  if (void* function = reinterpret_cast<void*>(eglGetProcAddress(name))) return function;
  // Only libraries the process has loaded already are asked; none is loaded here.
  static const char* const kLibraries[] = {"libOpenGL.so.0", "libGL.so.1", "libGLESv2.so.2"};
  for (const char* library : kLibraries) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process. The dlclose below
    // drops just the reference taken here, so the function stays valid while the library remains
    // loaded.
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* function = dlsym(handle, name);
    dlclose(handle);
    if (function != nullptr) return function;
  }
  return nullptr;
}

// This is EGL's error, not that of glGetError. Reading it resets it, so a second call in a row
// reports success.
int32_t GetOsGLError() { return eglGetError(); }
