// RenderDeviceSharedMaps: each device's map from a vertex layout to the device's vertex declaration
// for it, so every distinct layout gets exactly one declaration for the device's lifetime. Built for
// many readers and rare writers: a layout seen before is found in a published snapshot without any
// lock; a new layout goes into a pending map under the lock, and PublishPending (at the end of a
// frame) swaps in a new immutable snapshot holding both. A snapshot is never changed once published,
// so a job thread searching it can never meet a map being merged; the snapshot it replaces is kept
// until the next publish, for a reader that loaded it just before the swap. Each device derives a
// variant that says how a declaration is created and released.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <map>

#include "foundation/threads/mutex.h"

// Eight channel records of four bytes in channel order (stream index, byte offset in the vertex,
// vertex format, dimension): the 32-byte description the device's vertex-layout operation takes.
// Keys order by their bytes, as memcmp does; equal bytes are the same layout.
struct VertexLayoutKey {
  uint8_t channels[8][4];

  static VertexLayoutKey FromBytes(const void* description) {
    VertexLayoutKey key;
    std::memcpy(key.channels, description, sizeof(key.channels));
    return key;
  }
  friend bool operator<(const VertexLayoutKey& a, const VertexLayoutKey& b) {
    return std::memcmp(a.channels, b.channels, sizeof(a.channels)) < 0;
  }
  friend bool operator==(const VertexLayoutKey& a, const VertexLayoutKey& b) {
    return std::memcmp(a.channels, b.channels, sizeof(a.channels)) == 0;
  }
};
static_assert(sizeof(VertexLayoutKey) == 32);

class RenderDeviceSharedMaps {
 public:
  RenderDeviceSharedMaps();
  // Frees the maps; declarations are not released (owners call ClearRegisteredObjectMap first).
  virtual ~RenderDeviceSharedMaps();
  RenderDeviceSharedMaps(const RenderDeviceSharedMaps&) = delete;
  RenderDeviceSharedMaps& operator=(const RenderDeviceSharedMaps&) = delete;

  // The declaration of the layout, made on first request (on any thread). A null declaration is
  // kept and answered like any other.
  virtual void* GetOrCreate(const VertexLayoutKey& layout);
  // Moves the pending declarations into a new published snapshot. Runs on one thread at a time
  // (the frame's end); lookups may run meanwhile.
  void PublishPending();
  // Device shutdown: publishes, then releases every declaration once and empties the maps. No
  // lookup may run meanwhile.
  void ClearRegisteredObjectMap();

  size_t GetPublishedCount() const;
  size_t GetPendingCount();
  // How often the lock was taken (lookups that missed the published snapshot, and publishes).
  uint64_t GetLockAcquisitions() const { return lockAcquisitions_.load(std::memory_order_relaxed); }

 protected:
  virtual void* CreateDeclaration(const VertexLayoutKey& layout) = 0;
  virtual void ReleaseDeclaration(void* declaration) = 0;

 private:
  using Map = std::map<VertexLayoutKey, void*>;
  static void* Search(const Map* map, const VertexLayoutKey& layout, bool* found);
  void TakeLock();

  std::atomic<const Map*> published_;
  const Map* retired_ = nullptr;
  Map pending_;
  Mutex lock_;
  std::atomic<uint64_t> lockAcquisitions_{0};
};
