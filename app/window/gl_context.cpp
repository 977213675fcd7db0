/*
 * Creates, tracks, switches and destroys OpenGL contexts through a replaceable table of driver
 * functions. A master context on a small off-screen surface comes first: making it records which
 * context extensions exist and which level was reached, and window contexts then start from that
 * level and share objects with it. The shared state also remembers each window's chosen format and
 * the tracked window record. When that record is deleted, the master takes its place, both as the
 * tracked record and in the driver.
 */
#include "app/window/gl_context.h"

#include <cstdlib>
#include <new>

#include "app/diagnostics/error_detail.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"

namespace {

constexpr int32_t kMaximumFormats = 256;

const GLDriverOps kOsDriver = {
    HasOsGLExtension,        ChooseOsGLConfigs, GetOsGLConfigSamples, GetOsGLConfigVisual,
    CreateOsGLContext,       DestroyOsGLContext, CreateOsGLWindowSurface, CreateOsGLPbuffer,
    DestroyOsGLSurface,      MakeOsGLCurrent,   SwapOsGLBuffers,      SetOsGLSwapInterval,
};

// Not null at any time, since SetGLDriverOps swaps null for the EGL table; callers need no check.
const GLDriverOps* gDriver = &kOsDriver;

struct ConfiguredWindow {
  OsWindow window;
  OsGLConfig config;
};

// The current field is the tracked window record, not proof of what the driver has bound:
// MakeContextCurrent binds without changing it. The level and extension flags outlive the master
// that set them.
struct GLContextState {
  GLContextRecord* master = nullptr;
  GLContextRecord* current = nullptr;
  int32_t level = 0;
  bool contextCreation = false, legacyLevels = false, colourSpace = false;
  DynamicArray<ConfiguredWindow> configured;  // a window's format is chosen once; never removed
};
GLContextState gState;
GLContextNotice gContextNotice = nullptr;
GLContextNotice gContextGoneNotice = nullptr;
GLBufferSwapNotice gSwapNotice = nullptr;
// Window surfaces are created without sRGB conversion.
constexpr bool kWindowSurfaceSrgb = false;

// Decided on the first GetContextVersionEntry call and kept, so every later context uses the same
// profile choice.
int gCompatibilityChoice = -1;  // -1 undecided, 0 core, 1 compatibility

// Levels 1 to 4 ask for the older versions, in the profile those versions have.
constexpr GLContextVersion kLegacyVersions[4] = {{2, 1, 2}, {3, 0, 2}, {3, 1, 2}, {3, 2, 2}};
// Levels from 5 up index this table from 0. The zero profiles are placeholders that
// GetContextVersionEntryFor overwrites.
constexpr GLContextVersion kModernVersions[8] = {{3, 2, 0}, {3, 3, 0}, {4, 0, 0}, {4, 1, 0},
                                                 {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {4, 5, 0}};

// Runs while a context made without a share partner is current. Contexts that share reuse these
// flags.
void BindExtensions() {
  gState.contextCreation = gDriver->hasExtension("EGL_KHR_create_context");
  // The older desktop levels have no extension of their own here; they are asked for as level 12.
  gState.legacyLevels = gDriver->hasExtension("EGL_EXT_create_context_legacy_levels");
  gState.colourSpace = gDriver->hasExtension("EGL_KHR_gl_colorspace") || gDriver->hasExtension("EGL_EXT_gl_colorspace");
}

// Null means the window has no recorded format yet.
OsGLConfig FindConfiguredWindow(OsWindow window) {
  for (size_t i = 0; i < gState.configured.size; ++i) {
    if (gState.configured.data[i].window == window) return gState.configured.data[i].config;
  }
  return nullptr;
}

OsGLConfigRequest MakeRequest(bool window, bool stereo) {
  return {window, 8, 8, 8, 8, 24, 8, stereo, OsGLApi::kDesktop};
}

// The format the selection rules give, without recording it.
OsGLConfig SelectPixelFormat(bool* stereo, bool window, bool legacyOnly, int32_t antialiasing, int32_t* samples) {
  OsGLConfig configs[kMaximumFormats];
  int32_t count = 0;
  OsGLConfig kept = nullptr;
  // With legacyOnly the sample matching is skipped and the plain path below picks the format.
  if (!legacyOnly) {
    count = gDriver->chooseConfigs(MakeRequest(window, *stereo), configs, kMaximumFormats);
    // Stereo is given up before antialiasing is considered, and the caller learns of it through
    // the flag.
    if (count <= 0 && *stereo) {
      *stereo = false;
      count = gDriver->chooseConfigs(MakeRequest(window, false), configs, kMaximumFormats);
    }
    int32_t sampleCounts[kMaximumFormats];
    for (int32_t i = 0; i < count; ++i) sampleCounts[i] = gDriver->configSamples(configs[i]);
    // Requests of 0 and 1 both aim for one sample.
    const int32_t target = antialiasing > 1 ? antialiasing : 1;
    const int32_t best = ChooseClosestSampleFormat(sampleCounts, count, target);
    if (best >= 0) {
      kept = configs[best];
      *samples = sampleCounts[best];
    }
  }
  // Here samples keeps whatever the caller put in it, so callers set it to 0 beforehand.
  if (kept == nullptr) {
    // The plain path: the driver's first format of the basic request, whatever its samples.
    count = gDriver->chooseConfigs(MakeRequest(window, false), configs, 1);
    if (count > 0) kept = configs[0];
  }
  return kept;
}

}  // namespace

const GLDriverOps& GetOsGLDriverOps() { return kOsDriver; }
// Tests replace the driver here; `game` uses the EGL driver.
void SetGLDriverOps(const GLDriverOps* ops) { gDriver = ops != nullptr ? ops : &kOsDriver; }

// In compatibility mode the level is ignored and 4.5 is the answer throughout. Otherwise
// out-of-range levels are clamped: 0 acts as 1 and gives 2.1, while level 8 reads modern entry 3
// and gives 4.1 core.
GLContextVersion GetContextVersionEntryFor(int32_t level, bool compatibility) {
  if (compatibility) return {4, 5, kContextProfileCompatibility};
  if (level < 1) level = 1;
  if (level > kHighestContextLevel) level = kHighestContextLevel;
  if (level <= 4) return kLegacyVersions[level - 1];
  GLContextVersion entry = kModernVersions[level - 5];
  entry.profile = kContextProfileCore;
  return entry;
}

GLContextVersion GetContextVersionEntry(int32_t level) {
  if (gCompatibilityChoice < 0) gCompatibilityChoice = HasCommandLineOption(kOpenGLCompatibilityOption) ? 1 : 0;
  return GetContextVersionEntryFor(level, gCompatibilityChoice == 1);
}

// Returns an index, not a sample count, and -1 for an empty list. Counts 0, 2, 4, 8 with target 4
// give index 2; counts 2, 6 give index 0, because a tie keeps the earlier one.
int32_t ChooseClosestSampleFormat(const int32_t* samples, int32_t count, int32_t target) {
  int32_t best = -1;
  int32_t bestDifference = 0xFFFF;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t difference = std::abs(samples[i] - target);
    if (difference < bestDifference) {
      bestDifference = difference;
      best = i;
    }
  }
  return best;
}

