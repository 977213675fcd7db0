#include "app/message_link_list.h"

#include "foundation/reporting/report.h"

namespace {

void SendThroughObjects(Object* receiver, const MessageDescriptor& message, const MessagePayload& data) {
  SendMessageToObject(receiver, message, data);
}
MessageLinkSender gSender = &SendThroughObjects;

// Growth doubles the capacity (1 from 0); false when the entries could not grow.
bool Append(DynamicArray<MessageLinkEntry>& entries, MessageLinkSide* peer, int32_t backIndex) {
  if (entries.PushBack(MessageLinkEntry{peer, backIndex}) != nullptr) return true;
  ENGINE_ERROR("A message link could not be stored: out of memory for %zu entries", entries.size + 1);
  return false;
}

// Moves the last entry of list into index and tells the moved entry's partner where it went.
void RemoveEntry(MessageLinkList& list, int32_t index) {
  int32_t last = static_cast<int32_t>(list.entries.size) - 1;
  // A single link removed here is no longer attached: it must not detach from this list again.
  MessageLinkEntry removed = list.entries[index];
  if (removed.backIndex == -1) {
    auto* link = static_cast<MessageLink*>(removed.peer);
    link->list = nullptr;
    link->index = -1;
  }
  if (index != last) {
    MessageLinkEntry moved = list.entries[last];
    list.entries[index] = moved;
    if (moved.backIndex == -1) {
      static_cast<MessageLink*>(moved.peer)->index = index;
    } else {
      static_cast<MessageLinkList*>(moved.peer)->entries[moved.backIndex].backIndex = index;
    }
  }
  --list.entries.size;
}

}  // namespace

// Tests replace the sender here; `game` delivers with SendMessageToObject.
void SetMessageLinkSender(MessageLinkSender sender) { gSender = sender != nullptr ? sender : &SendThroughObjects; }

int MessageLink::Detach() {
  if (list != nullptr) list->RemoveAt(index);  // clears list and index
  return 0;
}

bool MessageLinkList::Reserve(size_t count) { return entries.ReserveElements(count); }

bool MessageLinkList::Connect(MessageLinkList& other) {
  // Room on both sides first, so that a failure leaves neither side with half a link.
  if (!entries.ReserveElements(entries.size + 1) || !other.entries.ReserveElements(other.entries.size + 1)) {
    ENGINE_ERROR("Two message link lists could not be connected: out of memory");
    return false;
  }
  int32_t otherIndex = static_cast<int32_t>(other.entries.size);
  int32_t ownIndex = static_cast<int32_t>(entries.size);
  if (&other == this) ++otherIndex;  // a list linked to itself holds both halves
  Append(entries, &other, otherIndex);
  Append(other.entries, this, ownIndex);
  return true;
}

bool MessageLinkList::Attach(MessageLink& link) {
  link.Detach();
  if (!Append(entries, &link, -1)) return false;
  link.list = this;
  link.index = static_cast<int32_t>(entries.size) - 1;
  return true;
}

void MessageLinkList::RemoveAt(int32_t index) { RemoveEntry(*this, index); }

void MessageLinkList::DisconnectAll() {
  for (size_t i = 0; i < entries.size; ++i) {
    MessageLinkEntry entry = entries[i];
    if (entry.backIndex == -1) {
      auto* link = static_cast<MessageLink*>(entry.peer);
      link->list = nullptr;
      link->index = -1;
    } else if (entry.peer != this) {
      RemoveEntry(*static_cast<MessageLinkList*>(entry.peer), entry.backIndex);
    }
  }
  entries.FreeStorage();
  entries.data = nullptr;
  entries.size = 0;
  entries.capacity = 0;
}

void MessageLinkList::Broadcast(const MessageDescriptor& message, const MessagePayload& data) {
  for (int64_t i = static_cast<int64_t>(entries.size) - 1; i >= 0;) {
    gSender(entries[static_cast<size_t>(i)].peer->owner, message, data);
    int64_t count = static_cast<int64_t>(entries.size);
    i = (count < i ? count : i) - 1;
  }
}

void MessageLinkList::BroadcastNoData(const MessageDescriptor& message) {
  const MessagePayload zero{nullptr, 0, 0};
  Broadcast(message, zero);
}
