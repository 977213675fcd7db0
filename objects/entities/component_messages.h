// Component messages: a sender names a message by its static MessageDescriptor and passes a small
// payload; every component of the Entity whose class handles the message receives it. Classes
// register handlers per message and inherit their ancestors' handlers; a class may also have a
// default handler (the managed-script component forwards messages to scripts through one). Whether
// a class handles a message is precomputed into one bit matrix, so a send costs one bit test per
// component. Message ids are dense, in ascending name order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/bit_array.h"
#include "objects/core/type_registry.h"

class Object;
class Entity;

// Descriptor flags.
constexpr uint32_t kMessageDefaultHandled = 0x1;  // may be handled by a class's default handler
constexpr uint32_t kMessageNotNumbered = 0x2;     // keeps the id it was defined with
constexpr uint32_t kMessageSkipsDisabledScripts = 0x4;  // not delivered to a disabled script component
// Numbered after every name-ordered message, in list order: a message added later takes the next
// free id and leaves the ids of the others (which stored data may hold) as they were.
constexpr uint32_t kMessageNumberedLast = 0x8;
constexpr int32_t kMessageIdNone = -1;
constexpr int32_t kBuiltinMessageCount = 71;
// Tag of the registry's vectors, its matrix and the built-in list's nodes.
constexpr MemoryTag kMemoryTagMessages = 6;

struct MessageDescriptor {
  const char* name;
  uint32_t secondWord;  // compared when two descriptors share a name
  int32_t messageId;
  TypeInfo* parameterType;  // null when the message carries nothing
  uint32_t flags;
};

struct MessagePayload {
  TypeInfo* type;  // null when the message carries nothing
  intptr_t value;  // usually an object pointer
  intptr_t secondValue;
};
constexpr MessagePayload kEmptyMessagePayload{nullptr, 0, 0};

using MessageHandler = void (*)(Object* receiver, int32_t messageId, const MessagePayload& payload);
// Whether a default handler really handles the message for this receiver.
using MessageHandlesQuery = bool (*)(Object* receiver, int32_t messageId, const MessagePayload& payload);

// A list of descriptor pointers in the order they were appended (nodes under tag 6).
class MessageDescriptorList {
 public:
  struct Node {
    Node* next;
    MessageDescriptor* descriptor;
  };
  MessageDescriptorList() = default;
  ~MessageDescriptorList() { Clear(); }
  MessageDescriptorList(const MessageDescriptorList&) = delete;
  MessageDescriptorList& operator=(const MessageDescriptorList&) = delete;

  bool Append(MessageDescriptor* descriptor);
  void Clear();
  const Node* GetFirst() const { return head_; }
  size_t GetCount() const { return count_; }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  size_t count_ = 0;
};

// The built-in descriptors, 71 consecutive static records referred to by position.
MessageDescriptor& GetBuiltinMessage(int32_t position);
extern MessageDescriptor& TransformChangedMessage;    // 14
extern MessageDescriptor& BeforeParentChangeMessage;  // 15
extern MessageDescriptor& ParentChangedMessage;       // 16
extern MessageDescriptor& ChildrenChangedMessage;     // 17
extern MessageDescriptor& MeshChangedMessage;         // 18, a mesh holder's choice (changed or not)
extern MessageDescriptor& MeshBoundsChangedMessage;   // 19, to the users of a mesh
extern MessageDescriptor& MeshDataChangedMessage;     // 20, to the users of a mesh
extern MessageDescriptor& MeshUnloadingMessage;       // 21, to the users of a mesh before it drops its data
// 22: the UI root above an object may have changed; 23: a root's scale, reference scale, pixel
// snapping or camera changed; 25: an alpha group's alpha changed.
extern MessageDescriptor& kUiRootChangedMessage;            // 22
extern MessageDescriptor& kUiRootPropertiesChangedMessage;  // 23
extern MessageDescriptor& LayerOrTagChangedMessage;   // 24
extern MessageDescriptor& kUiAlphaChangedMessage;           // 25
extern MessageDescriptor& ComponentAddedMessage;      // 26
extern MessageDescriptor& ComponentRemovedMessage;    // 27
extern MessageDescriptor& kLevelLoadedMessage;        // 48

// Root motion, sent by an entity's animation component to the entity's other components (a body or
// a character controller applies it): the step's position delta, the root's rotation and the share
// of the vertical motion that gravity takes over (0 none, 1 all). A receiver that applies the motion
// sets handled; when none did, the sender moves the transform itself. Not one of the built-in
// positions: the sender and the receivers append it to the list before the messages are numbered.
struct RootMotionRecord {
  Float3 deltaPosition;
  Quat deltaRotation;
  float gravityWeight;
  uint8_t handled;
};
extern MessageDescriptor RootMotionMessage;
// Sent to the Entity of a joint whose constraint broke, listed before the numbering: the 3D physics
// sends JointBreakMessage with the break force (a float), the 2D physics JointBreak2DMessage with the
// abstract 2D joint class and the joint. Two messages, so that a script's handler is checked against
// the argument its physics really sends.
extern MessageDescriptor JointBreakMessage;
extern MessageDescriptor JointBreak2DMessage;

// The process-wide list of message descriptors, created on first use; RegisterBuiltinMessages runs
// before main and appends the 71 built-in ones once.
MessageDescriptorList* GetBuiltinMessageList();
void RegisterBuiltinMessages();
// Appends each descriptor the message list does not hold yet (before the message ids are assigned).
void AppendMessageDescriptorsOnce(std::initializer_list<MessageDescriptor*> descriptors);
void ReleaseBuiltinMessageList();