// Gives a window the same format on every call by recording the first choice. Window 0 stands for
// an off-screen surface: it is neither looked up nor recorded.
OsGLConfig SetupPixelFormat(bool* stereo, int32_t, int32_t, OsWindow window, bool, bool legacyOnly,
                            int32_t antialiasing, int32_t* samples) {
  if (window != 0) {
    // On reuse the sample count is reported as 0 and the stereo flag is left as passed in, whereas
    // a first choice overwrites it from the command line.
    if (OsGLConfig config = FindConfiguredWindow(window)) {
      *samples = 0;
      return config;
    }
  }
  // No VR runtime exists here: stereo follows the command line.
  *stereo = HasCommandLineOption(kStereoOutputOption);
  *samples = 0;
  OsGLConfig config = SelectPixelFormat(stereo, window != 0, legacyOnly, antialiasing, samples);
  if (config == nullptr) {
    AppendErrorDetail("No pixel format suits window 0x%lx (driver error 0x%x).", static_cast<unsigned long>(window),
                      GetOsGLError());
    return nullptr;
  }
  // A format that cannot be recorded is refused, since a later call could otherwise choose a
  // different one for the same window.
  if (window != 0 && gState.configured.PushBack({window, config}) == nullptr) {
    AppendErrorDetail("Out of memory while recording the pixel format of window 0x%lx.",
                      static_cast<unsigned long>(window));
    return nullptr;
  }
  return config;
}

