// The in-memory stream cooked mesh data passes through: the cooking writes into it and mesh
// creation reads back what was written (never past it). Over a caller's buffer it only reads.
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_cooking.h"

class CookingStream : public PxOutputStream, public PxInputStream {
 public:
  // With a buffer the stream reads it (size = capacity) and does not own it; without, it owns
  // capacity bytes (none when that fails: then its capacity is 0).
  CookingStream(void* buffer, uint32_t capacity);
  ~CookingStream() override;
  CookingStream(const CookingStream&) = delete;
  CookingStream& operator=(const CookingStream&) = delete;

  // Reaching the capacity grows the buffer first, by 4096 bytes or twice the length when that is
  // more; 0 (reported, nothing changed) when it cannot grow or the stream does not own its buffer.
  uint32_t write(const void* source, uint32_t length) override;
  // Cut to what was written after the read position.
  uint32_t read(void* destination, uint32_t count) override;

  uint32_t GetSize() const { return size_; }
  uint32_t GetCapacity() const { return capacity_; }
  const uint8_t* GetData() const { return buffer_; }

 private:
  bool ownsBuffer_;
  uint32_t readPosition_ = 0;
  uint32_t size_ = 0;
  uint32_t capacity_;
  uint8_t* buffer_;
};
