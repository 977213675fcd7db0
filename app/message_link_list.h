// Two-way links between engine objects, so that one object can send an engine message to every
// object linked to it and either side can drop a link in constant time. A MessageLinkList belongs to
// an object with many links, a MessageLink to an object with at most one. Every link is stored on
// both sides, each remembering where the other keeps its half; a removal moves the last entry into
// the hole and repairs the moved entry's partner. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/entities/component_messages.h"

class Object;
class MessageLinkList;

// The part both sides begin with: the object that receives messages sent to this side.
struct MessageLinkSide {
  Object* owner = nullptr;
};

struct MessageLinkEntry {
  MessageLinkSide* peer;  // the partner list, or the partner MessageLink when backIndex is -1
  int32_t backIndex;      // the index of the partner's half in the partner list
};

class MessageLink : public MessageLinkSide {
 public:
  MessageLink() = default;
  // A list must never keep a link that is gone.
  ~MessageLink() { Detach(); }
  MessageLink(const MessageLink&) = delete;
  MessageLink& operator=(const MessageLink&) = delete;

  // Removes the link from its list, when linked; returns 0.
  int Detach();

  MessageLinkList* list = nullptr;
  int32_t index = -1;
};

class MessageLinkList : public MessageLinkSide {
 public:
  MessageLinkList() { entries.tag = kMemoryTagDefault; }
  ~MessageLinkList() { DisconnectAll(); }
  MessageLinkList(const MessageLinkList&) = delete;
  MessageLinkList& operator=(const MessageLinkList&) = delete;

  bool Reserve(size_t count);
  // Links the two lists both ways. False (nothing linked) when either list could not grow.
  bool Connect(MessageLinkList& other);
  // Links a single link to this list, detaching it from any list first. False when the list could
  // not grow; the link is then unlinked.
  bool Attach(MessageLink& link);
  // Removes the entry at index; the last entry moves into its place.
  void RemoveAt(int32_t index);
  // Drops every link on both sides and frees the entries.
  void DisconnectAll();
  // Sends the message to the owner of every linked side, from the last entry to the first. A
  // receiver may remove links meanwhile: the walk goes on below the smaller of the current count and
  // the index just visited.
  void Broadcast(const MessageDescriptor& message, const MessagePayload& data);
  // Broadcast with a zero-filled payload.
  void BroadcastNoData(const MessageDescriptor& message);

  DynamicArray<MessageLinkEntry> entries;
};

// How Broadcast delivers; SendMessageToObject unless a test installs a stand-in (null restores it).
using MessageLinkSender = void (*)(Object* receiver, const MessageDescriptor& message, const MessagePayload& data);
void SetMessageLinkSender(MessageLinkSender sender);
