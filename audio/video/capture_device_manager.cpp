/*
 * Runs a fixed table of camera records on top of a replaceable capture backend. Opening a device
 * stores the wishes in its record, then BuildCaptureGraph picks a format, sizes the receiver's
 * buffer and starts the backend, which delivers samples to OnSample. One frame at a time passes to
 * the reader: frameEvent stays set from the stored sample until ReadFrame has copied it out, and
 * samples arriving in between are dropped. HasNewFrame is the poll that also notices a frozen
 * camera and reopens it. Releasing a device replaces its record with a fresh one, so pointers to
 * the old record end there.
 */
#include "audio/video/capture_device_manager.h"

#include <chrono>
#include <cstring>
#include <new>

#include "audio/video/capture_format_search.h"
#include "foundation/reporting/report.h"
#include "foundation/system/compiler_warnings.h"
#include "platform/video_capture/capture_media_type.h"

namespace {

// Null selects the system's backend. The pointer is borrowed and is not deleted here.
CaptureBackend* gBackend = nullptr;
CaptureDeviceManager* gManager = nullptr;
// Shared by the whole process and rewritten by each EnumerateDevices, apart from the names kept in
// the device records.
char gDeviceNames[kMaxCaptureDevices][kCaptureNameBufferLength] = {};

// Connector kinds of SetConnector's indices 0..4: composite, S-video, tuner, USB, IEEE 1394.
constexpr int32_t kConnectorTypes[] = {2, 3, 1, 11, 10};

// Returns null when memory runs out, so a table slot can be empty and the methods test for that.
// The record is built in tagged memory and has to go back through DeleteDevice, not delete.
CaptureDevice* NewDevice() {
  void* memory = AllocateTagged(sizeof(CaptureDevice), 16, kMemoryTagCaptureDevices, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a capture device record");
    return nullptr;
  }
  return new (memory) CaptureDevice();
}

void DeleteDevice(CaptureDevice* device) {
  if (device == nullptr) return;
  device->~CaptureDevice();
  FreeTagged(device, kMemoryTagCaptureDevices);
}

}  // namespace

// Tests replace the capture layer here; `game` drives the system's.
void SetCaptureBackend(CaptureBackend* backend) { gBackend = backend; }
CaptureBackend& GetCaptureBackend() { return gBackend != nullptr ? *gBackend : GetSystemCaptureBackend(); }

// ---- ManualResetEvent -------------------------------------------------------------------------------

void ManualResetEvent::Set() {
  {
    // The flag changes under the mutex, so a waiter cannot miss it between testing and going to
    // sleep. The lock is dropped before notifying, so a woken thread need not wait for it.
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

void ManualResetEvent::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  set_ = false;
}

bool ManualResetEvent::IsSet() {
  std::lock_guard<std::mutex> hold(mutex_);
  return set_;
}

bool ManualResetEvent::WaitFor(int32_t milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The condition returns at once if the event is already set and ignores spurious wake-ups. A
  // timeout returns false. Waiting does not clear the event; that takes Reset.
  return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return set_; });
}

// ---- CaptureFrameReceiver ---------------------------------------------------------------------------

CaptureFrameReceiver::~CaptureFrameReceiver() {
  if (pixels != nullptr) FreeTagged(pixels, kMemoryTagCaptureDevices);
}

// Allocates before touching the old buffer, so a failure leaves the old pixels and size in place.
// The swap happens under the lock because OnSample and ReadFrame use the pixels under it. The
// extra byte keeps the request above zero even for a size of zero or less.
bool CaptureFrameReceiver::AllocatePixels(int32_t bytes) {
  auto* memory = static_cast<uint8_t*>(
      AllocateTagged(static_cast<size_t>(bytes > 0 ? bytes : 0) + 1, 16, kMemoryTagCaptureDevices, 0, __FILE__, __LINE__));
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for a capture frame of %d bytes", bytes);
    return false;
  }
  std::lock_guard<std::mutex> hold(lock);
  if (pixels != nullptr) FreeTagged(pixels, kMemoryTagCaptureDevices);
  pixels = memory;
  frameBytes = bytes;
  return true;
}

