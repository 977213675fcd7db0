/*
 * Turns the window system's mode records for one monitor into a sorted list of resolutions, then
 * uses that list to carry out a screen-mode request. Build fills the list and the desktop size;
 * FindClosest and ChooseRefreshRate read both, so a build has to come first. SetScreenMode drives
 * the whole path: build, pick a starting index, write the attempt's geometry into the window
 * state, ask the renderer's side to accept it, and step down on refusal. Mode indices are
 * positions in the sorted list and lose their meaning at the next build or clear.
 */
#include "app/window/display_modes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "app/application_settings.h"
#include "app/diagnostics/error_detail.h"
#include "app/services/shell_graphics_device.h"
#include "app/window/monitor_table.h"
#include "foundation/reporting/report.h"

namespace {

constexpr int32_t kSystemModeCapacity = 512;

bool MainDeviceExists() { return GetShellGraphicsDevice().HasMainDevice(); }

bool SettingsAllowAspect(int32_t width, int32_t height) {
  const ApplicationSettings* settings = GetApplicationSettings();
  return settings == nullptr || settings->IsAspectRatioAllowed(width, height);
}

// The null last entry means Clear has no back buffer to release when this source is in use.
const DisplayModeSource kWindowLayerSource = {&MainDeviceExists, &QueryOsDisplayModes, &QueryOsCurrentDisplayMode,
                                              &SettingsAllowAspect, nullptr};

// The monitor table's name for monitor n; "" (the primary) when n is not in the table.
const char* MonitorName(int32_t monitor) {
  // The range check also catches -1, the preference for the primary monitor.
  if (monitor < 0 || monitor >= GetMonitorCount()) return "";
  return GetMonitorInfoByIndex(monitor)->deviceName;
}

int32_t RoundHalfUp(double value) { return static_cast<int32_t>(std::floor(value + 0.5)); }

}  // namespace

DisplayModeList::DisplayModeList(const DisplayModeSource* source) { SetSource(source); }

// Keeps the pointer, not a copy, so the source must outlive the list. Dropping the valid flag
// makes the next Build read from the new source; until then the old modes remain readable.
void DisplayModeList::SetSource(const DisplayModeSource* source) {
  source_ = source != nullptr ? source : &kWindowLayerSource;
  valid_ = false;
}

void DisplayModeList::Build(int32_t monitorPreference, int32_t rendererKind) {
  (void)rendererKind;  // the window system's list serves every kind
  // The cache is keyed on the preference number alone. To force a fresh read for the same number,
  // call Clear or SetSource first.
  if (valid_ && monitorPreference == monitor_) return;
  modes_.clear();
  // Cleared before the device check, so a build attempted too early is retried on the next call
  // instead of being taken for a finished empty list.
  valid_ = false;
  monitor_ = monitorPreference;
  const bool device = source_->hasRenderDevice != nullptr ? source_->hasRenderDevice() : MainDeviceExists();
  if (!device) return;
  const char* name = MonitorName(monitorPreference);
  std::vector<OsDisplayModeInfo> system(kSystemModeCapacity);
  auto list = source_->listModes != nullptr ? source_->listModes : &QueryOsDisplayModes;
  // The clamp turns a negative result into an empty list and keeps the loop inside the buffer if
  // more modes are reported than fit.
  const int32_t count = std::clamp(list(name, system.data(), kSystemModeCapacity), 0, kSystemModeCapacity);
  for (int32_t i = 0; i < count; ++i) {
    const OsDisplayModeInfo& mode = system[i];
    if (mode.width < kMinimumModeWidth || mode.height < kMinimumModeHeight ||
        mode.bitsPerPixel < kMinimumModeBitsPerPixel) {
      continue;
    }
    // Records that differ only in rate or depth collapse into one mode with several entries. A
    // size refused by the aspect filter gives -1 and its record is dropped.
    const int32_t index = FindOrAdd(mode.width, mode.height);
    if (index >= 0) modes_[index].entries.push_back({mode.refreshRate, mode.bitsPerPixel});
  }
  // The depth of 32 stands if the query fails without writing anything.
  OsDisplayModeInfo desktop = {0, 0, 0, 32};
  auto current = source_->currentMode != nullptr ? source_->currentMode : &QueryOsCurrentDisplayMode;
  const bool haveDesktop = current(name, &desktop);
  // This fallback bypasses the minimum size and the aspect filter. Its rate of 0 makes
  // ChooseRefreshRate return 0, which ChangeDisplayMode treats as matching any rate.
  if (modes_.empty()) {
    // Nothing listed: the desktop resolution is the one mode.
    DisplayMode only;
    only.width = desktop.width;
    only.height = desktop.height;
    only.entries.push_back({0, desktop.bitsPerPixel});
    modes_.push_back(only);
  }
  // When the query fails, the desktop values from an earlier build stay in place.
  if (haveDesktop) {
    desktopWidth = desktop.width;
    desktopHeight = desktop.height;
    desktopRefreshRate = desktop.refreshRate;
  }
  // Sorting comes after the last FindOrAdd, because it moves modes and would invalidate the
  // indices used while filling.
  Sort();
  char line[160];
  std::snprintf(line, sizeof(line), "Desktop is %d x %d @ %d Hz; %d display modes", desktopWidth, desktopHeight,
                desktopRefreshRate, static_cast<int>(modes_.size()));
  ReportMessage(line, 0, __FILE__, __LINE__, kReportLog, 0, 0, 0);
  valid_ = true;
}