// Makes a versionless context first, then tries to replace it with the best versioned one, walking
// down from the requested level. On success the returned context is current on the surface; on
// failure the contexts made here are already destroyed, leaving the caller only the surface to
// release.
OsGLContext CreateGLContext(OsGLConfig config, OsGLSurface surface, OsGLContext share, int32_t level,
                            int32_t* reachedLevel) {
  OsGLContext legacy = gDriver->createContext(config, share, 0, 0, 0);
  if (legacy == nullptr) return nullptr;
  if (!gDriver->makeCurrent(surface, legacy)) {
    gDriver->destroyContext(legacy);
    return nullptr;
  }
  if (share == nullptr) BindExtensions();
  // Level 3 without the legacy extension therefore starts at the highest level and walks down the
  // modern ones.
  if (level >= 1 && level <= 4 && !gState.legacyLevels) level = kHighestContextLevel;
  // Without the needed extension the call fails instead of handing back the versionless context.
  const bool available = level >= 1 && level <= 4 ? gState.legacyLevels : gState.contextCreation;
  if (!available) {
    *reachedLevel = 0;
    gDriver->makeCurrent(nullptr, nullptr);
    gDriver->destroyContext(legacy);
    return nullptr;
  }
  *reachedLevel = level;
  // The walk stays in its own family: a modern request stops at 5 and does not drop into levels 1
  // to 4. Level 0 skips the loop, so the versionless context is kept and the reached level is 0.
  const int32_t lowest = level <= 4 ? 1 : 5;
  OsGLContext result = legacy;
  for (; level >= lowest; --level) {
    const GLContextVersion entry = GetContextVersionEntry(level);
    OsGLContext context = gDriver->createContext(config, share, entry.major, entry.minor, entry.profile);
    if (context == nullptr) continue;
    *reachedLevel = level;
    // EGL puts off destroying a context while it is current, so it is unbound first.
    gDriver->makeCurrent(nullptr, nullptr);
    gDriver->destroyContext(legacy);
    // The versionless context is gone by now, so there is nothing to fall back on and the call
    // fails.
    if (!gDriver->makeCurrent(surface, context)) {
      gDriver->destroyContext(context);
      *reachedLevel = 0;
      return nullptr;
    }
    result = context;
    break;
  }
  // No render preset asks for vertical sync here.
  gDriver->setSwapInterval(0);
  return result;
}

// Returns the level reached, or 0 on failure. It overwrites the stored master pointer without
// releasing an earlier one, so a previous master has to be destroyed first.
int32_t CreateMasterContext(int32_t level) {
  gDriver->makeCurrent(nullptr, nullptr);
  bool stereo = false;
  int32_t samples = 0;
  // Window 0 with legacyOnly takes the driver's first pbuffer format and records nothing.
  OsGLConfig config = SetupPixelFormat(&stereo, 32, 32, 0, false, true, 0, &samples);
  if (config == nullptr) return 0;
  GLContextRecord* record = new (std::nothrow) GLContextRecord{};
  if (record == nullptr) {
    AppendErrorDetail("Out of memory while making the master OpenGL context.");
    return 0;
  }
  record->config = config;
  record->surface = gDriver->createPbuffer(config, 32, 32);
  // Reported but not final: CreateGLContext finds out whether the context can be made current
  // without a surface.
  if (record->surface == nullptr) {
    AppendErrorDetail("The master OpenGL surface could not be made (driver error 0x%x).", GetOsGLError());
  }
  int32_t reached = 0;
  record->context = CreateGLContext(config, record->surface, nullptr, level, &reached);
  if (record->context == nullptr) {
    AppendErrorDetail("The master OpenGL context could not be made (driver error 0x%x).", GetOsGLError());
    gDriver->destroySurface(record->surface);
    delete record;
    return 0;
  }
  gState.master = record;
  // Window contexts begin their walk here, so they do not repeat levels the master already failed
  // at.
  gState.level = reached;
  return reached;
}

