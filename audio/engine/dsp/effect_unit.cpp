/*
 * Implements one node of the audio effect graph: it edits the links between units and pulls sound
 * through them block by block. A consumer's Read calls Read on its inputs, passes a lone unchanged
 * input along by pointer or mixes into currentBuffer, then hands the result to the plug-in's
 * process callback. The Queue methods put edits on the engine's change list, while Connect,
 * Disconnect, Insert and Remove alter the links at once inside a GraphEditScope; the Locked
 * variants rely on their caller's scope. Both halves share the link lists and their counts, the
 * depth that picks a scratch block, and the flags and tickStamp that let one unit serve several
 * consumers in a tick. A unit must be attached to an engine before it can be connected or read.
 */
#include "audio/engine/dsp/effect_unit.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_process_state.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"

// Both helpers rely on the node's owner pointing at its Connection, so the editing code writes
// owner again whenever it has unlinked a node.
Connection* ConnectionOfInputNode(AudioListNode* node) { return static_cast<Connection*>(node->owner); }
Connection* ConnectionOfOutputNode(AudioListNode* node) { return static_cast<Connection*>(node->owner); }

namespace {

// Identities the profiler shows for units: a running number, so that no heap address leaves the
// process.
std::atomic<uint64_t> profileIdentities{0};
// Starts at 1, so a unit does not get 0. Relaxed order is enough because the counter guards no
// other data; the atomic add alone keeps the numbers distinct.
uint64_t NextProfileIdentity() { return profileIdentities.fetch_add(1, std::memory_order_relaxed) + 1; }

// The n-th connection of a list, or null.
AudioListNode* NthNode(AudioListNode* list, int32_t index) {
  // The list is circular, with its head as the end mark. In a list of two, index 2 walks back to
  // the head and gives null, but a negative index skips the loop and gives the first node, so
  // callers test for that themselves.
  AudioListNode* node = list->next;
  for (int32_t i = 0; i < index && node != list; ++i) node = node->next;
  return node == list ? nullptr : node;
}

// The unsigned subtraction stays right when the clock wraps: since = 0xFFFFFFF0 and now = 0x10
// give 0x20, or 32. Longer spans are held at 65535 instead of losing their high bits.
uint16_t ElapsedMicroseconds(uint32_t since) {
  uint32_t now = 0;
  GetAudioClockMicroseconds(&now);
  return static_cast<uint16_t>(std::min<uint32_t>(now - since, 0xFFFF));
}

}  // namespace

EffectUnit::EffectUnit() : profileIdentity(NextProfileIdentity()) {
  engineNode.owner = this;
  // Zeroing leaves the callbacks null, which the forwarding methods test before a call. The
  // registry link must then be pointed at itself, because a lone node in a circular list has no
  // null ends.
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  descriptor.registryLink.next = descriptor.registryLink.prev = &descriptor.registryLink;
  defaultFrequency = kDefaultUnitFrequency;
}

EffectUnit::~EffectUnit() {
  // Destroy unlinks the node before it runs the destructor, so this also has to work on a node
  // that is already alone.
  AudioList::Unlink(&engineNode);
}

void EffectUnit::AttachToEngine(AudioEngine* engine) {
  engine_ = engine;
  processState_ = &GetAudioProcessState();
  if (engine != nullptr) {
    // Unlinking first makes a repeated attach move the node instead of linking it twice.
    AudioList::Unlink(&engineNode);
    engineNode.owner = this;
    AudioList::InsertBefore(&engineNode, &engine->units);
  }
  UseDepthBuffer();
}

int32_t EffectUnit::InitFromDescriptor(const EffectDescriptor* source) {
  if (source == nullptr || source->channels < 0) return kAudioInvalidArgument;
  // The channel rule depends on the kind: kinds 1 to 8 need at least one channel, a reader must
  // have none, and a plug-in may have 0, which means it takes the count that arrives. A plug-in's
  // upper bound is tested only with an engine attached, since the limit is the engine's.
  const int32_t kind = source->unitKind;
  if (kind == kUnitKindPlugin) {
    if (engine_ != nullptr && source->channels > engine_->maxInputChannels) return kAudioTooManyChannels;
  } else if (kind >= 1 && kind <= 8) {
    if (source->channels == 0) return kAudioInvalidArgument;
  } else if (kind == kUnitKindReader) {
    if (source->channels != 0) return kAudioInvalidArgument;
  } else if (kind != kUnitKindOutputStage && kind != kUnitKindInternal && kind != kUnitKindLast) {
    return kAudioInvalidArgument;
  }
  // The copy brings along link pointers to the source's list neighbours, so the link is closed on
  // itself straight after; unlinking the copy would otherwise rewire the source's list. User data
  // is replaced as well, as it lives in the descriptor.
  descriptor = *source;
  // The unit's copy is never on a registry list.
  descriptor.registryLink.next = descriptor.registryLink.prev = &descriptor.registryLink;
  descriptor.registryLink.owner = nullptr;
  // All 16 channel bits are on, so ProcessedChannels leaves nothing to be copied past the plug-in
  // until the mask is narrowed.
  channelMask = 0xFFFF;
  flags &= ~(kUnitActive | kUnitInserted);
  tickStamp = 0;
  lastChannels = 0;
  meter.channels = 0;
  return kAudioOk;
}

int32_t EffectUnit::ReportMemory(MemoryReport* report) {
  if (report == nullptr) return kAudioOk;
  uint32_t bytes = std::max<uint32_t>(descriptor.instanceSize, sizeof(EffectUnit));
  // A buffer with an origin is borrowed from the spare list; only one allocated for this unit is
  // added to its size.
  if (ownBuffer != nullptr && ownBufferOrigin == nullptr && engine_ != nullptr)
    bytes += static_cast<uint32_t>(engine_->buffers.BlockFloats() * sizeof(float) + 16);
  MemoryReport::Add(report, false, kMemoryCategoryEffectUnits, bytes);
  if (descriptor.reportMemory != nullptr) {
    int32_t result = descriptor.reportMemory(Handle(), report);
    if (result != kAudioOk) return result;
  }
  if (history != nullptr && engine_ != nullptr)
    MemoryReport::Add(report, false, kMemoryCategoryEffectUnits,
                      static_cast<uint32_t>(std::max(engine_->outputChannels, engine_->maxInputChannels)) * 65536u);
  return kAudioOk;
}

