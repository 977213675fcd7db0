/*
 * Serves single-frame requests from the command line. ReadFrameRequestOptions fills gRequests, and
 * the functions ending in IfAsked compare their frame number with it and do nothing on other
 * frames. A shadow capture takes two calls, the arming before the frame draws and the taking in
 * CaptureFrameIfAsked afterwards. Game and splash frames share CaptureBackBuffer, which reads the
 * pixels into memory and passes them to the PPM writer. Both picture writers go row by row through
 * a one-row buffer and report a file left incomplete.
 */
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
#include "render/pipeline/shadows/shadow_map_capture.h"

namespace {

// Frames are numbered from 1, so 0 can stand for a request that was not made. The width and height
// mean something only while resolutionFrame is not 0.
struct FrameRequests {
  uint64_t captureFrame = 0;  // 0: none
  std::string capturePath;
  uint64_t splashFrame = 0;  // 0: none
  std::string splashPath;
  uint64_t shadowFrame = 0;  // 0: none
  std::string shadowPath;
  uint64_t resolutionFrame = 0;
  int32_t width = 0, height = 0;
};
FrameRequests gRequests;

// The whole text has to be a number above 0: "12" passes, while "", "12a" and "0" fail. On failure
// out keeps its old value.
bool ParsePositive(const CoreString& text, long long* out) {
  char* end = nullptr;
  const long long value = std::strtoll(text.CStr(), &end, 10);
  if (end == text.CStr() || *end != '\0' || value <= 0) return false;
  *out = value;
  return true;
}

// A frame number from 1 and a path; false (reported) when the option is malformed.
void ReadCaptureOption(const char* option, uint64_t* frame, std::string* path) {
  if (!HasCommandLineOption(option)) return;
  DynamicArray<CoreString> values;
  long long number = 0;
  // Frame and path are stored together and only when both are good, so a malformed option leaves
  // the frame at 0 and the request off.
  if (GetCommandLineOptionValues(option, values) && values.size == 2 && ParsePositive(values.data[0], &number) &&
      !values.data[1].Empty()) {
    *frame = static_cast<uint64_t>(number);
    *path = values.data[1].CStr();
  } else {
    ENGINE_ERROR("-%s takes a frame number from 1 and a file path; no frame is captured", option);
  }
  // Freed on both paths, since a malformed option may still have filled the array.
  FreeCommandLineValues(values);
}

// The main device's back buffer as a picture file; what is the frame's name in the log.
void CaptureBackBuffer(const char* what, uint64_t frame, const std::string& path) {
  RenderDevice* device = GetMainRenderDevice();
  DisplayManager* display = GetDisplayManager();
  // Without a device or a display manager the request is dropped without a message; the later
  // failures are reported.
  if (device == nullptr || display == nullptr) return;
  const int32_t width = display->GetWidth(), height = display->GetHeight();
  const auto number = static_cast<unsigned long long>(frame);
  if (width <= 0 || height <= 0) {
    ENGINE_ERROR("%s %llu: the back buffer has no size; nothing is captured", what, number);
    return;
  }
  // One 32-bit value per pixel, with the product taken in size_t. The non-throwing new lets a lack
  // of memory be reported and the frame go on.
  std::unique_ptr<uint32_t[]> pixels(new (std::nothrow) uint32_t[static_cast<size_t>(width) * height]);
  if (pixels == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for the captured frame");
    return;
  }
  if (!device->ReadPixelsRGBA32(0, 0, width, height, pixels.get())) {
    ENGINE_ERROR("%s %llu: the device could not read the back buffer back", what, number);
    return;
  }
  if (WriteBottomUpPixelsAsPpm(path.c_str(), pixels.get(), width, height)) {
    LogFormatted("%s %llu: captured %d x %d to %s\n", what, number, width, height, path.c_str());
  }
}

}  // namespace

