// The engine's queue of effect-graph edits. Other threads never link or unlink connections while
// the mixer runs: they fill one of 512 change records under the queue's lock and append it to the
// pending list, and the mixer applies the list at the start of each pass (or the caller applies it
// first when no record is free). The lock order is always the queue's lock, then the graph lock.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"

struct AudioEngine;
struct AudioLock;
class EffectUnit;
struct Connection;

constexpr int32_t kGraphChangeRecords = 512;

enum GraphChangeKind : int32_t {
  kGraphChangeFree = -1,
  kGraphChangeConnect = 0,
  kGraphChangeConnectChecked = 1,
  kGraphChangeDisconnect = 2,
  kGraphChangeDisconnectInputs = 3,
  kGraphChangeDisconnectOutputs = 4,
  kGraphChangeDisconnectBoth = 5,
  kGraphChangeInsert = 6,
  kGraphChangeInsertChain = 7,
  kGraphChangeDeferredUpdate = 8,
  kGraphChangeInsertAfter = 9,
  kGraphChangeDestroy = 10,
  kGraphChangeSetPosition = 11,
};

struct GraphChange {
  AudioListNode node;  // owner: the record
  EffectUnit* unit = nullptr;
  EffectUnit* other = nullptr;
  Connection* connection = nullptr;
  int32_t kind = kGraphChangeFree;
  uint32_t argument = 0;
};

struct GraphChangeQueue {
  // Makes the lock; every record free. 43 when the lock cannot be made.
  int32_t Init();
  void Release();

  // Under the queue's lock: takes a free record (applying the pending ones in the calling thread
  // first when none is free), fills it and appends it. 33 when no record can be freed (a nested
  // call while the queue is being applied), 79 before Init.
  int32_t Queue(AudioEngine* engine, int32_t kind, EffectUnit* unit, EffectUnit* other, Connection* connection,
                uint32_t argument);
  // The algorithm of the engine's ApplyGraphChanges.
  int32_t Apply(AudioEngine* engine, bool takeGraphLock, EffectUnit* unit);
  // Drops every pending record that names the unit (it is being freed), except the one given.
  void Forget(AudioEngine* engine, const EffectUnit* unit, const GraphChange* except = nullptr);

  int32_t PendingCount() const;
  // entry point for tests' checks: how many change records are free; game has no reader.
  int32_t FreeCount() const;

  AudioLock* lock = nullptr;
  GraphChange records[kGraphChangeRecords];
  AudioListNode pending;
  AudioListNode freeList;
  bool busy = false;

 private:
  static bool IsLink(int32_t kind);
  // The unit's depth once the pending links are applied (-1 while none puts it under the output),
  // and the levels of inputs it will then have; both looked for to at most limit levels.
  int32_t DepthOnceApplied(const EffectUnit* unit, int32_t limit) const;
  int32_t HeightOnceApplied(const EffectUnit* unit, int32_t limit) const;
  // The scratch blocks a link of input under unit takes once applied, extra levels deeper still.
  void MakeDepthBlocks(AudioEngine* engine, const EffectUnit* unit, const EffectUnit* input, int32_t extra) const;
  bool Concerns(const GraphChange& record, const EffectUnit* unit) const;
  void Recycle(GraphChange* record);
};

// Enters the queue's lock and, when asked, the graph lock after it, for a scope.
class GraphEditScope {
 public:
  GraphEditScope(AudioEngine* engine, bool take, bool graphToo);
  ~GraphEditScope();
  GraphEditScope(const GraphEditScope&) = delete;
  GraphEditScope& operator=(const GraphEditScope&) = delete;

 private:
  AudioLock* queueLock_ = nullptr;
  AudioLock* graphLock_ = nullptr;
};