void CaptureFrameReceiver::OnSample(const uint8_t* data, int32_t bytes) {
  // The waiting frame is kept whole until it has been read.
  if (frameEvent.IsSet() || data == nullptr) return;
  // Recorded before the size test, so it also tells the size of a sample that is then dropped.
  lastSampleBytes = bytes;
  // Only an exact match is copied: a larger sample would run past the buffer, and a smaller one
  // would leave part of an older picture in it.
  if (bytes != frameBytes || pixels == nullptr) {
    ENGINE_ERROR("A camera frame of %d bytes was dropped: %d were expected", bytes, frameBytes);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    std::memcpy(pixels, data, static_cast<size_t>(bytes));
    newFrame = true;
    // Restarts the count that HasNewFrame raises on each poll and compares with the freeze
    // threshold.
    framesSinceDelivery = 1;
  }
  // Set last, once the copy is complete, because ReadFrame takes this event as its sign that a
  // whole frame is there.
  frameEvent.Set();
}

void CaptureDevice::AllocateFrameBuffers(int32_t w, int32_t h) {
  if (buffersAllocated) {
    ENGINE_ERROR("The frame buffers of the camera %s are already allocated", name);
    return;
  }
  // Computed in 64 bits so that a size too large for the 32-bit byte count is seen: 32768 x 16384
  // x 4 is 2^31, one more than INT32_MAX, and is refused.
  const int64_t bytes = static_cast<int64_t>(w) * h * 4;
  if (w <= 0 || h <= 0 || bytes > INT32_MAX) {
    ENGINE_ERROR("The camera %s offers no usable frame size (%d x %d)", name, w, h);
    return;
  }
  width = w;
  height = h;
  frameBytes = static_cast<int32_t>(bytes);
  // From here the size is fixed for the life of the record, as a second call is refused.
  // BuildCaptureGraph reads this flag to learn whether a size was accepted.
  buffersAllocated = true;
  if (!receiver.bufferReady && receiver.AllocatePixels(frameBytes)) {
    receiver.newFrame = false;
    receiver.bufferReady = true;
    receiver.lastSampleBytes = 0;
  }
}

// Turns the byte order around: source bytes 10, 20, 30 become 30, 20, 10 in destination bytes 1 to
// 3, and destination byte 0 is left alone. The source rows are packed without gaps. rowAdvance is
// in bytes and may be negative, with destination then pointing at the row that is last in memory.
void CopyFrame(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, int32_t rowAdvance) {
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* out = destination + static_cast<intptr_t>(r) * rowAdvance;
    for (int32_t c = 0; c < width; ++c, source += 4, out += 4) {
      out[1] = source[2];
      out[2] = source[1];
      out[3] = source[0];
    }
  }
}

// ---- CaptureDeviceManager ---------------------------------------------------------------------------

CaptureDeviceManager::CaptureDeviceManager() {
  // The records exist from the start, so a frame rate or connector can be stored before the device
  // is opened.
  for (CaptureDevice*& device : devices) device = NewDevice();
}

CaptureDeviceManager::~CaptureDeviceManager() {
  for (int32_t i = 0; i < kMaxCaptureDevices; ++i) {
    CloseDevice(i);
    DeleteDevice(devices[i]);
    devices[i] = nullptr;
  }
}

// Returns the backend's full count, which can exceed kMaxCaptureDevices; names are kept only for
// the devices that fit the table. Clearing the table first removes names left from an earlier,
// longer list.
int32_t CaptureDeviceManager::EnumerateDevices() {
  CaptureBackend& backend = GetCaptureBackend();
  const int32_t count = backend.CountDevices();
  std::memset(gDeviceNames, 0, sizeof gDeviceNames);
  // Each name stays in its device's own slot: the slots are opened by device index, so a device
  // whose name cannot be read keeps an empty slot rather than shifting the later names onto the
  // wrong devices.
  for (int32_t i = 0; i < count && i < kMaxCaptureDevices; ++i) {
    char name[1024];
    if (!backend.GetDeviceName(i, name, sizeof name)) continue;
    // Longer names are cut to the slot.
    const size_t length = strnlen(name, kCaptureNameMaxCharacters);
    std::memcpy(gDeviceNames[i], name, length);
    gDeviceNames[i][length] = '\0';
  }
  return count;
}

// Null means an index outside the table, an empty string a slot without a name. The pointer leads
// into the shared table, so the next enumeration changes its text.
const char* CaptureDeviceManager::GetListedDeviceName(int32_t index) {
  return index >= 0 && index < kMaxCaptureDevices ? gDeviceNames[index] : nullptr;
}

