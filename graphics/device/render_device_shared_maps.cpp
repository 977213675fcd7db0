// The shared vertex-declaration maps.
#include "graphics/device/render_device_shared_maps.h"

#include <new>

#include "foundation/reporting/report.h"

RenderDeviceSharedMaps::RenderDeviceSharedMaps() : published_(nullptr) {}

RenderDeviceSharedMaps::~RenderDeviceSharedMaps() {
  delete published_.load(std::memory_order_acquire);
  delete retired_;
}

void* RenderDeviceSharedMaps::Search(const Map* map, const VertexLayoutKey& layout, bool* found) {
  if (map != nullptr) {
    if (auto entry = map->find(layout); entry != map->end()) {
      *found = true;
      return entry->second;
    }
  }
  *found = false;
  return nullptr;
}

void RenderDeviceSharedMaps::TakeLock() {
  lock_.Lock();
  lockAcquisitions_.fetch_add(1, std::memory_order_relaxed);
}

void* RenderDeviceSharedMaps::GetOrCreate(const VertexLayoutKey& layout) {
  bool found;
  void* declaration = Search(published_.load(std::memory_order_acquire), layout, &found);
  if (found) return declaration;
  TakeLock();
  declaration = Search(&pending_, layout, &found);
  // A publish may have moved the layout out of the pending map since the unlocked search: look at
  // the snapshot again, so that a racing thread never makes a second declaration for it.
  if (!found) declaration = Search(published_.load(std::memory_order_acquire), layout, &found);
  if (!found) {
    declaration = CreateDeclaration(layout);
    pending_.emplace(layout, declaration);
  }
  lock_.Unlock();
  return declaration;
}

void RenderDeviceSharedMaps::PublishPending() {
  TakeLock();
  if (pending_.empty()) {
    lock_.Unlock();
    return;
  }
  const Map* current = published_.load(std::memory_order_acquire);
  Map* next = new (std::nothrow) Map(current != nullptr ? *current : Map());
  if (next == nullptr) {
    // The lookups keep finding the pending entries under the lock.
    lock_.Unlock();
    ENGINE_REPORT(kReportMemoryError, "Out of memory publishing %zu vertex declarations", pending_.size());
    return;
  }
  // Existing entries stay (insert keeps them); GetOrCreate never makes a pending twin of one.
  next->insert(pending_.begin(), pending_.end());
  pending_.clear();
  delete retired_;
  retired_ = current;
  published_.store(next, std::memory_order_release);
  lock_.Unlock();
}

void RenderDeviceSharedMaps::ClearRegisteredObjectMap() {
  PublishPending();
  TakeLock();
  // Declarations the publish could not move (out of memory) are released from the pending map.
  for (auto& entry : pending_) ReleaseDeclaration(entry.second);
  pending_.clear();
  const Map* current = published_.exchange(nullptr, std::memory_order_acq_rel);
  if (current != nullptr) {
    for (const auto& entry : *current) ReleaseDeclaration(entry.second);
  }
  delete current;
  delete retired_;
  retired_ = nullptr;
  lock_.Unlock();
}

size_t RenderDeviceSharedMaps::GetPublishedCount() const {
  const Map* current = published_.load(std::memory_order_acquire);
  return current != nullptr ? current->size() : 0;
}

size_t RenderDeviceSharedMaps::GetPendingCount() {
  MutexLock hold(lock_);
  return pending_.size();
}
