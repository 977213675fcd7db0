// The OpenGL contexts of the program: the master context on a hidden 32 x 32 surface, which reaches
// the highest context level the driver grants, and one window context per output window sharing
// its objects. The driver is reached through an operations table (EGL by default) so that the
// selection rules of pixel formats and context levels can be checked against recorded answers.
#pragma once

#include <cstdint>

#include "platform/gl/os_gl.h"
#include "platform/window/os_window.h"

constexpr const char* kStereoOutputOption = "stereo";
constexpr const char* kOpenGLCompatibilityOption = "opengl-compatibility";
// The window's context draws into a pbuffer of the window's size instead of the window: frames are
// rendered and read back as usual but never reach the screen (measurements, unattended captures).
constexpr const char* kOffscreenWindowSurfaceOption = "gl-offscreen-surface";

constexpr int32_t kHighestContextLevel = 12;
constexpr int32_t kContextProfileCore = 1, kContextProfileCompatibility = 2;

struct GLContextVersion {
  int32_t major, minor, profile;
};

struct GLDriverOps {
  bool (*hasExtension)(const char* name);
  int32_t (*chooseConfigs)(const OsGLConfigRequest& request, OsGLConfig* configs, int32_t capacity);
  int32_t (*configSamples)(OsGLConfig config);
  uint32_t (*configVisual)(OsGLConfig config);
  OsGLContext (*createContext)(OsGLConfig config, OsGLContext share, int32_t major, int32_t minor, int32_t profile);
  void (*destroyContext)(OsGLContext context);
  OsGLSurface (*createWindowSurface)(OsGLConfig config, OsWindow window, bool srgb);
  OsGLSurface (*createPbuffer)(OsGLConfig config, int32_t width, int32_t height);
  void (*destroySurface)(OsGLSurface surface);
  bool (*makeCurrent)(OsGLSurface surface, OsGLContext context);
  bool (*swapBuffers)(OsGLSurface surface);
  bool (*setSwapInterval)(int32_t interval);
};
// The EGL driver (the default).
const GLDriverOps& GetOsGLDriverOps();
void SetGLDriverOps(const GLDriverOps* ops);

struct GLContextRecord {
  OsGLSurface surface;  // the window's drawing surface (a pbuffer for the master)
  OsGLContext context;
  OsWindow window;      // 0 for the master
  OsGLConfig config;
};

// The version asked for at a level (1 to 12). With the compatibility option every level asks for
// the level-12 version in the compatibility profile; the choice is made once per process.
GLContextVersion GetContextVersionEntry(int32_t level);
GLContextVersion GetContextVersionEntryFor(int32_t level, bool compatibility);

// Index of the format whose sample count lies closest to target (the earlier one on a tie), or -1.
int32_t ChooseClosestSampleFormat(const int32_t* samples, int32_t count, int32_t target);

// Chooses the pixel format for a window (once per window: later calls answer the first choice, with
// samples 0 and stereo untouched). Null on failure, with an error detail line.
OsGLConfig SetupPixelFormat(bool* stereo, int32_t width, int32_t height, OsWindow window, bool doubleBuffered,
                            bool legacyOnly, int32_t antialiasing, int32_t* samples);
// Makes a context on the surface at the highest level from `level` down that the driver accepts.
OsGLContext CreateGLContext(OsGLConfig config, OsGLSurface surface, OsGLContext share, int32_t level,
                            int32_t* reachedLevel);

int32_t CreateMasterContext(int32_t level);
void DestroyMasterContext();
// Entry point for callers outside the engine: nothing in game calls it.
bool HasMasterContext();
bool QueryMasterContext(uint8_t* flag);
int32_t GetContextLevel();
void SetContextLevel(int32_t level);
// Entry point for callers outside the engine: a plain accessor nothing in game reads.
GLContextRecord* GetCurrentWindowContext();
void SetCurrentWindowContext(GLContextRecord* record);
GLContextRecord* GetMasterContext();
void SetMasterContext(GLContextRecord* record);
bool HasColourSpaceExtension();
// Whether the window surfaces were created sRGB-capable.
bool GetGLWindowSrgbFlag();

// The visual a window must be created with so that SetupPixelFormat can give it its format.
// Entry point for callers that make a window for a GL format: game's main window is made with the screen's default
// visual.
uint32_t GetWindowPixelFormatVisual(int32_t width, int32_t height, int32_t antialiasing);
void CreateWindowContext(GLContextRecord** record, OsWindow window, int32_t width, int32_t height,
                         int32_t antialiasing, int32_t* samples, uint8_t* stereo);
// Without skipDeviceNotice a context made current is announced to the OpenGL device (the notice).
bool MakeContextCurrent(GLContextRecord* record, bool skipDeviceNotice);
// What the window layer tells the OpenGL device: a context it made current, and each buffer swap
// (the frame tick of the device's buffer pool). Null: nobody is told.
using GLContextNotice = void (*)(GLContextRecord* record);
using GLBufferSwapNotice = void (*)();
void SetGLContextNotice(GLContextNotice notice);
// Told of a window context about to be deleted, so that nothing kept for it outlives it.
void SetGLContextGoneNotice(GLContextNotice notice);
void SetGLBufferSwapNotice(GLBufferSwapNotice notice);
// Entry point for callers outside the engine: nothing in game calls it.
bool MakeMasterContextCurrent();
void RestoreMasterContext();
void DeleteWindowContext(GLContextRecord** record);
void PresentWindowContext(GLContextRecord* record);
void PresentCurrentContext();