const CaptureDevice* CaptureDeviceManager::GetDevice(int32_t index) const {
  return index >= 0 && index < kMaxCaptureDevices ? devices[index] : nullptr;
}

// deviceCount is the count taken by the latest StartCapture for whichever device, so an index at
// or above it reads as closed.
bool CaptureDeviceManager::IsOpenIndex(int32_t index) const {
  return index >= 0 && index < deviceCount && index < kMaxCaptureDevices && devices[index] != nullptr &&
         devices[index]->capturing;
}

// Has to come before opening, since a capturing device ignores it. The rate is stored as the time
// per frame, with the fraction cut off, and BuildCaptureGraph later replaces it with the time of
// the format it chose.
void CaptureDeviceManager::RequestFrameRate(int32_t index, int32_t framesPerSecond) {
  if (index < 0 || index >= kMaxCaptureDevices || devices[index] == nullptr || devices[index]->capturing ||
      framesPerSecond <= 0) {
    return;
  }
  devices[index]->requestedFrameTime = static_cast<int32_t>(kCaptureIntervalUnitsPerSecond / framesPerSecond);
}

bool CaptureDeviceManager::OpenDevice(int32_t index, int32_t width, int32_t height) {
  if (index < 0 || index >= kMaxCaptureDevices || devices[index] == nullptr || devices[index]->capturing) return false;
  devices[index]->requestedWidth = width;
  devices[index]->requestedHeight = height;
  return StartCapture(index);
}

bool CaptureDeviceManager::OpenDeviceWithConnector(int32_t index, int32_t width, int32_t height,
                                                   int32_t connectorIndex) {
  if (index < 0 || index >= kMaxCaptureDevices || devices[index] == nullptr || devices[index]->capturing) return false;
  devices[index]->requestedWidth = width;
  devices[index]->requestedHeight = height;
  // Stored before the start because BuildCaptureGraph selects the input while it sets up. An index
  // outside 0 to 4 changes nothing, and the device is still opened.
  SetConnector(index, connectorIndex);
  return StartCapture(index);
}

// Only notes the choice, for example index 3 as type 11; the backend hears of it in the next
// BuildCaptureGraph.
void CaptureDeviceManager::SetConnector(int32_t index, int32_t connectorIndex) {
  if (index < 0 || index >= kMaxCaptureDevices || devices[index] == nullptr) return;
  if (connectorIndex < 0 || connectorIndex > 4) return;
  devices[index]->connectorType = kConnectorTypes[connectorIndex];
  devices[index]->connectorIndex = connectorIndex;
  devices[index]->routesCrossbar = true;
}

int32_t CaptureDeviceManager::GetFrameWidth(int32_t index) const { return IsOpenIndex(index) ? devices[index]->width : 0; }
int32_t CaptureDeviceManager::GetFrameHeight(int32_t index) const {
  return IsOpenIndex(index) ? devices[index]->height : 0;
}

bool CaptureDeviceManager::StartCapture(int32_t index) {
  // Counted afresh on every start, so cameras plugged in or removed since the last one are taken
  // into account.
  deviceCount = GetCaptureBackend().CountDevices();
  if (index > deviceCount - 1) {
    ENGINE_ERROR("There is no camera %d (%d found)", index, deviceCount);
    return false;
  }
  if (devices[index]->capturing) {
    ENGINE_ERROR("The camera %d is already capturing", index);
    return false;
  }
  return BuildCaptureGraph(index) == 0;
}

