// CaptureTexture (class id 158): the texture that shows the live picture of a video capture device.
// Scripts name a device (empty: the first one), a wanted size and frame rate, and play and stop it;
// the device list they see has unique names. Starting needs the user's camera authorisation. Main
// thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/video/video_texture_base.h"
#include "foundation/text/core_string.h"

constexpr ClassId kClassIdCaptureTexture = 158;
// Rates at or below it are left to the device.
constexpr float kCaptureFrameRateThreshold = 0.0f;

// An element of the device list handed to scripts (the binding makes the managed string).
struct CaptureDeviceInfo {
  CoreString name;
  int32_t flags;  // always 1
};

// The name a capture texture gives when it names no device and no device is present.
constexpr const char* kCaptureDevicePlaceholderName = "No video input found";

// Counts the devices again when none were counted yet or refresh is set, then lists them; a name
// already in the list gets " (1)", then " (2)", ... appended until it is unique, so the suffixes add
// up ("Cam", "Cam (1)", "Cam (1) (2)").
void BuildCaptureDeviceList(std::vector<CaptureDeviceInfo>& list, bool refresh);
// Lists the platform's video capture devices in the capture-device registry, each under its name
// (once) with a factory of plain capture textures; the number of devices the platform counted.
// The class's start-up runs it.
int32_t ListPlatformCaptureDevicesInRegistry();
// The device index of the name (empty: the first device), or -1 (reported).
int32_t FindCaptureDevice(const CoreString& name);

class CaptureTexture : public VideoTextureBase {
 public:
  CaptureTexture(MemoryTag memoryTag, int32_t creationMode);
  ~CaptureTexture() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }

  void Start();
  void Play() override;
  // Copies a waiting frame into the texture; a device error stops it.
  void UpdateFrame() override;
  void Stop() override;
  // The device keeps running; frames wait until the texture plays again.
  void Pause() override { MarkStopped(); }

  void SetRequestedSize(int32_t width, int32_t height) {
    requestedWidth_ = width;
    requestedHeight_ = height;
  }
  void SetRequestedFrameRate(float rate) { requestedFrameRate_ = rate; }
  int32_t GetRequestedWidth() const { return requestedWidth_; }
  int32_t GetRequestedHeight() const { return requestedHeight_; }
  void SetDeviceName(const CoreString& name) { deviceName_ = name; }
  const CoreString& GetDeviceName() const { return deviceName_; }
  // The device name when one is set, else the first listed device's (the list is not counted
  // again), else a placeholder of 20 characters.
  CoreString GetDeviceNameOrDefault() const;
  bool IsStarted() const { return started_ != 0; }
  // -1 when none was found; also -1 before the first start.
  int32_t GetDeviceIndex() const { return deviceIndex_ != nullptr ? *deviceIndex_ : -1; }
  // The listed position of the device the texture runs on; -1 while none is attached.
  int32_t GetAttachedDeviceIndex() const { return started_ != 0 ? *deviceIndex_ : -1; }
  // Closes the attached device and opens it again as it ran (a camera that stopped sending
  // pictures); false when none is attached. A device that does not open again stops the texture
  // (reported); a new frame size is taken up by the next frame.
  bool Reconnect();

  static TypeInfo typeInfo;

 private:
  int32_t requestedWidth_ = 0;
  int32_t requestedHeight_ = 0;
  float requestedFrameRate_ = 0;
  CoreString deviceName_;
  uint8_t started_ = 0;
  int32_t* deviceIndex_ = nullptr;
};

// Registers VideoTextureBase and CaptureTexture; the class initialiser creates the capture-device
// manager and the cleanup destroys it.
void RegisterCaptureTexture();
