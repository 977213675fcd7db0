// The shared vertex-declaration maps.
#include "graphics/device/render_device_shared_maps.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"

RenderDeviceSharedMaps::RenderDeviceSharedMaps() : published_(nullptr) {}

namespace {
constexpr MemoryTag kMemoryTagInternedSignatures = 23;

uint32_t ReadWord(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}
}  // namespace

bool InternedSignatureLess::operator()(const InternedSignature* a, const InternedSignature* b) const {
  if (a->size != b->size) return a->size < b->size;
  const size_t words = a->size / 4;
  for (size_t i = 0; i < words; ++i) {
    const uint32_t left = ReadWord(a->bytes + 4 * i);
    const uint32_t right = ReadWord(b->bytes + 4 * i);
    if (left != right) return left < right;
  }
  for (size_t i = words * 4; i < a->size; ++i) {
    if (a->bytes[i] != b->bytes[i]) return a->bytes[i] < b->bytes[i];
  }
  return false;
}

const InternedSignature* RenderDeviceSharedMaps::InternSignature(const uint8_t* bytes, size_t size) {
  InternedSignature probe{const_cast<uint8_t*>(bytes), size};
  signatureLock_.Lock();
  if (auto found = signatures_.find(&probe); found != signatures_.end()) {
    const InternedSignature* entry = *found;
    signatureLock_.Unlock();
    return entry;
  }
  auto* entry = static_cast<InternedSignature*>(ENGINE_ALLOCATE(sizeof(InternedSignature) + size,
                                                                kMemoryTagInternedSignatures));
  if (entry == nullptr) {
    signatureLock_.Unlock();
    ENGINE_REPORT(kReportMemoryError, "Out of memory for an input signature of %zu bytes", size);
    return nullptr;
  }
  entry->bytes = reinterpret_cast<uint8_t*>(entry + 1);
  entry->size = size;
  std::memcpy(entry->bytes, bytes, size);
  signatures_.insert(entry);
  signatureLock_.Unlock();
  return entry;
}

size_t RenderDeviceSharedMaps::GetSignatureCount() {
  signatureLock_.Lock();
  const size_t count = signatures_.size();
  signatureLock_.Unlock();
  return count;
}

RenderDeviceSharedMaps::~RenderDeviceSharedMaps() {
  for (const InternedSignature* entry : signatures_) ENGINE_FREE(const_cast<InternedSignature*>(entry), kMemoryTagInternedSignatures);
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
