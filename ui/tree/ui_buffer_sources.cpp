/*
 * Hands out reference-counted draw sources over device buffers and keeps them on a doubly linked
 * list, so that deleting a buffer can find the sources that read it. DeleteUiBuffer clears their
 * pointers under the list's lock, then has the device delete the buffer; a revoked source lives on
 * until its last reference is released.
 */
#include "ui/tree/ui_buffer_sources.h"

#include <atomic>
#include <mutex>

#include "foundation/memory/memory_manager.h"
#include "graphics/device/render_device.h"
#include "render/lighting/renderables/one_frame_renderables.h"

namespace {

class UiBufferSource;

// Every live source, in one list: the lock guards the links and each source's buffer.
std::mutex gSourcesLock;
UiBufferSource* gFirstSource = nullptr;

class UiBufferSource final : public DrawEntrySource {
 public:
  explicit UiBufferSource(DeviceBuffer* buffer) : buffer_(buffer) {
    std::lock_guard<std::mutex> hold(gSourcesLock);
    next_ = gFirstSource;
    if (next_ != nullptr) next_->previous_ = this;
    gFirstSource = this;
  }
  // Unlinking takes the lock that guards RevokeAll's walk, so a release on another thread cannot
  // pull a node out from under it. A source with no previous one is the head, which moves on to
  // its successor.
  ~UiBufferSource() override {
    std::lock_guard<std::mutex> hold(gSourcesLock);
    if (previous_ != nullptr) previous_->next_ = next_;
    else gFirstSource = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
  }
  void AddReference() override { count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() override {
    // fetch_sub gives the count before the subtraction, so 1 marks the last reference.
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteTagged(this, kMemoryTagDrawEntries);
  }
  DeviceBuffer* GetDeviceBuffer() override {
    std::lock_guard<std::mutex> hold(gSourcesLock);
    return buffer_;
  }
  // Under the lock.
  static void RevokeAll(DeviceBuffer* buffer) {
    for (UiBufferSource* source = gFirstSource; source != nullptr; source = source->next_)
      if (source->buffer_ == buffer) source->buffer_ = nullptr;
  }

 private:
  DeviceBuffer* buffer_;
  UiBufferSource* previous_ = nullptr;
  UiBufferSource* next_ = nullptr;
  // Starts at the creator's own reference: one AddReference and two Releases go 1, 2, 1, 0.
  std::atomic<int32_t> count_{1};
};

}  // namespace

DrawEntrySource* CreateUiBufferSource(DeviceBuffer* buffer) {
  return NewTagged<UiBufferSource>(kMemoryTagDrawEntries, buffer);
}

void DeleteUiBuffer(RenderDevice* device, DeviceBuffer* buffer) {
  if (device == nullptr || buffer == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(gSourcesLock);
    UiBufferSource::RevokeAll(buffer);
  }
  device->DeleteBuffer(buffer);
}
