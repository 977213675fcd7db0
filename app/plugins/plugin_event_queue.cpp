/*
 * Carries events from plug-ins to listeners through a ring buffer. Producers on other threads or
 * on the owner's thread queue a record of id and payload; dispatch later copies each record out,
 * finds the entry of its id and calls the listeners, then the handler. Plug-ins reach the queue
 * through a table of plain functions that forward to the methods. One global queue is created on
 * demand, published as a plug-in interface and withdrawn before it is destroyed.
 */
#include "app/plugins/plugin_event_queue.h"

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"

namespace {

PluginEventQueue* gQueue = nullptr;

PluginEventQueue* Self(PluginEventQueueInterface* queue) { return static_cast<PluginEventQueue*>(queue); }

void OpRegisterListener(PluginEventQueueInterface* queue, PluginEventListener* listener) {
  Self(queue)->RegisterListener(listener);
}
void OpUnregisterListener(PluginEventQueueInterface* queue, PluginEventListener* listener) {
  Self(queue)->UnregisterListener(listener);
}
bool OpQueueEvent(PluginEventQueueInterface* queue, const PluginGuid* id, const void* payload, uint32_t size) {
  // The id is dereferenced for the call below, so null is refused first.
  if (id == nullptr) return false;
  return Self(queue)->QueueEvent(*id, payload, size);
}
void OpSetHandler(PluginEventQueueInterface* queue, PluginEventListener* handler) { Self(queue)->SetHandler(handler); }

const PluginEventQueueOperations kQueueOperations = {OpRegisterListener, OpUnregisterListener, OpQueueEvent,
                                                     OpSetHandler};

// How long a producer other than the owner waits for room before the event is refused: the owner
// drains the ring once per frame, so this covers many frames of a stalled main thread.
constexpr auto kFullRingWaitLimit = std::chrono::seconds(2);

// The id is asked of the listener on each use, so a listener must give the same id when it is
// unregistered as when it was registered; otherwise the wrong entry is searched.
PluginGuid ListenerId(PluginEventListener* listener) {
  PluginGuid id = {{0, 0, 0, 0}};
  listener->operations->GetEventId(listener, &id);
  return id;
}

}  // namespace

PluginEventQueue::PluginEventQueue() {
  // Static because both built-in listeners keep a pointer to this table after the constructor
  // returns.
  static const PluginEventListenerOperations builtinOperations = {BuiltinOnEvent, BuiltinGetEventId,
                                                                   BuiltinGetCompanion};
  operations = &kQueueOperations;
  std::memset(messageBuffer_, 0, sizeof(messageBuffer_));
  registerListener_ = {{&builtinOperations, nullptr}, this};
  unregisterListener_ = {{&builtinOperations, nullptr}, this};
  // The constructing thread becomes the owner, and QueueEvent treats it differently from other
  // threads when the ring is full.
  ownerThreadId_ = CurrentThreadId();
  valid_ = ring_.Construct(kPluginEventRingSize);
  if (!valid_) return;
  // These two listeners let a plug-in register or unregister by queuing an event whose payload is
  // the listener's pointer; the change takes effect when that event is dispatched.
  RegisterListener(&registerListener_.listener);
  RegisterListener(&unregisterListener_.listener);
}

PluginEventQueue::~PluginEventQueue() {
  if (valid_) {
    UnregisterListener(&registerListener_.listener);
    UnregisterListener(&unregisterListener_.listener);
  }
  // Drops only the entries: listeners and handlers belong to whoever registered them and are not
  // freed here.
  entries_.clear();
  ring_.Destroy();
}

void PluginEventQueue::BuiltinOnEvent(PluginEventListener* self, const PluginGuid* id, const void* payload) {
  // The cast relies on the listener being the first member of BuiltinListener, so both share one
  // address.
  BuiltinListener* builtin = reinterpret_cast<BuiltinListener*>(self);
  (void)id;
  // The payload is one listener pointer in its natural (64-bit) width.
  PluginEventListener* listener = nullptr;
  // Copied bytewise, so the payload need not be aligned for a pointer.
  std::memcpy(&listener, payload, sizeof(listener));
  if (listener == nullptr) return;
  if (self == &builtin->queue->registerListener_.listener) {
    builtin->queue->RegisterListener(listener);
  } else {
    builtin->queue->UnregisterListener(listener);
  }
}

void PluginEventQueue::BuiltinGetEventId(PluginEventListener* self, PluginGuid* id) {
  BuiltinListener* builtin = reinterpret_cast<BuiltinListener*>(self);
  *id = self == &builtin->queue->registerListener_.listener ? kRegisterListenerEventId : kUnregisterListenerEventId;
}

PluginEventListener* PluginEventQueue::BuiltinGetCompanion(PluginEventListener*) { return nullptr; }

void PluginEventQueue::RegisterListener(PluginEventListener* listener) {
  if (listener == nullptr || listener->operations == nullptr) return;
  Entry& entry = entries_[ListenerId(listener)];
  // New listeners go to the front: after registering A and then B, B is called first. The link is
  // stored in the listener itself, so it may be in one list only, and only once.
  listener->next = entry.listeners;
  entry.listeners = listener;
  if (listener->operations->GetCompanion != nullptr) {
    PluginEventListener* companion = listener->operations->GetCompanion(listener);
    // The companion becomes the handler for its own id, which need not be the listener's.
    if (companion != nullptr) SetHandler(companion);
  }
}