// Does nothing without a master. A tracked window record stays tracked, although the driver is
// left with nothing bound.
void DestroyMasterContext() {
  GLContextRecord* master = gState.master;
  if (master == nullptr) return;
  gDriver->makeCurrent(nullptr, nullptr);
  gDriver->destroyContext(master->context);
  gDriver->destroySurface(master->surface);
  if (gState.current == master) gState.current = nullptr;
  delete master;
  gState.master = nullptr;
}

bool HasMasterContext() { return gState.master != nullptr; }
bool QueryMasterContext(uint8_t* flag) {
  *flag = 0;
  return gState.master != nullptr;
}
int32_t GetContextLevel() { return gState.level; }
// Affects window contexts created later; existing ones keep their version.
void SetContextLevel(int32_t level) { gState.level = level; }
GLContextRecord* GetCurrentWindowContext() { return gState.current; }
// Changes the tracked pointer only; binding is MakeContextCurrent's job.
void SetCurrentWindowContext(GLContextRecord* record) { gState.current = record; }
GLContextRecord* GetMasterContext() { return gState.master; }
// The earlier record is neither unbound nor freed, so its ownership stays with the caller.
void SetMasterContext(GLContextRecord* record) { gState.master = record; }
bool HasColourSpaceExtension() { return gState.colourSpace; }
bool GetGLWindowSrgbFlag() { return kWindowSurfaceSrgb; }

// Runs the same selection as SetupPixelFormat but records nothing and needs no window, so the
// visual can be known before a window exists. Returns 0 when no format suits.
uint32_t GetWindowPixelFormatVisual(int32_t, int32_t, int32_t antialiasing) {
  bool stereo = HasCommandLineOption(kStereoOutputOption);
  int32_t samples = 0;
  OsGLConfig config = SelectPixelFormat(&stereo, true, false, antialiasing, &samples);
  return config != nullptr ? gDriver->configVisual(config) : 0;
}

// Leaves out null on every failure, after undoing the steps already taken. The stereo value passed
// in counts only if the window already has a format; otherwise the command line decides.
void CreateWindowContext(GLContextRecord** out, OsWindow window, int32_t width, int32_t height, int32_t antialiasing,
                         int32_t* samplesOut, uint8_t* stereoOut) {
  *out = nullptr;
  bool stereo = *stereoOut != 0;
  int32_t samples = 0;
  // An off-screen surface needs a pbuffer format, which the window's own format may not offer.
  const bool offscreen = HasCommandLineOption(kOffscreenWindowSurfaceOption);
  // Passing 0 for an off-screen surface asks for a pbuffer format and keeps it out of the window's
  // record.
  OsGLConfig config =
      SetupPixelFormat(&stereo, width, height, offscreen ? 0 : window, true, false, antialiasing, &samples);
  *stereoOut = stereo ? 1 : 0;
  if (config == nullptr) {
    AppendErrorDetail("Window 0x%lx has no OpenGL pixel format.", static_cast<unsigned long>(window));
    return;
  }
  *samplesOut = samples;
  OsGLSurface surface = offscreen ? gDriver->createPbuffer(config, width, height)
                                  : gDriver->createWindowSurface(config, window, kWindowSurfaceSrgb);
  if (offscreen && surface != nullptr) {
    LogFormatted("OpenGL: window frames drawn off-screen, %d x %d\n", width, height);
  }
  if (surface == nullptr) {
    AppendErrorDetail("Window 0x%lx has no OpenGL surface (driver error 0x%x).", static_cast<unsigned long>(window),
                      GetOsGLError());
    return;
  }
  int32_t reached = 0;
  // Without a master there is nothing to share, and CreateGLContext then reads the extensions for
  // this context itself.
  OsGLContext share = gState.master != nullptr ? gState.master->context : nullptr;
  OsGLContext context = CreateGLContext(config, surface, share, gState.level, &reached);
  if (context == nullptr) {
    AppendErrorDetail("Window 0x%lx has no OpenGL context (driver error 0x%x).", static_cast<unsigned long>(window),
                      GetOsGLError());
    gDriver->destroySurface(surface);
    return;
  }
  GLContextRecord* record = new (std::nothrow) GLContextRecord{surface, context, window, config};
  if (record == nullptr) {
    AppendErrorDetail("Out of memory while recording the OpenGL context of window 0x%lx.",
                      static_cast<unsigned long>(window));
    // CreateGLContext left this context current, so it is unbound before being destroyed.
    gDriver->makeCurrent(nullptr, nullptr);
    gDriver->destroyContext(context);
    gDriver->destroySurface(surface);
    return;
  }
  // The context is already bound; this call is what sends the context notice. Tracking follows, as
  // MakeContextCurrent does not do it.
  MakeContextCurrent(record, false);
  gState.current = record;
  *out = record;
}

