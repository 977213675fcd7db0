// RenderDeviceSharedMaps: each device's map from a vertex layout to the device's vertex declaration
// for it, so every distinct layout gets exactly one declaration for the device's lifetime. Built for
// many readers and rare writers: a layout seen before is found in a published snapshot without any
// lock; a new layout goes into a pending map under the lock, and PublishPending (at the end of a
// frame) swaps in a new immutable snapshot holding both. A snapshot is never changed once published,
// so a job thread searching it can never meet a map being merged. A snapshot that a publish replaces
// is freed only once no reader can still hold it: readers count themselves into one of a few
// counters while they search, and a replaced snapshot is freed once each counter has been seen at
// zero since the replacement (not necessarily all at the same moment). Each device derives a
// variant that says how a declaration is created and released.
#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "foundation/threads/mutex.h"
#include "graphics/vertex_channels/vertex_format.h"

// Layouts order by their 32 bytes, as memcmp does; equal bytes are the same layout.
struct VertexLayoutKeyLess {
  bool operator()(const VertexLayoutKey& a, const VertexLayoutKey& b) const {
    return std::memcmp(&a, &b, sizeof(VertexLayoutKey)) < 0;
  }
};

// An interned vertex-program input signature: a minimal shader container holding only the signature.
// Equal signatures are one entry, so its address identifies the signature.
struct InternedSignature {
  uint8_t* bytes;
  size_t size;
};

// Length first, then the bytes four at a time as unsigned words, then the bytes left over.
struct InternedSignatureLess {
  bool operator()(const InternedSignature* a, const InternedSignature* b) const;
};

class RenderDeviceSharedMaps {
  struct Snapshot;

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
  // Device shutdown: publishes, has the vertex layout cache forget the declarations, then releases
  // every declaration once and empties the maps. No lookup may run meanwhile.
  void ClearRegisteredObjectMap();
  // True when declaration is what the maps answer for layout (published or pending).
  bool Holds(const VertexLayoutKey& layout, const void* declaration) const;

  // Entry point for tests' checks: the published entries; game has no reader.
  size_t GetPublishedCount() const;
  size_t GetPendingCount();
  // The entry equal to the bytes, copied in on first sight (on any thread); null when the copy
  // cannot be had (reported). Entries live as long as the maps.
  const InternedSignature* InternSignature(const uint8_t* bytes, size_t size);
  // Entry point for tests' checks: the interned signatures; game has no reader.
  size_t GetSignatureCount();

  // A lock-free search in progress: while it lives, the snapshot it loaded at its start is not freed,
  // whatever is published meanwhile.
  class ReadScope {
   public:
    explicit ReadScope(const RenderDeviceSharedMaps& maps);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
    // The layout's declaration in that snapshot; found is false when the snapshot lacks it.
    void* Find(const VertexLayoutKey& layout, bool* found) const;
    size_t GetCount() const;

   private:
    std::atomic<uint32_t>& readers_;
    const Snapshot* snapshot_;
  };

  // Replaced snapshots still waiting for their readers to leave.
  // Entry point for tests' checks: replaced snapshots still waiting for their readers; game has no reader.
  size_t GetRetiredCount();

  // How often the lock was taken (lookups that missed the published snapshot, and publishes).
  uint64_t GetLockAcquisitions() const { return lockAcquisitions_.load(std::memory_order_relaxed); }

 protected:
  virtual void* CreateDeclaration(const VertexLayoutKey& layout) = 0;
  virtual void ReleaseDeclaration(void* declaration) = 0;

 private:
  using Map = std::map<VertexLayoutKey, void*, VertexLayoutKeyLess>;
  struct Snapshot {
    Map entries;
    Snapshot* nextRetired = nullptr;
    // Once replaced: the reader counters not yet seen at zero since then, one bit each.
    uint32_t unseenStripes = 0;
  };
  // Readers count themselves into one of a few counters 64 bytes apart, so that lookups on many
  // threads do not all write the same cache line. Padded rather than aligned: the devices that embed
  // the maps are allocated at 16 bytes.
  static constexpr int32_t kReaderStripeCount = 8;
  struct ReaderStripe {
    std::atomic<uint32_t> count{0};
    uint8_t padding[60];
  };
  static void* Search(const Map* map, const VertexLayoutKey& layout, bool* found);
  void TakeLock();
  // Under the lock: frees the replaced snapshots that no reader can hold any more.
  void FreeRetiredWhenUnread();
  void FreeRetired();

  ReaderStripe readers_[kReaderStripeCount];
  std::atomic<const Snapshot*> published_;
  Snapshot* retired_ = nullptr;
  Map pending_;
  Mutex lock_;
  std::atomic<uint64_t> lockAcquisitions_{0};
  std::set<const InternedSignature*, InternedSignatureLess> signatures_;
  Mutex signatureLock_;
};