void PluginEventQueue::UnregisterListener(PluginEventListener* listener) {
  if (listener == nullptr || listener->operations == nullptr) return;
  auto found = entries_.find(ListenerId(listener));
  if (found == entries_.end()) return;
  // Walking the address of each link lets the head and later listeners be unlinked the same way.
  PluginEventListener** link = &found->second.listeners;
  while (*link != nullptr) {
    if (*link == listener) {
      *link = listener->next;
      listener->next = nullptr;
      return;
    }
    link = &(*link)->next;
  }
}

void PluginEventQueue::SetHandler(PluginEventListener* handler) {
  if (handler == nullptr || handler->operations == nullptr) return;
  // An id has one handler; a later one replaces it.
  entries_[ListenerId(handler)].handler = handler;
}

bool PluginEventQueue::QueueEvent(const PluginGuid& id, const void* payload, uint32_t size) {
  if (size > kPluginEventMaxPayload) {
    ENGINE_ERROR("Plug-in event of %u payload bytes refused: the limit is %u bytes", size, kPluginEventMaxPayload);
    return false;
  }
  if (size > 0 && payload == nullptr) {
    ENGINE_ERROR("Plug-in event of %u payload bytes refused: no payload given", size);
    return false;
  }
  const bool onOwner = CurrentThreadId() == ownerThreadId_;
  auto waitStart = std::chrono::steady_clock::now();
  auto pause = std::chrono::microseconds(50);
  uint8_t* record = nullptr;
  while ((record = ring_.Reserve(size + 16)) == nullptr) {
    // The owner is the thread expected to drain the ring, so waiting would gain nothing. It
    // dispatches at once and tries again, which means listeners can run inside this call.
    if (onOwner) {
      DispatchQueuedEvents();
      record = ring_.Reserve(size + 16);
      if (record != nullptr) break;
      ENGINE_ERROR("Plug-in event of %u payload bytes refused: the event ring is full", size);
      return false;
    }
    if (std::chrono::steady_clock::now() - waitStart > kFullRingWaitLimit) {
      ENGINE_ERROR("Plug-in event of %u payload bytes refused: the event ring stayed full", size);
      return false;
    }
    std::this_thread::sleep_for(pause);
    // The pause doubles from 50 microseconds while it is below 5 milliseconds: 3200 becomes 6400
    // and then stays there.
    if (pause < std::chrono::milliseconds(5)) pause *= 2;
  }
  // The id takes bytes 0 to 15 and the payload follows, so a 40-byte payload reserves 56 bytes.
  // Dispatch splits the record at the same offset.
  ring_.CopyIn(record, &id, 0, 16);
  ring_.Commit(record, payload, 16, size);
  return true;
}

void PluginEventQueue::DispatchQueuedEvents() {
  while (ring_.GetNextLength() >= 0) {
    if (!ring_.Read(messageBuffer_, sizeof(messageBuffer_))) break;
    PluginGuid id;
    std::memcpy(&id, messageBuffer_, sizeof(id));
    auto found = entries_.find(id);
    // An event whose id has no entry has already been taken from the ring and is dropped.
    if (found == entries_.end()) continue;
    const void* payload = messageBuffer_ + 16;
    // The next link is read before each call: a listener may unregister itself while it runs.
    PluginEventListener* listener = found->second.listeners;
    while (listener != nullptr) {
      PluginEventListener* next = listener->next;
      listener->operations->OnEvent(listener, &id, payload);
      listener = next;
    }
    // Entries are never erased while the queue lives, so the entry is still valid here.
    if (found->second.handler != nullptr) {
      // The handler is read after the listeners have run, so one set by a listener already
      // receives this event.
      PluginEventListener* handler = found->second.handler;
      handler->operations->OnEvent(handler, &id, payload);
    }
  }
}

PluginEventQueue* CreatePluginEventQueue(MemoryTag label) {
  void* memory = AllocateTagged(sizeof(PluginEventQueue), 16, label, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    gQueue = nullptr;
    return nullptr;
  }
  PluginEventQueue* queue = new (memory) PluginEventQueue();
  // The object was built in place in tagged memory, so a failed one needs its destructor called by
  // hand before the block is freed.
  if (!queue->IsValid()) {
    queue->~PluginEventQueue();
    FreeTagged(memory, label);
    gQueue = nullptr;
    return nullptr;
  }
  // The label is kept because DestroyPluginEventQueue must free the block under the same one.
  queue->SetMemoryLabel(label);
  RegisterPluginInterface(kPluginEventQueueInterfaceId, static_cast<PluginEventQueueInterface*>(queue));
  gQueue = queue;
  return queue;
}

PluginEventQueue* EnsurePluginEventQueue() {
  // After a failed creation the pointer is still null, so the next call tries again.
  if (gQueue == nullptr) CreatePluginEventQueue(6);
  return gQueue;
}

void DestroyPluginEventQueue() {
  if (gQueue == nullptr) return;
  PluginEventQueue* queue = gQueue;
  gQueue = nullptr;
  WithdrawPluginInterface(kPluginEventQueueInterfaceId);
  // Read before the destructor ends the object's life.
  MemoryTag label = queue->GetMemoryLabel();
  queue->~PluginEventQueue();
  FreeTagged(queue, label);
}

PluginEventQueue* GetPluginEventQueue() { return gQueue; }

void DispatchPluginEvents() {
  if (gQueue != nullptr) gQueue->DispatchQueuedEvents();
}
