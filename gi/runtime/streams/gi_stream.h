// The GI runtime's stream interface: element-wise reads and writes (the element size lets a
// stream convert byte order per element), a 64-bit position, seeking from the start, the end and
// a good state. Files, memory and the chunk layer on top of either all answer it.
#pragma once

#include <cstdint>

#include "gi/runtime/memory/gi_vectors.h"

class GiStream {
 public:
  virtual ~GiStream() = default;
  // Elements written or read; fewer than count on a failure or at the end.
  virtual uint32_t Write(const void* data, uint32_t elementSize, uint32_t count) = 0;
  virtual uint32_t Read(void* data, uint32_t elementSize, uint32_t count) = 0;
  virtual uint64_t Tell() = 0;
  // Origin 0: from the start (the only one the runtime uses).
  virtual bool Seek(uint64_t position, int32_t origin) = 0;
  virtual bool AtEnd() = 0;
  virtual bool IsGood() = 0;
};

// The rest of a stream into bytes (which starts with room for 1024 and grows), 1024 bytes at a
// time until the stream says it is at its end. False when storage cannot be had; a stream that
// stops giving bytes before its end ends the read too.
// Entry point for callers reading a stream to its end: no part of game calls it.
bool ReadWholeStream(GiStream& stream, GiByteVector& bytes);
