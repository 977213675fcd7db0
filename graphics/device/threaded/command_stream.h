// The encoding of one record's items in a command ring, shared by the recording side and the
// replay: plain values take whole words, references (addresses of client records, callbacks) take
// eight bytes at an 8-byte boundary, structures their own size rounded up to words. Data blocks go
// inline, chunked through the ring, or by reference.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/threads/threaded_ring_buffer.h"

constexpr uint32_t kCommandChunkSize = 4096;

template <typename Value>
constexpr uint32_t CommandItemAlignment() {
  return std::is_pointer_v<Value> ? 8 : 4;
}

// Writes one item of the value's type; false when the ring refused the room (reported by the ring).
template <typename Item>
bool WriteCommandItem(ThreadedRingBuffer& ring, const Item& value) {
  using Value = std::remove_cvref_t<Item>;
  static_assert(std::is_trivially_copyable_v<Value>);
  if constexpr (std::is_same_v<Value, bool>) {
    return WriteCommandItem<uint32_t>(ring, value ? 1u : 0u);
  } else if constexpr (std::is_pointer_v<Value>) {
    const uint64_t word = reinterpret_cast<uint64_t>(value);
    void* room = ring.ReserveWrite(sizeof(word), 8);
    if (room == nullptr) return false;
    std::memcpy(room, &word, sizeof(word));
    return true;
  } else if constexpr (sizeof(Value) < 4) {
    return WriteCommandItem<uint32_t>(ring, static_cast<uint32_t>(value));
  } else {
    void* room = ring.ReserveWrite(sizeof(Value), 4);
    if (room == nullptr) return false;
    std::memcpy(room, &value, sizeof(Value));
    return true;
  }
}

// Reads one item; a ring that cannot give the bytes leaves the value zero.
template <typename Item>
std::remove_cvref_t<Item> ReadCommandItem(ThreadedRingBuffer& ring) {
  using Value = std::remove_cvref_t<Item>;
  Value value{};
  if constexpr (std::is_same_v<Value, bool>) {
    value = ReadCommandItem<uint32_t>(ring) != 0;
  } else if constexpr (std::is_pointer_v<Value>) {
    if (const void* bytes = ring.ReserveRead(8, 8)) {
      uint64_t word;
      std::memcpy(&word, bytes, sizeof(word));
      value = reinterpret_cast<Value>(word);
    }
  } else if constexpr (sizeof(Value) < 4) {
    value = static_cast<Value>(ReadCommandItem<uint32_t>(ring));
  } else {
    if (const void* bytes = ring.ReserveRead(sizeof(Value), 4)) std::memcpy(&value, bytes, sizeof(Value));
  }
  return value;
}

// The writer's side of a data block. listRecording: the ring holds a command list, which keeps its
// blocks inline whatever their size. Counts how each block travelled (tests and statistics).
struct CommandDataWriter {
  bool listRecording = false;
  uint64_t inlineBlocks = 0;
  uint64_t chunkedBlocks = 0;
  // Where the last inline block starts in its ring (command lists patch values there).
  uint32_t lastInlineOffset = 0;
  // alwaysChunked: the block streams in chunks whatever its size (outside a list recording).
  bool Write(ThreadedRingBuffer& ring, const void* data, uint32_t size, bool byReference, bool alwaysChunked = false);
  // Whether a block of the size goes inline (whole, in the ring's room).
  bool GoesInline(const ThreadedRingBuffer& ring, uint32_t size, bool alwaysChunked = false) const {
    return listRecording || (!alwaysChunked && size <= ring.GetHalfSize());
  }
  // An inline block made in place: the room of size bytes, which the caller fills before anything
  // else is written to the ring and then publishes with EndInline; null when the ring refused it.
  void* BeginInline(ThreadedRingBuffer& ring, uint32_t size);
  void EndInline(ThreadedRingBuffer& ring) { ring.SubmitWrites(); }
};

// The reader's side. nested: the ring is a command list being replayed, whose blocks are inline. A
// chunked block is read into the scratch buffer (tag 68), which grows to the largest block and is
// freed by ReleaseScratch (the worker does so at the end of each frame).
struct CommandDataReader {
  bool nested = false;
  uint8_t* scratch = nullptr;
  uint32_t scratchSize = 0;
  ~CommandDataReader() { ReleaseScratch(); }
  // The block's bytes, valid until the record is finished; null when the ring or the scratch
  // allocation failed (reported).
  const void* Read(ThreadedRingBuffer& ring, uint32_t size, bool byReference, bool alwaysChunked = false);
  void ReleaseScratch();
};