// ---- Graph queries ---------------------------------------------------------------------------------

int32_t EffectUnit::GetInputCount(int32_t* out, bool lock) {
  if (out == nullptr) return kAudioInvalidArgument;
  // Waiting edits are applied before the count is read, so a caller sees the effect of what it has
  // just queued. With lock false this is skipped, and keeping the graph still is up to the caller.
  if (lock && engine_ != nullptr) engine_->ApplyGraphChanges(true, this);
  GraphEditScope scope(engine_, lock, false);
  *out = inputCount;
  return kAudioOk;
}

int32_t EffectUnit::GetOutputCount(int32_t* out, bool lock) {
  if (out == nullptr) return kAudioInvalidArgument;
  if (lock && engine_ != nullptr) engine_->ApplyGraphChanges(true, this);
  GraphEditScope scope(engine_, lock, false);
  *out = outputCount;
  return kAudioOk;
}

int32_t EffectUnit::GetInput(int32_t index, EffectUnit** unit, Connection** connection, bool lock) {
  if (lock && engine_ != nullptr) engine_->ApplyGraphChanges(true, this);
  GraphEditScope scope(engine_, lock, false);
  if (index < 0 || index >= inputCount) return kAudioInvalidArgument;
  AudioListNode* node = NthNode(&inputs, index);
  // The index was within inputCount, so a missing node means that count and list disagree, not
  // that the caller passed a bad value.
  if (node == nullptr) return kAudioInternal;
  Connection* found = ConnectionOfInputNode(node);
  if (unit != nullptr) *unit = found->input;
  if (connection != nullptr) *connection = found;
  return kAudioOk;
}

int32_t EffectUnit::GetOutput(int32_t index, EffectUnit** unit, Connection** connection, bool lock) {
  if (lock && engine_ != nullptr) engine_->ApplyGraphChanges(true, this);
  GraphEditScope scope(engine_, lock, false);
  if (index < 0 || index >= outputCount) return kAudioInvalidArgument;
  AudioListNode* node = NthNode(&outputs, index);
  if (node == nullptr) return kAudioInternal;
  Connection* found = ConnectionOfOutputNode(node);
  if (unit != nullptr) *unit = found->output;
  if (connection != nullptr) *connection = found;
  return kAudioOk;
}

// ---- Queued edits ----------------------------------------------------------------------------------

int32_t EffectUnit::AddInput(EffectUnit* input, Connection** connection) {
  return QueueConnect(input, true, connection);
}

int32_t EffectUnit::CheckConnection(EffectUnit* input, bool cycleCheck) {
  if (input == nullptr) return kAudioInvalidArgument;
  if (input->descriptor.unitKind == kUnitKindOutputStage) return kAudioConnectionRefused;
  if (descriptor.unitKind == kUnitKindReader && input->outputCount > 0) return kAudioConnectionRefused;
  // Linking input under this unit closes a loop exactly when this unit already feeds input. If a
  // delay reads a filter, adding the delay as the filter's input finds the filter below the delay
  // and is refused. Connecting a unit to itself is caught the same way.
  if (cycleCheck && Feeds(input)) {
    NotifyAudio(engine_, kAudioNotifyGraphCycle, this, input);
    return kAudioConnectionRefused;
  }
  return kAudioOk;
}

int32_t EffectUnit::QueueConnect(EffectUnit* input, bool cycleCheck, Connection** out) {
  if (input == nullptr) return kAudioInvalidArgument;
  if (engine_ == nullptr) return kAudioNotAttached;
  GraphEditScope scope(engine_, true, false);
  // What the graph shows now is checked at once; the apply checks again against the graph then.
  int32_t result = CheckConnection(input, cycleCheck);
  if (result != kAudioOk) return result;
  // The connection is made now rather than at the apply, so the caller can hold it while the edit
  // waits. If queueing fails, it is freed here and out stays untouched.
  Connection* connection = nullptr;
  result = engine_->connections.Allocate(&connection, false);
  if (result != kAudioOk) return result;
  connection->matrix.source = input;
  result = engine_->changes.Queue(engine_, cycleCheck ? kGraphChangeConnectChecked : kGraphChangeConnect, this, input,
                                  connection, 0);
  if (result != kAudioOk) {
    engine_->connections.Free(connection, false);
    return result;
  }
  if (out != nullptr) *out = connection;
  return kAudioOk;
}

int32_t EffectUnit::QueueDisconnect(EffectUnit* input, Connection* connection) {
  if (engine_ == nullptr) return kAudioNotAttached;
  // The pending flag is set only after the list has accepted the edit. Read skips an input that
  // carries the flag, so its sound stops before the links themselves change.
  int32_t result = engine_->changes.Queue(engine_, kGraphChangeDisconnect, this, input, connection, 0);
  if (result != kAudioOk) return result;
  (input != nullptr ? input : this)->flags |= kUnitDisconnectPending;
  return kAudioOk;
}

int32_t EffectUnit::QueueDisconnectAll(bool disconnectInputs, bool disconnectOutputs) {
  if (!disconnectInputs && !disconnectOutputs) return kAudioOk;
  if (engine_ == nullptr) return kAudioNotAttached;
  const int32_t kind = disconnectInputs && disconnectOutputs ? kGraphChangeDisconnectBoth
                       : disconnectInputs                     ? kGraphChangeDisconnectInputs
                                                              : kGraphChangeDisconnectOutputs;
  int32_t result = engine_->changes.Queue(engine_, kind, this, nullptr, nullptr, 0);
  if (result != kAudioOk) return result;
  // The flag silences this unit towards its consumers, so it is set only when outputs are cut; a
  // unit that loses just its inputs may still be heard.
  if (disconnectOutputs) flags |= kUnitDisconnectPending;
  return kAudioOk;
}

