// A multi-producer, single-consumer ring of length-prefixed records. Producers claim room by one
// compare-exchange on the reserve position, fill their records in parallel and publish them strictly
// in the order they were claimed; the consumer copies records out in that order.
//
// A record is a 32-bit length n and n payload bytes padded to a multiple of 4; positions are
// multiples of 4, so a length word never straddles the end while a payload may wrap to the start.
// A full ring keeps at least 4 bytes free, so the reserve position never reaches the read position.
#pragma once

#include <atomic>
#include <cstdint>

class ByteRingBuffer {
 public:
  ByteRingBuffer() = default;
  ByteRingBuffer(const ByteRingBuffer&) = delete;
  ByteRingBuffer& operator=(const ByteRingBuffer&) = delete;
  ~ByteRingBuffer() { Destroy(); }

  // size: a power of two from 8 to 2^30. False, with the error reported, otherwise or when the
  // allocation fails.
  bool Construct(uint32_t size);
  void Destroy();

  // Claims a record of byteCount payload bytes and writes its length; null when the ring lacks room.
  uint8_t* Reserve(uint32_t byteCount);
  // Copies count bytes into the record's payload from payloadOffset on, wrapping at the end.
  void CopyIn(uint8_t* record, const void* data, uint32_t payloadOffset, uint32_t count);
  // Optionally copies, then publishes the record once every earlier record is published.
  void Commit(uint8_t* record, const void* data = nullptr, uint32_t payloadOffset = 0, uint32_t count = 0);
  // Copies the next published record's payload (its length rounded up to 4) and frees it; false
  // when nothing is published. A record longer than capacity is reported and left in the ring (see
  // GetNextLength).
  bool Read(void* destination, uint32_t capacity);
  // The payload length of the next published record, or -1 when there is none.
  int64_t GetNextLength() const;

  uint32_t GetSize() const { return size_; }

 private:
  uint32_t Mask() const { return size_ - 1; }
  void CopyAround(uint32_t position, const void* data, uint32_t count);

  uint8_t* begin_ = nullptr;
  uint8_t* end_ = nullptr;
  uint32_t size_ = 0;
  // Positions only ever grow (byte counts since construction) and are masked only to index the
  // buffer, so a producer that was delayed a whole lap cannot mistake an old position for a new one.
  alignas(64) std::atomic<uint64_t> readPosition_{0};
  alignas(64) std::atomic<uint64_t> commitPosition_{0};
  alignas(64) std::atomic<uint64_t> reservePosition_{0};
};
