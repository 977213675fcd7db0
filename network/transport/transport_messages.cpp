/*
 * Carries messages between the caller's thread and the worker's data packets. Outgoing, SendOnHost
 * or a prepared multi-send puts nodes into a connection's queue; RunSendStep packs them into the
 * pending packet, and reliable ones stay in a ring, with a resend timer, until
 * ProcessAcknowledgements finds them confirmed. Incoming, HandleDataMessages applies the channel
 * rules and queues nodes that point into the received packet, and ReceiveOnTransportHost copies
 * them out and reports connection events. The two threads meet in queues, exchanged slots and
 * atomics, so each function belongs to one side. ReleaseConnectionMessages must run before
 * ResetConnectionMessages clears a used connection.
 */
#include "network/transport/transport_messages.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "network/transport/transport_bytes.h"
#include "network/transport/transport_flow.h"
#include "network/transport/transport_relay.h"

namespace {

// What HandleDataMessages does with the node next. Queue: it pushes the node. Held: the node is
// already in a slot, a ring or the queue and must not be released. KeepOpen: the node is released
// and its id stays unacknowledged, so the peer's resend gets another chance. Commit: the node is
// released but its id is acknowledged, so the peer stops sending it.
enum Delivery { kDeliverQueue, kDeliverHeld, kDropKeepOpen, kDropCommit };

// Send intervals a busy connection may fall behind its schedule and still catch up.
constexpr uint32_t kMostOwedIntervals = 2;

// The length field's 15 bits hold a whole message, header included; bit 15 marks a combined one.
constexpr uint32_t kLongestMessage = 0x7FFF;

// The acquire load makes what the other thread wrote before its releasing store of the state
// visible to the code that acts on that state.
uint32_t LoadSlotState(const ConnectionSlot& slot) { return slot.state.load(std::memory_order_acquire); }

bool IsReliable(uint8_t flags) { return (flags & kChannelFlagReliable) != 0; }
bool IsFragmented(uint8_t flags) { return (flags & kChannelFlagFragmented) != 0; }
bool IsNewestOnly(uint8_t flags) { return (flags & kChannelFlagNewestOnly) != 0; }
bool IsSequenced(uint8_t flags) { return (flags & kChannelFlagSequenced) != 0; }
// The 8-bit rule: newer when larger by 1..127 or smaller by 128..255.
bool IsNewer8(uint8_t value, uint8_t last) {
  // The subtraction wraps modulo 256, so the order survives the wrap of the counter: 3 after 254
  // gives a difference of 5 and is newer, 254 after 3 gives 251 and is not. Equal values give 0,
  // so a repeat is not newer.
  const uint8_t difference = static_cast<uint8_t>(value - last);
  return difference >= 1 && difference <= 128;
}

// Width of the receive window for reliable ids. It matches the mask that Flush writes: 64 bits for
// ack kind 2 and 32 bits for kind 1.
uint32_t WindowBits(const TransportConnection& connection) {
  return connection.settings->settings.ackKind == 2 ? 64 : 32;
}
// Shifting a 64-bit value by 64 is undefined, so the full width has its own case; 32 bits give
// 0xFFFFFFFF.
uint64_t WindowFull(uint32_t bits) { return bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

// The placement new resets every field to its default, so a reused block carries nothing over from
// its last message. Null when the pool has no block.
MessageNode* NewNode(PacketPool* pool, bool event) {
  void* block = event ? pool->TakeEventNode() : pool->TakeNode();
  return block != nullptr ? new (block) MessageNode : nullptr;
}

// Who releases a node depends on the pool's owner: the worker owns event nodes and receive
// buffers, the caller owns send nodes and message buffers.
void WorkerReleaseSendNode(TransportHost* host, MessageNode* node) {
  if (node->buffer != nullptr) ReleaseBufferRemote(&host->pools->messageBuffers, node->buffer);
  node->buffer = nullptr;
  ReleaseNodeRemote(host->sendNodes, node);
}
void WorkerReleaseEventNode(TransportHost* host, MessageNode* node) {
  if (node->buffer != nullptr) ReleaseBuffer(&host->pools->receive, node->buffer);
  host->eventNodes->allocator.Deallocate(node);
}
void CallerReleaseSendNode(TransportHost* host, MessageNode* node) {
  if (node->buffer != nullptr) ReleaseBuffer(&host->pools->messageBuffers, node->buffer);
  host->sendNodes->allocator.Deallocate(node);
}
void CallerReleaseEventNode(TransportHost* host, MessageNode* node) {
  if (node->buffer != nullptr) ReleaseBufferRemote(&host->pools->receive, node->buffer);
  node->buffer = nullptr;
  ReleaseNodeRemote(host->eventNodes, node);
}

template <typename T>
T* NewArray(uint32_t count) {
  // A count of 0 still allocates one element's room, so a null result means lack of memory and
  // nothing else.
  void* memory = AllocateAligned(sizeof(T) * (count == 0 ? 1 : count), kMemoryTagTransport, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  T* items = static_cast<T*>(memory);
  for (uint32_t i = 0; i < count; ++i) new (&items[i]) T;
  return items;
}
template <typename T>
void DeleteArray(T* items, uint32_t count) {
  if (items == nullptr) return;
  // Runs one destructor per element, so the count must be the one the array was built with.
  for (uint32_t i = 0; i < count; ++i) items[i].~T();
  FreeTagged(items, kMemoryTagTransport);
}

// Both creation and destruction size the channel arrays with this sum, so the layout's channel
// counts must not change while the arrays exist.
uint32_t ChannelTotal(const TransportHost* host) {
  uint32_t total = 0;
  for (uint32_t id = 0; id < host->layout.connectionCount; ++id) {
    total += host->layout.ForConnection(id).settings.channelCount;
  }
  return total;
}

// ---- worker: acknowledgements and the reliable window ----

void ProcessAcknowledgements(HostEndpoint* endpoint, TransportConnection& connection, uint16_t newest, uint64_t mask) {
  // How many ids the peer's newest lies behind the last one sent, modulo 65536. An id that was not
  // sent yet wraps to a large distance and is ignored by the next test.
  const uint16_t distance = static_cast<uint16_t>(connection.outgoingMessageId - newest);
  if (distance >= 513) return;
  const uint32_t slots = connection.ringSlots;
  // Bits beyond the ring have no slot to match. With 64 slots the mask already has the right
  // width, and a shift by 64 would be undefined.
  if (slots < 64) mask &= (uint64_t{1} << slots) - 1;
  for (uint32_t bit = 0; bit < slots && (mask >> bit) != 0; ++bit) {
    const uint32_t age = distance + bit;
    // Older than the oldest message still tracked; later bits are older still. The test also keeps
    // age below slots, so the slot computation cannot go below zero.
    if (age >= connection.ringCount) break;
    if (((mask >> bit) & 1) == 0) continue;
    // Ids occupy consecutive slots and ringNewest holds the last id sent. With 32 slots, last id
    // 10 in slot 9 and a peer's newest of 8, bit 0 has age 2 and lands in slot 7, where id 8 was
    // stored.
    const uint32_t slot = (connection.ringNewest + slots - age) % slots;
    if (connection.ringAcked[slot] != 0) continue;
    connection.ringAcked[slot] = 1;
    if (MessageNode* node = connection.ring[slot]) {
      // The timer link lives inside the node, so it has to leave the wheel before the node's
      // memory goes back to the pool.
      Unschedule(&endpoint->wheel, &node->timer);
      WorkerReleaseSendNode(endpoint->host, node);
      connection.ring[slot] = nullptr;
    }
  }
  // The ring shrinks from its oldest end alone. If ids 1 to 3 are out and 2 and 3 are confirmed,
  // the count stays 3; once 1 is confirmed it falls to 0. A single missing message can therefore
  // hold the whole ring full.
  while (connection.ringCount > 0) {
    const uint32_t oldest = (connection.ringNewest + slots - (connection.ringCount - 1u)) % slots;
    if (connection.ringAcked[oldest] == 0) break;
    --connection.ringCount;
  }
}

// Decides whether a reliable id is new. HandleDataMessages calls it first without commit, as a
// test, and again with commit once the channel has taken the message or dropped it for good. Bit n
// of ackMask stands for the id n below the newest, so the same mask serves as duplicate filter and
// as the acknowledgement sent back.
bool TryReliableId(TransportConnection& connection, uint16_t id, bool commit) {
  const uint32_t bits = WindowBits(connection);
  const uint64_t full = WindowFull(bits);
  const uint16_t newest = connection.newestReceivedMessageId;
  const uint16_t behind = static_cast<uint16_t>(newest - id);
  // The newest id minus this one, modulo 65536: a large result means that the id lies ahead. For
  // newest 10 and id 12, behind is 65534 and ahead is 2.
  if (behind > 32766) {
    const uint32_t ahead = static_cast<uint16_t>(id - newest);
    if (ahead > bits) {
      LogFormatted("Transport: reliable message %u is too far ahead of %u\n", static_cast<unsigned>(id),
                   static_cast<unsigned>(newest));
      return false;
    }
    // The credit is granted even when the id is then refused. A peer that repeats a message may
    // have missed the acknowledgement, so it has to be sent again.
    connection.ackFlushCredit = 3;
    // The bits that advancing shifts out must all be set: no older message may still be missing.
    const uint64_t shiftedOut = ahead == bits ? full : (full >> (bits - ahead)) << (bits - ahead);
    // Sliding past a message that has not arrived would lose track of it, since it could then
    // neither be accepted nor reported missing. The new message is refused instead and comes again
    // by the peer's resend.
    if ((connection.ackMask & shiftedOut) != shiftedOut) return false;
    if (commit) {
      // Opens a clear bit for each id skipped. With newest 0 and a full mask, id 3 shifts by 3 and
      // sets bit 0, leaving bits 1 and 2 clear for the missing ids 2 and 1. A shift by the full 64
      // bits would be undefined, hence the separate case.
      connection.ackMask = ahead >= bits ? 0 : (connection.ackMask << ahead) & full;
      connection.ackMask |= 1;
      connection.newestReceivedMessageId = id;
    }
    return true;
  }
  // Below the window there is no bit left to tell a repeat from a first arrival, so the id counts
  // as already handled.
  if (behind >= bits) return false;
  connection.ackFlushCredit = 3;
  const uint64_t bit = uint64_t{1} << behind;
  if ((connection.ackMask & bit) != 0) return false;
  if (commit) connection.ackMask |= bit;
  return true;
}

// Takes over the node whatever the outcome: a full queue releases it. The counter grows by queued
// nodes alone, which is what the received-message statistics add up.
bool PushEventNode(TransportHost* host, MessageNode* node, uint32_t* queued) {
  if (host->eventNodes->PushEvent(node)) {
    ++*queued;
    return true;
  }
  WorkerReleaseEventNode(host, node);
  return false;
}

// The channel rules of an arriving message; header points at its first byte.
Delivery DeliverByChannel(TransportHost* host, TransportConnection& connection, WorkerChannel& channel,
                          MessageNode* node, const uint8_t* header, uint32_t* queued) {
  const uint8_t flags = channel.flags;
  // The fields that depend on the channel kind follow the channel byte and the two length bytes,
  // and on reliable channels also the two-byte message id.
  const uint8_t* fields = header + (IsReliable(flags) ? 5 : 3);
  if (IsFragmented(flags)) {
    node->fragmentGroup = fields[0];
    node->fragmentIndex = fields[1];
    node->fragmentCount = fields[2];
    if (node->fragmentCount == 0 || node->fragmentCount > 128 || node->fragmentIndex >= node->fragmentCount) {
      LogFormatted("Transport: fragment %u of %u is dropped\n", static_cast<unsigned>(node->fragmentIndex),
                   static_cast<unsigned>(node->fragmentCount));
      return kDropCommit;
    }
    if (IsReliable(flags)) {
      // Reliable fragments are taken one group at a time. The first fragment of the expected group
      // opens it and sets how many are outstanding; for a group of 3 the counter goes 3, 2, 1, 0.
      // Repeats do not disturb the count because TryReliableId has already refused them.
      if (channel.fragmentsOutstanding == 0) {
        // Group 0 means no group, so 255 is followed by 1, just as on the sending side.
        const uint8_t expected = channel.lastReceived == 255 ? 1 : static_cast<uint8_t>(channel.lastReceived + 1);
        // A fragment of a later group that overtakes the current one is left unacknowledged and
        // returns by resend. The caller's assembly holds one group, so letting it through would
        // throw away the unfinished one.
        if (node->fragmentGroup != expected) return kDropKeepOpen;
        channel.lastReceived = expected;
        channel.fragmentsOutstanding = node->fragmentCount;
        channel.groupCount = node->fragmentCount;
      } else if (node->fragmentGroup != channel.lastReceived) {
        return kDropKeepOpen;
      } else if (node->fragmentCount != channel.groupCount) {
        LogFormatted("Transport: a fragment whose count differs from its group's is dropped\n");
        return kDropCommit;
      }
      --channel.fragmentsOutstanding;
    }
    return kDeliverQueue;
  }
  if (IsNewestOnly(flags)) {
    const uint8_t sequence = fields[0];
    if (!IsNewer8(sequence, channel.lastReceived)) return kDropCommit;
    channel.lastReceived = sequence;
    // The slot holds at most one unread node. If one was there, its placeholder still waits in the
    // event queue and will pick up the new node, so the old one can be released and nothing more
    // is queued.
    void* older = ExchangeSlot(&channel.caller->receiveNewest, node);
    if (older != nullptr) {
      WorkerReleaseEventNode(host, static_cast<MessageNode*>(older));
      return kDeliverHeld;
    }
    // The slot was empty, so a node without a buffer goes into the event queue to mark the
    // message's turn. The caller swaps it for whatever the slot holds when it gets there.
    MessageNode* placeholder = NewNode(host->eventNodes, false);
    if (placeholder != nullptr) {
      placeholder->hostTag = node->hostTag;
      placeholder->hostId = node->hostId;
      placeholder->connectionId = node->connectionId;
      placeholder->channel = node->channel;
      PushEventNode(host, placeholder, queued);
    }
    return kDeliverHeld;
  }
  if (IsSequenced(flags)) {
    const uint8_t sequence = fields[0];
    // Without a ring the channel is unreliable: a late message is dropped rather than waited for,
    // and gaps are accepted.
    if (channel.ordering == nullptr) {
      if (!IsNewer8(sequence, channel.lastReceived)) return kDropCommit;
      channel.lastReceived = sequence;
      return kDeliverQueue;
    }
    OrderingRing& ring = *channel.ordering;
    // Distance from the sequence the caller needs next, modulo 256. Expecting 5, a 7 gives 2,
    // while an outdated 4 gives 255 and fails the range test below.
    const uint8_t distance = static_cast<uint8_t>(sequence - ring.nextExpected);
    if (distance >= kOrderingRingSize) {
      LogFormatted("Transport: message %u is too far ahead of %u; it waits for its resend\n",
                   static_cast<unsigned>(sequence), static_cast<unsigned>(ring.nextExpected));
      return kDropKeepOpen;
    }
    // The ring's position belongs to nextExpected. At position 4 with 5 expected, sequence 7 goes
    // to slot 6 and waits there until 5 and 6 have come.
    const uint32_t slot = (ring.position + distance) % kOrderingRingSize;
    if (ring.slots[slot] != nullptr) return kDropCommit;
    ring.slots[slot] = node;
    // Hands over the unbroken run that starts at the expected sequence and stops at the first gap.
    // One late message can thus release many waiting ones, the new node among them.
    while (MessageNode* next = ring.slots[ring.position]) {
      ring.slots[ring.position] = nullptr;
      PushEventNode(host, next, queued);
      // The position wraps at the ring's size and the sequence at 256. As 256 is no multiple of
      // 66, neither can be computed from the other, and both must advance together.
      ring.position = static_cast<uint8_t>((ring.position + 1) % kOrderingRingSize);
      ++ring.nextExpected;
    }
    (void)connection;
    return kDeliverHeld;
  }
  return kDeliverQueue;
}

// ---- worker: sending ----

void AppendMessage(PacketBuffer* packet, const MessageNode* node, const WorkerChannel& channel) {
  uint8_t* out = packet->Bytes() + packet->length;
  // Copies the message with its header space, then writes the header over it in the packet. The
  // node's own buffer stays untouched, so the same node can be appended again for a resend with
  // the same id and sequence.
  std::memcpy(out, node->data, node->length);
  out[0] = node->channel;
  // The length covers header and payload. It must stay below 0x8000, as the top bit tells the
  // receiver that the payload is a list of prefixed entries.
  StoreBigEndian16(out + 1, static_cast<uint16_t>(node->length | (node->combined != 0 ? 0x8000 : 0)));
  uint32_t position = 3;
  if (IsReliable(channel.flags)) {
    StoreBigEndian16(out + 3, node->readOffset);
    position = 5;
  }
  if (IsFragmented(channel.flags)) {
    out[position] = node->fragmentGroup;
    out[position + 1] = node->fragmentIndex;
    out[position + 2] = node->fragmentCount;
  } else if ((channel.flags & (kChannelFlagNewestOnly | kChannelFlagSequenced)) != 0) {
    out[position] = node->event;
  }
  packet->length = static_cast<uint16_t>(packet->length + node->length);
}

uint32_t FreeSpace(const PacketBuffer* packet) { return packet->capacity - packet->length; }

// A sent node keeps its message id in readOffset and its sequence byte in event: the buffer may be
// shared by a multi-send, so the header is written into the packet only.
bool WriteHeader(TransportConnection& connection, PacketBuffer* packet, MessageNode* node, WorkerChannel& channel) {
  // Tested before any counter moves, so a message that does not fit uses up neither an id nor a
  // sequence number. The header is counted on top of a length that already includes it; Combine
  // and FillAndFlush reckon with the same rule.
  if (FreeSpace(packet) < uint32_t{node->length} + channel.headerLength) return false;
  if (IsReliable(channel.flags)) node->readOffset = ++connection.outgoingMessageId;
  if (!IsFragmented(channel.flags) && (channel.flags & (kChannelFlagNewestOnly | kChannelFlagSequenced)) != 0) {
    // Counts up before use, so the first message carries 1. That agrees with the receiver, whose
    // last received sequence starts at 0 and whose ordering ring first expects 1.
    node->event = ++channel.outgoingSequence;
  }
  AppendMessage(packet, node, channel);
  return true;
}

// Gathers following messages of the same channel into the first one, so that they share one
// header, one id and one resend. Each payload gets its length in front. The first message that
// cannot join has already left the queue and is kept in pendingMessage for the next round.
void Combine(TransportHost* host, TransportConnection& connection, MessageNode* first, uint32_t freeSpace) {
  const ConnectionSettings& settings = connection.settings->settings;
  // CopyOut picks the same width from its own settings, so both ends need to agree on whether
  // maxCombinedSize is below 256.
  const uint32_t prefix = settings.maxCombinedSize < 256 ? 1 : 2;
  const uint32_t header = connection.channelRecords[first->channel].headerLength;
  SpscQueue* queue = connection.slot->outgoingQueue;
  MessageNode* next = static_cast<MessageNode*>(queue->Pop());
  if (next == nullptr) return;
  const uint32_t bufferRoom =
      first->buffer->capacity < kLongestMessage ? first->buffer->capacity : kLongestMessage;
  // Nothing has been changed up to here, so a first message without a partner leaves as an
  // ordinary one. Passing this test also keeps the subtractions for the remaining room from
  // wrapping below zero.
  if (next->channel != first->channel || next->buffer == nullptr ||
      freeSpace < uint32_t{first->length} + next->length + 2 * prefix ||
      uint32_t{first->length} + next->length + 2 * prefix > bufferRoom) {
    connection.pendingMessage = next;
    return;
  }
  auto writePrefix = [&](uint8_t* at, uint32_t value) {
    if (prefix == 1) {
      at[0] = static_cast<uint8_t>(value);
    } else {
      StoreBigEndian16(at, static_cast<uint16_t>(value));
    }
  };
  uint8_t* payload = first->data + header;
  const uint32_t firstPayload = first->length - header;
  // Moves the first payload up to make space for its own prefix. The ranges overlap, which memmove
  // permits and memcpy does not.
  std::memmove(payload + prefix, payload, firstPayload);
  writePrefix(payload, firstPayload);
  first->length = static_cast<uint16_t>(first->length + prefix);
  // Room for the combined message under the header-counted-twice rule of Write header.
  uint32_t remaining = freeSpace - header - first->length;
  // Two limits apply at once: the room in the packet and the room in the first message's buffer,
  // where the entries are collected. The smaller one counts.
  if (bufferRoom - first->length < remaining) remaining = bufferRoom - first->length;
  uint32_t appended = 0;
  while (next != nullptr) {
    const uint32_t nextPayload = next->length - header;
    if (next->channel != first->channel || next->buffer == nullptr || appended >= settings.maxCombinedCount ||
        remaining < nextPayload + prefix) {
      break;
    }
    writePrefix(first->data + first->length, nextPayload);
    // Only the payload is copied. The header space of a joined message is dropped, because the
    // combined message has a single header.
    std::memcpy(first->data + first->length + prefix, next->data + header, nextPayload);
    first->length = static_cast<uint16_t>(first->length + prefix + nextPayload);
    remaining -= prefix + nextPayload;
    ++appended;
    WorkerReleaseSendNode(host, next);
    next = static_cast<MessageNode*>(queue->Pop());
  }
  // Either the message that ended the loop or null when the queue ran empty. PutMessage cleared
  // this field before the call, so nothing is overwritten.
  connection.pendingMessage = next;
  first->combined = 1;
}

// Moves one message into the pending packet. True means that the message is dealt with and the
// loop may go on; false means that it stays in pendingMessage for a later step. Reliable nodes
// pass into the resend ring, others are released as soon as their bytes are in the packet.
bool PutMessage(HostEndpoint* endpoint, TransportConnection& connection, MessageNode* node, uint32_t now) {
  TransportHost* host = endpoint->host;
  WorkerChannel& channel = connection.channelRecords[node->channel];
  if (IsNewestOnly(channel.flags)) {
    // Takes the newest message at the last moment, so whatever the caller replaced meanwhile is
    // not sent. The node at hand is either a placeholder or an older message held back by an
    // earlier step, and in both cases the newer one supersedes it.
    MessageNode* newest = static_cast<MessageNode*>(ExchangeSlot(&channel.caller->sendNewest, nullptr));
    if (newest != nullptr) {
      WorkerReleaseSendNode(host, node);
      node = newest;
      connection.pendingMessage = node;
    } else if (node->buffer == nullptr) {
      // A placeholder whose message is already gone from the slot: there is nothing to send, and
      // this counts as success so that the queue moves on.
      WorkerReleaseSendNode(host, node);
      connection.pendingMessage = nullptr;
      return true;
    }
  }
  if (!TakeBandwidth(connection, now, node->length)) return false;
  PacketBuffer* packet = connection.pendingPacket;
  if (IsReliable(channel.flags)) {
    if (connection.ringCount >= connection.ringSlots) return false;
    if (FreeSpace(packet) < uint32_t{node->length} + channel.headerLength) return false;
    connection.pendingMessage = nullptr;
    // Combining rewrites the buffer in place, so it must have no other holder; a multi-send buffer
    // has one reference per user and goes out unchanged. The flags must equal plain reliable
    // because the other kinds carry a sequence or fragment fields for each message.
    if (channel.flags == kChannelFlagReliable && node->length <= connection.settings->settings.maxCombinedSize &&
        node->buffer->referenceCount.load(std::memory_order_acquire) == 1) {
      Combine(host, connection, node, FreeSpace(packet));
    }
    // Cannot fail for lack of room: the space was tested above, and Combine keeps the grown
    // message within the same limit.
    WriteHeader(connection, packet, node, channel);
    connection.lastFlushTime = now;
    // One slot per id, in sending order. ProcessAcknowledgements relies on this to turn an id into
    // a slot, so nothing else may advance the ring or the message id.
    connection.ringNewest = static_cast<uint8_t>((connection.ringNewest + 1) % connection.ringSlots);
    connection.ring[connection.ringNewest] = node;
    connection.ringAcked[connection.ringNewest] = 0;
    ++connection.ringCount;
    // The link last served as a pool or wheel link and has to be blank before it is scheduled.
    node->timer = WheelLink{};
    Schedule(&endpoint->wheel, &node->timer, kWheelResends, ResendDelay(connection, channel.flags), now);
    return true;
  }
  if (!WriteHeader(connection, packet, node, channel)) return false;
  // Cleared before the release below, otherwise the connection would keep a pointer to a freed
  // node and send it again.
  if (connection.pendingMessage == node) connection.pendingMessage = nullptr;
  WorkerReleaseSendNode(host, node);
  return true;
}

// Completes the packet's header, sends it and gives the packet back. The header is written now,
// not when the packet was begun, so the acknowledgements include everything received up to this
// moment. The raised packet counter is also how RunSendStep learns that a packet went out.
void Flush(HostEndpoint* endpoint, TransportConnection& connection) {
  PacketBuffer* packet = connection.pendingPacket;
  if (packet == nullptr) return;
  const uint32_t ackKind = connection.settings->settings.ackKind;
  // The messages were charged one by one in PutMessage; what is left to charge is the packet
  // header.
  ChargeBandwidth(connection, DataHeaderLength(ackKind));
  uint8_t* bytes = packet->Bytes();
  StoreBigEndian16(bytes, connection.remoteConnectionId);
  StoreBigEndian16(bytes + 2, ++connection.outgoingPacketCounter);
  StoreBigEndian16(bytes + 4, connection.incarnationId);
  if (ackKind == 1) {
    StoreBigEndian16(bytes + 6, connection.newestReceivedMessageId);
    StoreBigEndian32(bytes + 8, static_cast<uint32_t>(connection.ackMask));
  } else if (ackKind == 2) {
    StoreBigEndian16(bytes + 6, connection.newestReceivedMessageId);
    // The 64-bit mask travels as two words in host order, low word first.
    StoreLittleEndian32(bytes + 8, static_cast<uint32_t>(connection.ackMask));
    StoreLittleEndian32(bytes + 12, static_cast<uint32_t>(connection.ackMask >> 32));
  }
  ++connection.packetsSentInInterval;
  // A socket that would block is treated like a packet lost on the way and is not logged. Reliable
  // messages in it are still in the ring and go out again when their timers expire.
  if (packet->length > kDataHeaderLength && endpoint->socket != nullptr &&
      SendConnectionDatagram(endpoint, connection, bytes, packet->length) < 0 &&
      !(GetSocketError() == EAGAIN || GetSocketError() == EWOULDBLOCK)) {
    LogFormatted("Transport: sending a data packet to %s failed: %s\n",
                 AddressToText(connection.peerAddress, connection.peerAddressLength).CStr(),
                 FormatSocketError(GetSocketError()));
  }
  ReleaseBuffer(&endpoint->pools->outgoing, packet);
  connection.pendingPacket = nullptr;
}

// Sends the pending packet if it carries messages, or, when it is empty, if an acknowledgement is
// owed and has waited longer than ackDelay. Otherwise the empty packet stays with the connection
// and is used by a later step.
void FlushIfDue(HostEndpoint* endpoint, TransportConnection& connection, uint32_t now) {
  PacketBuffer* packet = connection.pendingPacket;
  if (packet == nullptr) return;
  if (packet->length > DataHeaderLength(connection.settings->settings.ackKind)) {
    Flush(endpoint, connection);
  } else if (connection.ackFlushCredit > 0 &&
             IsAfter(now, connection.lastFlushTime + connection.settings->settings.ackDelay)) {
    // Each packet sent purely for acknowledgement spends one credit. A reliable arrival sets the
    // credit to 3, so an acknowledgement without data is repeated up to three times in case some
    // are lost, and then the line falls silent.
    --connection.ackFlushCredit;
    connection.lastFlushTime = now;
    Flush(endpoint, connection);
  }
}

// True when the connection has a packet to fill, whether just taken or left from an earlier step
// or a resend.
bool TakePendingPacket(HostEndpoint* endpoint, TransportConnection& connection) {
  if (connection.pendingPacket != nullptr) return true;
  PacketBuffer* packet = endpoint->pools->outgoing.TakeBuffer(connection.settings->settings.packetSize);
  if (packet == nullptr) {
    LogFormatted("Transport: no packet to send on connection %u\n", static_cast<unsigned>(connection.connectionId));
    return false;
  }
  // Starts behind the header, so messages are appended at their final place and Flush fills in the
  // front later. FlushIfDue recognises an empty packet by this same length.
  packet->length = static_cast<uint16_t>(DataHeaderLength(connection.settings->settings.ackKind));
  connection.pendingPacket = packet;
  return true;
}

// The queue was found empty: the caller's next send asks for a send pass when the connection may
// send by then.
void MarkSendIdle(TransportHost* host, TransportConnection& connection) {
  ConnectionSlot& slot = *connection.slot;
  slot.idleSendTime.store(connection.nextSendTime, std::memory_order_relaxed);
  // Already idle: the check below was made when it became so.
  if (slot.sendIdle.load(std::memory_order_relaxed) != 0) return;
  // The flag is raised with a read-modify-write, and the caller looks at it after its push with one
  // on the same word: whichever of the two comes second sees the other's side, so a message queued
  // before the caller could see the flag is seen here instead, and asks for the pass itself.
  slot.sendIdle.exchange(1, std::memory_order_seq_cst);
  // Whoever changes the flag from 1 to 0 owns the request for a send pass. If the caller's
  // exchange came first, this one returns 0 and the worker does not ask a second time.
  if (slot.outgoingQueue->Count() != 0 && slot.sendIdle.exchange(0, std::memory_order_seq_cst) != 0 &&
      host->sendWake != nullptr) {
    host->sendWake->Nudge();
  }
}

// Caller, after a message went into the outgoing queue.
void AnnounceQueuedSend(TransportHost* host, ConnectionSlot& slot) {
  if (host->sendWake == nullptr) return;
  // A read-modify-write, not a plain load: it pairs with the worker's raising of the flag (MarkSendIdle).
  if (slot.sendIdle.fetch_or(0, std::memory_order_seq_cst) == 0) return;
  // Not yet allowed to send: the worker's update at that time takes the message, and no wake is spent.
  if (IsAfter(slot.idleSendTime.load(std::memory_order_relaxed), TransportTimeMs())) return;
  // Claims the pass; a 0 means that the worker got there first. The early return above leaves the
  // flag raised, so a later send, made once the time has come, can still claim it.
  if (slot.sendIdle.exchange(0, std::memory_order_seq_cst) == 0) return;
  SendFromCaller(host, slot);
}

// ---- caller: receiving ----

void ReleaseAssembly(TransportHost* host, FragmentAssembly* assembly) {
  // Empties the fragments and their count but leaves the group number and the expected count,
  // which each caller then sets as its case needs.
  for (MessageNode*& fragment : assembly->fragments) {
    if (fragment != nullptr) CallerReleaseEventNode(host, fragment);
    fragment = nullptr;
  }
  assembly->received = 0;
}

// True when the fragment completed its group.
bool StoreFragment(TransportHost* host, CallerChannel& channel, MessageNode* node) {
  FragmentAssembly* assembly = channel.assembly;
  const uint8_t group = node->fragmentGroup;
  const uint8_t index = node->fragmentIndex;
  const uint8_t count = node->fragmentCount;
  if (assembly == nullptr || count == 0 || count > 128 || index >= count) {
    CallerReleaseEventNode(host, node);
    return false;
  }
  if (assembly->incomingGroup != 0 && group == assembly->incomingGroup) {
    // An expected count of 0 marks a group that CopyOut has already delivered, so late repeats of
    // its fragments are dropped here instead of starting it anew.
    if (assembly->expected == 0 || count != assembly->expected || assembly->fragments[index] != nullptr) {
      CallerReleaseEventNode(host, node);
      return false;
    }
    assembly->fragments[index] = node;
    ++assembly->received;
    // Each index is filled once, so equal counts mean that every fragment from 0 to expected - 1
    // is present. CopyOut depends on this when it reads them without a null test.
    return assembly->received == assembly->expected;
  }
  // A fragment of an older group came too late. The comparison wraps, so group 1 counts as newer
  // than 255, with a difference of 2.
  if (assembly->incomingGroup != 0 && !IsNewer8(group, assembly->incomingGroup)) {
    CallerReleaseEventNode(host, node);
    return false;
  }
  // A newer group displaces an unfinished one: if half of group 7 has arrived when 8 begins, the
  // rest of 7 is given up.
  ReleaseAssembly(host, assembly);
  assembly->incomingGroup = group;
  assembly->expected = count;
  assembly->fragments[index] = node;
  assembly->received = 1;
  return count == 1;
}

// Produced covers a message that was too large as well, because the caller is then told its size;
// nothing means that the node is used up and the next event should be tried.
enum CopyResult { kCopyProduced, kCopyNothing };

// Copies one message into the caller's buffer. When the buffer is too small, receivedSize gives
// the size needed, and the node is kept in currentEvent so that the next receive call can try
// again. When the copy succeeds, the node is released unless it is a combined one with entries
// left.
CopyResult CopyOut(TransportHost* host, MessageNode* node, uint8_t* buffer, uint32_t bufferSize, uint32_t* receivedSize,
                   TransportError* error) {
  ConnectionSlot& slot = host->slots[node->connectionId];
  CallerChannel& channel = slot.channelRecords[node->channel];
  if (node->fragmentCount > 0) {
    FragmentAssembly* assembly = channel.assembly;
    uint32_t total = 0;
    for (uint32_t i = 0; i < assembly->expected; ++i) total += assembly->fragments[i]->length;
    *receivedSize = total;
    if (total > bufferSize) {
      // The node is one of the assembly's own fragments, not an extra one. Code that clears
      // currentEvent must leave its release to the assembly.
      host->currentEvent = node;
      *error = kTransportMessageTooLarge;
      return kCopyProduced;
    }
    uint32_t offset = 0;
    for (uint32_t i = 0; i < assembly->expected; ++i) {
      MessageNode* fragment = assembly->fragments[i];
      std::memcpy(buffer + offset, fragment->data, fragment->length);
      offset += fragment->length;
    }
    ReleaseAssembly(host, assembly);
    // Marks the group as delivered while its number stays, so StoreFragment can turn away repeats.
    assembly->expected = 0;
    host->currentEvent = nullptr;
    return kCopyProduced;
  }
  if (node->combined != 0) {
    // Hands out one entry per call and remembers the place in readOffset. With a 1-byte prefix,
    // the payload 2, a, b, 1, c yields a, b first and moves the offset to 3; the next call sees 2
    // bytes left, yields c and releases the node as 1 + 1 equals 2.
    const uint32_t prefix = slot.settings->settings.maxCombinedSize >= 256 ? 2 : 1;
    for (;;) {
      const uint32_t remaining = node->length - node->readOffset;
      const uint8_t* at = node->data + node->readOffset;
      if (remaining < prefix) break;
      const uint32_t entry = prefix == 1 ? at[0] : LoadBigEndian16(at);
      // The length comes from the network, so it is checked against what is left before anything
      // is copied. The rest of the node is dropped, as the start of a following entry can no
      // longer be found.
      if (entry > remaining - prefix) {
        LogFormatted("Transport: a combined entry of %u bytes with %u left is dropped\n", entry, remaining - prefix);
        break;
      }
      const bool last = entry + prefix == remaining;
      // On a newest-only channel every entry but the last is outdated and is skipped.
      if (IsNewestOnly(channel.flags) && !last) {
        node->readOffset = static_cast<uint16_t>(node->readOffset + prefix + entry);
        continue;
      }
      *receivedSize = entry;
      if (entry > bufferSize) {
        host->currentEvent = node;
        *error = kTransportMessageTooLarge;
        return kCopyProduced;
      }
      if (entry > 0) std::memcpy(buffer, at + prefix, entry);
      node->readOffset = static_cast<uint16_t>(node->readOffset + prefix + entry);
      if (last) {
        CallerReleaseEventNode(host, node);
        host->currentEvent = nullptr;
      } else {
        host->currentEvent = node;
      }
      return kCopyProduced;
    }
    CallerReleaseEventNode(host, node);
    host->currentEvent = nullptr;
    return kCopyNothing;
  }
  *receivedSize = node->length;
  if (node->length > bufferSize) {
    host->currentEvent = node;
    *error = kTransportMessageTooLarge;
    return kCopyProduced;
  }
  if (node->length > 0) std::memcpy(buffer, node->data, node->length);
  CallerReleaseEventNode(host, node);
  host->currentEvent = nullptr;
  return kCopyProduced;
}

// ---- caller: sending ----

MessageNode* NewSendNode(TransportHost* host, PacketBuffer* buffer, uint16_t length, uint16_t connectionId,
                         uint8_t channelId) {
  // The node takes over the given buffer only if it is created; on null the buffer still belongs
  // to the caller. Placeholders pass a null buffer and a length of 0.
  MessageNode* node = NewNode(host->sendNodes, false);
  if (node == nullptr) return nullptr;
  node->buffer = buffer;
  node->data = buffer != nullptr ? buffer->Bytes() : nullptr;
  node->length = length;
  node->hostTag = host->hostTag;
  node->hostId = static_cast<uint16_t>(host->hostId);
  node->connectionId = connectionId;
  node->channel = channelId;
  return node;
}

// Queues a single (not fragmented) node; newest-only channels keep only the newest in their slot.
bool QueueSingle(TransportHost* host, ConnectionSlot& slot, CallerChannel& channel, MessageNode* node,
                 TransportError* error) {
  if (IsNewestOnly(channel.flags)) {
    // Made before the slot is touched, so a shortage of nodes fails while the previously stored
    // message is still in place.
    MessageNode* placeholder = NewSendNode(host, nullptr, 0, slot.connectionId, channel.channelId);
    if (placeholder == nullptr) {
      ENGINE_ERROR("Transport: no message node for connection %u", static_cast<unsigned>(slot.connectionId));
      CallerReleaseSendNode(host, node);
      *error = kTransportOutOfResources;
      return false;
    }
    // If the worker had not yet taken the older message, the placeholder queued with it is still
    // on its way and will find the new one. A second placeholder is not needed and goes back to
    // the pool.
    MessageNode* older = static_cast<MessageNode*>(ExchangeSlot(&channel.sendNewest, node));
    if (older != nullptr) {
      CallerReleaseSendNode(host, older);
      host->sendNodes->allocator.Deallocate(placeholder);
    } else if (!slot.outgoingQueue->Push(placeholder)) {
      host->sendNodes->allocator.Deallocate(placeholder);
      *error = kTransportOutOfResources;
      return false;
    }
    *error = kTransportOk;
    return true;
  }
  if (!slot.outgoingQueue->Push(node)) {
    CallerReleaseSendNode(host, node);
    *error = kTransportOutOfResources;
    return false;
  }
  *error = kTransportOk;
  return true;
}

uint32_t FragmentCountOf(uint32_t size, uint32_t fragmentSize) {
  if (fragmentSize == 0) fragmentSize = 1;
  // Rounds up: 2500 bytes in parts of 1000 make 3 fragments. A size of 0 gives 0, which the
  // callers refuse.
  return (size + fragmentSize - 1) / fragmentSize;
}

// Copies the data into message buffers and queues one node, or one per fragment. Header space is
// left free in front of each part, to be filled in the packet by AppendMessage. The caller's data
// is not referenced after the return.
bool Enqueue(TransportHost* host, ConnectionSlot& slot, uint8_t channelId, const void* data, uint32_t size,
             TransportError* error) {
  if (LoadSlotState(slot) != kConnectionEstablished) {
    *error = kTransportBadConnection;
    return false;
  }
  const ConnectionSettings& settings = slot.settings->settings;
  CallerChannel& channel = slot.channelRecords[channelId];
  const uint32_t header = ChannelHeaderLengthOfFlags(channel.flags);
  if (!slot.outgoingQueue->HasRoomFor(1, settings.maxQueuedMessages)) {
    *error = kTransportOutOfResources;
    return false;
  }
  PacketPool& buffers = host->pools->messageBuffers;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  if (!IsFragmented(channel.flags)) {
    // The same allowance of 28 bytes sets maxMessageSize and the limit in HostQueueMultiSend, so
    // the three have to change together.
    const uint32_t largest = settings.packetSize > 28 ? settings.packetSize - 28u : 0u;
    if (size > largest || size + header > kLongestMessage) {
      ENGINE_REPORT(kReportWarning, "Transport: a message of %u bytes is larger than channel %u allows (%u)", size,
                    static_cast<unsigned>(channelId), largest);
      *error = kTransportMessageTooLarge;
      return false;
    }
    // Asks for the full buffer capacity rather than the message's size, because Combine may later
    // append further messages to this very buffer.
    PacketBuffer* buffer = buffers.TakeBuffer(buffers.BufferCapacity());
    if (buffer == nullptr) {
      ENGINE_ERROR("Transport: no message buffer for %u bytes", size);
      *error = kTransportOutOfResources;
      return false;
    }
    std::memcpy(buffer->Bytes() + header, bytes, size);
    MessageNode* node = NewSendNode(host, buffer, static_cast<uint16_t>(size + header), slot.connectionId, channelId);
    if (node == nullptr) {
      ENGINE_ERROR("Transport: no message node for connection %u", static_cast<unsigned>(slot.connectionId));
      ReleaseBuffer(&buffers, buffer);
      *error = kTransportOutOfResources;
      return false;
    }
    return QueueSingle(host, slot, channel, node, error);
  }
  const uint32_t count = FragmentCountOf(size, settings.fragmentSize);
  // The queue must have room for the whole group, since a partly sent group can never be completed
  // by the receiver.
  if (count == 0 || count > 128 || count > host->layout.sendPoolSize ||
      !slot.outgoingQueue->HasRoomFor(count, settings.maxQueuedMessages)) {
    *error = kTransportOutOfResources;
    return false;
  }
  MessageNode* nodes[128];
  uint32_t taken = 0;
  bool failed = false;
  // Takes every buffer and node before anything is queued, so a shortage halfway can be undone by
  // releasing what was taken. For 2500 bytes in parts of 1000 the parts are 1000, 1000 and 500
  // bytes.
  for (; taken < count; ++taken) {
    const uint32_t offset = taken * settings.fragmentSize;
    const uint32_t part = size - offset < settings.fragmentSize ? size - offset : settings.fragmentSize;
    PacketBuffer* buffer = part + header <= buffers.BufferCapacity() && part + header <= kLongestMessage
                               ? buffers.TakeBuffer(part + header)
                               : nullptr;
    if (buffer == nullptr) break;
    std::memcpy(buffer->Bytes() + header, bytes + offset, part);
    nodes[taken] = NewSendNode(host, buffer, static_cast<uint16_t>(part + header), slot.connectionId, channelId);
    if (nodes[taken] == nullptr) {
      ReleaseBuffer(&buffers, buffer);
      failed = true;
      break;
    }
  }
  if (taken < count) {
    for (uint32_t i = 0; i < taken; ++i) CallerReleaseSendNode(host, nodes[i]);
    ENGINE_REPORT(kReportWarning, "Transport: no buffers for the %u fragments of a message", count);
    *error = failed ? kTransportOutOfResources : kTransportMessageTooLarge;
    return false;
  }
  FragmentAssembly& assembly = *channel.assembly;
  // The group number advances only after everything has been taken. Receivers of reliable
  // fragments accept no group but the next one, so a number spent on a failed send would block all
  // later groups.
  assembly.outgoingGroup = static_cast<uint8_t>(assembly.outgoingGroup + 1);
  if (assembly.outgoingGroup == 0) assembly.outgoingGroup = 1;
  for (uint32_t i = 0; i < count; ++i) {
    // The fields are written before the push, after which the worker may read or release the node
    // at any moment.
    nodes[i]->fragmentGroup = assembly.outgoingGroup;
    nodes[i]->fragmentCount = static_cast<uint8_t>(count);
    nodes[i]->fragmentIndex = static_cast<uint8_t>(i);
    if (!slot.outgoingQueue->Push(nodes[i])) {
      for (uint32_t j = i; j < count; ++j) CallerReleaseSendNode(host, nodes[j]);
      *error = kTransportOutOfResources;
      return false;
    }
  }
  *error = kTransportOk;
  return true;
}

bool EstablishedConnection(TransportHost* host, uint16_t connectionId, TransportError* error) {
  // Id 0 is not a usable connection, and the range test must come before the slot is read.
  if (connectionId == 0 || connectionId >= host->layout.connectionCount ||
      LoadSlotState(host->slots[connectionId]) != kConnectionEstablished) {
    *error = kTransportBadConnection;
    return false;
  }
  *error = kTransportOk;
  return true;
}

}  // namespace

// The fixed 6 bytes are the connection id, the packet counter and the incarnation id. Kind 1 adds
// a 2-byte id and a 4-byte mask, 12 in all; kind 2 adds the id and an 8-byte mask, 16 in all.
uint32_t DataHeaderLength(uint32_t ackKind) { return ackKind == 1 ? 12u : ackKind == 2 ? 16u : 6u; }

// Builds the channel records of both sides as two large arrays and gives each connection its
// stretch of them. The slots, the connections and their settings must exist already. After a
// failure, what was built so far remains attached to the host for DestroyHostMessageState.
bool CreateHostMessageState(TransportHost* host) {
  const uint32_t total = ChannelTotal(host);
  const uint32_t count = host->layout.connectionCount;
  host->callerChannels = NewArray<CallerChannel>(total);
  host->workerChannels = NewArray<WorkerChannel>(total);
  if (host->callerChannels == nullptr || host->workerChannels == nullptr) {
    ENGINE_ERROR("No memory for the %u channel records of a transport host", total);
    return false;
  }
  uint32_t offset = 0;
  for (uint32_t id = 0; id < count; ++id) {
    ConnectionSlot& slot = host->slots[id];
    TransportConnection& connection = host->connections[id];
    const ConnectionSettings& settings = host->layout.ForConnection(id).settings;
    // Both arrays use the same offset, so caller and worker records of a channel have equal
    // indices, and worker.caller links the pair for the newest-only slots.
    slot.channelRecords = host->callerChannels + offset;
    slot.channelCount = settings.channelCount;
    connection.channelRecords = host->workerChannels + offset;
    connection.channelCount = settings.channelCount;
    for (uint32_t c = 0; c < settings.channelCount; ++c) {
      const ChannelKindInfo kind = GetChannelKindInfo(settings.channels[c]);
      CallerChannel& caller = slot.channelRecords[c];
      WorkerChannel& worker = connection.channelRecords[c];
      caller.channelId = worker.channelId = static_cast<uint8_t>(c);
      caller.flags = worker.flags = kind.flags;
      worker.headerLength = kind.headerLength;
      worker.caller = &caller;
      if (IsFragmented(kind.flags)) {
        caller.assembly = NewTagged<FragmentAssembly>(kMemoryTagTransport);
        if (caller.assembly == nullptr) return false;
      }
      // A ring is given to channels that are both reliable and sequenced. DeliverByChannel takes
      // its absence as the sign that gaps need not be waited for.
      if (IsReliable(kind.flags) && IsSequenced(kind.flags)) {
        worker.ordering = NewTagged<OrderingRing>(kMemoryTagTransport);
        if (worker.ordering == nullptr) return false;
      }
    }
    offset += settings.channelCount;
    // Id 0 gets no queue, as sends refuse that id. Code that walks all slots therefore has to test
    // the queue for null.
    if (id != 0) {
      slot.outgoingQueue = NewTagged<SpscQueue>(kMemoryTagTransport, 16u);
      if (slot.outgoingQueue == nullptr) return false;
    }
    // Comes last for each connection, because it also clears the channel records and rings
    // attached just above.
    ResetConnectionMessages(connection, TransportTimeMs());
  }
  host->maxMessageSize = host->layout.largestPacketSize > 28 ? host->layout.largestPacketSize - 28u : 0u;
  return true;
}

// Frees the caller's side of the message state and the tables of both sides. Worker and caller
// records are touched without any locking, so the worker must have stopped serving the host.
void DestroyHostMessageState(TransportHost* host) {
  if (host->slots == nullptr) return;
  if (host->currentEvent != nullptr) CallerReleaseEventNode(host, host->currentEvent);
  host->currentEvent = nullptr;
  if (host->broadcastEvent != nullptr) CallerReleaseEventNode(host, host->broadcastEvent);
  host->broadcastEvent = nullptr;
  // Events the caller never read still hold receive buffers of the shared pool.
  if (host->eventNodes != nullptr) {
    while (MessageNode* node = static_cast<MessageNode*>(host->eventNodes->PopEvent())) {
      CallerReleaseEventNode(host, node);
    }
  }
  for (uint16_t i = 0; i < host->preparedCount; ++i) ReleaseBuffer(&host->pools->messageBuffers, host->prepared[i]);
  host->preparedCount = 0;
  const uint32_t count = host->layout.connectionCount;
  for (uint32_t id = 0; id < count; ++id) {
    ConnectionSlot& slot = host->slots[id];
    // Runs before the assembly and the queue are deleted, since it returns the nodes they still
    // hold.
    if (slot.channelRecords != nullptr) ReleaseCallerConnection(host, static_cast<uint16_t>(id));
    for (uint32_t c = 0; c < slot.channelCount && slot.channelRecords != nullptr; ++c) {
      if (slot.channelRecords[c].assembly != nullptr) DeleteTagged(slot.channelRecords[c].assembly, kMemoryTagTransport);
      WorkerChannel& worker = host->connections[id].channelRecords[c];
      // This frees the ring itself. Messages waiting in it are returned by
      // ReleaseConnectionMessages, which has to come first.
      if (worker.ordering != nullptr) DeleteTagged(worker.ordering, kMemoryTagTransport);
    }
    if (slot.outgoingQueue != nullptr) DeleteTagged(slot.outgoingQueue, kMemoryTagTransport);
    slot.outgoingQueue = nullptr;
  }
  const uint32_t total = ChannelTotal(host);
  DeleteArray(host->callerChannels, total);
  DeleteArray(host->workerChannels, total);
  host->callerChannels = nullptr;
  host->workerChannels = nullptr;
}

// Sets a connection's message state to that of a fresh start. Pointers are overwritten, not
// released, so a connection that was in use must go through ReleaseConnectionMessages before.
void ResetConnectionMessages(TransportConnection& connection, uint32_t now) {
  const ConnectionSettings& settings = connection.settings->settings;
  connection.ringSlots = settings.ackKind == 1 ? 32 : 64;
  // The ring advances before it stores, so starting at the last slot puts the first message, id 1,
  // into slot 0.
  connection.ringNewest = static_cast<uint8_t>(connection.ringSlots - 1);
  connection.ringCount = 0;
  for (uint32_t i = 0; i < kResendRingMax; ++i) {
    connection.ring[i] = nullptr;
    connection.ringAcked[i] = 1;
  }
  connection.outgoingMessageId = 0;
  connection.newestReceivedMessageId = 0;
  // A full mask says that nothing before id 1 is missing. With a clear one, TryReliableId would
  // wait for messages that were never sent and refuse the first arrivals.
  connection.ackMask = WindowFull(WindowBits(connection));
  connection.ackFlushCredit = 0;
  connection.lastFlushTime = now;
  connection.lastReceiveTime = now - kFlowResetReceiveAgeMs;
  connection.sendInterval = settings.minSendInterval;
  connection.nextSendTime = now;
  if (connection.slot != nullptr) {
    // Stored before the flag is raised with release order, so a caller that sees the flag also
    // sees the time that goes with it.
    connection.slot->idleSendTime.store(now, std::memory_order_relaxed);
    connection.slot->sendIdle.store(1, std::memory_order_release);
  }
  connection.minRtt = 0xFFFFFFFFu;
  connection.clockOffset = 0;
  connection.rttSampled = 0;
  connection.receivedBytes = 0;
  connection.droppedBytes = 0;
  connection.expectedPackets = 0;
  connection.lostPacketsTotal = 0;
  connection.peerOverflowPercent = 0;
  connection.peerLossPercent = 0;
  connection.bucketRate = 0;
  // A capacity of 0 means no limit, until SetBandwidth sets one.
  connection.bucketCapacity = 0;
  connection.bucketTokens = 0;
  connection.bucketRefillTime = now;
  for (uint32_t c = 0; c < connection.channelCount; ++c) {
    WorkerChannel& channel = connection.channelRecords[c];
    channel.outgoingSequence = 0;
    channel.lastReceived = 0;
    channel.fragmentsOutstanding = 0;
    channel.groupCount = 0;
    if (channel.ordering != nullptr) {
      channel.ordering->position = 0;
      channel.ordering->nextExpected = 1;
    }
  }
}

// Worker side: returns everything the connection still holds, namely unacknowledged messages, the
// message and packet in progress, and received messages waiting for their turn. The caller's queue
// and slots are left to ReleaseCallerConnection.
void ReleaseConnectionMessages(HostEndpoint* endpoint, TransportConnection& connection) {
  TransportHost* host = endpoint->host;
  for (uint32_t i = 0; i < kResendRingMax; ++i) {
    if (MessageNode* node = connection.ring[i]) {
      // A timer left in the wheel would later fire on a node that has been returned to the pool.
      Unschedule(&endpoint->wheel, &node->timer);
      WorkerReleaseSendNode(host, node);
      connection.ring[i] = nullptr;
    }
    connection.ringAcked[i] = 1;
  }
  connection.ringCount = 0;
  // This message is not in the ring as well, because PutMessage clears the field before it stores
  // a node there; nothing is released twice.
  if (connection.pendingMessage != nullptr) WorkerReleaseSendNode(host, connection.pendingMessage);
  connection.pendingMessage = nullptr;
  if (connection.pendingPacket != nullptr) ReleaseBuffer(&endpoint->pools->outgoing, connection.pendingPacket);
  connection.pendingPacket = nullptr;
  for (uint32_t c = 0; c < connection.channelCount; ++c) {
    OrderingRing* ring = connection.channelRecords[c].ordering;
    if (ring == nullptr) continue;
    for (MessageNode*& node : ring->slots) {
      if (node != nullptr) WorkerReleaseEventNode(host, node);
      node = nullptr;
    }
  }
}

// Checks a packet id against the last 32. Returns -1 for a repeat, otherwise how many ids were
// skipped. With newest 100, packet 103 returns 2; a late 102 then returns 0 and sets its bit, and
// a second 102 returns -1.
int32_t AcceptPacketWindow(TransportConnection& connection, uint16_t packetId) {
  if (connection.windowStarted == 0) return 0;
  const uint16_t distance = static_cast<uint16_t>(packetId - connection.newestPacketId);
  if (distance >= 1 && distance <= 32) {
    // Keeps the window at 32 bits within its 64-bit variable. At a distance of 32 nothing of the
    // old window remains.
    connection.receivedWindow = distance == 32 ? 0 : (connection.receivedWindow << distance) & 0xFFFFFFFFu;
    connection.receivedWindow |= 1;
    connection.newestPacketId = packetId;
    return static_cast<int32_t>(distance - 1);
  }
  // The newest packet itself or one of the 31 before it. Behind the newest the distance wraps: one
  // back gives 65535, 31 back gives 65505.
  if (distance == 0 || distance > 0xFFFFu - 31u) {
    const uint32_t age = static_cast<uint16_t>(connection.newestPacketId - packetId);
    const uint64_t bit = uint64_t{1} << age;
    if ((connection.receivedWindow & bit) != 0) return -1;
    connection.receivedWindow |= bit;
    return 0;
  }
  if (distance >= 0x8000u) return 0;  // older than the window: passes
  // Far ahead: the window starts again at this packet.
  connection.newestPacketId = packetId;
  // A jump of more than 32 ids reports no skipped packets, so it adds nothing to a loss count.
  connection.receivedWindow = 1;
  return 0;
}

// Worker side: applies the packet's acknowledgements, then walks its messages. Any result but
// kTransportOk means that the packet was malformed; messages before the bad one have been
// delivered by then. The packet must be at least kDataHeaderLength long, as the subtraction for
// the acknowledgements would wrap otherwise.
uint8_t HandleDataMessages(HostEndpoint* endpoint, TransportConnection& connection, PacketBuffer* packet, uint32_t now) {
  TransportHost* host = endpoint->host;
  const uint8_t* bytes = packet->Bytes();
  const uint32_t length = packet->length;
  uint32_t offset = kDataHeaderLength;
  const uint32_t ackKind = connection.settings->settings.ackKind;
  if (ackKind == 1 || ackKind == 2) {
    // Which fields to expect comes from the local settings, not from the packet, so both ends must
    // use the same ack kind.
    const uint32_t needed = ackKind == 1 ? 6 : 10;
    if (length - offset < needed) {
      LogFormatted("Transport: a data packet of %u bytes has no room for its acknowledgements\n", length);
      return kTransportMalformedMessage;
    }
    const uint16_t newest = LoadBigEndian16(bytes + offset);
    uint64_t mask = 0;
    if (ackKind == 1) {
      mask = LoadBigEndian32(bytes + offset + 2);
    } else {
      mask = uint64_t{LoadLittleEndian32(bytes + offset + 2)} | (uint64_t{LoadLittleEndian32(bytes + offset + 6)} << 32);
    }
    offset += needed;
    ProcessAcknowledgements(endpoint, connection, newest, mask);
  }
  uint32_t queued = 0;
  uint8_t reason = kTransportOk;
  const bool ackOwed = connection.ackFlushCredit != 0;
  while (offset < length) {
    const uint32_t left = length - offset;
    if (left < 3) {
      LogFormatted("Transport: %u bytes are left over after the last message\n", left);
      reason = kTransportMalformedMessage;
      break;
    }
    const uint8_t* message = bytes + offset;
    const uint8_t channelId = message[0];
    const uint16_t lengthField = LoadBigEndian16(message + 1);
    const uint32_t messageLength = lengthField & 0x7FFFu;
    if (channelId >= connection.channelCount) {
      LogFormatted("Transport: a message for channel %u of %u\n", static_cast<unsigned>(channelId),
                   static_cast<unsigned>(connection.channelCount));
      reason = kTransportMalformedMessage;
      break;
    }
    WorkerChannel& channel = connection.channelRecords[channelId];
    // Shorter than its own header (length 0 included, which would never advance).
    if (messageLength > left || messageLength < channel.headerLength) {
      LogFormatted("Transport: a message of %u bytes with %u left and a %u-byte header\n", messageLength, left,
                   static_cast<unsigned>(channel.headerLength));
      reason = kTransportMalformedMessage;
      break;
    }
    // Advanced before any of the skips below, so a message that is dropped does not stop the ones
    // after it.
    offset += messageLength;
    connection.receivedBytes += messageLength;
    MessageNode* node = NewNode(host->eventNodes, true);
    if (node == nullptr) {
      // The bytes count as dropped and raise the overflow percentage that FillPingFlow works out.
      // A reliable message is not acknowledged in this case and comes again.
      connection.droppedBytes += messageLength;
      continue;
    }
    node->hostTag = host->hostTag;
    node->hostId = static_cast<uint16_t>(host->hostId);
    node->connectionId = connection.connectionId;
    node->channel = channelId;
    node->combined = (lengthField & 0x8000u) != 0 ? 1 : 0;
    node->data = const_cast<uint8_t*>(message) + channel.headerLength;
    node->length = static_cast<uint16_t>(messageLength - channel.headerLength);
    node->buffer = packet;
    // The node's data points into the packet instead of a copy, so each node holds a reference.
    // The packet is returned when the last of its messages has been released.
    packet->referenceCount.fetch_add(1, std::memory_order_relaxed);
    const bool reliable = IsReliable(channel.flags);
    const uint16_t messageId = reliable ? LoadBigEndian16(message + 3) : 0;
    // A test without commit: the channel may still decide that the message has to come again, and
    // its id must not be acknowledged before that is known.
    if (reliable && !TryReliableId(connection, messageId, false)) {
      WorkerReleaseEventNode(host, node);
      continue;
    }
    const Delivery delivery = DeliverByChannel(host, connection, channel, node, message, &queued);
    // Everything except a message kept open is now recorded as received, including those dropped
    // for good; without that the peer would resend them and its ring would stay blocked.
    if (reliable && delivery != kDropKeepOpen) TryReliableId(connection, messageId, true);
    if (delivery == kDeliverQueue) {
      PushEventNode(host, node, &queued);
    } else if (delivery == kDropKeepOpen || delivery == kDropCommit) {
      WorkerReleaseEventNode(host, node);
    }
  }
  host->receivedMessages += queued;
  if (host->receivedMessageCounter != nullptr) host->receivedMessageCounter->fetch_add(queued, std::memory_order_relaxed);
  // An acknowledgement that was not owed before this packet waits its delay from now, so that the
  // caller's answer, queued a moment later, carries it: counted from a flush long past, it would
  // leave alone at once and spend the send interval the answer then waits for.
  if (!ackOwed && connection.ackFlushCredit != 0) connection.lastFlushTime = now;
  return reason;
}

namespace {

enum FillResult { kFillDrained, kFillFull, kFillStalled };

// Puts queued messages into the pending packet and flushes it by the send step's rules. Drained:
// the outgoing queue was found empty; full: a message did not fit in the room the packet had left;
// stalled: the resend ring or the bandwidth bucket held the message back.
FillResult FillAndFlush(HostEndpoint* endpoint, TransportConnection& connection, uint32_t now) {
  ConnectionSlot& slot = *connection.slot;
  SpscQueue* queue = slot.outgoingQueue;
  for (;;) {
    MessageNode* node = connection.pendingMessage;
    if (node == nullptr) {
      // Popped messages wait in pendingMessage until they are placed, because the queue cannot
      // take them back.
      node = static_cast<MessageNode*>(queue->Pop());
      if (node == nullptr) break;
      // A message is at hand, so the connection is not idle. Testing first spares the shared word
      // a write on every further message.
      if (slot.sendIdle.load(std::memory_order_relaxed) != 0) slot.sendIdle.store(0, std::memory_order_relaxed);
      connection.pendingMessage = node;
    }
    const WorkerChannel& channel = connection.channelRecords[node->channel];
    // The message at the head cannot be passed by those behind it, so a full resend ring holds
    // back unreliable messages as well until acknowledgements arrive.
    if (IsReliable(channel.flags) && connection.ringCount >= connection.ringSlots) {
      FlushIfDue(endpoint, connection, now);
      return kFillStalled;
    }
    if (!PutMessage(endpoint, connection, node, now)) {
      // Read again, because PutMessage may have put a newer message of a newest-only channel in
      // its place. The room test repeats the rule of WriteHeader to tell a full packet from a lack
      // of bandwidth.
      const MessageNode* waiting = connection.pendingMessage;
      const bool full = waiting != nullptr && FreeSpace(connection.pendingPacket) <
                                                  uint32_t{waiting->length} + connection.channelRecords[waiting->channel].headerLength;
      Flush(endpoint, connection);
      return full ? kFillFull : kFillStalled;
    }
  }
  FlushIfDue(endpoint, connection, now);
  return kFillDrained;
}

}  // namespace

// Sends what is due for one connection. With an interval of 10, a due time of 100 and now at 115,
// a busy connection sends a packet, moves the due time to 110, may send a second and moves it to
// 120, which ends the step. An idle one sends a single packet and is next due at 125.
void RunSendStep(HostEndpoint* endpoint, TransportConnection& connection, uint32_t now) {
  if (IsAfter(connection.nextSendTime, now)) return;
  const uint32_t interval = connection.sendInterval;
  // A connection whose last step left a message that did not fit is sending as fast as its pace
  // allows: a step that comes late (the worker's wake-ups jitter around the interval) keeps its
  // schedule, and the packets it is owed leave now, so the jitter does not cost a packet each
  // time. A connection that sat idle, or is behind by more than kMostOwedIntervals, starts a new
  // schedule: an idle spell or a long stall earns no burst of packets.
  const bool keepSchedule =
      connection.pendingMessage != nullptr && now - connection.nextSendTime <= kMostOwedIntervals * interval;
  const SpscQueue* queue = connection.slot->outgoingQueue;
  FillResult fill = kFillStalled;
  for (;;) {
    // Without a packet the due time stays as it is, so the next update tries again.
    if (!TakePendingPacket(endpoint, connection)) return;
    const uint16_t packetsBefore = connection.outgoingPacketCounter;
    const uint32_t queuedBefore = queue->Count();
    fill = FillAndFlush(endpoint, connection, now);
    // The interval is spent by a packet sent, not by a step that found nothing to send: a message
    // queued into an idle connection may then leave at once.
    if (connection.outgoingPacketCounter == packetsBefore) break;
    connection.nextSendTime += interval;
    if (IsAfter(connection.nextSendTime, now)) break;
    // Only a packet that filled up leaves more owed ones behind it; a connection that ran dry or
    // is held back starts a new schedule, so that its caller's next message waits the interval
    // for the worker's update instead of waking the worker at once.
    if (!keepSchedule || fill != kFillFull) {
      connection.nextSendTime = now + interval;
      break;
    }
    // An owed packet leaves now when the queue holds as many messages as the last one took (the
    // caller's pushes meanwhile only make that count smaller); otherwise it waits for the next
    // update and takes what came by then, rather than leaving part empty.
    const uint32_t queuedAfter = queue->Count();
    const uint32_t taken = queuedBefore > queuedAfter ? queuedBefore - queuedAfter : 0;
    // The added one is the message that did not fit: it has left the queue but still waits in
    // pendingMessage.
    if (queuedAfter + 1 < taken) break;
  }
  if (fill == kFillDrained) MarkSendIdle(endpoint->host, connection);
}

// Runs when a reliable message's timer expires. It appends the message again, under its old id, to
// the pending packet; the packet leaves with a later send step. The node stays in its ring slot
// throughout and goes away when it is acknowledged or the connection is released.
void HandleResend(HostEndpoint* endpoint, MessageNode* node, uint32_t now) {
  TransportConnection& connection = endpoint->host->connections[node->connectionId];
  const uint32_t state = LoadSlotState(*connection.slot);
  // No new timer is set for a connection that is ending; the node remains in the ring until
  // ReleaseConnectionMessages returns it.
  if (state == kConnectionFree || state == kConnectionDisconnecting || state == kConnectionClosed) return;
  const ConnectionSettings& settings = connection.settings->settings;
  if (!TakePendingPacket(endpoint, connection)) {
    // The message stays unacknowledged in the ring; it is tried again a send interval later.
    Schedule(&endpoint->wheel, &node->timer, kWheelResends, settings.minSendInterval, now);
    return;
  }
  const WorkerChannel& channel = connection.channelRecords[node->channel];
  if (FreeSpace(connection.pendingPacket) >= node->length) {
    AppendMessage(connection.pendingPacket, node, channel);
    Schedule(&endpoint->wheel, &node->timer, kWheelResends, ResendDelay(connection, channel.flags), now);
  } else {
    // The packet is too full. A short delay lets it leave first, and the message then tries for
    // the next one.
    Schedule(&endpoint->wheel, &node->timer, kWheelResends, settings.minSendInterval, now);
  }
}

// How long to wait for an acknowledgement before sending again. It grows with the measured round
// trip, the acknowledgement delay and twice the send interval, up to maxResendDelay. Channels
// flagged exactly reliable and all-cost use their fixed delay instead.
uint32_t ResendDelay(const TransportConnection& connection, uint8_t channelFlags) {
  const ConnectionSettings& settings = connection.settings->settings;
  if (channelFlags == (kChannelFlagReliable | kChannelFlagAllCost)) return settings.allCostResendDelay;
  const double delay = connection.smoothedRoundTrip * kFlowResendRttFactor + settings.ackDelay * kFlowResendAckDelayFactor +
                       2.0 * connection.sendInterval;
  // Compared as a double before the conversion, since a value beyond 32 bits could not be
  // converted.
  const uint32_t value = delay >= settings.maxResendDelay ? settings.maxResendDelay : static_cast<uint32_t>(delay);
  return value == 0 ? 1 : value;
}

// Works out the two percentages that describe this side's reception. The byte counters start again
// with each call, so the overflow figure covers the time since the last one.
void FillPingFlow(TransportConnection& connection) {
  if (connection.receivedBytes != 0) {
    connection.overflowPercent =
        static_cast<uint8_t>(kFlowPercentFactor * connection.droppedBytes / connection.receivedBytes);
    connection.receivedBytes = 0;
    connection.droppedBytes = 0;
  } else {
    connection.overflowPercent = 0;
  }
  // Loss is judged once more than 100 packets were expected. Until then the counters go on and the
  // earlier percentage stays, so a few packets cannot swing it.
  if (connection.expectedPackets > 100) {
    connection.lossPercent = static_cast<uint8_t>(kFlowPercentFactor * connection.lostPackets / connection.expectedPackets);
    connection.lostPackets = 0;
    connection.expectedPackets = 0;
  }
}

// Takes in a peer's ping: updates the round trip and the clock offset, then adapts the send
// interval to the peer's report. Returns false when the interval has grown beyond the disconnect
// timeout. An echo time of 0 means that there is nothing to measure yet.
bool ApplyPingFlow(TransportConnection& connection, uint32_t sendTime, uint32_t echoTime, uint32_t holdTime,
                   uint8_t overflowPercent, uint8_t lossPercent, uint32_t arrival) {
  const ConnectionSettings& settings = connection.settings->settings;
  connection.lastPeerPingTime = sendTime;
  connection.lastPeerPingArrival = arrival;
  connection.peerPingSeen = 1;
  if (echoTime != 0) {
    const uint32_t elapsed = arrival - echoTime;
    // The time the peer held the echo is not travel time. Sent at 1000, back at 1080 and held for
    // 30, the sample is 50; a hold time longer than the elapsed time gives 0 instead of wrapping.
    const uint32_t sample = holdTime < elapsed ? elapsed - holdTime : 0;
    connection.smoothedRoundTrip =
        static_cast<uint32_t>(connection.smoothedRoundTrip * kFlowRttOldWeight + sample * kFlowRttNewWeight);
    connection.rttSampled = 1;
    // The fastest round trip has the least queueing in it, so it gives the best clock estimate.
    // Half of it is taken as the way here: with a sample of 50, an arrival at 1080 and a peer time
    // of 5000, peer time 5000 equals 1055 locally.
    if (sample <= connection.minRtt) {
      connection.minRtt = sample;
      connection.clockOffset = arrival - sample / 2 - sendTime;
    }
  }
  connection.peerOverflowPercent = overflowPercent;
  connection.peerLossPercent = lossPercent;
  if (settings.overflowThreshold < overflowPercent || settings.lossThreshold < lossPercent) {
    const uint32_t grown = static_cast<uint32_t>(connection.sendInterval * kFlowIntervalGrowth);
    // Small intervals can be cut back to their old value by the conversion to an integer; doubling
    // makes sure that the sender does slow down.
    connection.sendInterval = grown == connection.sendInterval ? 2 * connection.sendInterval : grown;
  } else {
    connection.sendInterval = static_cast<uint32_t>(connection.sendInterval * kFlowIntervalShrink);
    // Recovery ends at the configured minimum, so a good connection settles there.
    if (connection.sendInterval < settings.minSendInterval) connection.sendInterval = settings.minSendInterval;
  }
  return connection.sendInterval <= settings.disconnectTimeout;
}

// Sets up the token bucket with a full allowance, so sending may start with a burst. The capacity
// is the rate times the burst factor, which has a lower limit.
void SetBandwidth(TransportConnection& connection, uint32_t now, uint32_t bytesPerSecond, double burstFactor) {
  connection.bucketRate = bytesPerSecond;
  const double factor = burstFactor > kFlowMinimumBurstFactor ? burstFactor : kFlowMinimumBurstFactor;
  connection.bucketCapacity = static_cast<uint32_t>(bytesPerSecond * factor);
  connection.bucketTokens = connection.bucketCapacity;
  connection.bucketRefillTime = now;
}

// Refills the bucket for the time passed and takes the length from it, or leaves the tokens alone
// and returns false if they do not suffice.
bool TakeBandwidth(TransportConnection& connection, uint32_t now, uint32_t length) {
  if (connection.bucketCapacity == 0) return true;
  // Computed in 64 bits, as milliseconds times bytes per second soon exceeds 32. At 50000 bytes
  // per second, 20 ms add 1000 tokens.
  const uint64_t added = uint64_t{now - connection.bucketRefillTime} * connection.bucketRate / 1000;
  const uint64_t tokens = connection.bucketTokens + added;
  connection.bucketTokens = tokens > connection.bucketCapacity ? connection.bucketCapacity : static_cast<uint32_t>(tokens);
  connection.bucketRefillTime = now;
  if (connection.bucketTokens < length) return false;
  connection.bucketTokens -= length;
  return true;
}

// For bytes that go out in any case, such as packet headers: it cannot refuse, and stops at 0
// instead of wrapping.
void ChargeBandwidth(TransportConnection& connection, uint32_t length) {
  connection.bucketTokens = connection.bucketTokens > length ? connection.bucketTokens - length : 0;
}

// Caller thread. Sends to one connection: after the checks, the message is copied and queued, and
// an idle connection is asked to send. True means queued, not delivered.
bool SendOnHost(TransportHost* host, uint16_t connectionId, uint8_t channelId, const void* data, uint32_t size,
                TransportError* error) {
  if (data == nullptr) {
    ENGINE_ERROR("Transport: send without data");
    *error = kTransportInvalidOperation;
    return false;
  }
  if (connectionId == 0 || connectionId >= host->layout.connectionCount) {
    *error = kTransportBadConnection;
    return false;
  }
  ConnectionSlot& slot = host->slots[connectionId];
  if (channelId >= slot.channelCount) {
    ENGINE_ERROR("Transport: channel %u of %u does not exist", static_cast<unsigned>(channelId), slot.channelCount);
    *error = kTransportBadChannel;
    return false;
  }
  // A prepared multi-send must be closed with HostFinishMultiSend first; receiving is refused in
  // the same way.
  if (host->preparedCount != 0) {
    ENGINE_ERROR("Transport: send while a multi-send is prepared");
    *error = kTransportInvalidOperation;
    return false;
  }
  if (size == 0) {
    *error = kTransportMalformedMessage;
    return false;
  }
  if (!Enqueue(host, slot, channelId, data, size, error)) return false;
  AnnounceQueuedSend(host, slot);
  return true;
}

TransportEvent ReceiveOnTransportHost(TransportHost* host, uint16_t* connectionId, uint8_t* channelId, void* buffer,
                                      uint32_t bufferSize, uint32_t* receivedSize, TransportError* error) {
  *error = kTransportOk;
  uint32_t ignoredSize = 0;
  if (receivedSize == nullptr) receivedSize = &ignoredSize;
  *receivedSize = 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  // Without a buffer any message with content counts as too large, so a call with null reports the
  // size of the next message and leaves it waiting.
  if (out == nullptr) bufferSize = 0;
  if (host->preparedCount != 0) {
    ENGINE_ERROR("Transport: receive while a multi-send is prepared");
    *error = kTransportInvalidOperation;
    return kTransportEventNothing;
  }
  // A broadcast is readable only until the next receive call.
  if (host->broadcastEvent != nullptr) {
    CallerReleaseEventNode(host, host->broadcastEvent);
    host->broadcastEvent = nullptr;
  }
  if (MessageNode* current = host->currentEvent) {
    // Cleared before the copy; CopyOut sets it again if the message is still not finished.
    host->currentEvent = nullptr;
    if (current->hostTag == host->hostTag && current->connectionId != 0) {
      *connectionId = current->connectionId;
      *channelId = current->channel;
      if (CopyOut(host, current, out, bufferSize, receivedSize, error) == kCopyProduced) return kTransportEventDataReceived;
    } else if (current->fragmentCount == 0) {
      CallerReleaseEventNode(host, current);
    }
  }
  for (;;) {
    MessageNode* node = static_cast<MessageNode*>(host->eventNodes->PopEvent());
    if (node == nullptr) return kTransportEventNothing;
    if (node->hostTag == host->hostTag && node->connectionId == 0 && node->event == kTransportEventBroadcastReceived &&
        node->buffer != nullptr) {
      // The data is not copied here. The node is kept so that the broadcast can be read
      // separately, until the next receive call releases it.
      host->broadcastEvent = node;
      *connectionId = 0;
      *channelId = kTransportEventChannel;
      *receivedSize = node->length;
      return kTransportEventBroadcastReceived;
    }
    // Leftovers that do not belong to this host or to a valid connection are thrown away before
    // any slot is looked up by their id.
    if (node->hostTag != host->hostTag || node->connectionId == 0 || node->connectionId >= host->layout.connectionCount) {
      CallerReleaseEventNode(host, node);
      continue;
    }
    const uint16_t id = node->connectionId;
    ConnectionSlot& slot = host->slots[id];
    if (node->channel == kTransportEventChannel) {
      const TransportEvent event = static_cast<TransportEvent>(node->event);
      CallerReleaseEventNode(host, node);
      if (event == kTransportEventConnected) {
        uint32_t expected = kConnectionConnected;
        // Succeeds while the slot still waits for this event. If the connection has since moved to
        // another state, such as disconnecting, the event is outdated and is not reported.
        if (!slot.state.compare_exchange_strong(expected, kConnectionEstablished, std::memory_order_seq_cst)) continue;
      } else if (event == kTransportEventDisconnected) {
        if (LoadSlotState(slot) != kConnectionClosed) continue;
        // Everything is released before the slot is marked free below, because a free slot may be
        // taken for a new connection, whose messages would then be lost.
        ReleaseCallerConnection(host, id);
        *error = static_cast<TransportError>(slot.disconnectReason.exchange(0, std::memory_order_relaxed));
        slot.state.store(kConnectionFree, std::memory_order_seq_cst);
      } else {
        continue;
      }
      *connectionId = id;
      *channelId = kTransportEventChannel;
      return event;
    }
    if (node->channel >= slot.channelCount) {
      CallerReleaseEventNode(host, node);
      continue;
    }
    CallerChannel& channel = slot.channelRecords[node->channel];
    if (node->buffer == nullptr) {
      // The node was a placeholder: what counts is the message now in the slot, which may be newer
      // than the one it was queued for.
      MessageNode* newest = static_cast<MessageNode*>(ExchangeSlot(&channel.receiveNewest, nullptr));
      CallerReleaseEventNode(host, node);
      if (newest == nullptr) continue;
      node = newest;
    }
    // The assembly now owns or has released the fragment, so the loop goes on; the fragment that
    // completes the group carries on to CopyOut in the name of all.
    if (node->fragmentCount > 0 && !StoreFragment(host, channel, node)) continue;
    *connectionId = id;
    *channelId = node->channel;
    if (CopyOut(host, node, out, bufferSize, receivedSize, error) == kCopyProduced) return kTransportEventDataReceived;
  }
}

// Copies the message once into buffers that all receivers will share. HostSendQueued then queues
// it for one connection per call, and HostFinishMultiSend ends the sequence. One multi-send per
// host can be open at a time.
bool HostQueueMultiSend(TransportHost* host, uint8_t channelId, const void* data, uint32_t size, TransportError* error) {
  if (host->preparedCount != 0) {
    ENGINE_ERROR("Transport: a multi-send message is already prepared");
    *error = kTransportInvalidOperation;
    return false;
  }
  const ConnectionSettings& settings = host->layout.defaultSettings.settings;
  if (channelId >= settings.channelCount) {
    ENGINE_ERROR("Transport: multi-send on channel %u of %u", static_cast<unsigned>(channelId), settings.channelCount);
    *error = kTransportBadChannel;
    return false;
  }
  if (data == nullptr) {
    ENGINE_ERROR("Transport: multi-send without data");
    *error = kTransportInvalidOperation;
    return false;
  }
  const uint8_t flags = GetChannelKindInfo(settings.channels[channelId]).flags;
  const uint32_t header = ChannelHeaderLengthOfFlags(flags);
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  PacketPool& buffers = host->pools->messageBuffers;
  uint32_t count = 1;
  uint32_t part = size;
  if (IsFragmented(flags)) {
    // A size of 2500 with fragments of 1000 gives 3 buffers of 1000, 1000 and 500 bytes plus their
    // headers. A size of 0 gives no fragment and is refused.
    count = FragmentCountOf(size, settings.fragmentSize);
    part = settings.fragmentSize;
    if (count == 0 || count > 128) {
      *error = kTransportOutOfResources;
      return false;
    }
  } else if (size > (settings.packetSize > 28 ? settings.packetSize - 28u : 0u) || size + header > kLongestMessage) {
    ENGINE_ERROR("Transport: a multi-send message of %u bytes is too large for channel %u", size,
                 static_cast<unsigned>(channelId));
    *error = kTransportMessageTooLarge;
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = i * part;
    const uint32_t length = size - offset < part ? size - offset : part;
    PacketBuffer* buffer = length + header <= buffers.BufferCapacity() && length + header <= kLongestMessage
                               ? buffers.TakeBuffer(buffers.BufferCapacity())
                               : nullptr;
    if (buffer == nullptr) {
      // Returns the buffers already taken. preparedCount is still 0, so the host counts as having
      // nothing prepared.
      for (uint32_t j = 0; j < i; ++j) ReleaseBuffer(&buffers, host->prepared[j]);
      ENGINE_ERROR("Transport: no buffers for a multi-send message of %u bytes", size);
      *error = kTransportOutOfResources;
      return false;
    }
    std::memcpy(buffer->Bytes() + header, bytes + offset, length);
    buffer->length = static_cast<uint16_t>(length + header);
    host->prepared[i] = buffer;
  }
  host->preparedCount = static_cast<uint16_t>(count);
  host->preparedChannel = channelId;
  host->preparedFragmented = IsFragmented(flags) ? 1 : 0;
  *error = kTransportOk;
  return true;
}

bool HostSendQueued(TransportHost* host, uint16_t connectionId, TransportError* error) {
  // The message was cut to the default settings, so the ids from 0 up to specialCount are refused.
  if (connectionId <= host->layout.specialCount || connectionId >= host->layout.connectionCount) {
    ENGINE_REPORT(kReportWarning, "Transport: multi-send to connection %u is refused", static_cast<unsigned>(connectionId));
    *error = kTransportBadConnection;
    return false;
  }
  if (host->preparedCount == 0) {
    ENGINE_ERROR("Transport: nothing is prepared for a multi-send");
    *error = kTransportInvalidOperation;
    return false;
  }
  ConnectionSlot& slot = host->slots[connectionId];
  if (LoadSlotState(slot) != kConnectionEstablished || host->preparedChannel >= slot.channelCount) {
    *error = kTransportBadConnection;
    return false;
  }
  CallerChannel& channel = slot.channelRecords[host->preparedChannel];
  const uint32_t count = host->preparedCount;
  auto share = [&](PacketBuffer* buffer) {
    MessageNode* node = NewSendNode(host, buffer, buffer->length, connectionId, host->preparedChannel);
    // One more reference for the queued node, taken only when the node exists. The host's own
    // reference, from preparing, keeps the buffer alive in between.
    if (node != nullptr) buffer->referenceCount.fetch_add(1, std::memory_order_relaxed);
    return node;
  };
  if (host->preparedFragmented != 0) {
    if (!slot.outgoingQueue->HasRoomFor(count, slot.settings->settings.maxQueuedMessages) || count > 128 ||
        count > host->layout.sendPoolSize) {
      *error = kTransportOutOfResources;
      return false;
    }
    // The group number belongs to the connection's channel, so the same prepared fragments may
    // carry a different number for each receiver. It therefore lives in the node and not in the
    // shared buffer.
    FragmentAssembly& assembly = *channel.assembly;
    assembly.outgoingGroup = static_cast<uint8_t>(assembly.outgoingGroup + 1);
    if (assembly.outgoingGroup == 0) assembly.outgoingGroup = 1;
    for (uint32_t i = 0; i < count; ++i) {
      MessageNode* node = share(host->prepared[i]);
      if (node == nullptr || !slot.outgoingQueue->Push(node)) {
        if (node != nullptr) CallerReleaseSendNode(host, node);
        *error = kTransportOutOfResources;
        return false;
      }
      node->fragmentGroup = assembly.outgoingGroup;
      node->fragmentCount = static_cast<uint8_t>(count);
      node->fragmentIndex = static_cast<uint8_t>(i);
    }
    AnnounceQueuedSend(host, slot);
    *error = kTransportOk;
    return true;
  }
  MessageNode* node = share(host->prepared[0]);
  if (node == nullptr) {
    *error = kTransportOutOfResources;
    return false;
  }
  if (!QueueSingle(host, slot, channel, node, error)) return false;
  AnnounceQueuedSend(host, slot);
  return true;
}

bool HostFinishMultiSend(TransportHost* host, TransportError* error) {
  if (host->preparedCount == 0) {
    ENGINE_ERROR("Transport: no multi-send to finish");
    *error = kTransportInvalidOperation;
    return false;
  }
  // Gives up the host's own references. Buffers that are still queued or waiting for an
  // acknowledgement live on through the references of their nodes.
  for (uint16_t i = 0; i < host->preparedCount; ++i) ReleaseBuffer(&host->pools->messageBuffers, host->prepared[i]);
  host->preparedCount = 0;
  *error = kTransportOk;
  return true;
}

// Caller side: returns the connection's queued messages, newest-only slots, fragments and
// half-read message. It pops from the end of the outgoing queue that the worker normally reads, so
// the worker must be done with the connection; ReceiveOnTransportHost makes sure by checking for
// the closed state.
void ReleaseCallerConnection(TransportHost* host, uint16_t connectionId) {
  ConnectionSlot& slot = host->slots[connectionId];
  if (slot.outgoingQueue != nullptr) {
    while (MessageNode* node = static_cast<MessageNode*>(slot.outgoingQueue->Pop())) CallerReleaseSendNode(host, node);
  }
  for (uint32_t c = 0; c < slot.channelCount; ++c) {
    CallerChannel& channel = slot.channelRecords[c];
    if (void* node = ExchangeSlot(&channel.sendNewest, nullptr)) CallerReleaseSendNode(host, static_cast<MessageNode*>(node));
    if (void* node = ExchangeSlot(&channel.receiveNewest, nullptr)) {
      CallerReleaseEventNode(host, static_cast<MessageNode*>(node));
    }
    if (channel.assembly != nullptr) {
      if (host->currentEvent != nullptr && host->currentEvent->connectionId == connectionId &&
          host->currentEvent->fragmentCount > 0) {
        host->currentEvent = nullptr;  // one of the stored fragments
      }
      ReleaseAssembly(host, channel.assembly);
      channel.assembly->incomingGroup = 0;
      channel.assembly->expected = 0;
    }
  }
  // What is left here is an ordinary or combined message, which no assembly owns and which has to
  // be released on its own.
  if (host->currentEvent != nullptr && host->currentEvent->connectionId == connectionId) {
    CallerReleaseEventNode(host, host->currentEvent);
    host->currentEvent = nullptr;
  }
}

uint32_t GetRoundTripTime(TransportHost* host, uint16_t connectionId, TransportError* error) {
  return EstablishedConnection(host, connectionId, error)
             ? host->connections[connectionId].smoothedRoundTrip.load(std::memory_order_relaxed)
             : 0;
}
uint32_t GetLostPacketCount(TransportHost* host, uint16_t connectionId, TransportError* error) {
  return EstablishedConnection(host, connectionId, error)
             ? host->connections[connectionId].lostPacketsTotal.load(std::memory_order_relaxed)
             : 0;
}
uint32_t GetOutgoingPacketRate(TransportHost* host, uint16_t connectionId, TransportError* error) {
  if (!EstablishedConnection(host, connectionId, error)) return 0;
  const TransportConnection& connection = host->connections[connectionId];
  const uint32_t interval = connection.settings->settings.pingInterval;
  // The count covers one ping interval and is scaled to a second: 25 packets in 500 ms give 50. An
  // interval of 0 would divide by zero and answers 0.
  return interval == 0 ? 0 : connection.lastIntervalSent.load(std::memory_order_relaxed) * 1000 / interval;
}
uint32_t GetIncomingPacketRate(TransportHost* host, uint16_t connectionId, TransportError* error) {
  if (!EstablishedConnection(host, connectionId, error)) return 0;
  const TransportConnection& connection = host->connections[connectionId];
  const uint32_t interval = connection.settings->settings.pingInterval;
  return interval == 0 ? 0 : connection.lastIntervalReceived.load(std::memory_order_relaxed) * 1000 / interval;
}
uint32_t GetRemoteDelay(TransportHost* host, uint16_t connectionId, uint32_t peerTime, TransportError* error) {
  if (!EstablishedConnection(host, connectionId, error)) return 0;
  const TransportConnection& connection = host->connections[connectionId];
  // Before the first round-trip sample the clock offset is still 0 and would give a meaningless
  // delay.
  if (connection.rttSampled.load(std::memory_order_relaxed) == 0) {
    *error = kTransportInvalidOperation;
    return 0;
  }
  const uint32_t now = TransportTimeMs();
  // Translates the peer's time to the local clock; the sum may wrap, as the offset does when the
  // peer's clock is ahead. With the offset from peer 5000 to local 1055, a message stamped 5000
  // and read at 1100 is 45 ms old.
  const uint32_t local = peerTime + connection.clockOffset.load(std::memory_order_relaxed);
  return IsAfter(now, local) ? now - local : 0;
}
// Unlike the queries above, this asks for no established state; it answers 0 for an id out of
// range.
uint32_t GetSendInterval(TransportHost* host, uint16_t connectionId) {
  return connectionId < host->layout.connectionCount
             ? host->connections[connectionId].sendInterval.load(std::memory_order_relaxed)
             : 0;
}