int32_t EffectUnit::QueueInsert(EffectUnit* unit, int32_t inputIndex, bool chain, Connection** out) {
  if (unit == nullptr || inputIndex < 0) return kAudioInvalidArgument;
  if (engine_ == nullptr) return kAudioNotAttached;
  GraphEditScope scope(engine_, true, false);
  Connection* connection = nullptr;
  int32_t result = engine_->connections.Allocate(&connection, false);
  if (result != kAudioOk) return result;
  connection->matrix.source = unit;
  result = engine_->changes.Queue(engine_, chain ? kGraphChangeInsertChain : kGraphChangeInsert, this, unit, connection,
                                  static_cast<uint32_t>(inputIndex));
  if (result != kAudioOk) {
    engine_->connections.Free(connection, false);
    return result;
  }
  // The mark is set at queue time, ahead of the links. Remove allows for this: a marked unit
  // without any connections is left alone and keeps its mark.
  unit->flags |= kUnitInserted;
  if (out != nullptr) *out = connection;
  return kAudioOk;
}

int32_t EffectUnit::QueueInsertAfter(EffectUnit* unit, int32_t outputIndex) {
  if (unit == nullptr || outputIndex < 0) return kAudioInvalidArgument;
  if (engine_ == nullptr) return kAudioNotAttached;
  // No connection is prepared here, because InsertAfter needs two and lets ConnectLocked allocate
  // them.
  return engine_->changes.Queue(engine_, kGraphChangeInsertAfter, this, unit, nullptr, static_cast<uint32_t>(outputIndex));
}

int32_t EffectUnit::QueueDeferredUpdate() {
  if (engine_ == nullptr) return kAudioNotAttached;
  return engine_->changes.Queue(engine_, kGraphChangeDeferredUpdate, this, nullptr, nullptr, 0);
}

int32_t EffectUnit::SetPosition(uint32_t position, bool queued) {
  if (queued) {
    if (engine_ == nullptr) return kAudioNotAttached;
    return engine_->changes.Queue(engine_, kGraphChangeSetPosition, this, nullptr, nullptr, position);
  }
  // A unit without a position callback has nothing to move, so this counts as success, unlike the
  // parameter calls, which answer kAudioNotSupported.
  if (descriptor.setPosition == nullptr) return kAudioOk;
  return descriptor.setPosition(Handle(), position);
}

int32_t EffectUnit::Release(bool queued) {
  // No voice keeps playing, or re-inserting, a unit that goes.
  if (engine_ != nullptr) engine_->DetachEffectUnit(this);
  AudioList::Unlink(&engineNode);
  engineNode.owner = this;
  if (queued && engine_ != nullptr) return engine_->changes.Queue(engine_, kGraphChangeDestroy, this, nullptr, nullptr, 1);
  if (engine_ != nullptr) {
    // On the immediate path the waiting edits are applied first, then the change list forgets the
    // unit under the scope, and Destroy comes last because it may free this object.
    engine_->ApplyGraphChanges(true, this);
    // Nothing queued later may reach a freed unit.
    GraphEditScope scope(engine_, true, false);
    engine_->changes.Forget(engine_, this);
  }
  return Destroy(true, true);
}

// ---- Immediate edits -------------------------------------------------------------------------------

bool EffectUnit::Feeds(const EffectUnit* other) const {
  // Depth-first through other's inputs; the graph is acyclic and at most 128 deep.
  if (other == this) return true;
  const AudioListNode* list = &other->inputs;
  for (const AudioListNode* node = list->next; node != list; node = node->next) {
    const Connection* connection = static_cast<const Connection*>(node->owner);
    if (connection->input != nullptr && Feeds(connection->input)) return true;
  }
  return false;
}

// Counts the links on the longest path below this unit: 0 for a leaf, 2 for a unit that reads a
// unit that reads a leaf. The limit bounds the recursion. ConnectLocked passes two more than the
// greatest depth, so a result cut short by the limit is still too large to be accepted.
int32_t EffectUnit::Height(int32_t limit) const {
  if (limit <= 0) return 0;
  int32_t height = 0;
  for (const AudioListNode* node = inputs.next; node != &inputs; node = node->next) {
    const Connection* connection = static_cast<const Connection*>(node->owner);
    if (connection->input != nullptr) height = std::max(height, 1 + connection->input->Height(limit - 1));
  }
  return height;
}

void EffectUnit::UseDepthBuffer() {
  // A unit's own buffer wins over the shared blocks. Below, a negative depth means the unit is not
  // under the output and uses the engine mix block. DepthIfMade does not allocate, so
  // currentBuffer can be null until the block of that depth has been made.
  if (ownBuffer != nullptr || engine_ == nullptr) return;
  currentBuffer = depth >= 0 ? engine_->buffers.DepthIfMade(depth) : engine_->buffers.Depth(-1);
}

void EffectUnit::ReleaseOwnBuffer() {
  if (ownBuffer == nullptr) return;
  engine_->buffers.ReturnBuffer(ownBufferOrigin, ownBuffer);
  // Both fields are cleared before UseDepthBuffer, which does nothing while ownBuffer is set;
  // currentBuffer would otherwise still point into the returned buffer.
  ownBuffer = nullptr;
  ownBufferOrigin = nullptr;
  UseDepthBuffer();
}

int32_t EffectUnit::SetDepth(int32_t newDepth) {
  // A shared unit stays at its deepest place: at depth 5 with two consumers, a request for 3
  // leaves it at 5. This needs outputCount to include the new consumer, so ConnectLocked raises
  // the count before it calls here.
  if (outputCount >= 2 && newDepth < depth) return kAudioOk;
  if (newDepth > kEffectGraphMaxDepth) {
    NotifyAudio(engine_, kAudioNotifyGraphTooDeep, this, nullptr);
    return kAudioConnectionRefused;
  }
  depth = static_cast<int16_t>(newDepth);
  // The block is made before the inputs are moved down, and the depth written above is kept even
  // when this fails. A unit with its own buffer needs no block.
  if (ownBuffer == nullptr && engine_ != nullptr && engine_->buffers.Depth(depth) == nullptr) return kAudioOutOfMemory;
  for (AudioListNode* node = inputs.next; node != &inputs; node = node->next) {
    Connection* connection = ConnectionOfInputNode(node);
    int32_t result = connection->input->SetDepth(newDepth + 1);
    if (result != kAudioOk) return result;
  }
  UseDepthBuffer();
  return kAudioOk;
}

