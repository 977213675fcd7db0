/*
 * Carries graph edits to the thread that applies them, through a fixed set of records moving
 * between a free and a pending list. Queue fills a record and appends it; Apply takes records from
 * the front, has ApplyRecord call the matching EffectUnit method, and recycles them. Applying can
 * queue more records and queueing can trigger an apply, so a thread may enter the queue's lock
 * again while holding it, and busy stops a nested apply. The depth and height helpers look ahead
 * through pending links to prepare scratch blocks early.
 */
#include "audio/engine/dsp/graph_change_queue.h"

#include <algorithm>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/connection_pool.h"
#include "audio/engine/dsp/effect_unit.h"
#include "audio/engine/platform/audio_lock.h"

namespace {

// Valid only for nodes whose owner is their record, which Init, Queue and Recycle keep true; a
// list head must not be passed.
GraphChange* RecordOf(AudioListNode* node) { return static_cast<GraphChange*>(node->owner); }

// inputSide picks the end to compare: the input end when walking a unit's inputs, the output end
// when walking its outputs. An empty list is a head linked to itself, so the loop ends at once.
bool HasConnectionTo(const AudioListNode* list, const EffectUnit* unit, bool inputSide) {
  for (const AudioListNode* node = list->next; node != list; node = node->next) {
    const Connection* connection = static_cast<const Connection*>(node->owner);
    if ((inputSide ? connection->input : connection->output) == unit) return true;
  }
  return false;
}

// One record, applied with both locks held.
int32_t ApplyRecord(AudioEngine* engine, GraphChange* record) {
  EffectUnit* unit = record->unit;
  EffectUnit* other = record->other;
  switch (record->kind) {
    case kGraphChangeConnect:
    case kGraphChangeConnectChecked: {
      int32_t result = unit->Connect(other, record->kind == kGraphChangeConnectChecked, record->connection, nullptr, false);
      // A refused link gives the connection taken at queue time back.
      if (result != kAudioOk && result != kAudioOutOfMemory) engine->connections.Free(record->connection, false);
      // On out of memory the connection is kept, because the record stays pending and needs it for
      // the next try.
      return result;
    }
    case kGraphChangeDisconnect: {
      int32_t result = unit->Disconnect(other, record->connection, false);
      (other != nullptr ? other : unit)->flags &= ~kUnitDisconnectPending;
      return result;
    }
    // Of the three bulk kinds, the two that cut outputs clear the pending flag; cutting inputs
    // leaves it alone.
    case kGraphChangeDisconnectInputs: return unit->DisconnectAll(true, false, false);
    case kGraphChangeDisconnectOutputs:
    case kGraphChangeDisconnectBoth: {
      int32_t result = unit->DisconnectAll(record->kind == kGraphChangeDisconnectBoth, true, false);
      unit->flags &= ~kUnitDisconnectPending;
      return result;
    }
    case kGraphChangeInsert:
    case kGraphChangeInsertChain: {
      int32_t result = unit->Insert(other, static_cast<int32_t>(record->argument), record->connection,
                                    record->kind == kGraphChangeInsertChain, false);
      other->flags |= kUnitInserted | kUnitActive;
      other->Reset();
      return result;
    }
    case kGraphChangeDeferredUpdate:
      return unit->descriptor.applyDeferred != nullptr ? unit->descriptor.applyDeferred(unit->Handle()) : kAudioOk;
    case kGraphChangeInsertAfter: return unit->InsertAfter(other, static_cast<int32_t>(record->argument), false);
    case kGraphChangeDestroy:
      // Nothing queued after the release may reach the freed unit.
      engine->changes.Forget(engine, unit, record);
      // Forget spares this record because Apply still has to recycle it after the unit is gone.
      return unit->Destroy(record->argument != 0, false);
    case kGraphChangeSetPosition: {
      // Upstream first, within this same run.
      for (AudioListNode* node = unit->inputs.next; node != &unit->inputs; node = node->next) {
        // Queue appends to the tail, so the loop in Apply reaches these records after this one
        // returns, and each of them queues its own inputs in turn. If no record is free, the
        // nested call fails and this unit's position is not set.
        int32_t result = engine->changes.Queue(engine, kGraphChangeSetPosition, ConnectionOfInputNode(node)->input,
                                               nullptr, nullptr, record->argument);
        if (result != kAudioOk) return result;
      }
      return unit->SetPosition(record->argument, false);
    }
    default: return kAudioInternal;
  }
}

}  // namespace

GraphEditScope::GraphEditScope(AudioEngine* engine, bool take, bool graphToo) {
  // Both members stay null on this path, so the destructor leaves nothing.
  if (!take || engine == nullptr) return;
  queueLock_ = engine->changes.lock;
  graphLock_ = graphToo ? engine->graphLock : nullptr;
  if (queueLock_ != nullptr) AudioLock::Enter(queueLock_);
  if (graphLock_ != nullptr) AudioLock::Enter(graphLock_);
}

// Leaves the locks in the reverse order of entry. The saved pointers make sure that just the locks
// entered are left.
GraphEditScope::~GraphEditScope() {
  if (graphLock_ != nullptr) AudioLock::Leave(graphLock_);
  if (queueLock_ != nullptr) AudioLock::Leave(queueLock_);
}

