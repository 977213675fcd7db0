#include "graphics/device/threaded/recording_vertex_layouts.h"

#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "graphics/device/device_types.h"

namespace {

std::atomic<RecordingVertexLayouts*> gShared{nullptr};
std::atomic<uint32_t> gUsers{0};

// Devices may be made and destroyed on several threads: the making and the destruction of the
// shared cache happen under this lock, so a device never sees one half made or half gone.
Mutex& LifetimeLock() {
  static Mutex lock;
  return lock;
}

}  // namespace

void (*RecordingVertexLayouts::releaseObserver)(const RecordedVertexLayout* record) = nullptr;

RecordingVertexLayouts::~RecordingVertexLayouts() { ClearRegisteredObjectMap(); }

RecordingVertexLayouts* RecordingVertexLayouts::Acquire() {
  MutexLock hold(LifetimeLock());
  RecordingVertexLayouts* shared = gShared.load(std::memory_order_acquire);
  if (shared == nullptr) {
    shared = NewTagged<RecordingVertexLayouts>(kMemoryTagDeviceObject);
    if (shared == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for the recording devices' vertex declarations");
      return nullptr;
    }
    gShared.store(shared, std::memory_order_release);
  }
  gUsers.fetch_add(1, std::memory_order_acq_rel);
  return shared;
}

void RecordingVertexLayouts::Release() {
  MutexLock hold(LifetimeLock());
  RecordingVertexLayouts* shared = gShared.load(std::memory_order_acquire);
  if (shared == nullptr) return;
  shared->PublishPending();
  if (gUsers.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  gShared.store(nullptr, std::memory_order_release);
  DeleteTagged(shared, kMemoryTagDeviceObject);
}

RecordingVertexLayouts* RecordingVertexLayouts::Get() { return gShared.load(std::memory_order_acquire); }

uint32_t RecordingVertexLayouts::GetUserCount() { return gUsers.load(std::memory_order_acquire); }

void* RecordingVertexLayouts::CreateDeclaration(const VertexLayoutKey& layout) {
  void* memory = AllocateTagged(sizeof(RecordedVertexLayout), 16, kMemoryTagRecordedVertexLayouts,
                                kAllocateNoFailureReport, __FILE__, __LINE__);
  if (memory == nullptr) {
    // Kept as the layout's answer like any other: the device draws without a declaration of its own.
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a recorded vertex declaration");
    return nullptr;
  }
  return new (memory) RecordedVertexLayout{nullptr, layout};
}

void RecordingVertexLayouts::ReleaseDeclaration(void* declaration) {
  auto* record = static_cast<RecordedVertexLayout*>(declaration);
  if (releaseObserver != nullptr) releaseObserver(record);
  if (record != nullptr) FreeTagged(record, kMemoryTagRecordedVertexLayouts);
}
