/*
 * Shows a capture device's live picture in a texture and builds the device list that scripts see.
 * The class initialiser creates the capture-device manager and then lists its devices; the cleanup
 * undoes both. Start turns the device name into an index, opens that device and allocates pixels
 * of the size it settled on; UpdateFrame then polls the manager and uploads what arrives, until
 * Stop gives the device back. started_ becomes 1 only at the end of a successful Start, after
 * deviceIndex_ was allocated, so the other methods test it before they read the index.
 */
#include "audio/video/capture_texture.h"

#include <cstdio>
#include <new>

#include "audio/video/capture_device_manager.h"
#include "audio/video/capture_device_registry.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/scripting/user_authorization.h"

TypeInfo CaptureTexture::typeInfo;

namespace {

// The result of the latest count. 0 also stands for not counted yet, so with no device present
// each listing counts again.
int32_t gCachedDeviceCount = 0;

bool IsListed(const std::vector<CaptureDeviceInfo>& list, const CoreString& name) {
  for (const CaptureDeviceInfo& entry : list) {
    if (entry.name == name) return true;
  }
  return false;
}

// The texture comes out with an empty device name, which means the first device; a caller that
// wants another one sets the name before Start.
CaptureTexture* MakePlainCaptureTexture() {
  return static_cast<CaptureTexture*>(
      CreateObjectOfType(&CaptureTexture::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
}

void InitializeCaptureTextureClass() {
  // The manager has to exist first: without it the listing below returns 0 and registers nothing.
  if (!CreateCaptureDeviceManager()) return;
  const int32_t count = ListPlatformCaptureDevicesInRegistry();
  ReportFormatted(kReportLog, __FILE__, __LINE__, 0, "Video capture: %d device%s listed", count, count == 1 ? "" : "s");
}

void CleanupCaptureTextureClass() {
  CaptureDeviceRegistry::Clear();
  DestroyCaptureDeviceManager();
  gCachedDeviceCount = 0;
}

}  // namespace

// Devices that share a name get one registry entry and nameless ones get none, but the returned
// count includes them all.
int32_t ListPlatformCaptureDevicesInRegistry() {
  if (GetCaptureDeviceManager() == nullptr) return 0;
  gCachedDeviceCount = CaptureDeviceManager::EnumerateDevices();
  for (int32_t i = 0; i < gCachedDeviceCount && i < kMaxCaptureDevices; ++i) {
    const char* deviceName = CaptureDeviceManager::GetListedDeviceName(i);
    if (deviceName == nullptr || deviceName[0] == '\0') continue;
    const CoreString name(deviceName);
    if (!CaptureDeviceRegistry::Contains(name)) CaptureDeviceRegistry::Add(name, false, &MakePlainCaptureTexture);
  }
  return gCachedDeviceCount;
}

void BuildCaptureDeviceList(std::vector<CaptureDeviceInfo>& list, bool refresh) {
  list.clear();
  CaptureDeviceManager* manager = GetCaptureDeviceManager();
  if (manager == nullptr) return;
  if (gCachedDeviceCount == 0 || refresh) gCachedDeviceCount = CaptureDeviceManager::EnumerateDevices();
  for (int32_t i = 0; i < gCachedDeviceCount && i < kMaxCaptureDevices; ++i) {
    const char* deviceName = CaptureDeviceManager::GetListedDeviceName(i);
    // A nameless device still takes a place: the position in this list is the device index that
    // FindCaptureDevice returns, so leaving one out would shift the devices behind it. Two
    // nameless devices become "" and " (1)".
    CoreString candidate(deviceName != nullptr ? deviceName : "");
    for (int32_t attempt = 1; IsListed(list, candidate); ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, " (%d)", attempt);
      if (!candidate.Append(suffix)) {
        ENGINE_ERROR("Out of memory listing the capture devices");
        return;
      }
    }
    list.push_back({candidate, 1});
  }
}

int32_t FindCaptureDevice(const CoreString& name) {
  std::vector<CaptureDeviceInfo> list;
  BuildCaptureDeviceList(list, false);
  if (name.Empty()) {
    if (!list.empty()) return 0;
    ENGINE_ERROR("No capture device is present");
    return -1;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name) return static_cast<int32_t>(i);
  }
  ENGINE_ERROR("Unknown capture device name: '%s'", name.CStr());
  return -1;
}

CaptureTexture::CaptureTexture(MemoryTag memoryTag, int32_t creationMode) : VideoTextureBase(memoryTag, creationMode) {}

CoreString CaptureTexture::GetDeviceNameOrDefault() const {
  if (!deviceName_.Empty()) return deviceName_;
  std::vector<CaptureDeviceInfo> list;
  BuildCaptureDeviceList(list, false);
  // The front entry is the same device that FindCaptureDevice picks for an empty name.
  return list.empty() ? CoreString(kCaptureDevicePlaceholderName) : list.front().name;
}

