#include "program/frame_capture.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "app/window/display_manager.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/reporting/report.h"
#include "foundation/system/command_line.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"

namespace {

struct FrameRequests {
  uint64_t captureFrame = 0;  // 0: none
  std::string capturePath;
  uint64_t resolutionFrame = 0;
  int32_t width = 0, height = 0;
};
FrameRequests gRequests;

bool ParsePositive(const CoreString& text, long long* out) {
  char* end = nullptr;
  const long long value = std::strtoll(text.CStr(), &end, 10);
  if (end == text.CStr() || *end != '\0' || value <= 0) return false;
  *out = value;
  return true;
}

}  // namespace

void ReadFrameRequestOptions() {
  gRequests = FrameRequests{};
  if (HasCommandLineOption(kCaptureFrameOption)) {
    DynamicArray<CoreString> values;
    long long frame = 0;
    if (GetCommandLineOptionValues(kCaptureFrameOption, values) && values.size == 2 &&
        ParsePositive(values.data[0], &frame) && !values.data[1].Empty()) {
      gRequests.captureFrame = static_cast<uint64_t>(frame);
      gRequests.capturePath = values.data[1].CStr();
    } else {
      ENGINE_ERROR("-%s takes a frame number from 1 and a file path; no frame is captured", kCaptureFrameOption);
    }
    FreeCommandLineValues(values);
  }
  if (HasCommandLineOption(kResolutionAtFrameOption)) {
    DynamicArray<CoreString> values;
    long long numbers[3] = {0, 0, 0};
    bool good = GetCommandLineOptionValues(kResolutionAtFrameOption, values) && values.size == 3;
    for (size_t i = 0; good && i < 3; ++i) good = ParsePositive(values.data[i], &numbers[i]);
    if (good && numbers[1] <= 16384 && numbers[2] <= 16384) {
      gRequests.resolutionFrame = static_cast<uint64_t>(numbers[0]);
      gRequests.width = static_cast<int32_t>(numbers[1]);
      gRequests.height = static_cast<int32_t>(numbers[2]);
    } else {
      ENGINE_ERROR("-%s takes a frame number, a width and a height (each from 1); no resolution is requested",
                   kResolutionAtFrameOption);
    }
    FreeCommandLineValues(values);
  }
}

void RequestResolutionIfAsked(uint64_t frame) {
  if (gRequests.resolutionFrame == 0 || frame != gRequests.resolutionFrame) return;
  DisplayManager* display = GetDisplayManager();
  if (display == nullptr) return;
  LogFormatted("frame %llu: resolution %d x %d requested\n", static_cast<unsigned long long>(frame), gRequests.width,
               gRequests.height);
  display->RequestResolution(gRequests.width, gRequests.height, display->IsFullScreen(),
                             display->GetCurrentResolution().refreshRate);
}

void CaptureFrameIfAsked(uint64_t frame) {
  if (gRequests.captureFrame == 0 || frame != gRequests.captureFrame) return;
  RenderDevice* device = GetMainRenderDevice();
  DisplayManager* display = GetDisplayManager();
  if (device == nullptr || display == nullptr) return;
  const int32_t width = display->GetWidth(), height = display->GetHeight();
  if (width <= 0 || height <= 0) {
    ENGINE_ERROR("frame %llu: the back buffer has no size; nothing is captured", static_cast<unsigned long long>(frame));
    return;
  }
  std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
  if (pixels == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the captured frame");
    return;
  }
  if (!device->ReadPixelsRGBA32(0, 0, width, height, pixels.get())) {
    ENGINE_ERROR("frame %llu: the device could not read the back buffer back", static_cast<unsigned long long>(frame));
    return;
  }
  if (WriteBottomUpPixelsAsPpm(gRequests.capturePath.c_str(), pixels.get(), width, height)) {
    LogFormatted("frame %llu: captured %d x %d to %s\n", static_cast<unsigned long long>(frame), width, height,
                 gRequests.capturePath.c_str());
  }
}

bool WriteBottomUpPixelsAsPpm(const char* path, const uint32_t* pixels, int32_t width, int32_t height) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    ENGINE_ERROR("The captured frame cannot be written to %s", path);
    return false;
  }
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[static_cast<size_t>(width) * 3]);
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  bool written = row != nullptr;
  for (int32_t y = height - 1; y >= 0 && written; --y) {
    // Each pixel is four bytes in memory order R, G, B, A.
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels + static_cast<size_t>(y) * width);
    for (int32_t x = 0; x < width; ++x) {
      row[x * 3 + 0] = bytes[x * 4 + 0];
      row[x * 3 + 1] = bytes[x * 4 + 1];
      row[x * 3 + 2] = bytes[x * 4 + 2];
    }
    written = std::fwrite(row.get(), 1, rowBytes, file) == rowBytes;
  }
  written = std::fclose(file) == 0 && written;
  if (!written) ENGINE_ERROR("The captured frame could not be written completely to %s", path);
  return written;
}