// Landscape and square modes come first, then portrait ones, each group by width and then height:
// 1080x1920, 1920x1080, 1280x720 becomes 1280x720, 1920x1080, 1080x1920. SetScreenMode relies on
// this order when it decrements its index to reach a smaller mode.
void DisplayModeList::Sort() {
  std::stable_sort(modes_.begin(), modes_.end(), [](const DisplayMode& a, const DisplayMode& b) {
    const bool aPortrait = a.height > a.width, bPortrait = b.height > b.width;
    if (aPortrait != bPortrait) return !aPortrait;
    if (a.width != b.width) return a.width < b.width;
    return a.height < b.height;
  });
}

// A size already listed is returned without asking the filter again. A new one goes at the end, so
// its index holds only until the next Sort.
int32_t DisplayModeList::FindOrAdd(int32_t width, int32_t height) {
  for (size_t i = 0; i < modes_.size(); ++i) {
    if (modes_[i].width == width && modes_[i].height == height) return static_cast<int32_t>(i);
  }
  auto allowed = source_->isAspectRatioAllowed != nullptr ? source_->isAspectRatioAllowed : &SettingsAllowAspect;
  if (!allowed(width, height)) return -1;
  DisplayMode mode;
  mode.width = width;
  mode.height = height;
  modes_.push_back(mode);
  return static_cast<int32_t>(modes_.size() - 1);
}

// Scores each mode by width difference plus height difference, lowest wins, and returns -1 for an
// empty list. Full screen on a 1920x1080 desktop with 2000x1100 requested: 1920x1080 scores 80 +
// 20 = 100, while 2048x1152 scores (48 + 52) * 8 = 800, so the desktop size wins.
int32_t DisplayModeList::FindClosest(int32_t width, int32_t height, bool fullScreen) const {
  int32_t best = -1;
  int64_t bestScore = 0;
  for (size_t i = 0; i < modes_.size(); ++i) {
    const DisplayMode& mode = modes_[i];
    int64_t score = std::abs(width - mode.width) + std::abs(height - mode.height);
    if (!fullScreen) {
      // With the same desktop and a 1900x1060 window, 1600x900 scores 460 and beats 1920x1080,
      // whose distance of 40 gains the penalty of 1048576.
      if (!(mode.width < desktopWidth && mode.height < desktopHeight)) score += kWindowedLargeModePenalty;
    } else if (mode.width > desktopWidth || mode.height > desktopHeight) {
      // Being a factor, this leaves an exact match at 0, so a mode larger than the desktop can
      // still win when it is asked for precisely.
      score *= kFullScreenLargeModeFactor;
    }
    if (mode.height > mode.width) score *= kPortraitModeFactor;
    // The strict comparison gives a tie to the earlier mode in list order.
    if (best < 0 || score < bestScore) {
      best = static_cast<int32_t>(i);
      bestScore = score;
    }
  }
  return best;
}

