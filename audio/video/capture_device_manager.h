// The capture-device manager: one process-wide owner of 20 capture-device slots. It lists the video
// inputs, opens a device at the size closest to the one asked for, receives frames on the capture
// layer's streaming thread into a per-device buffer, hands the waiting frame to the main thread in
// the video texture's pixel layout, and reopens a device whose frames stop arriving. Everything but
// frame delivery runs on the main thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/memory/memory_manager.h"
#include "platform/video_capture/capture_backend.h"

constexpr MemoryTag kMemoryTagCaptureDevices = 56;
constexpr int32_t kMaxCaptureDevices = 20;
constexpr int32_t kCaptureNameBufferLength = 255;
constexpr int32_t kCaptureNameMaxCharacters = 253;
constexpr int64_t kCaptureIntervalUnitsPerSecond = 10000000;
constexpr int32_t kCaptureWaitMilliseconds = 1000;
constexpr uint32_t kCaptureFreezePolls = 400;
constexpr int32_t kCaptureFreezeThreshold = 60;

// HasNewFrame's answers.
constexpr int32_t kCaptureFrameNone = 0;
constexpr int32_t kCaptureFrameReady = 1;
constexpr int32_t kCaptureFrameError = -1;

// Set by the streaming thread once a frame has been copied in, reset by the reader once it has been
// copied out.
class ManualResetEvent {
 public:
  void Set();
  void Reset();
  bool IsSet();
  // True when the event was set within the time.
  bool WaitFor(int32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

class CaptureFrameReceiver final : public CaptureSampleReceiver {
 public:
  ~CaptureFrameReceiver();
  // Streaming thread: drops the sample while a frame waits, or when its length is not frameBytes.
  void OnSample(const uint8_t* data, int32_t bytes) override;
  // Gives the receiver a buffer of bytes; false (reported) when memory runs out.
  bool AllocatePixels(int32_t bytes);

  int32_t framesSinceDelivery = 0;
  int32_t lastSampleBytes = 0;
  int32_t frameBytes = 0;
  bool newFrame = false;
  bool bufferReady = false;
  uint8_t* pixels = nullptr;
  std::mutex lock;
  ManualResetEvent frameEvent;
};

struct CaptureDevice {
  int32_t frameBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t requestedWidth = 0;
  int32_t requestedHeight = 0;
  CaptureFrameReceiver receiver;
  bool routesCrossbar = false;
  bool capturing = false;
  bool buffersAllocated = false;
  bool setupStarted = false;
  bool reconnectOnFreeze = true;
  int32_t freezeThreshold = kCaptureFreezeThreshold;
  uint32_t pollCount = 0;
  int32_t connectorType = 2;
  int32_t connectorIndex = 0;
  int32_t id = -1;
  int32_t requestedFrameTime = -1;
  char name[kCaptureNameBufferLength] = {};

  void AllocateFrameBuffers(int32_t w, int32_t h);
};

class CaptureDeviceManager {
 public:
  CaptureDeviceManager();
  ~CaptureDeviceManager();
  CaptureDeviceManager(const CaptureDeviceManager&) = delete;
  CaptureDeviceManager& operator=(const CaptureDeviceManager&) = delete;

  // Fills the name table (at most 20 names of at most 253 characters); the devices found.
  static int32_t EnumerateDevices();
  // Null for an index of 20 or more.
  static const char* GetListedDeviceName(int32_t index);

  void RequestFrameRate(int32_t index, int32_t framesPerSecond);
  bool OpenDevice(int32_t index, int32_t width, int32_t height);
  bool OpenDeviceWithConnector(int32_t index, int32_t width, int32_t height, int32_t connectorIndex);
  void SetConnector(int32_t index, int32_t connectorIndex);
  int32_t GetFrameWidth(int32_t index) const;
  int32_t GetFrameHeight(int32_t index) const;
  int32_t HasNewFrame(int32_t index);
  // Copies the waiting frame (waiting up to 1000 ms for one) into destination, rows rowAdvance
  // bytes apart; false when none came.
  bool ReadFrame(int32_t index, uint8_t* destination, int32_t rowAdvance);
  void ReleaseDevice(int32_t index);
  bool ReopenDevice(int32_t index);

  const CaptureDevice* GetDevice(int32_t index) const;
  int32_t GetDeviceCount() const { return deviceCount; }

  int32_t deviceCount = 0;

 private:
  bool IsOpenIndex(int32_t index) const;
  bool StartCapture(int32_t index);
  int32_t BuildCaptureGraph(int32_t index);
  void CloseDevice(int32_t index);

  CaptureDevice* devices[kMaxCaptureDevices] = {};
};

// BGRX source pixels into the texture layout: bytes 1, 2, 3 = red, green, blue; byte 0 kept.
void CopyFrame(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t rowAdvance);

// The layer the manager drives (null restores the system's).
void SetCaptureBackend(CaptureBackend* backend);
CaptureBackend& GetCaptureBackend();

// The process-wide manager: made by the capture texture's class initialiser, null before and after.
CaptureDeviceManager* GetCaptureDeviceManager();
bool CreateCaptureDeviceManager();
void DestroyCaptureDeviceManager();