int32_t EffectUnit::Connect(EffectUnit* input, bool cycleCheck, Connection* connection, Connection** out, bool lock) {
  GraphEditScope scope(engine_, lock, true);
  return ConnectLocked(input, cycleCheck, connection, out);
}

// Links input as the last input of this unit. A passed connection is reused with the levels
// already set on it; with null, a new one is allocated and its matrix cleared. On a refusal a
// passed connection is neither linked nor freed, so it remains the caller's to free.
int32_t EffectUnit::ConnectLocked(EffectUnit* input, bool cycleCheck, Connection* connection, Connection** out) {
  if (engine_ == nullptr) return kAudioNotAttached;
  int32_t result = CheckConnection(input, cycleCheck);
  if (result != kAudioOk) return result;

  // What can fail is settled before anything is linked, so that a refusal leaves the graph as it
  // was: the depth the input's subtree would reach, its scratch blocks and a second consumer's own
  // buffer.
  if (depth >= 0) {
    // At depth 3, an input of height 2 puts its lowest unit at 3 + 1 + 2 = 6, so blocks 4, 5 and 6
    // are made ready. A unit that is not under the output has no depth to hand down, and this step
    // is skipped.
    const int32_t deepest = depth + 1 + input->Height(kEffectGraphMaxDepth + 2);
    if (deepest > kEffectGraphMaxDepth) {
      NotifyAudio(engine_, kAudioNotifyGraphTooDeep, input, nullptr);
      return kAudioConnectionRefused;
    }
    for (int32_t d = depth + 1; d <= deepest; ++d)
      if (engine_->buffers.Depth(d) == nullptr) return kAudioOutOfMemory;
  }
  SpareBuffer* origin = nullptr;
  void* raw = nullptr;
  float* secondBuffer = nullptr;
  // One consumer reads a depth block before another unit of that depth overwrites it. A second
  // consumer reads later, so from then on the input needs a buffer that no other unit writes to.
  if (input->outputCount >= 1 && input->ownBuffer == nullptr) {
    secondBuffer = engine_->buffers.TakeBuffer(&origin, &raw);
    if (secondBuffer == nullptr) return kAudioOutOfMemory;
  }
  const bool fresh = connection == nullptr;
  if (fresh) {
    result = engine_->connections.Allocate(&connection, false);
    if (result != kAudioOk) {
      if (secondBuffer != nullptr) engine_->buffers.ReturnBuffer(origin, raw);
      return result;
    }
  }

  // A reused connection could still be on other lists, so both nodes are taken off before they are
  // linked here.
  AudioList::Unlink(&connection->inputNode);
  AudioList::Unlink(&connection->outputNode);
  connection->inputNode.owner = connection;
  connection->outputNode.owner = connection;
  AudioList::InsertBefore(&connection->inputNode, &inputs);
  AudioList::InsertBefore(&connection->outputNode, &input->outputs);
  ++inputCount;
  ++input->outputCount;
  connection->input = input;
  connection->output = this;
  connection->matrix.source = input;
  if (fresh) connection->matrix.Clear();

  if (secondBuffer != nullptr) {
    input->ownBuffer = raw;
    input->ownBufferOrigin = origin;
    input->currentBuffer = secondBuffer;
    // The new buffer holds nothing of the current tick yet. Resetting the stamp makes the next
    // Read fill it instead of handing it out as already produced.
    input->tickStamp = 0;
  }
  // The depth limit and the blocks were settled before anything was linked, so this walk finds
  // both already met.
  if (depth >= 0) input->SetDepth(depth + 1);
  UseDepthBuffer();
  if (out != nullptr) *out = connection;
  return kAudioOk;
}

int32_t EffectUnit::Disconnect(EffectUnit* input, Connection* connection, bool lock) {
  GraphEditScope scope(engine_, lock, true);
  return DisconnectLocked(input, connection);
}

int32_t EffectUnit::DisconnectLocked(EffectUnit* input, Connection* connection) {
  // Null for both arguments cuts every link of the unit. With only input given, the first link to
  // it is cut, so a unit connected twice keeps its second link.
  if (input == nullptr && connection == nullptr) {
    DisconnectAll(true, true, false);
    return kAudioOk;
  }
  if (connection == nullptr) {
    for (AudioListNode* node = inputs.next; node != &inputs; node = node->next)
      if (ConnectionOfInputNode(node)->input == input) {
        connection = ConnectionOfInputNode(node);
        break;
      }
    if (connection == nullptr) return kAudioNoSuchPart;
  }
  // A connection that ends at another consumer is refused before anything is unlinked. From here
  // on input comes from the connection, so the argument need not match it.
  if (connection->output != this) return kAudioNoSuchPart;
  input = connection->input;

  AudioList::Unlink(&connection->inputNode);
  connection->inputNode.owner = connection;
  --inputCount;
  if (ownBuffer != nullptr && outputCount <= 1) ReleaseOwnBuffer();

  AudioList::Unlink(&connection->outputNode);
  connection->outputNode.owner = connection;
  if (input != nullptr) {
    // The count drops before the test: going from two consumers to one ends the need for a
    // separate buffer, and the input returns to its depth block.
    --input->outputCount;
    if (input->ownBuffer != nullptr && input->outputCount <= 1) input->ReleaseOwnBuffer();
  }
  return engine_->connections.Free(connection, false);
}