// Considers just the rates offered at every depth the mode has. With entries 60 Hz at 16 and 32
// bits and 75 Hz at 32 bits, a request for 75 yields 60. A bad index, or no rate covering all
// depths, yields 0.
int32_t DisplayModeList::ChooseRefreshRate(int32_t modeIndex, int32_t requestedRate) const {
  if (modeIndex < 0 || modeIndex >= static_cast<int32_t>(modes_.size())) return 0;
  std::map<int32_t, std::set<int32_t>> depthsAtRate;
  std::set<int32_t> allDepths;
  for (const RefreshEntry& entry : modes_[modeIndex].entries) {
    depthsAtRate[entry.refreshRate].insert(entry.bitsPerPixel);
    allDepths.insert(entry.bitsPerPixel);
  }
  if (requestedRate == 0) requestedRate = desktopRefreshRate;
  int32_t chosen = 0;
  int64_t bestDifference = -1;
  for (const auto& [rate, depths] : depthsAtRate) {
    if (depths.size() < allDepths.size()) continue;  // not offered at every depth
    const int64_t difference = std::llabs(static_cast<int64_t>(rate) - requestedRate);
    // The map runs from low to high rates, so a tie goes to the lower: 59 beats 61 for a request
    // of 60.
    if (bestDifference < 0 || difference < bestDifference) {
      bestDifference = difference;
      chosen = rate;
    }
  }
  return chosen;
}

void DisplayModeList::GetResolutions(int32_t monitorPreference, int32_t rendererKind,
                                     std::vector<std::pair<int32_t, int32_t>>& out) {
  Build(monitorPreference, rendererKind);
  out.clear();
  for (const DisplayMode& mode : modes_) out.emplace_back(mode.width, mode.height);
}

// Asks the window system again instead of trusting the built list, using the monitor of the last
// Build. A chosen rate of 0 accepts the size at any rate.
bool DisplayModeList::ChangeDisplayMode(int32_t modeIndex, int32_t requestedRate) const {
  if (modeIndex < 0 || modeIndex >= static_cast<int32_t>(modes_.size())) return false;
  const DisplayMode& mode = modes_[modeIndex];
  const int32_t rate = ChooseRefreshRate(modeIndex, requestedRate);
  // The window system accepts what its own list holds; the desktop size stands when it lists none.
  std::vector<OsDisplayModeInfo> system(kSystemModeCapacity);
  auto list = source_->listModes != nullptr ? source_->listModes : &QueryOsDisplayModes;
  const int32_t count = std::clamp(list(MonitorName(monitor_), system.data(), kSystemModeCapacity), 0,
                                   kSystemModeCapacity);
  if (count == 0) return mode.width == desktopWidth && mode.height == desktopHeight;
  for (int32_t i = 0; i < count; ++i) {
    if (system[i].width == mode.width && system[i].height == mode.height &&
        (rate == 0 || system[i].refreshRate == rate)) {
      return true;
    }
  }
  return false;
}

// The valid flag drops too, so the next Build enumerates again. References obtained through
// Modes() must not be used afterwards.
void DisplayModeList::Clear(int32_t rendererKind) {
  if (rendererKind == kRendererOpenGLCore && source_->releaseGLBackBuffer != nullptr) source_->releaseGLBackBuffer();
  modes_.clear();
  modes_.shrink_to_fit();
  valid_ = false;
}

// A 1024x768 game on a 1920x1080 monitor has aspect 1.333, so the picture is 1440 wide with bars
// of 240 and both scales are about 0.711. The scales convert monitor pixels to game pixels.
LetterboxViewport ComputeLetterbox(int32_t monitorWidth, int32_t monitorHeight, int32_t width, int32_t height) {
  LetterboxViewport view = {0, 0, width, height, 1.0f, 1.0f};
  // Also keeps the divisions below away from zero; the result is the unscaled game size at the
  // origin.
  if (monitorWidth <= 0 || monitorHeight <= 0 || width <= 0 || height <= 0) return view;
  view.width = monitorWidth;
  view.height = monitorHeight;
  const double aspect = (static_cast<double>(monitorWidth) / monitorHeight) / (static_cast<double>(width) / height);
  if (aspect < 1.0) {
    // A wider picture: bars above and below.
    const int32_t picture = RoundHalfUp(monitorHeight * aspect);
    // Halving rounds down, so an odd leftover pixel joins the picture: 719 of 1024 gives bars of
    // 152 and a height of 720.
    const int32_t bar = (monitorHeight - picture) / 2;
    view.y += bar;
    view.height -= 2 * bar;
  } else if (aspect > 1.0) {
    const int32_t picture = RoundHalfUp(monitorWidth / aspect);
    const int32_t bar = (monitorWidth - picture) / 2;
    view.x += bar;
    view.width -= 2 * bar;
  }
  view.scaleX = static_cast<float>(width) / static_cast<float>(view.width);
  view.scaleY = static_cast<float>(height) / static_cast<float>(view.height);
  return view;
}