struct MessageHandlerRecord {
  DynamicArray<MessageHandler> handlers;  // by message id; null = none
  DynamicArray<TypeInfo*> parameterTypes;  // by message id; the type the handler expects, null for no check
  MessageHandler defaultHandler;
  MessageHandlesQuery handlesQuery;

  // Grows both vectors to id + 1 when needed and stores the pair at id.
  bool Set(int32_t id, MessageHandler handler, TypeInfo* parameterType);
  // Fills every empty entry (and an empty default handler) from the ancestor's.
  void InheritFrom(const MessageHandlerRecord& ancestor);
  void Dispatch(Object* receiver, int32_t id, const MessagePayload& payload) const {
    MessageHandler handler = static_cast<size_t>(id) < handlers.size ? handlers[static_cast<size_t>(id)] : nullptr;
    if (handler == nullptr) handler = defaultHandler;
    if (handler != nullptr) handler(receiver, id, payload);
  }
  bool CanHandle(Object* receiver, const MessageDescriptor& descriptor) const;
  void FreeStorage();
};

class MessageRegistry {
 public:
  MessageRegistry();
  ~MessageRegistry();
  MessageRegistry(const MessageRegistry&) = delete;
  MessageRegistry& operator=(const MessageRegistry&) = delete;

  // After every class is registered and the class tree is numbered: stores both and numbers the
  // messages of the built-in list.
  void Initialize(RuntimeTypeTable* typeTable, TypeInfo* rootTypeInfo);
  // Numbers the descriptors of list (those without kMessageNotNumbered) by ascending name, then
  // those with kMessageNumberedLast in list order, and writes each id into its descriptor;
  // descriptors that repeat a name share its id.
  void AssignMessageIds(const MessageDescriptorList& list);
  // Later registrations for the same class and message replace earlier ones.
  void RegisterHandler(const TypeInfo* typeInfo, const MessageDescriptor& descriptor, MessageHandler handler,
                       TypeInfo* parameterType);
  void SetDefaultHandler(const TypeInfo* typeInfo, MessageHandler handler, MessageHandlesQuery handlesQuery);
  // Once all handlers are registered: inheritance down the class tree, then the matrix.
  void BuildHandledMatrix();
  // Shutdown: everything emptied and freed; sends deliver nothing afterwards.
  void Clear();

  // False for ids and class indices outside the matrix (also before it is built).
  bool IsHandled(int32_t messageId, uint32_t classIndex) const {
    if (static_cast<uint32_t>(messageId) >= messageCount_ || classIndex >= classCount_) return false;
    return handled_.Test(static_cast<uint32_t>(messageId) * classCount_ + classIndex);
  }
  // Switches one class's handling of a message on or off in the matrix (a class that turns off the
  // transform changes it causes itself); ids and class indices outside the matrix change nothing.
  void SetHandled(int32_t messageId, uint32_t classIndex, bool handled) {
    if (static_cast<uint32_t>(messageId) >= messageCount_ || classIndex >= classCount_) return;
    BitArray::AssignBit(handled_[static_cast<uint32_t>(messageId) * classCount_ + classIndex], handled);
  }
  const MessageHandlerRecord& GetRecord(uint32_t classIndex) const { return records_[classIndex]; }
  bool CanHandle(Object* receiver, uint32_t classIndex, int32_t messageId) const;

  // By id; null, null and a descriptor with id -1 for unknown ids.
  // entry point for tests' checks: a registered message's name; game has no reader.
  const char* GetMessageName(int32_t messageId) const;
  // entry point for tests' checks: a registered message's parameter type; game has no reader.
  TypeInfo* GetMessageParameterType(int32_t messageId) const;
  MessageDescriptor GetMessageDescriptor(int32_t messageId) const;
  // The id of a name, -1 when none.
  int32_t FindMessageId(const char* name) const;

  uint32_t GetMessageCount() const { return messageCount_; }
  uint32_t GetClassCount() const { return classCount_; }
  uint32_t GetNumberedMessageCount() const { return static_cast<uint32_t>(descriptors_.size); }
  const BitArray& GetHandledMatrix() const { return handled_; }

 private:
  struct NameEntry {
    const char* name;
    int32_t id;
  };
  MessageHandlerRecord* RecordFor(const TypeInfo* typeInfo);
  void InheritHandlers();

  RuntimeTypeTable* typeTable_ = nullptr;
  TypeInfo* rootTypeInfo_ = nullptr;
  BitArray handled_;
  DynamicArray<MessageHandlerRecord> records_;
  uint32_t classCount_ = 0;
  uint32_t messageCount_ = 0;
  DynamicArray<MessageDescriptor> descriptors_;
  DynamicArray<NameEntry> namesToIds_;  // sorted by name
};

MessageRegistry& GetMessageRegistry();
// Switches the transform-changed delivery of one class (off while physics writes poses back itself,
// so its colliders do not rebuild for moves the physics made). Nothing for a class not numbered.
void SetClassTransformMessages(ClassId classId, bool enabled);

// Delivers the message to every component of the Entity whose class handles it, by slot index while
// the index is below the current count (components added by a handler receive it too). A handler may
// destroy the Entity: after each call the Entity is looked up again by its id and the send stops when
// it is gone. Returns whether the Entity survived.
bool SendMessageToEntity(Entity* entity, const MessageDescriptor& descriptor, const MessagePayload& payload);
// The same test and dispatch for one object, by its own class-tree index.
void SendMessageToObject(Object* object, const MessageDescriptor& descriptor, const MessagePayload& payload);