int32_t EffectUnit::DisconnectAll(bool disconnectInputs, bool disconnectOutputs, bool lock) {
  GraphEditScope scope(engine_, lock, true);
  if (disconnectInputs)
    while (inputCount > 0 && !AudioList::IsEmpty(&inputs)) DisconnectLocked(nullptr, ConnectionOfInputNode(inputs.next));
  if (disconnectOutputs)
    while (outputCount > 0 && !AudioList::IsEmpty(&outputs)) {
      // Outputs are cut through the consumer, because DisconnectLocked works from the input side
      // of a link. The head of the list is fetched anew in each round, as the connection just cut
      // has been freed.
      Connection* connection = ConnectionOfOutputNode(outputs.next);
      connection->output->DisconnectLocked(this, connection);
    }
  return kAudioOk;
}

int32_t EffectUnit::Remove(bool lock) {
  GraphEditScope scope(engine_, lock, true);
  if ((flags & kUnitInserted) != 0 && inputCount == 1 && outputCount == 1) {
    // Both neighbours are noted before the cut, since the connections leading to them are freed by
    // it. The former input is then linked straight to the former consumer through a new connection
    // with a cleared matrix, so levels set on the old links are not carried over. The cycle check
    // is left out because that path existed already.
    EffectUnit* formerInput = ConnectionOfInputNode(inputs.next)->input;
    EffectUnit* formerConsumer = ConnectionOfOutputNode(outputs.next)->output;
    flags &= ~kUnitActive;
    DisconnectAll(true, true, false);
    int32_t result = formerConsumer->ConnectLocked(formerInput, false, nullptr, nullptr);
    flags &= ~kUnitInserted;
    return result;
  }
  if ((flags & kUnitInserted) != 0 && inputCount == 0 && outputCount == 0) return kAudioOk;
  flags &= ~kUnitInserted;
  DisconnectAll(true, true, false);
  return kAudioOk;
}

int32_t EffectUnit::Insert(EffectUnit* unit, int32_t inputIndex, Connection* connection, bool chain, bool lock) {
  if (unit == nullptr) return kAudioInvalidArgument;
  GraphEditScope scope(engine_, lock, true);
  // A marked unit may head a chain of other marked units. The walk follows first inputs while they
  // carry the mark and cuts below the last one, so the links inside the chain survive. An unmarked
  // unit is cut from everything.
  if ((unit->flags & kUnitInserted) != 0) {
    unit->DisconnectAll(false, true, false);
    EffectUnit* last = unit;
    while (last->inputCount > 0) {
      EffectUnit* next = ConnectionOfInputNode(last->inputs.next)->input;
      if ((next->flags & kUnitInserted) == 0) break;
      last = next;
    }
    last->DisconnectAll(true, false, false);
  } else {
    unit->DisconnectAll(true, true, false);
  }
  EffectUnit* remembered = nullptr;
  // An index at or past the end displaces nothing, and the unit is simply added. Otherwise the
  // displaced input ends up below the unit. New links go to the end of the list, so inserting at 0
  // into (first, second) gives (second, unit), with unit reading first.
  if (inputIndex >= 0 && inputIndex < inputCount) {
    AudioListNode* node = NthNode(&inputs, inputIndex);
    if (node != nullptr) {
      remembered = ConnectionOfInputNode(node)->input;
      DisconnectLocked(nullptr, ConnectionOfInputNode(node));
    }
  }
  int32_t result = ConnectLocked(unit, false, connection, nullptr);
  if (result != kAudioOk) return result;
  // With chain set, the displaced input goes under the lowest marked unit; without it, directly
  // under the inserted one.
  EffectUnit* bottom = unit;
  if (chain)
    while (bottom->inputCount > 0) {
      EffectUnit* next = ConnectionOfInputNode(bottom->inputs.next)->input;
      if ((next->flags & kUnitInserted) == 0) break;
      bottom = next;
    }
  if (remembered != nullptr) result = bottom->ConnectLocked(remembered, false, nullptr, nullptr);
  return result;
}

int32_t EffectUnit::InsertAfter(EffectUnit* unit, int32_t outputIndex, bool lock) {
  if (unit == nullptr) return kAudioInvalidArgument;
  GraphEditScope scope(engine_, lock, true);
  AudioListNode* node = NthNode(&outputs, outputIndex);
  if (outputIndex < 0 || node == nullptr) return kAudioInvalidArgument;
  Connection* connection = ConnectionOfOutputNode(node);
  EffectUnit* consumer = connection->output;
  // The old link is cut before the new ones are made. If this unit had one consumer, it then has
  // none when unit picks it up, and ConnectLocked does not take a separate buffer for it.
  int32_t result = consumer->DisconnectLocked(this, connection);
  if (result != kAudioOk) return result;
  result = consumer->ConnectLocked(unit, false, nullptr, nullptr);
  if (result != kAudioOk) return result;
  return unit->ConnectLocked(this, false, nullptr, nullptr);
}

int32_t EffectUnit::Destroy(bool freeMemory, bool lock) {
  {
    // This scope ends before the release callback and the destructor run. Remove comes first so
    // that the neighbours of an inserted unit are joined again; DisconnectAll then drops the links
    // that remain.
    GraphEditScope scope(engine_, lock, true);
    Remove(false);
    DisconnectAll(true, true, false);
    ReleaseOwnBuffer();
  }
  DisableHistory();
  AudioList::Unlink(&engineNode);
  engineNode.owner = this;
  if (descriptor.release != nullptr) descriptor.release(Handle());
  // A unit that does not own its memory is left for its holder to destruct. After the Free the
  // object is gone, so no member may be touched below.
  if (freeMemory && ownsMemory) {
    this->~EffectUnit();
    GetAudioMemory().Free(this, __FILE__, __LINE__);
  }
  return kAudioOk;
}

// ---- The pull read ---------------------------------------------------------------------------------

