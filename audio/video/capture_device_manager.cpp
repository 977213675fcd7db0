#include "audio/video/capture_device_manager.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

namespace {

class NoCaptureDevices final : public CaptureDeviceLayer {
 public:
  int32_t CountDevices() override { return 0; }
  const char* GetDeviceName(int32_t) override { return nullptr; }
  bool Start(int32_t, int32_t, int32_t, int64_t) override { return false; }
  void Stop(int32_t) override {}
  int32_t GetFrameWidth(int32_t) override { return 0; }
  int32_t GetFrameHeight(int32_t) override { return 0; }
  int32_t PollFrame(int32_t) override { return kCaptureFrameError; }
  bool CopyFrame(int32_t, uint8_t*, int32_t) override { return false; }
};

NoCaptureDevices gNoCaptureDevices;
CaptureDeviceLayer* gLayer = nullptr;
CaptureDeviceManager* gManager = nullptr;

}  // namespace

void SetCaptureDeviceLayer(CaptureDeviceLayer* layer) { gLayer = layer; }
CaptureDeviceLayer& GetCaptureDeviceLayer() { return gLayer != nullptr ? *gLayer : gNoCaptureDevices; }

int32_t CaptureDeviceManager::CountDevices() {
  const int32_t count = GetCaptureDeviceLayer().CountDevices();
  const int32_t kept = count < 0 ? 0 : (count > kMaxCaptureDevices ? kMaxCaptureDevices : count);
  for (int32_t i = kept; i < count_; ++i) {
    if (running_[i]) GetCaptureDeviceLayer().Stop(i);
    running_[i] = false;
    frameIntervals_[i] = 0;
  }
  count_ = kept;
  return count_;
}

const char* CaptureDeviceManager::GetDeviceName(int32_t device) {
  if (!IsDevice(device)) return nullptr;
  const char* name = GetCaptureDeviceLayer().GetDeviceName(device);
  if (name == nullptr) name = "";
  std::strncpy(name_, name, kMaxCaptureDeviceNameLength);
  name_[kMaxCaptureDeviceNameLength] = '\0';
  return name_;
}

void CaptureDeviceManager::SetRequestedFrameRate(int32_t device, int32_t rate) {
  if (!IsDevice(device) || rate <= 0 || running_[device]) return;
  frameIntervals_[device] = kCaptureIntervalUnitsPerSecond / rate;
}

int64_t CaptureDeviceManager::GetRequestedFrameInterval(int32_t device) const {
  return IsDevice(device) ? frameIntervals_[device] : 0;
}

int32_t CaptureDeviceManager::Start(int32_t device, int32_t width, int32_t height) {
  if (!IsDevice(device)) return 0;
  if (running_[device]) return 1;
  running_[device] = GetCaptureDeviceLayer().Start(device, width < 0 ? 0 : width, height < 0 ? 0 : height,
                                                   frameIntervals_[device]);
  return running_[device] ? 1 : 0;
}

void CaptureDeviceManager::Stop(int32_t device) {
  if (!IsRunning(device)) return;
  GetCaptureDeviceLayer().Stop(device);
  running_[device] = false;
}

int32_t CaptureDeviceManager::GetFrameWidth(int32_t device) {
  return IsRunning(device) ? GetCaptureDeviceLayer().GetFrameWidth(device) : 0;
}

int32_t CaptureDeviceManager::GetFrameHeight(int32_t device) {
  return IsRunning(device) ? GetCaptureDeviceLayer().GetFrameHeight(device) : 0;
}

int32_t CaptureDeviceManager::PollFrame(int32_t device) {
  return IsRunning(device) ? GetCaptureDeviceLayer().PollFrame(device) : kCaptureFrameError;
}

bool CaptureDeviceManager::CopyFrame(int32_t device, uint8_t* buffer, int32_t rowPitch) {
  if (!IsRunning(device) || buffer == nullptr || rowPitch <= 0) return false;
  return GetCaptureDeviceLayer().CopyFrame(device, buffer, rowPitch);
}

CaptureDeviceManager* GetCaptureDeviceManager() { return gManager; }

bool CreateCaptureDeviceManager() {
  if (gManager != nullptr) return true;
  void* memory = ENGINE_ALLOCATE(sizeof(CaptureDeviceManager), kMemoryTagCaptureDevices);
  if (memory == nullptr) {
    ENGINE_ERROR("Out of memory creating the capture-device manager");
    return false;
  }
  gManager = new (memory) CaptureDeviceManager();
  return true;
}

void DestroyCaptureDeviceManager() {
  if (gManager == nullptr) return;
  for (int32_t i = 0; i < kMaxCaptureDevices; ++i) gManager->Stop(i);
  gManager->~CaptureDeviceManager();
  FreeTagged(gManager, kMemoryTagCaptureDevices);
  gManager = nullptr;
}
