// The shared vertex-declaration maps.
#include "graphics/device/render_device_shared_maps.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/vertex_layout_cache.h"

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
  FreeRetired();
}

namespace {
// Each thread keeps to one reader counter, dealt out in turn.
int32_t ReaderStripeOfThisThread(int32_t stripeCount) {
  static std::atomic<uint32_t> nextStripe{0};
  thread_local const uint32_t stripe = nextStripe.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int32_t>(stripe % static_cast<uint32_t>(stripeCount));
}
}  // namespace

// The count goes up before the snapshot is loaded (both sequentially consistent): once a counter is
// seen at zero after a swap, every reader of that counter that loaded the old snapshot has left, and
// every later one loads the new snapshot.
RenderDeviceSharedMaps::ReadScope::ReadScope(const RenderDeviceSharedMaps& maps)
    : readers_(const_cast<RenderDeviceSharedMaps&>(maps).readers_[ReaderStripeOfThisThread(kReaderStripeCount)].count) {
  readers_.fetch_add(1, std::memory_order_seq_cst);
  snapshot_ = maps.published_.load(std::memory_order_seq_cst);
}

RenderDeviceSharedMaps::ReadScope::~ReadScope() { readers_.fetch_sub(1, std::memory_order_seq_cst); }

void* RenderDeviceSharedMaps::ReadScope::Find(const VertexLayoutKey& layout, bool* found) const {
  return Search(snapshot_ != nullptr ? &snapshot_->entries : nullptr, layout, found);
}

size_t RenderDeviceSharedMaps::ReadScope::GetCount() const {
  return snapshot_ != nullptr ? snapshot_->entries.size() : 0;
}

void RenderDeviceSharedMaps::FreeRetired() {
  while (retired_ != nullptr) {
    Snapshot* next = retired_->nextRetired;
    delete retired_;
    retired_ = next;
  }
}

void RenderDeviceSharedMaps::FreeRetiredWhenUnread() {
  uint32_t empty = 0;
  for (int32_t i = 0; i < kReaderStripeCount; ++i) {
    if (readers_[i].count.load(std::memory_order_seq_cst) == 0) empty |= 1u << i;
  }
  Snapshot** link = &retired_;
  while (Snapshot* snapshot = *link) {
    snapshot->unseenStripes &= ~empty;
    if (snapshot->unseenStripes == 0) {
      *link = snapshot->nextRetired;
      delete snapshot;
    } else {
      link = &snapshot->nextRetired;
    }
  }
}

size_t RenderDeviceSharedMaps::GetRetiredCount() {
  MutexLock hold(lock_);
  size_t count = 0;
  for (const Snapshot* snapshot = retired_; snapshot != nullptr; snapshot = snapshot->nextRetired) ++count;
  return count;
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
  void* declaration;
  {
    ReadScope read(*this);
    declaration = read.Find(layout, &found);
  }
  if (found) return declaration;
  TakeLock();
  declaration = Search(&pending_, layout, &found);
  // A publish may have moved the layout out of the pending map since the unlocked search: look at
  // the snapshot again, so that a racing thread never makes a second declaration for it.
  if (!found) {
    const Snapshot* current = published_.load(std::memory_order_acquire);
    declaration = Search(current != nullptr ? &current->entries : nullptr, layout, &found);
  }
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
    // Readers that held a replaced snapshot at the last publish may have left since.
    FreeRetiredWhenUnread();
    lock_.Unlock();
    return;
  }
  const Snapshot* current = published_.load(std::memory_order_acquire);
  auto* next = new (std::nothrow) Snapshot;
  if (next != nullptr && current != nullptr) next->entries = current->entries;
  if (next == nullptr) {
    // The lookups keep finding the pending entries under the lock.
    lock_.Unlock();
    ENGINE_REPORT(kReportMemoryError, "Out of memory publishing %zu vertex declarations", pending_.size());
    return;
  }
  // Existing entries stay (insert keeps them); GetOrCreate never makes a pending twin of one.
  next->entries.insert(pending_.begin(), pending_.end());
  pending_.clear();
  published_.store(next, std::memory_order_seq_cst);
  if (current != nullptr) {
    auto* replaced = const_cast<Snapshot*>(current);
    replaced->nextRetired = retired_;
    replaced->unseenStripes = (1u << kReaderStripeCount) - 1;
    retired_ = replaced;
  }
  FreeRetiredWhenUnread();
  lock_.Unlock();
}

bool RenderDeviceSharedMaps::Holds(const VertexLayoutKey& layout, const void* declaration) const {
  bool found = false;
  {
    ReadScope read(*this);
    if (read.Find(layout, &found) == declaration && found) return true;
  }
  auto& self = const_cast<RenderDeviceSharedMaps&>(*this);
  MutexLock hold(self.lock_);
  const void* pending = Search(&self.pending_, layout, &found);
  return found && pending == declaration;
}

void RenderDeviceSharedMaps::ClearRegisteredObjectMap() {
  PublishPending();
  // The cache keeps no handle of ours past this point: a device made later gets its own objects.
  ForgetVertexLayoutDeclarations(this);
  TakeLock();
  // Declarations the publish could not move (out of memory) are released from the pending map.
  for (auto& entry : pending_) ReleaseDeclaration(entry.second);
  pending_.clear();
  const Snapshot* current = published_.exchange(nullptr, std::memory_order_acq_rel);
  if (current != nullptr) {
    for (const auto& entry : current->entries) ReleaseDeclaration(entry.second);
  }
  delete current;
  FreeRetired();
  lock_.Unlock();
}

size_t RenderDeviceSharedMaps::GetPublishedCount() const { return ReadScope(*this).GetCount(); }

size_t RenderDeviceSharedMaps::GetPendingCount() {
  MutexLock hold(lock_);
  return pending_.size();
}