int32_t EffectUnit::ProcessBlock(float** block, int32_t* blockChannels, uint32_t frames, int32_t channels) {
  float* input = *block;
  float* scratch = engine_->buffers.pluginInput.data;
  // The unit's fixed count wins, then that of the incoming block, then the count asked for. A
  // plug-in with 0 channels runs with 2 on a stereo block, and with 6 when the block reports none
  // and 6 are asked for. The clamp keeps the count within the width of the shared blocks.
  int32_t count = descriptor.channels != 0 ? descriptor.channels : (*blockChannels != 0 ? *blockChannels : channels);
  count = std::clamp<int32_t>(count, 1, std::max(engine_->outputChannels, engine_->maxInputChannels));
  // The plug-in writes to currentBuffer, so an input lying there is copied out first; source and
  // target then do not overlap.
  if (input == currentBuffer || input == nullptr) {
    if (input != nullptr) std::memcpy(scratch, input, sizeof(float) * frames * static_cast<uint32_t>(*blockChannels));
    input = scratch;
  }
  // On silence, or a channel count that a fixed plug-in cannot take, the callback still runs but
  // is fed zeros, so effects with a tail can ring out.
  if ((flags & kUnitSilent) != 0 || *block == nullptr || (descriptor.channels != 0 && *blockChannels != descriptor.channels)) {
    input = scratch;
    std::memset(scratch, 0, sizeof(float) * frames * static_cast<uint32_t>(count));
  }
  int32_t result = descriptor.process(Handle(), input, currentBuffer, frames, count, count);
  *block = currentBuffer;
  *blockChannels = count;
  // A plug-in can make sound out of silent input, so its output counts as audible whatever came
  // in.
  flags &= ~kUnitSilent;
  return result;
}

void EffectUnit::AppendHistory(const float* block, int32_t channels, uint32_t frames) {
  // History is a ring of kUnitHistoryFrames frames, each as wide as the engine's widest side. A
  // stereo block in a ring six wide fills slots 0 and 1 and zeroes 2 to 5; a null block writes
  // zeros throughout.
  const int32_t width = std::max(engine_->outputChannels, engine_->maxInputChannels);
  for (uint32_t frame = 0; frame < frames; ++frame) {
    float* slot = history + static_cast<size_t>(historyPosition) * width;
    for (int32_t c = 0; c < width; ++c) slot[c] = block != nullptr && c < channels ? block[frame * channels + c] : 0.0f;
    historyPosition = (historyPosition + 1) % kUnitHistoryFrames;
  }
}

int32_t EffectUnit::Read(float** block, int32_t* blockChannels, uint32_t frames, int32_t speakerLayout, int32_t channels,
                         uint32_t tick) {
  if (engine_ == nullptr) return kAudioNotAttached;
  frames = std::min<uint32_t>(frames, static_cast<uint32_t>(engine_->mixBlockLength));
  // No block holds more channels than the engine's widest.
  channels = std::clamp(channels, 1, std::max(engine_->outputChannels, engine_->maxInputChannels));
  // The consumer writes the stamp after Read returns, so a match means that this tick's block
  // exists. A second consumer then gets it without running the plug-in again, and kUnitSilent
  // still tells whether that block holds sound.
  if (tickStamp == tick) {
    if (block != nullptr) *block = currentBuffer;
    if (blockChannels != nullptr) *blockChannels = cachedChannels;
    return kAudioOk;
  }
  // The unit counts as silent until an input delivers sound or ProcessBlock runs. The consumer
  // looks at this flag after the call.
  flags |= kUnitSilent;
  const bool profiling = (engine_->initFlags & kAudioInitProfiling) != 0;
  uint32_t started = 0;
  if (profiling) GetAudioClockMicroseconds(&started);

  // A plug-in with a fixed channel count takes its input mixed to that count.
  const bool processes = descriptor.process != nullptr && (flags & kUnitBypassed) == 0;
  // The inputs are still asked for the caller's channel count; only the mix below uses the fixed
  // one.
  const int32_t mixChannels = descriptor.process != nullptr && descriptor.channels != 0 ? descriptor.channels : channels;
  float* passed = nullptr;
  int32_t passedChannels = 0;
  bool mixed = false;
  for (AudioListNode* node = inputs.next; node != &inputs; node = node->next) {
    Connection* connection = ConnectionOfInputNode(node);
    EffectUnit* input = connection->input;
    // A unit that is skipped here is still stamped, so a later Read in the same tick does not run
    // it.
    if ((input->flags & kUnitActive) == 0 || (input->flags & (kUnitSkipped | kUnitDisconnectPending)) != 0) {
      input->flags |= kUnitSilent;
      input->tickStamp = tick;
      continue;
    }
    // The time span is closed before going down and a new one opened on return, so time spent in
    // an input is not charged to this unit.
    if (profiling) currentPassMicroseconds = static_cast<uint16_t>(currentPassMicroseconds + ElapsedMicroseconds(started));
    float* inputBlock = nullptr;
    int32_t inputChannels = 0;
    int32_t result = input->Read(&inputBlock, &inputChannels, frames, speakerLayout, channels, tick);
    if (profiling) GetAudioClockMicroseconds(&started);
    if (result != kAudioOk) return result;
    input->tickStamp = tick;
    if ((input->flags & kUnitSilent) != 0) {
      if (!mixed) {
        passed = inputBlock;
        passedChannels = inputChannels;
      }
      continue;
    }
    flags &= ~kUnitSilent;
    MixMatrix& matrix = connection->matrix;
    // A lone input at scale 1 whose levels change nothing is passed on by pointer, without a copy.
    // A second input, another scale, a stereo block at a six-channel output stage or a plug-in
    // with a different fixed count forces a mix.
    const bool mix = inputCount > 1 || matrix.scale != 1.0f ||
                     (descriptor.unitKind == kUnitKindOutputStage && inputChannels != channels) ||
                     (matrix.levelsSet != 0 && matrix.IsIdentity(mixChannels, inputChannels) != kAudioOk) ||
                     (descriptor.process != nullptr && descriptor.channels != 0 && descriptor.channels != inputChannels);
    if (!mix) {
      passed = inputBlock;
      passedChannels = inputChannels;
      // Passing through means gains of one: a glide still running is settled at once.
      if (matrix.rampFrames > 0) matrix.FinishRamp();
      continue;
    }
    // Cleared once, just before the first input that is mixed; clearing again would wipe out the
    // inputs already added.
    if (!mixed) {
      std::memset(currentBuffer, 0, sizeof(float) * frames * static_cast<uint32_t>(mixChannels));
      mixed = true;
    }
    // Automatic levels are worked out anew for each mixed block, so a changed input channel count
    // is picked up. Equal counts at scale 1 get the identity with levelsSet put back to 0, which
    // lets the link be passed by pointer again once it is the only input.
    if (matrix.levelsSet == 0 || matrix.automaticLevels != 0) {
      if ((inputChannels == mixChannels || inputChannels == 0) && matrix.scale == 1.0f) {
        matrix.SetIdentity();
        matrix.levelsSet = 0;
        matrix.automaticLevels = 0;
      } else {
        matrix.SetPan(0.0f, mixChannels, inputChannels, speakerLayout);
        matrix.levelsSet = 1;
        matrix.automaticLevels = 1;
      }
    }
    if (inputBlock != nullptr) matrix.Mix(currentBuffer, inputBlock, mixChannels, inputChannels, static_cast<int32_t>(frames));
  }

  float* out = mixed ? currentBuffer : passed;
  int32_t outChannels = mixed ? mixChannels : passedChannels;
  // With no block at all there is no channel count to report, so the last known one is repeated.
  if ((flags & kUnitSilent) != 0 && !mixed && passed == nullptr) outChannels = lastChannels;
  lastChannels = static_cast<int16_t>(outChannels);

  if (processes) {
    int32_t result = ProcessBlock(&out, &outChannels, frames, channels);
    lastChannels = static_cast<int16_t>(outChannels);
    if (result != kAudioOk) return result;
  }

  // A passed block belongs to a deeper unit and may be overwritten before the second consumer
  // reads it, so it is copied into this unit's buffer. The early return above hands out
  // currentBuffer with cachedChannels, and both must be right by now.
  if (outputCount > 1 && descriptor.unitKind != kUnitKindReader && (flags & kUnitSilent) == 0) {
    if (out != currentBuffer) {
      if (out != nullptr)
        std::memcpy(currentBuffer, out, sizeof(float) * frames * static_cast<uint32_t>(outChannels));
      else
        std::memset(currentBuffer, 0, sizeof(float) * frames * static_cast<uint32_t>(std::max(outChannels, 1)));
      out = currentBuffer;
    }
    cachedChannels = static_cast<int16_t>(outChannels);
  }

  // Silence is written as zero frames instead of being left out, so the history keeps pace with
  // the blocks read.
  if (history != nullptr) AppendHistory((flags & kUnitSilent) != 0 ? nullptr : out, outChannels, frames);

  if (profiling) {
    currentPassMicroseconds = static_cast<uint16_t>(currentPassMicroseconds + ElapsedMicroseconds(started));
    if (descriptor.unitKind != kUnitKindOutputStage)
      MeterBlock((flags & kUnitSilent) != 0 ? nullptr : out, static_cast<int32_t>(frames), outChannels, nullptr);
    // For the output stage and readers the running time is not closed here and stays in
    // currentPassMicroseconds.
    if (descriptor.unitKind != kUnitKindOutputStage && descriptor.unitKind != kUnitKindReader) {
      lastPassMicroseconds = currentPassMicroseconds;
      currentPassMicroseconds = 0;
    }
  }
  if (block != nullptr) *block = out;
  if (blockChannels != nullptr) *blockChannels = outChannels;
  return kAudioOk;
}

