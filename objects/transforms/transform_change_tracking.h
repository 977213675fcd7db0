// Change tracking of transforms. Two kinds of consumers learn of pose and tree changes: components
// that handle TransformChangedMessage are told at once, for the changed transform and each
// descendant, with flags saying what changed; numbered change systems (at most 32) poll per-node
// changed bits, and hierarchies holding marks of a system that asks for it wait in the change queue
// of the process-wide TransformChangeDispatch. The transform's own has-changed flag is one such
// system, which never queues.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "objects/entities/component_messages.h"
#include "objects/core/object.h"
#include "objects/core/object_ids.h"
#include "objects/core/object_survival_check.h"

struct TransformHierarchy;
class TransformComponent;

// TransformChangeFlags. Only the low five bits are stored per node; higher bits are only reported.
using TransformChangeFlags = uint32_t;
constexpr TransformChangeFlags kTransformChangedPosition = 0x01;
constexpr TransformChangeFlags kTransformChangedRotation = 0x02;
constexpr TransformChangeFlags kTransformChangedScale = 0x08;
constexpr TransformChangeFlags kTransformChangedThroughAncestor = 0x10;
// Reported only: the change asks a body to move there over its next step rather than jump.
constexpr TransformChangeFlags kTransformChangedUseMove = 0x20;
constexpr TransformChangeFlags kTransformChangedParent = 0x40;
constexpr TransformChangeFlags kTransformChangedFromFields = 0x80;
constexpr TransformChangeFlags kTransformChangedSiblingOrder = 0x100;
constexpr TransformChangeFlags kTransformStoredChangeMask = 0x1F;
// What a scale setter reports: scaling moves and turns the descendants' frames too.
constexpr TransformChangeFlags kTransformChangedScaleReport =
    kTransformChangedPosition | kTransformChangedRotation | kTransformChangedScale;
// What re-parenting reports.
constexpr TransformChangeFlags kTransformChangedReparent = kTransformChangedParent | kTransformChangedScaleReport;

// Change kinds of a system registration.
constexpr uint32_t kTransformChangeKindPose = 0x01;
constexpr uint32_t kTransformChangeKindRotation = 0x02;
constexpr uint32_t kTransformChangeKindScale = 0x04;
constexpr uint32_t kTransformChangeKindRehomed = 0x08;
constexpr uint32_t kTransformChangeKindChildren = 0x10;
constexpr uint32_t kTransformChangeKind20 = 0x20;
constexpr int32_t kTransformChangeKindCount = 6;
constexpr int32_t kMaxTransformChangeSystems = 32;

// The change queue's storage.
constexpr MemoryTag kMemoryTagTransformChangeQueue = 68;

class TransformChangeDispatch {
 public:
  DynamicArray<TransformHierarchy*> queue;
  // By kind: 1, 2, 4, 8, 0x10, 0x20; bit s set when system s registered for the kind.
  uint32_t kindMasks[kTransformChangeKindCount];
  uint32_t allocatedSystems;
  uint32_t notQueuedSystems;  // systems whose marks never put a hierarchy in the queue

  // The process-wide record; Create stores it (null when the allocation failed).
  static TransformChangeDispatch* Create();
  static void Destroy();
  // The lowest free system number, registered for each kind bit present; -1 with an error report
  // when all 32 are taken (or there is no dispatch).
  static int32_t RegisterSystem(uint32_t kinds);
  // The OR of the masks of the kinds present; 0 without a dispatch.
  static uint32_t GetSystemsMask(uint32_t kinds);
  static void CopyMasksTo(TransformHierarchy* h);
  // Queued only when the hierarchy holds marks of a queueing system.
  static void Enqueue(TransformHierarchy* h);
  static void Dequeue(TransformHierarchy* h);

  // For the consumers of the queue: hierarchies in queue order.
  // entry point for tests' checks: how many hierarchies are queued; game has no reader.
  static size_t GetQueueSize();
  // entry point for tests' checks: the hierarchy at a queue position; game has no reader.
  static TransformHierarchy* GetQueuedHierarchy(size_t position);
  // A consumer is done with its systems in a hierarchy: their changed bits are cleared on every node
  // in use and in changedSystemsAll, and the hierarchy leaves the queue when no queueing system's
  // marks remain.
  // entry point for callers outside the engine that clear one system's change bits: nothing in game calls it.
  static void ClearSystemChanges(TransformHierarchy* h, uint32_t systemMask);
};

// entry point for tests' checks: whether the dispatch is made; game has no reader.
TransformChangeDispatch* GetTransformChangeDispatch();
// The number of the transform's own has-changed system (-1 before the class is initialised), and its
// bit (0 then).
// entry point for tests' checks: the system index transform changes are reported under; game has no reader.
int32_t GetTransformChangeSystem();
uint32_t GetTransformChangeSystemMask();

// Sends one message to the owner Entity of each listed transform, in order. Entries hold the
// transform's id with the pointer, and an entry whose transform left the object table during an
// earlier send is skipped. Up to kInlineEntries entries live in the list itself; beyond that one
// temporary allocation (tag 1) holds them. Without memory for it the entries beyond are dropped, and
// the send reports how many transforms miss the message.
class TransformSendList {
 public:
  struct Entry {
    TransformComponent* transform;
    GlobalObjectId id;
    uint32_t flags;
  };
  static constexpr size_t kInlineBytes = 2000;
  static constexpr size_t kInlineEntries = (kInlineBytes - 3) / sizeof(Entry);

  // bound: the most entries that will be added (the subtree size).
  explicit TransformSendList(size_t bound);
  ~TransformSendList();
  TransformSendList(const TransformSendList&) = delete;
  TransformSendList& operator=(const TransformSendList&) = delete;

  void Add(TransformComponent* transform, uint32_t flags);
  size_t GetSize() const { return size_; }
  const Entry& operator[](size_t index) const { return entries_[index]; }
  bool UsesTemporaryAllocation() const { return entries_ != inline_; }

  // TransformChangedMessage with each entry's flags.
  void SendTransformChanged();
  // The same message with the same payload to every entry.
  void Send(const MessageDescriptor& descriptor, const MessagePayload& payload);

 private:
  // An entry's transform is still registered (checked by id only once some object left the table).
  bool IsLive(const Entry& entry) const;
  void ReportDropped(const char* messageName) const;

  Entry inline_[kInlineEntries];
  Entry* entries_;
  size_t size_;
  size_t bound_;
  size_t dropped_;
  uint64_t unregisterCount_;
};