// The window state is written before each attempt is judged, so after a failure it describes the
// last attempt, not the mode before the call.
bool SetScreenMode(WindowScreenState& screen, DisplayModeList& modes, const ScreenModeBackend* backend,
                   ScreenModeRequest& request) {
  const int32_t kind = request.rendererKind;
  // Entering full screen picks the monitor the window is on. This must precede Build, which lists
  // that monitor's modes.
  if (!screen.fullScreen && request.fullScreen) screen.options.monitorPreference = screen.FindMonitorOfWindow();
  modes.Build(screen.options.monitorPreference, kind);
  const MonitorRect monitor = screen.GetTargetMonitorRect();
  // Where the list does not matter, index 0 is just a counter: the first decrement ends it, so
  // full screen gets one attempt per stereo setting.
  const int32_t start =
      request.exclusive || IsOpenGLRendererKind(kind) ? modes.FindClosest(request.width, request.height, request.fullScreen) : 0;
  int32_t index = start;
  int32_t vsync = 0, samples = 1;
  if (backend != nullptr && backend->renderPreset != nullptr) {
    backend->renderPreset(request.width, request.height, &vsync, &samples);
  }
  bool fullScreen = request.fullScreen, stereo = request.stereo;
  for (;;) {
    int32_t width = request.width, height = request.height, rate = 0;
    // Recomputed on each pass, so falling back to a window also drops exclusive mode.
    const bool exclusive = request.exclusive && fullScreen;
    const bool haveMode = index >= 0 && index < static_cast<int32_t>(modes.Modes().size());
    if (exclusive && haveMode) {
      width = modes.Modes()[index].width;
      height = modes.Modes()[index].height;
      rate = modes.ChooseRefreshRate(index, request.refreshRate);
    } else if (!exclusive) {
      width = std::min(width, fullScreen ? monitor.width : screen.virtualWidth);
      height = std::min(height, fullScreen ? monitor.height : screen.virtualHeight);
    }
    int32_t renderWidth = width, renderHeight = height;
    LetterboxViewport view = {0, 0, width, height, 1.0f, 1.0f};
    if (fullScreen && !exclusive) {
      renderWidth = monitor.width;
      renderHeight = monitor.height;
      view = ComputeLetterbox(monitor.width, monitor.height, width, height);
    }
    screen.viewportX = view.x;
    screen.viewportY = view.y;
    screen.viewportWidth = view.width;
    screen.viewportHeight = view.height;
    screen.viewportScaleX = view.scaleX;
    screen.viewportScaleY = view.scaleY;
    screen.renderWidth = renderWidth;
    screen.renderHeight = renderHeight;
    // Receives the previous full-screen state, which is why screen.fullScreen is updated only
    // after this call.
    screen.ApplyWindowMode(screen.fullScreen, fullScreen, exclusive, renderWidth, renderHeight,
                           screen.multiDisplay ? 15u : 7u);
    screen.screenWidth = width;
    screen.screenHeight = height;
    // Full-screen attempts leave the remembered windowed size alone.
    if (!fullScreen) {
      screen.windowedWidth = width;
      screen.windowedHeight = height;
    }
    screen.fullScreen = fullScreen;
    screen.stereo = stereo;
    bool done = false;
    if (IsOpenGLRendererKind(kind)) {
      done = modes.ChangeDisplayMode(index, request.refreshRate);
    } else if (backend != nullptr && backend->setScreenMode != nullptr &&
               (kind == kRendererDirect3D9 || kind == kRendererDirect3D11 || kind == kRendererDirect3D12 ||
                kind == kRendererVulkan)) {
      // A null back end or a kind not named above leaves done false, and the request runs through
      // every fallback before failing.
      done = backend->setScreenMode(kind, screen.window, renderWidth, renderHeight, width, height, rate, exclusive,
                                    kind == kRendererDirect3D9 ? false : stereo, vsync, samples, request.results);
    }
    if (done) {
      request.chosenRefreshRate = rate;
      return true;
    }
    AppendErrorDetail("Could not switch to %d x %d (%s%s)", width, height, fullScreen ? "full screen" : "windowed",
                      stereo ? ", stereo" : "");
    // From index 5 in full-screen stereo, modes 5 to 0 are tried in stereo, then 5 to 0 without
    // it, then one window: 13 attempts. The decrement happens only in full screen.
    if (fullScreen && --index > -1) continue;
    if (stereo) {
      stereo = false;
    } else if (fullScreen) {
      fullScreen = false;
    } else {
      AppendErrorDetail("No screen mode could be set for %d x %d", request.width, request.height);
      return false;
    }
    index = start;
  }
}