// Returns 0 once the camera runs and -1 on failure. The failure paths go through ReleaseDevice,
// which also discards the requested size, rate and connector.
int32_t CaptureDeviceManager::BuildCaptureGraph(int32_t index) {
  CaptureBackend& backend = GetCaptureBackend();
  CaptureDevice* device = devices[index];
  device->id = index;
  // Set before the first step that can fail, because CloseDevice stops the backend only for a
  // record with this flag.
  device->setupStarted = true;
  if (!backend.GetDeviceName(index, device->name, sizeof device->name)) device->name[0] = '\0';
  if (device->routesCrossbar) backend.SelectInput(index, device->connectorType);
  int32_t currentWidth = 0, currentHeight = 0;
  if (!backend.GetCurrentSize(index, &currentWidth, &currentHeight)) {
    if (backend.LastOpenWasRefused()) {
      ENGINE_ERROR("The camera %s may not be used: no permission to open its device", device->name);
    } else {
      ENGINE_ERROR("The current format of the camera %s cannot be read", device->name);
    }
    // Comes after the messages, which still read the name from the record that this call deletes.
    ReleaseDevice(index);
    return -1;
  }
  // The layer's format records, read into capabilities and freed as soon as they are read.
  CaptureMediaType* mediaTypes[kMaxCaptureCapabilities];
  const int32_t listed = QueryCaptureMediaTypes(backend, index, mediaTypes, kMaxCaptureCapabilities);
  CaptureCapability capabilities[kMaxCaptureCapabilities];
  int32_t count = 0;
  for (int32_t i = 0; i < listed; ++i) {
    // The count moves on only for a readable record, so the next one overwrites a failed slot: of
    // three records with the second unreadable, slots 0 and 1 are filled.
    if (ReadCaptureCapability(*mediaTypes[i], &capabilities[count])) ++count;
    FreeCaptureMediaType(mediaTypes[i]);
  }
  const CaptureFormatChoice choice =
      FindClosestFormat(capabilities, count > 0 ? static_cast<size_t>(count) : 0, device->requestedWidth,
                        device->requestedHeight, device->requestedFrameTime);
  // A value of -1 means that no rate was asked for; it is kept and passed to the backend as the
  // interval.
  if (device->requestedFrameTime != -1) device->requestedFrameTime = static_cast<int32_t>(choice.frameTime);
  const int64_t interval = device->requestedFrameTime;
  bool started = false;
  if (choice.width > 0 && choice.height > 0) {
    device->AllocateFrameBuffers(choice.width, choice.height);
    started = device->buffersAllocated &&
              backend.Start(index, choice.width, choice.height, static_cast<uint32_t>(choice.subtype), interval,
                            &device->receiver);
  }
  // Tried only while no buffer size has been accepted. If the chosen format was sized but did not
  // start, the buffers cannot be sized again for another format, so the attempt ends as a failure.
  if (!started && !device->buffersAllocated) {
    // No capability fitted: the device's own format, at the rate asked for.
    device->AllocateFrameBuffers(currentWidth, currentHeight);
    started = device->buffersAllocated &&
              backend.Start(index, currentWidth, currentHeight, 0, interval, &device->receiver);
  }
  if (!started) {
    if (backend.LastOpenWasRefused()) {
      ENGINE_ERROR("The camera %s may not be used: no permission to open its device", device->name);
    } else {
      ENGINE_ERROR("The camera %s could not be started", device->name);
    }
    ReleaseDevice(index);
    return -1;
  }
  // Set only after a successful start; IsOpenIndex, and with it polling and reading, depends on
  // it.
  device->capturing = true;
  return 0;
}

// Meant to be called repeatedly, as the freeze test counts these calls rather than time. It
// reports a waiting frame without consuming it; ReadFrame does that.
int32_t CaptureDeviceManager::HasNewFrame(int32_t index) {
  if (!IsOpenIndex(index)) return kCaptureFrameNone;
  CaptureDevice* device = devices[index];
  bool result = false;
  bool freeze = false;
  {
    std::lock_guard<std::mutex> hold(device->receiver.lock);
    result = device->receiver.newFrame;
    // A freeze needs enough polls overall and too many since the last sample. With a threshold of
    // 3, a sample sets the count to 1, the next polls see 1, 2 and 3, and the fourth sees 4 and
    // reports the freeze.
    freeze = device->pollCount > kCaptureFreezePolls && device->receiver.framesSinceDelivery > device->freezeThreshold;
    ++device->receiver.framesSinceDelivery;
  }
  ++device->pollCount;
  // Runs after the lock is released, because reopening deletes this record along with its mutex.
  // Nothing below may use device; the result was copied out beforehand.
  if (freeze && device->reconnectOnFreeze && !ReopenDevice(device->id)) return kCaptureFrameError;
  return result ? kCaptureFrameReady : kCaptureFrameNone;
}