int32_t GraphChangeQueue::Init() {
  // Releasing first lets Init run again on a queue that was already set up; whatever was pending
  // is dropped.
  Release();
  if (AudioLock::Create(&lock, false) != kAudioOk) {
    lock = nullptr;
    return kAudioOutOfMemory;
  }
  for (GraphChange& record : records) {
    record.node.next = record.node.prev = &record.node;
    record.node.owner = &record;
    record.unit = record.other = nullptr;
    record.connection = nullptr;
    record.kind = kGraphChangeFree;
    record.argument = 0;
    // Inserting before the list head appends at the tail, and records are taken from the front, so
    // both lists are first in, first out.
    AudioList::InsertBefore(&record.node, &freeList);
  }
  busy = false;
  return kAudioOk;
}

// No other thread may be using the queue here, since the lock is destroyed first and the lists are
// reset without it. Pending records are dropped, not applied.
void GraphChangeQueue::Release() {
  if (lock != nullptr) AudioLock::Destroy(lock, false);
  lock = nullptr;
  for (GraphChange& record : records) {
    AudioList::Unlink(&record.node);
    record.kind = kGraphChangeFree;
  }
  pending.next = pending.prev = &pending;
  freeList.next = freeList.prev = &freeList;
}

// The pointers are cleared so that a free record does not go on naming a unit that may since have
// been freed. owner is set again after the unlink because RecordOf depends on it.
void GraphChangeQueue::Recycle(GraphChange* record) {
  AudioList::Unlink(&record->node);
  record->unit = nullptr;
  record->other = nullptr;
  record->connection = nullptr;
  record->argument = 0;
  record->kind = kGraphChangeFree;
  record->node.owner = record;
  AudioList::InsertBefore(&record->node, &freeList);
}

int32_t GraphChangeQueue::Queue(AudioEngine* engine, int32_t kind, EffectUnit* unit, EffectUnit* other,
                                Connection* connection, uint32_t argument) {
  if (lock == nullptr) return kAudioNotInitialised;
  AudioLock::Enter(lock);
  // With every record pending, the calling thread empties the list itself while it still holds the
  // queue's lock.
  if (AudioList::IsEmpty(&freeList)) engine->ApplyGraphChanges(true, nullptr);
  // The list is still empty when this call comes from inside a running Apply, or when the first
  // pending record ran out of memory.
  if (AudioList::IsEmpty(&freeList)) {
    AudioLock::Leave(lock);
    return kAudioInternal;
  }
  GraphChange* record = RecordOf(freeList.next);
  AudioList::Unlink(&record->node);
  record->node.owner = record;
  record->unit = unit;
  record->other = other;
  record->connection = connection;
  record->kind = kind;
  record->argument = argument;
  // The record is appended before the blocks are made, so the look-ahead through pending counts
  // this link too.
  AudioList::InsertBefore(&record->node, &pending);
  // A link's scratch blocks are made now, on the caller's thread, under the lock every edit of the
  // graph holds: applying it in the mix then allocates nothing. One that cannot be made here is
  // tried again when the link is applied.
  if (unit != nullptr && other != nullptr) {
    if (kind == kGraphChangeConnect || kind == kGraphChangeConnectChecked) {
      MakeDepthBlocks(engine, unit, other, 0);
    } else if (kind == kGraphChangeInsert || kind == kGraphChangeInsertChain) {
      // The inserted unit takes the place of the inputs, which move one level down.
      MakeDepthBlocks(engine, unit, unit, 1);
      MakeDepthBlocks(engine, unit, other, 0);
    }
  }
  AudioLock::Leave(lock);
  return kAudioOk;
}

bool GraphChangeQueue::IsLink(int32_t kind) {
  return kind == kGraphChangeConnect || kind == kGraphChangeConnectChecked || kind == kGraphChangeInsert ||
         kind == kGraphChangeInsertChain;
}

// Climbs through pending links until it meets a unit that already has a depth. With A at depth 0
// and pending links of B under A and C under B, C gets 2. The first link that leads to a placed
// unit decides, and limit ends the search if pending links form a loop.
int32_t GraphChangeQueue::DepthOnceApplied(const EffectUnit* unit, int32_t limit) const {
  if (unit->depth >= 0 || limit <= 0) return unit->depth;
  // A unit not under the output yet is placed by a pending link of it as an input.
  for (const AudioListNode* node = pending.next; node != &pending; node = node->next) {
    const GraphChange* record = static_cast<const GraphChange*>(node->owner);
    if (!IsLink(record->kind) || record->other != unit || record->unit == nullptr) continue;
    const int32_t above = DepthOnceApplied(record->unit, limit - 1);
    if (above >= 0) return above + 1;
  }
  return -1;
}

