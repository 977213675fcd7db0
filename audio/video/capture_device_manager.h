// The capture-device manager: the engine's view of the video input devices (cameras). The device work
// itself (enumeration, the capture graph, the frame buffers) is done by a CaptureDeviceLayer; until a
// platform layer is installed the default one lists no device. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/memory/memory_manager.h"

// The manager's memory label.
constexpr MemoryTag kMemoryTagCaptureDevices = 56;
constexpr int32_t kMaxCaptureDevices = 20;
constexpr int32_t kMaxCaptureDeviceNameLength = 254;
// 100-nanosecond units per second: the layer's frame interval is this divided by the rate.
constexpr int64_t kCaptureIntervalUnitsPerSecond = 10000000;

// Device results of PollFrame.
constexpr int32_t kCaptureFrameNone = 0;
constexpr int32_t kCaptureFrameReady = 1;
constexpr int32_t kCaptureFrameError = -1;

// What a platform's capture layer provides. Devices are indexes below CountDevices.
class CaptureDeviceLayer {
 public:
  virtual ~CaptureDeviceLayer() = default;
  virtual int32_t CountDevices() = 0;
  virtual const char* GetDeviceName(int32_t device) = 0;
  // interval in 100-nanosecond units; width and height 0 leave the choice to the device.
  virtual bool Start(int32_t device, int32_t width, int32_t height, int64_t frameInterval) = 0;
  virtual void Stop(int32_t device) = 0;
  virtual int32_t GetFrameWidth(int32_t device) = 0;
  virtual int32_t GetFrameHeight(int32_t device) = 0;
  virtual int32_t PollFrame(int32_t device) = 0;
  virtual bool CopyFrame(int32_t device, uint8_t* buffer, int32_t rowPitch) = 0;
};

// Installs the platform's layer (null restores the default, which lists no device).
void SetCaptureDeviceLayer(CaptureDeviceLayer* layer);
CaptureDeviceLayer& GetCaptureDeviceLayer();

class CaptureDeviceManager {
 public:
  // Enumerates again; at most kMaxCaptureDevices.
  int32_t CountDevices();
  // Null for an index outside the devices counted last; names longer than
  // kMaxCaptureDeviceNameLength are cut.
  const char* GetDeviceName(int32_t device);
  // Kept for the device's next start; a rate of 0 or less leaves the device's own rate.
  void SetRequestedFrameRate(int32_t device, int32_t rate);
  int64_t GetRequestedFrameInterval(int32_t device) const;
  // 1 when the device runs (the running device's frame size is then known), else 0.
  int32_t Start(int32_t device, int32_t width, int32_t height);
  void Stop(int32_t device);
  // 0 when the device does not run.
  int32_t GetFrameWidth(int32_t device);
  int32_t GetFrameHeight(int32_t device);
  int32_t PollFrame(int32_t device);
  bool CopyFrame(int32_t device, uint8_t* buffer, int32_t rowPitch);

 private:
  bool IsDevice(int32_t device) const { return device >= 0 && device < count_; }
  bool IsRunning(int32_t device) const { return IsDevice(device) && running_[device]; }

  int32_t count_ = 0;
  int64_t frameIntervals_[kMaxCaptureDevices] = {};
  bool running_[kMaxCaptureDevices] = {};
  char name_[kMaxCaptureDeviceNameLength + 1] = {};
};

// The process-wide manager: created by the capture texture's class initialiser, null before and
// after.
CaptureDeviceManager* GetCaptureDeviceManager();
bool CreateCaptureDeviceManager();
void DestroyCaptureDeviceManager();