void SetGLContextNotice(GLContextNotice notice) { gContextNotice = notice; }
void SetGLContextGoneNotice(GLContextNotice notice) { gContextGoneNotice = notice; }
void SetGLBufferSwapNotice(GLBufferSwapNotice notice) { gSwapNotice = notice; }

// The notice goes out only after a successful bind, so its receiver can rely on the context being
// current. A null record gives false and leaves the driver's binding alone.
bool MakeContextCurrent(GLContextRecord* record, bool skipDeviceNotice) {
  if (record == nullptr) return false;
  const bool made = gDriver->makeCurrent(record->surface, record->context);
  if (!made) {
    LogFormatted("Could not make the OpenGL context %p current (driver error 0x%x).\n", record->context, GetOsGLError());
  }
  if (made && !skipDeviceNotice && gContextNotice != nullptr) gContextNotice(record);
  return made;
}

bool MakeMasterContextCurrent() {
  if (gState.master == nullptr) {
    ReportMessage("There is no master OpenGL context to make current.", 0, __FILE__, __LINE__, kReportError, 0, 0, 0);
    return false;
  }
  return MakeContextCurrent(gState.master, false);
}

// Binds the master with a notice before deleting the tracked window context. The local copy is
// needed because DeleteWindowContext nulls the pointer it is given. If the master is already
// tracked, nothing is rebound.
void RestoreMasterContext() {
  GLContextRecord* outgoing = gState.current;
  if (outgoing != nullptr && outgoing != gState.master) {
    MakeContextCurrent(gState.master, false);
    DeleteWindowContext(&outgoing);
  }
  gState.current = gState.master;
}

// Frees the record and nulls the caller's pointer; other copies of that pointer become dangling.
// The master is refused and left intact.
void DeleteWindowContext(GLContextRecord** record) {
  if (*record == nullptr) return;
  if (*record == gState.master) {
    ReportMessage("The master OpenGL context cannot be deleted as a window context.", 0, __FILE__, __LINE__,
                  kReportError, 0, 0, 0);
    return;
  }
  // The tracked context is replaced before its destruction, so the driver is not left on a dying
  // context. This rebinding sends no context notice.
  if (*record == gState.current) {
    gState.current = gState.master;
    if (gState.master != nullptr) {
      MakeContextCurrent(gState.master, true);
    } else {
      gDriver->makeCurrent(nullptr, nullptr);
    }
  }
  // Sent while the context, surface and record still exist, so the receiver can look up what it
  // holds for them.
  if (gContextGoneNotice != nullptr) gContextGoneNotice(*record);
  gDriver->destroyContext((*record)->context);
  gDriver->destroySurface((*record)->surface);
  delete *record;
  *record = nullptr;
}

// The swap notice follows the swap whatever its outcome.
void PresentWindowContext(GLContextRecord* record) {
  if (record == nullptr) return;
  gDriver->swapBuffers(record->surface);
  if (gSwapNotice != nullptr) gSwapNotice();
}

// Does nothing when no record is tracked. If the tracked surface is a pbuffer, as the master's is,
// an EGL swap has no visible effect, but the notice is still sent.
void PresentCurrentContext() { PresentWindowContext(gState.current); }