// Runs the unit and its inputs for their effect on state alone; Read accepts null for both
// results.
int32_t EffectUnit::ReadDiscard(uint32_t frames, int32_t speakerLayout, int32_t channels, uint32_t tick) {
  return Read(nullptr, nullptr, frames, speakerLayout, channels, tick);
}

// Marks the whole tree below as already produced for this tick, so a Read with the same tick
// returns early without processing.
void EffectUnit::StampTick(uint32_t tick) {
  tickStamp = tick;
  for (AudioListNode* node = inputs.next; node != &inputs; node = node->next)
    ConnectionOfInputNode(node)->input->StampTick(tick);
}

// The leading :: is needed to reach the free function, because this method hides its name.
int32_t EffectUnit::MeterBlock(const float* samples, int32_t frames, int32_t channels, EffectUnit* target) {
  ::MeterBlock(&(target != nullptr ? target : this)->meter, samples, frames, channels);
  return kAudioOk;
}

// ---- Plug-in forwarding ----------------------------------------------------------------------------

int32_t EffectUnit::Reset() {
  if (descriptor.reset == nullptr) return kAudioNotSupported;
  return descriptor.reset(Handle());
}

int32_t EffectUnit::SetParameterFloat(int32_t index, float value) {
  if (descriptor.setParameter == nullptr) return kAudioNotSupported;
  if (index < 0 || index >= descriptor.parameterCount || descriptor.parameters == nullptr) return kAudioInvalidArgument;
  const EffectParameterDescription& info = descriptor.parameters[index];
  // NaN is the one value that differs from itself. It has to be caught before the clamp, whose
  // comparisons are both false for NaN and would let it through to the plug-in.
  if (value != value) return kAudioInvalidArgument;
  value = std::clamp(value, info.minimum, info.maximum);
  return descriptor.setParameter(Handle(), index, value);
}

int32_t EffectUnit::GetParameterFloat(int32_t index, float* value, char* text, int32_t textLength) {
  if (descriptor.getParameter == nullptr) return kAudioNotSupported;
  if (index < 0 || index >= descriptor.parameterCount) return kAudioInvalidArgument;
  // One character longer than the text length, and the last one is set to zero after the callback,
  // so the copy below ends even if the plug-in filled the whole text.
  char shown[kEffectParameterTextLength + 1] = {};
  float got = 0.0f;
  int32_t result = descriptor.getParameter(Handle(), index, &got, shown);
  if (result != kAudioOk) return result;
  shown[kEffectParameterTextLength] = 0;
  if (value != nullptr) *value = got;
  if (text != nullptr && textLength > 0) {
    // A textLength of 8 leaves room for at most 7 characters and the closing zero. On a failed
    // callback neither value nor text is written.
    const int32_t limit = std::min(textLength - 1, kUnitParameterTextLength);
    int32_t i = 0;
    for (; i < limit && shown[i] != 0; ++i) text[i] = shown[i];
    text[i] = 0;
  }
  return kAudioOk;
}

