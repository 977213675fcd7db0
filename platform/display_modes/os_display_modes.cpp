/*
 * Answers mode queries through RandR calls on the display from GetOsDisplay, which stays open.
 * Both queries choose an output by monitor name, look up its mode ids in the screen resources
 * fetched along the way, and convert the matches to size, rounded refresh rate and depth. The
 * resources must outlive those lookups and are freed at the end of each query. Without usable
 * RandR data the list is empty, while the current mode falls back to the screen's own size.
 */
#include "platform/display_modes/os_display_modes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

#include "platform/window/os_display.h"

namespace {

// Both fields stay empty without RandR. The caller frees resources, even when output is 0.
struct OutputChoice {
  XRRScreenResources* resources = nullptr;
  RROutput output = 0;
};

// The version is compared as one number: 1.2, which brought outputs and CRTCs, gives 102 and is
// the lowest accepted.
bool HasRandr(Display* display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
         major * 100 + minor >= 102;
}

// The output of the named monitor; the primary output, else the first one driving a CRTC, for none.
RROutput FindOutput(Display* display, Window root, XRRScreenResources* resources, const char* monitorName) {
  if (monitorName != nullptr && monitorName[0] != '\0') {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    RROutput found = 0;
    for (int i = 0; i < count && found == 0; ++i) {
      char* name = XGetAtomName(display, monitors[i].name);
      if (name != nullptr && std::strcmp(name, monitorName) == 0 && monitors[i].noutput > 0) {
        // A monitor may span several outputs; the first stands for it. A name that matches nothing
        // falls through to the primary output.
        found = monitors[i].outputs[0];
      }
      if (name != nullptr) XFree(name);
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    if (found != 0) return found;
  }
  if (RROutput primary = XRRGetOutputPrimary(display, root)) return primary;
  for (int i = 0; i < resources->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    const bool driving = info != nullptr && info->crtc != 0;
    if (info != nullptr) XRRFreeOutputInfo(info);
    if (driving) return resources->outputs[i];
  }
  return resources->noutput > 0 ? resources->outputs[0] : 0;
}

OutputChoice ChooseOutput(Display* display, const char* monitorName) {
  OutputChoice choice;
  if (!HasRandr(display)) return choice;
  const Window root = DefaultRootWindow(display);
  // Reads what the server already knows instead of probing the hardware again, which can be slow.
  choice.resources = XRRGetScreenResourcesCurrent(display, root);
  if (choice.resources != nullptr) choice.output = FindOutput(display, root, choice.resources, monitorName);
  return choice;
}

// The result points into resources, so it must be used before they are freed.
const XRRModeInfo* FindMode(const XRRScreenResources* resources, RRMode id) {
  for (int i = 0; i < resources->nmode; ++i) {
    if (resources->modes[i].id == id) return &resources->modes[i];
  }
  return nullptr;
}

OsDisplayModeInfo ToInfo(Display* display, const XRRModeInfo& mode) {
  return {static_cast<int32_t>(mode.width), static_cast<int32_t>(mode.height),
          RefreshRateFromTimings(mode.dotClock, mode.hTotal, mode.vTotal), DefaultDepth(display, DefaultScreen(display))};
}

// The screen itself when RandR lists nothing.
OsDisplayModeInfo ScreenInfo(Display* display) {
  Screen* screen = DefaultScreenOfDisplay(display);
  return {WidthOfScreen(screen), HeightOfScreen(screen), 0, DefaultDepthOfScreen(screen)};
}

}  // namespace

int32_t RefreshRateFromTimings(uint64_t dotClock, uint32_t horizontalTotal, uint32_t verticalTotal) {
  // Widened before multiplying, as the product of two 32-bit totals can exceed 32 bits.
  const uint64_t pixels = static_cast<uint64_t>(horizontalTotal) * verticalTotal;
  if (pixels == 0 || dotClock == 0) return 0;
  // Half the divisor is added to round to nearest: 148350000 over 2200 x 1125 = 2475000 is 59.94,
  // which gives 60 where plain division gives 59.
  return static_cast<int32_t>((dotClock + pixels / 2) / pixels);
}

int32_t QueryOsDisplayModes(const char* monitorName, OsDisplayModeInfo* modes, int32_t capacity) {
  Display* display = static_cast<Display*>(GetOsDisplay());
  if (display == nullptr || capacity <= 0) return 0;
  OutputChoice choice = ChooseOutput(display, monitorName);
  int32_t written = 0;
  if (choice.resources != nullptr && choice.output != 0) {
    XRROutputInfo* info = XRRGetOutputInfo(display, choice.resources, choice.output);
    for (int i = 0; info != nullptr && i < info->nmode && written < capacity; ++i) {
      // Counting written apart from i leaves no gap when a mode id is not found.
      if (const XRRModeInfo* mode = FindMode(choice.resources, info->modes[i])) modes[written++] = ToInfo(display, *mode);
    }
    if (info != nullptr) XRRFreeOutputInfo(info);
  }
  if (choice.resources != nullptr) XRRFreeScreenResources(choice.resources);
  return written;
}

bool QueryOsCurrentDisplayMode(const char* monitorName, OsDisplayModeInfo* out) {
  Display* display = static_cast<Display*>(GetOsDisplay());
  if (display == nullptr) return false;
  *out = ScreenInfo(display);
  OutputChoice choice = ChooseOutput(display, monitorName);
  if (choice.resources != nullptr && choice.output != 0) {
    XRROutputInfo* info = XRRGetOutputInfo(display, choice.resources, choice.output);
    // An output without a CRTC shows no mode, so out keeps the screen's size with a refresh rate
    // of 0.
    if (info != nullptr && info->crtc != 0) {
      if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, choice.resources, info->crtc)) {
        if (const XRRModeInfo* mode = FindMode(choice.resources, crtc->mode)) *out = ToInfo(display, *mode);
        XRRFreeCrtcInfo(crtc);
      }
    }
    if (info != nullptr) XRRFreeOutputInfo(info);
  }
  if (choice.resources != nullptr) XRRFreeScreenResources(choice.resources);
  return true;
}
