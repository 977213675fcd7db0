// PluginEventQueue: events identified by 128-bit ids, exchanged between native plug-ins and engine
// code. Anyone may post an event (an id and a block of payload bytes) from any thread; the events are
// copied into a byte ring and delivered on the main thread once per frame, to every listener of the
// id (newest first) and then to the id's single handler.
//
// Plug-ins receive the queue as a PluginEventQueueInterface: a C structure whose first member points
// at the operations, in the order register listener, unregister listener, queue event, set handler.
// Listeners are C structures too (operations first, then the next link the queue uses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "app/plugins/plugin_interface_table.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/threads/byte_ring_buffer.h"

struct PluginEventListener;

struct PluginEventListenerOperations {
  void (*OnEvent)(PluginEventListener* self, const PluginGuid* id, const void* payload);
  void (*GetEventId)(PluginEventListener* self, PluginGuid* id);
  // An optional companion object, installed as the handler of its own id at registration; or null.
  PluginEventListener* (*GetCompanion)(PluginEventListener* self);
};

struct PluginEventListener {
  const PluginEventListenerOperations* operations;
  PluginEventListener* next;
};

struct PluginEventQueueInterface;
struct PluginEventQueueOperations {
  void (*RegisterListener)(PluginEventQueueInterface* queue, PluginEventListener* listener);
  void (*UnregisterListener)(PluginEventQueueInterface* queue, PluginEventListener* listener);
  // False when the payload is too large or the ring stayed full.
  bool (*QueueEvent)(PluginEventQueueInterface* queue, const PluginGuid* id, const void* payload, uint32_t size);
  void (*SetHandler)(PluginEventQueueInterface* queue, PluginEventListener* handler);
};

struct PluginEventQueueInterface {
  const PluginEventQueueOperations* operations;
};

// Ids of the two built-in listeners. Their payload is a listener pointer, which they register or
// unregister, so that other threads can change the listeners by posting an event.
constexpr PluginGuid kRegisterListenerEventId = {{0x0584B24B, 0x19D73640, 0x26D3F3C9, 0x98B9EFBE}};
constexpr PluginGuid kUnregisterListenerEventId = {{0x4F577F4A, 0x8D4A317C, 0x7566A905, 0x851D6E45}};
// The id under which the queue is published in the plug-in interface table.
constexpr PluginGuid kPluginEventQueueInterfaceId = {{0xF5AE374D, 0x9959C347, 0x8EF49E7F, 0x9BADE6FC}};

constexpr uint32_t kPluginEventMessageBufferSize = 8212;
constexpr uint32_t kPluginEventMaxPayload = kPluginEventMessageBufferSize - 16;
constexpr uint32_t kPluginEventRingSize = 0x400000;

class PluginEventQueue : public PluginEventQueueInterface {
 public:
  PluginEventQueue();
  ~PluginEventQueue();
  PluginEventQueue(const PluginEventQueue&) = delete;
  PluginEventQueue& operator=(const PluginEventQueue&) = delete;

  // False when the ring could not be created (reported); such a queue must not be used.
  bool IsValid() const { return valid_; }

  void RegisterListener(PluginEventListener* listener);
  void UnregisterListener(PluginEventListener* listener);
  void SetHandler(PluginEventListener* handler);
  // Copies the event into the ring. A payload above kPluginEventMaxPayload is refused (it could not
  // be delivered); so is an event that finds the ring full for too long on a thread other than the
  // owner. Both are reported and answer false.
  bool QueueEvent(const PluginGuid& id, const void* payload, uint32_t size);
  // Delivers every queued event (owner thread only).
  void DispatchQueuedEvents();

  uint32_t GetOwnerThreadId() const { return ownerThreadId_; }
  MemoryTag GetMemoryLabel() const { return memoryLabel_; }
  void SetMemoryLabel(MemoryTag label) { memoryLabel_ = label; }

 private:
  struct Entry {
    PluginEventListener* listeners = nullptr;
    PluginEventListener* handler = nullptr;
  };
  struct BuiltinListener {
    PluginEventListener listener;
    PluginEventQueue* queue;
  };

  static void BuiltinOnEvent(PluginEventListener* self, const PluginGuid* id, const void* payload);
  static void BuiltinGetEventId(PluginEventListener* self, PluginGuid* id);
  static PluginEventListener* BuiltinGetCompanion(PluginEventListener* self);

  alignas(16) uint8_t messageBuffer_[kPluginEventMessageBufferSize];
  ByteRingBuffer ring_;
  std::map<PluginGuid, Entry> entries_;
  BuiltinListener registerListener_;
  BuiltinListener unregisterListener_;
  uint32_t ownerThreadId_ = 0;
  MemoryTag memoryLabel_ = 6;
  bool valid_ = false;
};

// The single queue: created with the label (alignment 16), published in the plug-in interface table
// and kept in a global; a failed allocation leaves the global null. Ensure creates it with label 6
// when none exists.
PluginEventQueue* CreatePluginEventQueue(MemoryTag label);
PluginEventQueue* EnsurePluginEventQueue();
void DestroyPluginEventQueue();
PluginEventQueue* GetPluginEventQueue();
// The frame's delivery: dispatches when the queue exists.
void DispatchPluginEvents();
