/*
 * Implements the root object's default operations, its flag word, its managed wrapper link and its
 * list of event callbacks. Callback nodes come from a locked pool shared by the process, are
 * linked at the head of an object's list, and return to the pool when their reference count
 * reaches zero. An invocation pass keeps its cursor on the stack and links it into a per-thread
 * chain, through which removal and detaching correct passes still running. The class-name helpers
 * at the end read the type registry.
 */
#include "objects/core/object.h"

#include "foundation/text/core_string.h"
#include "foundation/threads/mutex.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/script_runtime_interface.h"

namespace {

constexpr MemoryTag kMemoryTagEventCallbacks = 72;
constexpr size_t kEventCallbackChunkBytes = 4096;

// The process-wide pool of event-callback nodes: fixed-size blocks carved from 4096-byte chunks, kept
// on a free list. Objects are unregistered (and their lists released) on any thread that holds the
// object-table lock, so the pool has its own lock.
class EventCallbackPool {
 public:
  EventCallbackPool() {
    chunks_.tag = kMemoryTagEventCallbacks;
  }

  void* Allocate() {
    MutexLock lock(mutex_);
    // A chunk is added when the free list runs dry; if that fails the caller gets null and the
    // count stays unchanged.
    if (freeList_ == nullptr && !AddChunk()) return nullptr;
    FreeBlock* block = freeList_;
    freeList_ = block->next;
    ++inUse_;
    return block;
  }

  void Deallocate(void* memory) {
    if (memory == nullptr) return;
    MutexLock lock(mutex_);
    FreeBlock* block = static_cast<FreeBlock*>(memory);
    // The link overwrites the start of the block, so the node must already be destroyed, as
    // ReleaseNodeReference does.
    block->next = freeList_;
    freeList_ = block;
    --inUse_;
  }

  void FreeAllChunks() {
    MutexLock lock(mutex_);
    for (void* chunk : chunks_) FreeTagged(chunk, kMemoryTagEventCallbacks);
    chunks_.size = 0;
    chunks_.FreeStorage();
    chunks_.capacity = 0;
    // The blocks lay inside the freed chunks, so the list must be dropped with them. The next
    // Allocate then starts with a new chunk.
    freeList_ = nullptr;
    inUse_ = 0;
  }