void ReadFrameRequestOptions() {
  // Starting from empty requests means a second call keeps nothing of the first.
  gRequests = FrameRequests{};
  ReadCaptureOption(kCaptureFrameOption, &gRequests.captureFrame, &gRequests.capturePath);
  ReadCaptureOption(kCaptureSplashFrameOption, &gRequests.splashFrame, &gRequests.splashPath);
  ReadCaptureOption(kCaptureShadowMapOption, &gRequests.shadowFrame, &gRequests.shadowPath);
  if (HasCommandLineOption(kResolutionAtFrameOption)) {
    DynamicArray<CoreString> values;
    long long numbers[3] = {0, 0, 0};
    bool good = GetCommandLineOptionValues(kResolutionAtFrameOption, values) && values.size == 3;
    // The test of good comes before each access, so with a count other than 3 no element is read,
    // and the first bad number ends the loop.
    for (size_t i = 0; good && i < 3; ++i) good = ParsePositive(values.data[i], &numbers[i]);
    // The upper bound on both sides also keeps the casts to int32_t below in range.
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
  // The full-screen state and refresh rate are passed as they are now, so the request changes the
  // size alone.
  display->RequestResolution(gRequests.width, gRequests.height, display->IsFullScreen(),
                             display->GetCurrentResolution().refreshRate);
}

void CaptureFrameIfAsked(uint64_t frame) {
  if (gRequests.shadowFrame != 0 && frame == gRequests.shadowFrame) {
    // Arming is meant for this one frame, so it ends here whether or not a map was drawn.
    DisarmShadowMapCapture();
    ShadowMapCapture capture;
    const auto number = static_cast<unsigned long long>(frame);
    if (!TakeShadowMapCapture(&capture)) {
      ENGINE_ERROR("frame %llu drew no shadow map that could be read back; none is captured", number);
    } else if (WriteShadowMapCapture(gRequests.shadowPath.c_str(), capture)) {
      LogFormatted("frame %llu: shadow map of %d x %d with %d views captured to %s\n", number, capture.width,
                   capture.height, capture.viewCount, gRequests.shadowPath.c_str());
    }
  }
  // The shadow part above does not return, so one frame can give both a shadow map and a
  // back-buffer picture.
  if (gRequests.captureFrame == 0 || frame != gRequests.captureFrame) return;
  CaptureBackBuffer("frame", frame, gRequests.capturePath);
}

void ArmShadowMapCaptureIfAsked(uint64_t frame) {
  // This is the same test CaptureFrameIfAsked makes, so calling both with the same number pairs
  // the arming with its disarming.
  if (gRequests.shadowFrame != 0 && frame == gRequests.shadowFrame) ArmShadowMapCapture();
}

// Returns true only when both the picture and the text file beside it were written and closed
// without error. An empty capture returns false with no message and creates no file.
bool WriteShadowMapCapture(const char* path, const ShadowMapCapture& capture) {
  const int32_t width = capture.width, height = capture.height;
  if (capture.depth == nullptr || width <= 0 || height <= 0) return false;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    ENGINE_ERROR("The captured shadow map cannot be written to %s", path);
    return false;
  }
  // A maximum of 65535 makes each PGM sample two bytes wide, which is why a row takes width * 2
  // bytes.
  std::fprintf(file, "P5\n%d %d\n65535\n", width, height);
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  std::unique_ptr<unsigned char[]> row(new (std::nothrow) unsigned char[rowBytes]);
  // A failed row allocation skips the loop but still reaches the close and the error report below.
  bool written = row != nullptr;
  // The map's rows are stored with the light's up first, as a texture drawn by the device keeps them.
  for (int32_t y = 0; y < height && written; ++y) {
    const float* depths = capture.depth.get() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x) {
      // Clamped first so that the scaled value fits 16 bits. A depth of 0.5 becomes 32767.5 + 0.5
      // = 32768, stored as bytes 0x80 and 0x00; a depth of 1 becomes 65535.
      const float depth = depths[x] < 0.0f ? 0.0f : (depths[x] > 1.0f ? 1.0f : depths[x]);
      const auto value = static_cast<uint32_t>(depth * 65535.0f + 0.5f);
      // The format's samples are big-endian.
      row[static_cast<size_t>(x) * 2] = static_cast<unsigned char>(value >> 8);
      row[static_cast<size_t>(x) * 2 + 1] = static_cast<unsigned char>(value & 0xFF);
    }
    written = std::fwrite(row.get(), 1, rowBytes, file) == rowBytes;
  }
  // fclose stands first in the condition so that the file is closed even after a failed write. It
  // also flushes buffered data, so its own failure counts as an incomplete file.
  written = std::fclose(file) == 0 && written;
  const std::string matricesPath = std::string(path) + ".txt";
  // The text file is opened only after a complete picture; otherwise text stays null and the
  // branch below marks the capture as failed.
  FILE* text = written ? std::fopen(matricesPath.c_str(), "w") : nullptr;
  if (text != nullptr) {
    std::fprintf(text, "size %d %d\nlight %d\nviews %d\n", width, height, capture.lightType, capture.viewCount);
    for (int32_t v = 0; v < capture.viewCount; ++v) {
      const ShadowMapCaptureView& view = capture.views[v];
      std::fprintf(text, "tile %d %d %d %d\n", view.tile.x, view.tile.y, view.tile.width, view.tile.height);
      for (const Matrix44* matrix : {&view.view, &view.projection}) {
        std::fprintf(text, "%s", matrix == &view.view ? "view" : "projection");
        // Nine significant digits are enough to read back exactly the same float.
        for (float value : matrix->m) std::fprintf(text, " %.9g", static_cast<double>(value));
        std::fprintf(text, "\n");
      }
    }
    written = std::fclose(text) == 0;
  } else {
    written = false;
  }
  if (!written) ENGINE_ERROR("The captured shadow map could not be written completely to %s", path);
  return written;
}

void CaptureSplashFrameIfAsked(uint64_t frame) {
  // The splash screen counts its own frames, so this number is compared with splashFrame and never
  // with captureFrame.
  if (gRequests.splashFrame == 0 || frame != gRequests.splashFrame) return;
  CaptureBackBuffer("splash frame", frame, gRequests.splashPath);
}

// Returns true only if every row was written and the file closed without error. The caller keeps
// ownership of pixels, which must hold width * height values.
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
  // PPM starts with the top row and the pixels with the bottom one, so the rows are taken from the
  // last to the first: for a height of 2, row 1 and then row 0.
  for (int32_t y = height - 1; y >= 0 && written; --y) {
    // Each pixel is four bytes in memory order R, G, B, A.
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels + static_cast<size_t>(y) * width);
    for (int32_t x = 0; x < width; ++x) {
      // Alpha is dropped, so four bytes become three: pixel 2 is read from bytes 8 to 10 and
      // stored at 6 to 8.
      row[x * 3 + 0] = bytes[x * 4 + 0];
      row[x * 3 + 1] = bytes[x * 4 + 1];
      row[x * 3 + 2] = bytes[x * 4 + 2];
    }
    written = std::fwrite(row.get(), 1, rowBytes, file) == rowBytes;
  }
  // As with the shadow map, the close comes first in the condition and its result counts, because
  // the last rows may only reach the disk then.
  written = std::fclose(file) == 0 && written;
  if (!written) ENGINE_ERROR("The captured frame could not be written completely to %s", path);
  return written;
}
