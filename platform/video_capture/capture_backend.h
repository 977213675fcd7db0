// What a platform's video capture layer offers the capture-device manager: the video input
// devices, each device's capabilities (size ranges with their step and frame-interval ranges in
// 100-nanosecond units), opening a device at a size and pixel layout, and frames delivered on the
// layer's own streaming thread as 32-bit pixels in the order blue, green, red, unused.
#pragma once

#include <cstddef>
#include <cstdint>

// One capability: sizes from the minimum to the maximum in steps of the granularity.
struct CaptureCapability {
  int32_t minWidth = 0;
  int32_t minHeight = 0;
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  int32_t granularityX = 1;
  int32_t granularityY = 1;
  int64_t minFrameInterval = 0;  // 100 ns units
  int64_t maxFrameInterval = 0;
  uint32_t subtype = 0;  // the layer's own pixel-format code
};

// Told of each frame on the layer's streaming thread.
class CaptureSampleReceiver {
 public:
  virtual void OnSample(const uint8_t* data, int32_t bytes) = 0;

 protected:
  ~CaptureSampleReceiver() = default;
};

constexpr size_t kMaxCaptureCapabilities = 64;

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  virtual int32_t CountDevices() = 0;
  // The device's name, zero-terminated within capacity; false when it cannot be read.
  virtual bool GetDeviceName(int32_t device, char* name, size_t capacity) = 0;
  // Writes at most capacity capabilities; their count, or -1 when the device cannot be asked.
  virtual int32_t GetCapabilities(int32_t device, CaptureCapability* out, size_t capacity) = 0;
  // The size the device delivers when nothing is asked.
  virtual bool GetCurrentSize(int32_t device, int32_t* width, int32_t* height) = 0;
  // Routes the first input of the connector type; false when the device has none.
  virtual bool SelectInput(int32_t device, int32_t connectorType) = 0;
  // Starts delivering width x height frames (subtype 0: the device's current layout) at the frame
  // interval when it is not -1; false when the device refuses.
  virtual bool Start(int32_t device, int32_t width, int32_t height, uint32_t subtype, int64_t frameInterval,
                     CaptureSampleReceiver* receiver) = 0;
  // Stops delivering; no OnSample runs after it returns.
  virtual void Stop(int32_t device) = 0;
  // Whether the last device that could not be opened was refused for want of permission.
  virtual bool LastOpenWasRefused() const { return false; }
};

// The system's layer: video devices through the kernel's capture interface.
CaptureBackend& GetSystemCaptureBackend();
// The folder whose video<N> nodes the system layer looks at ("/dev" unless set; null restores it).
// Set before the devices are counted; a folder without such nodes has no devices, and one whose
// name is too long for a node path counts as unset.
void SetCaptureDeviceFolder(const char* folder);