  int32_t GetInUse() {
    MutexLock lock(mutex_);
    return inUse_;
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  // Rounded up to a multiple of 16 so that each block in a 16-aligned chunk is aligned too. With
  // 8-byte pointers a node takes 32 bytes, which gives 4096 / 32 = 128 blocks per chunk.
  static constexpr size_t kBlockSize = (sizeof(EventCallbackNode) + 15) & ~size_t{15};
  static constexpr size_t kBlocksPerChunk = kEventCallbackChunkBytes / kBlockSize;

  bool AddChunk() {
    char* chunk = static_cast<char*>(
        AllocateTagged(kEventCallbackChunkBytes, 16, kMemoryTagEventCallbacks, 0, __FILE__, __LINE__));
    if (chunk == nullptr) return false;
    // The chunk is recorded before it is carved: if recording fails it can be freed at once,
    // because no block of it is on the free list yet.
    if (chunks_.PushBack(chunk) == nullptr) {
      FreeTagged(chunk, kMemoryTagEventCallbacks);
      return false;
    }
    for (size_t i = 0; i < kBlocksPerChunk; ++i) {
      FreeBlock* block = reinterpret_cast<FreeBlock*>(chunk + i * kBlockSize);
      // Blocks are linked in address order, and the last one leads to whatever the free list held
      // before.
      block->next = i + 1 < kBlocksPerChunk ? reinterpret_cast<FreeBlock*>(chunk + (i + 1) * kBlockSize) : freeList_;
    }
    freeList_ = reinterpret_cast<FreeBlock*>(chunk);
    return true;
  }

  Mutex mutex_;
  DynamicArray<void*> chunks_;
  FreeBlock* freeList_ = nullptr;
  int32_t inUse_ = 0;
};

EventCallbackPool& GetEventCallbackPool() {
  static EventCallbackPool pool;
  return pool;
}

void ReleaseNodeReference(EventCallbackNode* node) {
  // fetch_sub returns the count before the subtraction, so 1 means this was the last reference. A
  // callback that removes itself goes from 2 to 1 on removal, and its pass then takes it to 0.
  if (node->referenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    node->~EventCallbackNode();
    GetEventCallbackPool().Deallocate(node);
  }
}

uint32_t gObjectDestroyRestriction = 0;
TypeInfo gRootTypeInfo{};

}  // namespace

void ReleaseEventCallbackList(EventCallbackNode* head) {
  while (head != nullptr) {
    // Read before the release, which may destroy the node and let another thread reuse its block.
    EventCallbackNode* next = head->next;
    ReleaseNodeReference(head);
    head = next;
  }
}

void DestroyEventCallbackPool() { GetEventCallbackPool().FreeAllChunks(); }
int32_t GetEventCallbackNodesInUse() { return GetEventCallbackPool().GetInUse(); }

// All index bits start set, meaning no class yet. Tag 72 (0x48) gives the flags 0xffe00048, from
// which GetClassTreeIndex returns 0x7ff.
Object::Object(MemoryTag memoryTag, int32_t)
    : objectId_(0),
      objectFlags_((static_cast<uint32_t>(memoryTag) & kObjectFlagsMemoryTagMask) | kObjectFlagsTreeIndexMask),
      eventListHead_(nullptr),
      scriptHandle_(0),
      scriptWrapper_(nullptr) {}

Object::~Object() = default;

void Object::CleanupBeforeDestroy() {}
void Object::CompleteSetup(int32_t) {}
void Object::CheckConsistency() {}
void Object::AfterDataRead() {}
void Object::ResetToDefaults() {}
void Object::InitializeAfterReset() {}
TypeInfo* Object::GetTypeInfo() const { return &gRootTypeInfo; }
const char* Object::GetName() const { return GetObjectClassName(this); }
void Object::SetName(const char*) {}
bool Object::HasVariableLayout() const { return false; }

void Object::SetPerObjectBits(uint32_t value) {
  // Tag, file identity and tree index are kept. A value of 61 is stored as 0x7a000; 200 exceeds
  // seven bits and is stored as 72.
  objectFlags_ = (objectFlags_ & ~kObjectFlagsPerObjectMask) |
                 ((value & kPerObjectBitsMask) << kObjectFlagsPerObjectShift);
}

void Object::HandleRequest(int32_t request) {
  ENGINE_WARNING("Objects of class '%s' do not handle request %d", GetObjectClassName(this), request);
}

void Object::SetScriptWrapper(ManagedObject* wrapper) {
  ScriptRuntimeInterface& runtime = GetScriptRuntimeInterface();
  if (wrapper != nullptr) {
    scriptWrapper_ = wrapper;
    scriptHandle_ = runtime.CreateScriptObjectHandle(wrapper);
    return;
  }
  // Detaching an object that has no wrapper does nothing, so a repeated detach does not release
  // the handle twice.
  if (scriptWrapper_ == nullptr) return;
  runtime.ClearWrapperNativeObject(scriptWrapper_);
  runtime.ReleaseScriptObjectHandle(scriptHandle_);
  scriptWrapper_ = nullptr;
  scriptHandle_ = 0;
}

void Object::GetNameText(CoreString& out) const { out.Assign(GetName()); }
int64_t Object::GetRuntimeMemorySize() const { return 0; }

// The six transfers live with the archives they run (serialization/transfers/object_transfers.cpp).

uint32_t Object::GetComponentFlags() const { return 0; }
void Object::OnComponentFlagsChanged(uint32_t) {}
void Object::OnOwnerWillBeDestroyed() {}
void Object::Deactivate(int32_t) {}

TypeInfo* Object::GetRootTypeInfo() { return &gRootTypeInfo; }

// An invocation pass in progress on this thread: the node it calls next. A removal that unlinks that
// node moves the cursor on to the node's successor, so the pass never needs a copy of the list (and
// cannot lose its callbacks for want of memory) and never visits a node that left the list.
namespace {

struct EventCallbackPass {
  // The object is kept because passes over different objects can be nested on one thread, and a
  // removal must move just those over its own object.
  const Object* object;
  EventCallbackNode* next;
  EventCallbackPass* outer;
};
thread_local EventCallbackPass* tInnermostPass = nullptr;

void SkipUnlinkedNode(const Object* object, const EventCallbackNode* node) {
  // The whole chain is walked, since a callback may invoke the same object's callbacks again and
  // leave several passes waiting at one node.
  for (EventCallbackPass* pass = tInnermostPass; pass != nullptr; pass = pass->outer) {
    if (pass->object == object && pass->next == node) pass->next = node->next;
  }
}
}  // namespace

void Object::AddEventCallback(ObjectEventCallback callback, void* userData) {
  void* memory = GetEventCallbackPool().Allocate();
  if (memory == nullptr) {
    ENGINE_ERROR("No memory for an event callback of object %d", objectId_);
    return;
  }
  // The new node becomes the head with a count of 1, the list's own reference. The same pair added
  // twice gets two nodes.
  eventListHead_ = new (memory) EventCallbackNode{userData, eventListHead_, callback, {1}};
}

void Object::RemoveEventCallback(ObjectEventCallback callback, void* userData) {
  // Points at the pointer that leads to the current node, either the list head or the previous
  // node's next, so unlinking the first node needs no special case.
  EventCallbackNode** link = &eventListHead_;
  for (EventCallbackNode* node = eventListHead_; node != nullptr; link = &node->next, node = node->next) {
    if (node->callback == callback && node->userData == userData) {
      *link = node->next;
      // Must come before the release, because it reads the node's next. With list A, B, C and A
      // running, the cursor is at B; if A removes B, the cursor moves to C and B is not called.
      SkipUnlinkedNode(this, node);
      ReleaseNodeReference(node);
      return;
    }
  }
}

bool Object::HasEventCallback(ObjectEventCallback callback, void* userData) const {
  for (const EventCallbackNode* node = eventListHead_; node != nullptr; node = node->next) {
    if (node->callback == callback && node->userData == userData) return true;
  }
  return false;
}

EventCallbackNode* Object::DetachEventList() {
  // Reference counts stay as they are. A node whose callback is running is still held by its pass,
  // so it outlives the caller's release of the list until that callback returns.
  EventCallbackNode* head = eventListHead_;
  eventListHead_ = nullptr;
  // The nodes are the caller's now: passes over this object have nothing more to call.
  for (EventCallbackPass* pass = tInnermostPass; pass != nullptr; pass = pass->outer) {
    if (pass->object == this) pass->next = nullptr;
  }
  return head;
}

void Object::InvokeEventCallbacks(int32_t eventCode) {
  if (eventListHead_ == nullptr) return;
  // Nodes added during the pass go in front of the head it started from and are not called.
  EventCallbackPass pass{this, eventListHead_, tInnermostPass};
  tInnermostPass = &pass;
  while (EventCallbackNode* node = pass.next) {
    // The cursor moves on before the call, so that a removal inside the callback can correct it.
    // Reading next after the call could follow a link to a node already freed.
    pass.next = node->next;
    // Held while its callback runs: a callback that removes itself is freed at the end of its step.
    node->referenceCount.fetch_add(1, std::memory_order_acq_rel);
    node->callback(node->userData, this, eventCode);
    ReleaseNodeReference(node);
  }
  tInnermostPass = pass.outer;
}

uint32_t GetObjectDestroyRestriction() { return gObjectDestroyRestriction; }

uint32_t SetObjectDestroyRestriction(uint32_t bits) {
  const uint32_t previous = gObjectDestroyRestriction;
  // Replaces the whole word instead of adding bits: with 1 set, storing 4 leaves 4, not 5. Callers
  // put the returned word back when done, as ActivateLoaded does around its Entities.
  gObjectDestroyRestriction = bits;
  return previous;
}

const char* GetClassNameOfId(ClassId classId) {
  const TypeInfo* type = FindTypeById(classId);
  // An unknown id and a class without a name both give an empty string, so the result can be
  // printed without a null check.
  return type != nullptr && type->className != nullptr ? type->className : "";
}

ClassId GetClassIdOfName(const char* name) {
  const TypeInfo* type = FindTypeByName(name, kTypeNameExact);
  // The failure value is -1 because 0 is a real id, that of the root class.
  return type != nullptr ? type->classId : -1;
}

const char* GetObjectClassName(const Object* object) {
  // The class comes from the index in the flag word, not from the virtual GetTypeInfo, so an
  // object whose index names no class gets an empty name.
  const TypeInfo* type = object != nullptr ? GetTypeInfoOfObject(object) : nullptr;
  return type != nullptr && type->className != nullptr ? type->className : "";
}

void CollectDerivedClassIds(ClassId classId, DynamicArray<ClassId>& out, int32_t onlyConcrete) {
  // Without a registry, out is left as it was.
  if (TypeRegistry* registry = GetTypeRegistry()) registry->FindAllDerivedClassIds(classId, out, onlyConcrete);
}