bool CaptureDeviceManager::ReadFrame(int32_t index, uint8_t* destination, int32_t rowAdvance) {
  if (!IsOpenIndex(index) || destination == nullptr) return false;
  CaptureDevice* device = devices[index];
  // Blocks the caller for up to kCaptureWaitMilliseconds. On a timeout the destination is left as
  // it was.
  if (!device->receiver.frameEvent.WaitFor(kCaptureWaitMilliseconds)) return false;
  {
    std::lock_guard<std::mutex> hold(device->receiver.lock);
    CopyFrame(device->receiver.pixels, destination, device->width, device->height, rowAdvance);
    device->receiver.newFrame = false;
  }
  // Comes after the copy, since it hands the buffer back to OnSample, which ignores samples while
  // the event is set.
  device->receiver.frameEvent.Reset();
  return true;
}

// Stops delivery but keeps the record and its settings. The index is used directly, so it must lie
// within the table. A setup that failed halfway is stopped too, since setupStarted is tested
// rather than capturing.
void CaptureDeviceManager::CloseDevice(int32_t index) {
  CaptureDevice* device = devices[index];
  if (device == nullptr || !device->setupStarted) return;
  // Delivery stops before the receiver goes, so no sample can still be using it.
  GetCaptureBackend().Stop(index);
  device->capturing = false;
}

void CaptureDeviceManager::ReleaseDevice(int32_t index) {
  if (index < 0 || index >= kMaxCaptureDevices) return;
  // Allocated before the old record is given up: if memory runs out, the old one stays in place
  // and the slot does not become empty.
  CaptureDevice* fresh = NewDevice();
  if (fresh == nullptr) return;
  CloseDevice(index);
  DeleteDevice(devices[index]);
  devices[index] = fresh;
}

// Closes the camera and opens it again with the size it was delivering, not the size first
// requested. The settings are copied out first because ReleaseDevice deletes the record holding
// them. The frame time goes back before opening, where the format search reads it.
bool CaptureDeviceManager::ReopenDevice(int32_t index) {
  if (!IsOpenIndex(index)) return false;
  const int32_t keptWidth = devices[index]->width;
  const int32_t keptHeight = devices[index]->height;
  const int32_t connectorIndex = devices[index]->connectorIndex;
  const bool reconnect = devices[index]->reconnectOnFreeze;
  const int32_t threshold = devices[index]->freezeThreshold;
  const int32_t frameTime = devices[index]->requestedFrameTime;
  ReleaseDevice(index);
  // IsOpenIndex above keeps index within the table; inlined, ReleaseDevice's own range test makes
  // GCC consider an index of -1 here.
  ENGINE_GCC_WARNING_OFF("-Warray-bounds")
  if (frameTime != -1) devices[index]->requestedFrameTime = frameTime;
  ENGINE_GCC_WARNING_ON
  if (!OpenDeviceWithConnector(index, keptWidth, keptHeight, connectorIndex)) return false;
  // The freeze settings play no part in opening, so they are put back once the new capture runs.
  if (reconnect) {
    devices[index]->reconnectOnFreeze = true;
    devices[index]->freezeThreshold = threshold;
  }
  return true;
}

// ---- The process-wide manager -----------------------------------------------------------------------

CaptureDeviceManager* GetCaptureDeviceManager() { return gManager; }

namespace {

// The capture layer's records come from the engine's memory, under the capture devices' label.
void* AllocateCaptureRecord(size_t size, void*) {
  return AllocateTagged(size, 16, kMemoryTagCaptureDevices, 0, __FILE__, __LINE__);
}
void FreeCaptureRecord(void* block, void*) { FreeTagged(block, kMemoryTagCaptureDevices); }

}  // namespace

// Calling it again with a manager in place succeeds and changes nothing. The memory functions are
// installed before the manager exists, so they are in place before it can query a format.
bool CreateCaptureDeviceManager() {
  if (gManager != nullptr) return true;
  const CaptureTaskMemory engineMemory{&AllocateCaptureRecord, &FreeCaptureRecord, nullptr};
  SetCaptureTaskMemory(&engineMemory);
  void* memory = AllocateTagged(sizeof(CaptureDeviceManager), 16, kMemoryTagCaptureDevices, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory creating the capture-device manager");
    return false;
  }
  gManager = new (memory) CaptureDeviceManager();
  return true;
}

void DestroyCaptureDeviceManager() {
  if (gManager == nullptr) return;
  // The destructor stops the devices and frees their records while the engine's memory functions
  // are still installed; these are removed only at the end.
  gManager->~CaptureDeviceManager();
  FreeTagged(gManager, kMemoryTagCaptureDevices);
  gManager = nullptr;
  SetCaptureTaskMemory(nullptr);
}
