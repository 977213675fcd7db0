/*
 * Builds the tables that decide which component classes receive which message, and sends messages
 * through them. Descriptors gather in one process-wide list, which a static initializer fills with
 * the built-in ones before main. The registry then works in a fixed order: Initialize numbers the
 * listed descriptors, handlers are registered under those ids, and BuildHandledMatrix passes
 * handlers down the class tree and sets one bit per message and class. A send reads that bit for
 * each component's class and calls the class's record only where it is set. Until the matrix is
 * built, and again after Clear, the message and class counts are zero and sends deliver nothing.
 */
#include "objects/entities/component_messages.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"
#include "objects/entities/component.h"
#include "objects/core/core_classes.h"
#include "objects/entities/entity.h"
#include "objects/core/object.h"
#include "objects/core/object_survival_check.h"
#include "objects/core/object_table.h"

namespace {

// The 71 built-in descriptors, consecutive and referred to by position. The subsystems that send and
// handle a message own its entry: its name (which orders the ids), parameter type and flags. Entries
// of subsystems that do not exist yet carry a name of their position only.
MessageDescriptor gBuiltinMessages[kBuiltinMessageCount] = {
    {"BuiltinMessage00", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage01", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage02", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage03", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage04", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage05", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage06", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage07", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage08", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage09", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage10", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage11", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage12", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage13", 0, kMessageIdNone, nullptr, 0},
    {"TransformChanged", 0, kMessageIdNone, &gBuiltinValueTypes[0], 0},
    {"BeforeParentChange", 0, kMessageIdNone, nullptr, 0},
    {"ParentChanged", 0, kMessageIdNone, nullptr, 0},
    {"ChildrenChanged", 0, kMessageIdNone, nullptr, 0},
    {"MeshChanged", 0, kMessageIdNone, nullptr, 0},
    {"MeshBoundsChanged", 0, kMessageIdNone, nullptr, 0},
    {"MeshDataChanged", 0, kMessageIdNone, nullptr, 0},
    {"MeshUnloading", 0, kMessageIdNone, nullptr, 0},
    {"UiRootChanged", 0, kMessageIdNone, nullptr, 0},
    {"UiRootPropertiesChanged", 0, kMessageIdNone, nullptr, 0},
    {"LayerOrTagChanged", 0, kMessageIdNone, nullptr, 0},
    {"UiAlphaChanged", 0, kMessageIdNone, nullptr, 0},
    {"ComponentAdded", 0, kMessageIdNone, &Component::typeInfo, 0},
    {"ComponentRemoved", 0, kMessageIdNone, &Component::typeInfo, 0},
    {"BuiltinMessage28", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage29", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage30", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage31", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage32", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage33", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage34", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage35", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage36", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage37", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage38", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage39", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage40", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage41", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage42", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage43", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage44", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage45", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage46", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage47", 0, kMessageIdNone, nullptr, 0},
    {"LevelLoaded", 0, kMessageIdNone, &gBuiltinValueTypes[0], kMessageDefaultHandled},
    {"BuiltinMessage49", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage50", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage51", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage52", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage53", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage54", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage55", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage56", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage57", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage58", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage59", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage60", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage61", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage62", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage63", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage64", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage65", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage66", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage67", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage68", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage69", 0, kMessageIdNone, nullptr, 0},
    {"BuiltinMessage70", 0, kMessageIdNone, nullptr, 0},
};

MessageDescriptorList* gBuiltinMessageList = nullptr;
// Kept apart from the list pointer because a subsystem may create the list first by appending its
// own descriptors; a list that exists does not yet mean the built-in ones are in it.
bool gBuiltinMessagesRegistered = false;

// Bytewise order; a name that is a prefix of another comes first.
int CompareNames(const char* a, const char* b) { return std::strcmp(a, b); }

// Only lengthens: an array already long enough is left as it is, and new places take fill. With
// size 3 and count 6, three fills are pushed. When the reservation fails the size is unchanged and
// the result is false.
template <typename T>
bool GrowTo(DynamicArray<T>& array, size_t count, const T& fill) {
  if (array.size >= count) return true;
  if (!array.ReserveElements(count)) return false;
  while (array.size < count) array.PushBack(fill);
  return true;
}

// Size and capacity go to zero with the storage, so loops over the array find nothing and a later
// use has to reserve again.
void FreeArray(auto& array) {
  array.FreeStorage();
  array.size = 0;
  array.capacity = 0;
}

// Frees the list at exit.
struct BuiltinMessageListExitGuard {
  // The release does nothing when the list was already released by hand, so both may happen in one
  // run.
  ~BuiltinMessageListExitGuard() { ReleaseBuiltinMessageList(); }
};

}  // namespace

// The index has to match the place of the name in the table above. An entry inserted or removed
// there shifts the later ones and would bind these references to other messages without a compile
// error.
MessageDescriptor& TransformChangedMessage = gBuiltinMessages[14];
MessageDescriptor& BeforeParentChangeMessage = gBuiltinMessages[15];
MessageDescriptor& ParentChangedMessage = gBuiltinMessages[16];
MessageDescriptor& ChildrenChangedMessage = gBuiltinMessages[17];
MessageDescriptor& MeshChangedMessage = gBuiltinMessages[18];
MessageDescriptor& MeshBoundsChangedMessage = gBuiltinMessages[19];
MessageDescriptor& MeshDataChangedMessage = gBuiltinMessages[20];
MessageDescriptor& MeshUnloadingMessage = gBuiltinMessages[21];
MessageDescriptor& kUiRootChangedMessage = gBuiltinMessages[22];
MessageDescriptor& kUiRootPropertiesChangedMessage = gBuiltinMessages[23];
MessageDescriptor& LayerOrTagChangedMessage = gBuiltinMessages[24];
MessageDescriptor& kUiAlphaChangedMessage = gBuiltinMessages[25];
MessageDescriptor& ComponentAddedMessage = gBuiltinMessages[26];
MessageDescriptor& ComponentRemovedMessage = gBuiltinMessages[27];
MessageDescriptor& kLevelLoadedMessage = gBuiltinMessages[48];
// Standing outside the table, this descriptor and the two below are not entered by
// RegisterBuiltinMessages. They must be appended before Initialize, or their id stays -1 and
// sending them reaches nobody.
MessageDescriptor RootMotionMessage{"RootMotion", 0, kMessageIdNone, nullptr, 0};
// The flag lets a class that has only a default handler receive the break; without it the matrix
// would count explicit handlers alone.
MessageDescriptor JointBreakMessage{"OnJointBroken", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};
MessageDescriptor JointBreak2DMessage{"OnJointBroken2D", 0, kMessageIdNone, nullptr, kMessageDefaultHandled};

// The position is not checked; it must lie between 0 and 70.
MessageDescriptor& GetBuiltinMessage(int32_t position) { return gBuiltinMessages[position]; }

// Stores the pointer, not a copy, so the descriptor must outlive the list. Duplicates are not
// looked for here; callers that may repeat themselves go through AppendMessageDescriptorsOnce.
// When no memory is available the list stays unchanged.
bool MessageDescriptorList::Append(MessageDescriptor* descriptor) {
  void* memory = AllocateTagged(sizeof(Node), 16, kMemoryTagMessages, 0, __FILE__, __LINE__);
  if (memory == nullptr) return false;
  Node* node = new (memory) Node{nullptr, descriptor};
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
  return true;
}

void MessageDescriptorList::Clear() {
  for (Node* node = head_; node != nullptr;) {
    // Read before the node is freed, since the link lives inside it.
    Node* next = node->next;
    FreeTagged(node, kMemoryTagMessages);
    node = next;
  }
  // Resetting the ends and the count leaves a valid empty list, which can be appended to again.
  head_ = nullptr;
  tail_ = nullptr;
  count_ = 0;
}

MessageDescriptorList* GetBuiltinMessageList() {
  if (gBuiltinMessageList == nullptr) {
    void* memory = OperatorNew(sizeof(MessageDescriptorList));
    if (memory == nullptr) return nullptr;
    gBuiltinMessageList = new (memory) MessageDescriptorList;
    // Constructed once, at the first creation. A list made after a release is still covered,
    // because the guard's destructor looks at the global pointer and not at the list it was
    // created with.
    static BuiltinMessageListExitGuard exitGuard;
  }
  return gBuiltinMessageList;
}

// Identity is the descriptor's address, not its name: two descriptors with equal names both enter
// and later share one id. A pointer repeated within one call is caught too, as the first is
// already in the list when the second is tested.
void AppendMessageDescriptorsOnce(std::initializer_list<MessageDescriptor*> descriptors) {
  MessageDescriptorList* list = GetBuiltinMessageList();
  if (list == nullptr) return;
  for (MessageDescriptor* descriptor : descriptors) {
    bool listed = false;
    for (const MessageDescriptorList::Node* node = list->GetFirst(); node != nullptr; node = node->next) {
      if (node->descriptor == descriptor) listed = true;
    }
    if (!listed) list->Append(descriptor);
  }
}

// Calling it again has no effect while the flag is set; after a release it fills a new list.
void RegisterBuiltinMessages() {
  if (gBuiltinMessagesRegistered) return;
  MessageDescriptorList* list = GetBuiltinMessageList();
  if (list == nullptr) return;
  for (MessageDescriptor& descriptor : gBuiltinMessages) list->Append(&descriptor);
  gBuiltinMessagesRegistered = true;
}

void ReleaseBuiltinMessageList() {
  if (gBuiltinMessageList == nullptr) return;
  // The list was built by placement new in raw memory, so destruction, which frees the nodes, and
  // the return of the memory are two separate steps.
  gBuiltinMessageList->~MessageDescriptorList();
  OperatorDelete(gBuiltinMessageList);
  gBuiltinMessageList = nullptr;
  // Without this reset a list created later would never get the built-in descriptors back.
  gBuiltinMessagesRegistered = false;
}

namespace {
// Exists for its initializer: the comma expression runs the registration during static
// initialization and yields true.
const bool gBuiltinMessagesAtStart = (RegisterBuiltinMessages(), true);
}  // namespace

// The id must not be negative; RegisterHandler turns such ids away. Setting id 5 in an empty
// record grows both arrays to 6 and leaves places 0 to 4 null, meaning no handler. If only the
// second growth fails, handlers is the longer array, which is why readers check the size of
// parameterTypes separately.
bool MessageHandlerRecord::Set(int32_t id, MessageHandler handler, TypeInfo* parameterType) {
  const size_t needed = static_cast<size_t>(id) + 1;
  if (!GrowTo<MessageHandler>(handlers, needed, nullptr) || !GrowTo<TypeInfo*>(parameterTypes, needed, nullptr)) {
    return false;
  }
  handlers[static_cast<size_t>(id)] = handler;
  parameterTypes[static_cast<size_t>(id)] = parameterType;
  return true;
}

void MessageHandlerRecord::InheritFrom(const MessageHandlerRecord& ancestor) {
  if (!GrowTo<MessageHandler>(handlers, ancestor.handlers.size, nullptr) ||
      !GrowTo<TypeInfo*>(parameterTypes, ancestor.handlers.size, nullptr)) {
    return;
  }
  for (size_t id = 0; id < ancestor.handlers.size; ++id) {
    // An entry of the class itself wins over the ancestor's. The expected type is taken together
    // with the handler, so the later type check judges the handler by its own expectation.
    if (handlers[id] == nullptr && ancestor.handlers[id] != nullptr) {
      handlers[id] = ancestor.handlers[id];
      parameterTypes[id] = id < ancestor.parameterTypes.size ? ancestor.parameterTypes[id] : nullptr;
    }
  }
  // Handler and query move as a pair. A class with its own default handler keeps its own query,
  // even a null one, because an ancestor's query would answer for a different handler.
  if (defaultHandler == nullptr) {
    defaultHandler = ancestor.defaultHandler;
    handlesQuery = ancestor.handlesQuery;
  }
}

// Finer than the matrix, which knows only classes: an explicit handler settles the matter, while a
// default handler's query can still decline for this particular receiver. A null query means the
// default handler takes each message flagged for it.
bool MessageHandlerRecord::CanHandle(Object* receiver, const MessageDescriptor& descriptor) const {
  const size_t id = static_cast<size_t>(descriptor.messageId);
  if (id < handlers.size && handlers[id] != nullptr) return true;
  if (defaultHandler != nullptr && (descriptor.flags & kMessageDefaultHandled) != 0) {
    return handlesQuery == nullptr || handlesQuery(receiver, descriptor.messageId, kEmptyMessagePayload);
  }
  return false;
}

void MessageHandlerRecord::FreeStorage() {
  FreeArray(handlers);
  FreeArray(parameterTypes);
  defaultHandler = nullptr;
  handlesQuery = nullptr;
}

// The tags are set before anything is allocated, so the storage of these arrays is accounted to
// messages from the first growth.
MessageRegistry::MessageRegistry() : handled_(kMemoryTagMessages) {
  records_.tag = kMemoryTagMessages;
  descriptors_.tag = kMemoryTagMessages;
  namesToIds_.tag = kMemoryTagMessages;
}

MessageRegistry::~MessageRegistry() { Clear(); }

// Both pointers are kept, not copied, and must stay valid until Clear. This has to precede the
// handler registrations: they need the ids assigned here, and the root decides how many class
// records are made.
void MessageRegistry::Initialize(RuntimeTypeTable* typeTable, TypeInfo* rootTypeInfo) {
  typeTable_ = typeTable;
  rootTypeInfo_ = rootTypeInfo;
  if (MessageDescriptorList* list = GetBuiltinMessageList()) AssignMessageIds(*list);
}

// Collects one descriptor per name, in id order, then builds the table by id and the table by
// name, and finally writes the ids back. For a list of B, D, A and C where only A is numbered
// last, the ids are B 0, C 1, D 2, A 3, while the name table reads A, B, C, D.
void MessageRegistry::AssignMessageIds(const MessageDescriptorList& list) {
  // The first descriptor of each name, kept sorted by name.
  DynamicArray<const MessageDescriptor*> unique;
  unique.tag = kMemoryTagThreadTemp;
  // The sorted names first, then the late ones; a late name seen again agrees with its first.
  size_t sortedCount = 0;
  // Pass 0 takes the ordinary descriptors and pass 1 those numbered last, so the late ones land
  // behind the sorted block wherever they stand in the list.
  for (int pass = 0; pass < 2; ++pass) {
  for (const MessageDescriptorList::Node* node = list.GetFirst(); node != nullptr; node = node->next) {
    const MessageDescriptor* descriptor = node->descriptor;
    if ((descriptor->flags & kMessageNotNumbered) != 0) continue;
    const bool late = (descriptor->flags & kMessageNumberedLast) != 0;
    if (late != (pass == 1)) continue;
    size_t low = 0;
    size_t high = unique.size;
    // The late block is in list order, so it can't be searched by halves. The scan stops at an
    // equal name or at the end, and setting high to low makes the binary search below do nothing.
    if (late) {
      for (low = sortedCount; low < unique.size && CompareNames(unique[low]->name, descriptor->name) != 0; ++low) {
      }
      high = low;
    }
    // Finds the first name not below the new one. For D in A, C, E: the middle is 1, C is lower,
    // so low becomes 2; then E is not lower, so high becomes 2, and D belongs at place 2.
    while (low < high) {
      const size_t middle = (low + high) / 2;
      if (CompareNames(unique[middle]->name, descriptor->name) < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    // The first descriptor of a name supplies the stored type, second word and flags. Differences
    // are reported, yet the later descriptor still shares the id.
    if (low < unique.size && CompareNames(unique[low]->name, descriptor->name) == 0) {
      const MessageDescriptor* first = unique[low];
      if (first->parameterType != descriptor->parameterType) {
        ENGINE_ERROR("Message '%s' is defined twice with different parameter types", descriptor->name);
      }
      if (first->secondWord != descriptor->secondWord) {
        ENGINE_ERROR("Message '%s' is defined twice with different second words", descriptor->name);
      }
      if (first->flags != descriptor->flags) {
        ENGINE_ERROR("Message '%s' is defined twice with different flags", descriptor->name);
      }
      continue;
    }
    if (unique.PushBack(descriptor) == nullptr) break;
    // PushBack has only made room at the end; the entries from low on move up one place to open
    // the gap. A late name already stands at the end and moves nothing.
    std::memmove(&unique[low + 1], &unique[low], (unique.size - 1 - low) * sizeof(const MessageDescriptor*));
    unique[low] = descriptor;
  }
  if (pass == 0) sortedCount = unique.size;
  }

  // Only the number tables are rebuilt. Handler records are indexed by id and are not renumbered,
  // so handlers registered before a new numbering would sit under the old ids.
  FreeArray(descriptors_);
  FreeArray(namesToIds_);
  // Room for both tables is secured before either is filled, so a failure here leaves both empty
  // instead of out of step.
  if (unique.size != 0 && (!descriptors_.ReserveElements(unique.size) || !namesToIds_.ReserveElements(unique.size))) {
    FreeArray(unique);
    return;
  }
  for (size_t id = 0; id < unique.size; ++id) {
    // The position in unique is the id, which makes descriptors_ a direct look-up by id. The copy
    // shares the name pointer, so the name's characters must outlive the registry.
    MessageDescriptor copy = *unique[id];
    copy.messageId = static_cast<int32_t>(id);
    descriptors_.PushBack(copy);
    // The name look-up stays in name order; only the late ids need a place found.
    size_t place = namesToIds_.size;
    while (id >= sortedCount && place > 0 && CompareNames(namesToIds_[place - 1].name, unique[id]->name) > 0) --place;
    // The push again only makes room. In the example B, C, D plus late A, place runs from 3 down
    // to 0, three entries shift up and A goes in front with id 3. An ordered name has place at the
    // end already.
    namesToIds_.PushBack({unique[id]->name, static_cast<int32_t>(id)});
    std::memmove(&namesToIds_[place + 1], &namesToIds_[place], (namesToIds_.size - 1 - place) * sizeof(namesToIds_[0]));
    namesToIds_[place] = {unique[id]->name, static_cast<int32_t>(id)};
  }
  FreeArray(unique);

  // Goes over the list once more so that descriptors repeating a name get the shared id too. It
  // relies on the finished name table, as it looks the ids up by name.
  for (const MessageDescriptorList::Node* node = list.GetFirst(); node != nullptr; node = node->next) {
    MessageDescriptor* descriptor = node->descriptor;
    if ((descriptor->flags & kMessageNotNumbered) != 0) continue;
    const int32_t id = FindMessageId(descriptor->name);
    if (id >= 0) descriptor->messageId = id;
  }
}

// The id comes from the entry found, not from its position: once late messages exist, name order
// and id order differ.
int32_t MessageRegistry::FindMessageId(const char* name) const {
  size_t low = 0;
  size_t high = namesToIds_.size;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    const int order = CompareNames(namesToIds_[middle].name, name);
    if (order == 0) return namesToIds_[middle].id;
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return kMessageIdNone;
}

// Returns the class's record, creating records up to its index on demand. The pointer is into
// records_ and holds only until that array grows again, so callers use it at once.
MessageHandlerRecord* MessageRegistry::RecordFor(const TypeInfo* typeInfo) {
  if (typeInfo == nullptr || typeInfo->firstTreeIndex < 0) {
    ENGINE_ERROR("A message handler was registered for class '%s', which has no class-tree index",
                 typeInfo != nullptr && typeInfo->className != nullptr ? typeInfo->className : "");
    return nullptr;
  }
  size_t needed = static_cast<size_t>(typeInfo->firstTreeIndex) + 1;
  if (rootTypeInfo_ != nullptr && rootTypeInfo_->firstTreeIndex >= 0) {
    // One past the last index below the root. Covering the whole subtree at once gives classes
    // without handlers of their own a record to inherit into; without it a derived class with a
    // high index would have no column in the matrix. With root index 0, 120 classes and a handler
    // for index 7, 120 records are made, not 8.
    const size_t rootEnd = static_cast<size_t>(rootTypeInfo_->firstTreeIndex + rootTypeInfo_->subtreeCount);
    if (rootEnd > needed) needed = rootEnd;
  }
  if (records_.size < needed) {
    if (!records_.ReserveElements(needed)) return nullptr;
    while (records_.size < needed) {
      // The empty braces null the default handler and its query, which have no initializers of
      // their own.
      MessageHandlerRecord* record = records_.PushBack(MessageHandlerRecord{});
      record->handlers.tag = kMemoryTagMessages;
      record->parameterTypes.tag = kMemoryTagMessages;
    }
  }
  return &records_[static_cast<size_t>(typeInfo->firstTreeIndex)];
}

// Works only between the numbering and BuildHandledMatrix: the id must exist already, and a
// handler added after the build has no bit until the next one. A refused registration is reported
// and dropped.
void MessageRegistry::RegisterHandler(const TypeInfo* typeInfo, const MessageDescriptor& descriptor,
                                      MessageHandler handler, TypeInfo* parameterType) {
  if (descriptor.messageId < 0) {
    ENGINE_ERROR("A handler of class '%s' was registered for message '%s', which has no id",
                 typeInfo != nullptr && typeInfo->className != nullptr ? typeInfo->className : "", descriptor.name);
    return;
  }
  if (MessageHandlerRecord* record = RecordFor(typeInfo)) record->Set(descriptor.messageId, handler, parameterType);
}

// Needs the class's tree index but no message id. It replaces handler and query together, so a
// null query also removes an earlier one.
void MessageRegistry::SetDefaultHandler(const TypeInfo* typeInfo, MessageHandler handler,
                                        MessageHandlesQuery handlesQuery) {
  if (MessageHandlerRecord* record = RecordFor(typeInfo)) {
    record->defaultHandler = handler;
    record->handlesQuery = handlesQuery;
  }
}

void MessageRegistry::InheritHandlers() {
  // A parent's tree index is below its children's, so it has inherited from its own ancestors
  // before they inherit from it.
  for (size_t index = 0; index < records_.size; ++index) {
    const TypeInfo* type = typeTable_ != nullptr && index < static_cast<size_t>(typeTable_->count)
                               ? typeTable_->types[index]
                               : nullptr;
    if (type == nullptr) continue;
    // The chain is walked from the nearest ancestor up, and since InheritFrom fills only empty
    // entries, the nearest handler wins. An ancestor without a record is passed over and the walk
    // goes on above it.
    for (const TypeInfo* ancestor = type->parent; ancestor != nullptr; ancestor = ancestor->parent) {
      if (ancestor->firstTreeIndex < 0 || static_cast<size_t>(ancestor->firstTreeIndex) >= records_.size) continue;
      records_[index].InheritFrom(records_[static_cast<size_t>(ancestor->firstTreeIndex)]);
    }
  }
}

// Each message is a row and each class a column: with 3 classes, message 2 and class 1 use bit 2 *
// 3 + 1 = 7. Inheritance runs first because the bits are read from the completed records.
void MessageRegistry::BuildHandledMatrix() {
  InheritHandlers();
  // Zero counts keep look-ups and sends out of the matrix while it is rebuilt, and leave them
  // delivering nothing if the build fails.
  messageCount_ = 0;
  classCount_ = 0;
  // Multiplied in 64 bits so that a product too large for the 32-bit bit index is noticed instead
  // of wrapping round.
  const uint64_t bits = static_cast<uint64_t>(namesToIds_.size) * records_.size;
  if (bits > UINT32_MAX || !handled_.Resize(0, false) || !handled_.Resize(static_cast<uint32_t>(bits), false)) {
    ENGINE_ERROR("The message matrix of %zu messages and %zu classes could not be built", namesToIds_.size,
                 records_.size);
    return;
  }
  const uint32_t messageCount = static_cast<uint32_t>(namesToIds_.size);
  const uint32_t classCount = static_cast<uint32_t>(records_.size);
  for (uint32_t classIndex = 0; classIndex < classCount; ++classIndex) {
    const MessageHandlerRecord& record = records_[classIndex];
    for (uint32_t id = 0; id < messageCount; ++id) {
      const MessageDescriptor& message = descriptors_[id];
      const bool explicitHandler = id < record.handlers.size && record.handlers[id] != nullptr;
      // No receiver is at hand here, so a default handler's query isn't asked. A set bit therefore
      // means the class may handle the message; CanHandle gives the answer for one object.
      bool handles = explicitHandler ||
                     (record.defaultHandler != nullptr && (message.flags & kMessageDefaultHandled) != 0);
      if (explicitHandler) {
        TypeInfo* expected = id < record.parameterTypes.size ? record.parameterTypes[id] : nullptr;
        // A handler expecting another type would misread the payload, so its bit stays clear and
        // sends skip the class. A null expectation skips the check. As inheritance has already
        // run, the mismatch is reported for each class that inherited the handler.
        if (expected != nullptr && expected != message.parameterType) {
          const TypeInfo* type = GetTypeOfTreeIndex(classIndex);
          ENGINE_ERROR("Message '%s': the handler of class index %u (%s) expects '%s' but the message carries '%s'",
                       message.name, classIndex, type != nullptr && type->className ? type->className : "",
                       expected->className ? expected->className : "",
                       message.parameterType != nullptr && message.parameterType->className
                           ? message.parameterType->className
                           : "");
          handles = false;
        }
      }
      if (handles) BitArray::AssignBit(handled_[id * classCount + classIndex], true);
    }
  }
  // Published last, once the bits are complete; from here on sends are delivered.
  messageCount_ = messageCount;
  classCount_ = classCount;
}

void MessageRegistry::Clear() {
  typeTable_ = nullptr;
  rootTypeInfo_ = nullptr;
  messageCount_ = 0;
  classCount_ = 0;
  handled_.Resize(0, false);
  // The records' own arrays must go first, as they can be reached only through the array freed
  // next.
  for (MessageHandlerRecord& record : records_) record.FreeStorage();
  FreeArray(records_);
  FreeArray(descriptors_);
  FreeArray(namesToIds_);
}

// Answers from the records, not the matrix, so a delivery switched off through SetHandled does not
// change the result. A negative id becomes a huge unsigned number and fails the same range test as
// one that is too large.
bool MessageRegistry::CanHandle(Object* receiver, uint32_t classIndex, int32_t messageId) const {
  if (classIndex >= records_.size || static_cast<size_t>(messageId) >= descriptors_.size) return false;
  return records_[classIndex].CanHandle(receiver, descriptors_[static_cast<size_t>(messageId)]);
}

const char* MessageRegistry::GetMessageName(int32_t messageId) const {
  return static_cast<size_t>(messageId) < descriptors_.size ? descriptors_[static_cast<size_t>(messageId)].name
                                                             : nullptr;
}

TypeInfo* MessageRegistry::GetMessageParameterType(int32_t messageId) const {
  return static_cast<size_t>(messageId) < descriptors_.size
             ? descriptors_[static_cast<size_t>(messageId)].parameterType
             : nullptr;
}

// Returned by value, so the result does not point into a table that a renumbering or Clear frees.
MessageDescriptor MessageRegistry::GetMessageDescriptor(int32_t messageId) const {
  if (static_cast<size_t>(messageId) < descriptors_.size) return descriptors_[static_cast<size_t>(messageId)];
  return {nullptr, 0, kMessageIdNone, nullptr, 0};
}

// A local static is built at the first call, whichever source file's start-up code makes it.
MessageRegistry& GetMessageRegistry() {
  static MessageRegistry registry;
  return registry;
}

bool SendMessageToEntity(Entity* entity, const MessageDescriptor& descriptor, const MessagePayload& payload) {
  const MessageRegistry& registry = GetMessageRegistry();
  const int32_t id = descriptor.messageId;
  // Nothing is handled before the matrix exists (and an unnumbered message by no one).
  if (static_cast<uint32_t>(id) >= registry.GetMessageCount()) return true;
  const uint32_t classCount = registry.GetClassCount();
  // The matrix address and the row are taken once for the whole send, so a handler must not
  // rebuild the matrix or clear the registry.
  const uint32_t* words = registry.GetHandledMatrix().words;
  const uint32_t row = static_cast<uint32_t>(id) * classCount;
  // The handler may destroy the Entity (and the deletion thread may free it); the send stops then.
  const ObjectSurvivalCheck entityAlive(entity);
  // The count is read again on every step: handlers may add or remove components.
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    // Copied rather than referenced, since a handler that adds or removes components may move the
    // Entity's slots.
    const ComponentSlot slot = entity->GetComponentSlot(i);
    if (slot.classIndex >= classCount) continue;
    const uint32_t bit = row + slot.classIndex;
    // The upper part of the index picks the 32-bit word and the low five bits the place in it: bit
    // 70 is bit 6 of word 2.
    if (((words[bit >> 5] >> (bit & 31)) & 1u) == 0) continue;
    registry.GetRecord(slot.classIndex).Dispatch(slot.component, id, payload);
    // Tested before the loop condition touches the Entity again. Slots that were skipped ran no
    // handler and need no test.
    if (!entityAlive.Survived()) return false;
  }
  return true;
}

void SendMessageToObject(Object* object, const MessageDescriptor& descriptor, const MessagePayload& payload) {
  const MessageRegistry& registry = GetMessageRegistry();
  const uint32_t classIndex = object->GetClassTreeIndex();
  if (!registry.IsHandled(descriptor.messageId, classIndex)) return;
  // The last use of the object here, so a handler that destroys it leaves nothing behind to be
  // read.
  registry.GetRecord(classIndex).Dispatch(object, descriptor.messageId, payload);
}

bool Entity::CanAnyComponentHandle(const MessageDescriptor& descriptor) const {
  const MessageRegistry& registry = GetMessageRegistry();
  for (const ComponentSlot& slot : GetComponentSlots()) {
    // The bit is a cheap first filter and also respects classes switched off or refused for a type
    // mismatch. Only then is the record asked about this component, where a default handler may
    // decline.
    if (!registry.IsHandled(descriptor.messageId, slot.classIndex)) continue;
    if (registry.GetRecord(slot.classIndex).CanHandle(slot.component, descriptor)) return true;
  }
  return false;
}

void SetClassTransformMessages(ClassId classId, bool enabled) {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr) return;
  const ClassRange range = registry->GetClassRange(classId);
  // An empty range means the class has no place in the tree and thus no column.
  if (range.subtreeCount <= 0) return;
  // Changes the column of this class alone; derived classes keep their own bits. Enabling does not
  // ask for a handler: without one, Dispatch falls back to the default handler or does nothing.
  // Before the matrix is built the call has no effect, and a rebuild sets the bit from the
  // handlers again.
  GetMessageRegistry().SetHandled(TransformChangedMessage.messageId, static_cast<uint32_t>(range.firstTreeIndex), enabled);
}