int32_t EffectUnit::GetParameterCount(int32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = descriptor.parameterCount;
  return kAudioOk;
}

int32_t EffectUnit::GetParameterInfo(int32_t index, char* name, char* label, char* description,
                                     int32_t descriptionLength, float* minimum, float* maximum) const {
  if (index < 0 || index >= descriptor.parameterCount || descriptor.parameters == nullptr) return kAudioInvalidArgument;
  const EffectParameterDescription& info = descriptor.parameters[index];
  // The full fixed array is copied whatever the length of the text, so name and label must each
  // point to at least that many bytes; only description has a length argument.
  if (name != nullptr) {
    std::memcpy(name, info.name, sizeof(info.name));
    name[sizeof(info.name) - 1] = 0;
  }
  if (label != nullptr) {
    std::memcpy(label, info.label, sizeof(info.label));
    label[sizeof(info.label) - 1] = 0;
  }
  if (description != nullptr && descriptionLength > 0) {
    const char* source = info.description != nullptr ? info.description : "";
    int32_t i = 0;
    for (; i < descriptionLength - 1 && source[i] != 0; ++i) description[i] = source[i];
    description[i] = 0;
  }
  if (minimum != nullptr) *minimum = info.minimum;
  if (maximum != nullptr) *maximum = info.maximum;
  return kAudioOk;
}

int32_t EffectUnit::ShowDialog(void* window, bool show) {
  if (descriptor.showDialog == nullptr) return kAudioNotSupported;
  return descriptor.showDialog(Handle(), window, show ? 1 : 0);
}

int32_t EffectUnit::GetInfo(char* name, uint32_t* version, int32_t* channels, int32_t* dialogWidth,
                            int32_t* dialogHeight) const {
  // The caller's buffer must hold kUnitInfoNameLength bytes, as no length is passed in.
  if (name != nullptr) {
    std::memcpy(name, descriptor.name, kUnitInfoNameLength);
    name[kUnitInfoNameLength - 1] = 0;
  }
  if (version != nullptr) *version = descriptor.version;
  if (channels != nullptr) *channels = descriptor.channels;
  if (dialogWidth != nullptr) *dialogWidth = descriptor.dialogWidth;
  if (dialogHeight != nullptr) *dialogHeight = descriptor.dialogHeight;
  return kAudioOk;
}

int32_t EffectUnit::ApplyParameterDefaults() {
  // Defaults go through SetParameterFloat and so are clamped as well. The first failure stops the
  // loop with earlier values already set; a unit without a parameter table succeeds without doing
  // anything.
  for (int32_t index = 0; index < descriptor.parameterCount && descriptor.parameters != nullptr; ++index) {
    int32_t result = SetParameterFloat(index, descriptor.parameters[index].defaultValue);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

uint16_t EffectUnit::ProcessedChannels(const float* input, float* output, uint32_t frames, int32_t channels) const {
  // Builds one bit per channel: 6 channels give 0x3F. Counts of 16 and more take the constant,
  // which also avoids a shift by 32 or more.
  const uint32_t all = channels >= 16 ? 0xFFFFu : (1u << std::max(channels, 0)) - 1u;
  if (input == nullptr || output == nullptr || channels <= 0) return 0;
  const uint16_t mask = static_cast<uint16_t>(channelMask & all);
  // The returned mask names the channels the caller still has to process. With 6 channels and a
  // channelMask of 3, channels 2 to 5 are copied through unchanged and 3 is returned. With no bit
  // set the whole block is copied, and with all set nothing is.
  if (mask == 0) {
    std::memcpy(output, input, sizeof(float) * frames * static_cast<uint32_t>(channels));
  } else if (mask != all) {
    const size_t width = static_cast<size_t>(channels);
    for (int32_t c = 0; c < channels && c < 16; ++c) {
      if ((mask & (1u << c)) != 0) continue;
      for (size_t frame = 0; frame < frames; ++frame) output[frame * width + c] = input[frame * width + c];
    }
  }
  return mask;
}

// Values out of range are pulled in rather than refused, so a priority of 300 becomes 256;
// frequency is stored as given.
int32_t EffectUnit::SetDefaults(float frequency, float volume, float pan, int32_t priority) {
  defaultFrequency = frequency;
  defaultVolume = std::clamp(volume, 0.0f, kMaxVoiceVolume);
  defaultPan = std::clamp(pan, kMinUnitPan, 1.0f);
  defaultPriority = std::clamp(priority, 0, 256);
  return kAudioOk;
}

int32_t EffectUnit::GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) const {
  if (frequency != nullptr) *frequency = defaultFrequency;
  if (volume != nullptr) *volume = defaultVolume;
  if (pan != nullptr) *pan = defaultPan;
  if (priority != nullptr) *priority = defaultPriority;
  return kAudioOk;
}

int32_t EffectUnit::SetUserData(void* data) {
  descriptor.userData = data;
  return kAudioOk;
}

int32_t EffectUnit::GetUserData(void** out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = descriptor.userData;
  return kAudioOk;
}

int32_t EffectUnit::GetFlags(uint32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = flags;
  return kAudioOk;
}

int32_t EffectUnit::GetTypeCode(int32_t* out) const {
  // Unlike the getters around it, this one accepts null and still reports success.
  if (out != nullptr) *out = descriptor.effectType;
  return kAudioOk;
}

int32_t EffectUnit::SetAuxWord(uint32_t word) {
  auxWord = word;
  return kAudioOk;
}

int32_t EffectUnit::GetAuxWord(uint32_t* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = auxWord;
  return kAudioOk;
}