CaptureTexture::~CaptureTexture() {
  // Stop reads the index to release the device, so it has to run before that memory is freed.
  if (started_ != 0) Stop();
  if (deviceIndex_ != nullptr) FreeTagged(deviceIndex_, GetMemoryTag());
}

void CaptureTexture::Start() {
  UserAuthorizationState* authorization = GetUserAuthorizationState();
  if (authorization == nullptr || !authorization->IsAuthorized(kAuthorizationVideoCapture)) {
    ENGINE_ERROR("The camera may not be used: the user has not authorised video capture");
    return;
  }
  CaptureDeviceManager* manager = GetCaptureDeviceManager();
  if (manager == nullptr) {
    ENGINE_ERROR("The capture-device manager is not running");
    return;
  }
  // The index is allocated once and kept across Stop and later starts; -1 in it means no device.
  if (deviceIndex_ == nullptr) {
    void* memory = ENGINE_ALLOCATE(sizeof(int32_t), GetMemoryTag());
    if (memory == nullptr) {
      ENGINE_ERROR("Out of memory starting a capture texture");
      return;
    }
    deviceIndex_ = new (memory) int32_t(-1);
  }
  *deviceIndex_ = FindCaptureDevice(deviceName_);
  if (*deviceIndex_ == -1) return;
  started_ = 0;
  // The rate goes to the manager before the device is opened. It is cut to whole frames, so 29.97
  // asks for 29.
  if (requestedFrameRate_ > kCaptureFrameRateThreshold) {
    manager->RequestFrameRate(*deviceIndex_, static_cast<int32_t>(requestedFrameRate_));
  }
  if (manager->OpenDevice(*deviceIndex_, requestedWidth_, requestedHeight_)) {
    AllocatePixels(manager->GetFrameWidth(*deviceIndex_), manager->GetFrameHeight(*deviceIndex_));
    if (pixels != nullptr) {
      started_ = 1;
      return;
    }
  }
  // A device that runs but gives no usable size is not kept running.
  manager->ReleaseDevice(*deviceIndex_);
  *deviceIndex_ = -1;
}

void CaptureTexture::Play() {
  // Start returns nothing, so started_ tells whether it worked. After Pause it is still 1, and the
  // running device is not opened a second time.
  if (started_ == 0) Start();
  if (started_ == 0) return;
  MarkPlaying();
}

void CaptureTexture::UpdateFrame() {
  CaptureDeviceManager* manager = GetCaptureDeviceManager();
  if (started_ == 0 || manager == nullptr) return;
  const int32_t polled = manager->HasNewFrame(*deviceIndex_);
  if (polled == kCaptureFrameNone) return;
  if (polled == kCaptureFrameError) {
    ENGINE_ERROR("The capture device '%s' failed; the capture texture stops", deviceName_.CStr());
    Stop();
    return;
  }
  // A reopened device may have settled on another size: the pixels follow it before the copy.
  const int32_t frameWidth = manager->GetFrameWidth(*deviceIndex_);
  const int32_t frameHeight = manager->GetFrameHeight(*deviceIndex_);
  if (frameWidth != width || frameHeight != height || pixels == nullptr) {
    FreePixels();
    AllocatePixels(frameWidth, frameHeight);
    if (pixels == nullptr) return;
  }
  // ReadFrame can still come back without a frame; nothing is uploaded in that call.
  if (manager->ReadFrame(*deviceIndex_, reinterpret_cast<uint8_t*>(pixels), GetRowBytes())) UploadFrame();
}

bool CaptureTexture::Reconnect() {
  CaptureDeviceManager* manager = GetCaptureDeviceManager();
  if (started_ == 0 || manager == nullptr) return false;
  if (manager->ReopenDevice(*deviceIndex_)) return true;
  ENGINE_ERROR("The capture device '%s' could not be opened again; the capture texture stops", deviceName_.CStr());
  Stop();
  return false;
}

void CaptureTexture::Stop() {
  if (deviceIndex_ != nullptr) {
    if (CaptureDeviceManager* manager = GetCaptureDeviceManager()) {
      // Tied to started_ so that a second Stop does not release the device again. The index keeps
      // its value: GetDeviceIndex still returns it, while GetAttachedDeviceIndex gives -1.
      if (started_ != 0) manager->ReleaseDevice(*deviceIndex_);
    }
    started_ = 0;
  }
  FreePixels();
  MarkStopped();
}

void RegisterCaptureTexture() {
  // The audio module registers its classes now and again at each class registration: once each.
  if (FindTypeById(kClassIdCaptureTexture) != nullptr) return;
  // The base goes first because the registration below names its typeInfo as the parent.
  RegisterVideoTextureBaseClass();
  TypeRegistration registration = MakeTypeRegistration<CaptureTexture>(kClassIdCaptureTexture, "CaptureTexture",
                                                                        &VideoTextureBase::typeInfo,
                                                                        &CaptureTexture::typeInfo);
  registration.initializeClass = &InitializeCaptureTextureClass;
  registration.cleanupClass = &CleanupCaptureTextureClass;
  RegisterType(registration);
}