// Takes the larger of the present height and one more than the height of each input that a pending
// link adds. Pending disconnects are not deducted, so the answer can exceed the final height,
// which costs extra blocks but no correctness.
int32_t GraphChangeQueue::HeightOnceApplied(const EffectUnit* unit, int32_t limit) const {
  if (limit <= 0) return 0;
  int32_t height = unit->Height(limit);
  for (const AudioListNode* node = pending.next; node != &pending; node = node->next) {
    const GraphChange* record = static_cast<const GraphChange*>(node->owner);
    if (IsLink(record->kind) && record->unit == unit && record->other != nullptr)
      height = std::max(height, 1 + HeightOnceApplied(record->other, limit - 1));
  }
  return height;
}

void GraphChangeQueue::MakeDepthBlocks(AudioEngine* engine, const EffectUnit* unit, const EffectUnit* input,
                                       int32_t extra) const {
  const int32_t depth = DepthOnceApplied(unit, kEffectGraphMaxDepth);
  if (depth < 0) return;
  // For a unit at depth 2 and an input with one level below it, with extra 0, the last block is 2
  // + 1 + 1 = 4, so blocks 3 and 4 are made.
  const int32_t deepest =
      std::min(kEffectGraphMaxDepth, depth + 1 + HeightOnceApplied(input, kEffectGraphMaxDepth) + extra);
  for (int32_t d = depth + 1; d <= deepest; ++d)
    if (engine->buffers.Depth(d) == nullptr) return;
}

// A destroy concerns every unit. A bulk disconnect also concerns the units at the far ends, which
// the record does not name, so they are looked up in the connection lists of the record's unit.
bool GraphChangeQueue::Concerns(const GraphChange& record, const EffectUnit* unit) const {
  if (record.unit == unit || record.other == unit || record.kind == kGraphChangeDestroy) return true;
  if (record.unit == nullptr) return false;
  if ((record.kind == kGraphChangeDisconnectOutputs || record.kind == kGraphChangeDisconnectBoth) &&
      HasConnectionTo(&record.unit->outputs, unit, false))
    return true;
  return (record.kind == kGraphChangeDisconnectInputs || record.kind == kGraphChangeDisconnectBoth) &&
         HasConnectionTo(&record.unit->inputs, unit, true);
}

// Does nothing and returns kAudioOk when no record is pending, when called from inside a running
// apply, or when unit is given and no pending record concerns it. Otherwise the whole list is
// applied, not just the records about unit, so that edits keep their order.
int32_t GraphChangeQueue::Apply(AudioEngine* engine, bool takeGraphLock, EffectUnit* unit) {
  if (lock == nullptr) return kAudioOk;
  AudioLock::Enter(lock);
  // Apply sets and clears busy under the lock, so a true value here means this same thread is
  // already applying.
  if (busy || AudioList::IsEmpty(&pending)) {
    AudioLock::Leave(lock);
    return kAudioOk;
  }
  busy = true;
  if (unit != nullptr) {
    bool concerned = false;
    for (AudioListNode* node = pending.next; node != &pending && !concerned; node = node->next)
      concerned = Concerns(*RecordOf(node), unit);
    if (!concerned) {
      busy = false;
      AudioLock::Leave(lock);
      return kAudioOk;
    }
  }
  AudioLock* graph = takeGraphLock ? engine->graphLock : nullptr;
  if (graph != nullptr) AudioLock::Enter(graph);
  int32_t result = kAudioOk;
  // The front is read afresh each round, because applying a record can append others or drop some
  // through Forget.
  while (!AudioList::IsEmpty(&pending)) {
    GraphChange* record = RecordOf(pending.next);
    result = ApplyRecord(engine, record);
    // Out of memory ends the run; the record stays pending and is tried again on the next pass.
    if (result == kAudioOutOfMemory) break;
    // A refused record is recycled as well and the run goes on, so the value returned is that of
    // the last record tried.
    Recycle(record);
  }
  busy = false;
  if (graph != nullptr) AudioLock::Leave(graph);
  AudioLock::Leave(lock);
  return result;
}

// Takes no lock, so the caller must hold the queue's. A connection whose output is already set is
// not returned to the pool here.
void GraphChangeQueue::Forget(AudioEngine* engine, const EffectUnit* unit, const GraphChange* except) {
  AudioListNode* node = pending.next;
  while (node != &pending) {
    // Recycle moves the node to the free list, so its successor must be read first.
    AudioListNode* next = node->next;
    GraphChange* record = RecordOf(node);
    if (record != except && (record->unit == unit || record->other == unit)) {
      // A connection taken at queue time goes back to the pool with its record.
      if ((record->kind == kGraphChangeConnect || record->kind == kGraphChangeConnectChecked ||
           record->kind == kGraphChangeInsert || record->kind == kGraphChangeInsertChain) &&
          record->connection != nullptr && record->connection->output == nullptr)
        engine->connections.Free(record->connection, false);
      Recycle(record);
    }
    node = next;
  }
}

// Walks the list without the lock, so the count is reliable only while no other thread changes the
// queue.
int32_t GraphChangeQueue::PendingCount() const {
  int32_t count = 0;
  for (const AudioListNode* node = pending.next; node != &pending; node = node->next) ++count;
  return count;
}

int32_t GraphChangeQueue::FreeCount() const {
  int32_t count = 0;
  for (const AudioListNode* node = freeList.next; node != &freeList; node = node->next) ++count;
  return count;
}
