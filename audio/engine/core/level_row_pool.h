// The engine's pool of voice level rows: float arrays of outputs x inputs that voices given
// per-speaker input levels take, so that setting levels allocates at most once per slot and a stop
// only marks the array free. Buffers live until FreeAll.
#pragma once

#include <cstdint>

struct MemoryReport;

struct LevelRowSlot {
  uint8_t inUse;
  float* buffer;  // null until the slot's buffer is made
};

struct LevelRowPool {
  // Empty: no slots, count 0, size 0.
  void Construct();
  // Stores the slot count and the buffer size; allocates nothing. 37 for a negative value or a
  // buffer size past 32 bits, and for a pool
  // whose slots exist (FreeAll first); the pool is unchanged then.
  int32_t Init(int32_t count, int32_t outputs, int32_t inputs);
  // A zeroed buffer: a released one first, else a new one for the lowest slot without. 37 for a null
  // output; 33 when every slot is in use; 43 when memory runs out (the pool keeps what it had).
  int32_t Acquire(float** out);
  // Marks the slot holding buffer free; an unknown buffer (or a pool without slots) is ignored.
  int32_t Release(const float* buffer);
  // Frees every buffer and the slot array.
  void FreeAll();
  // The slot array and each buffer made, under category 0x20.
  void ReportMemory(MemoryReport* report) const;
  // Enabling an enabled pool does nothing.
  void SetEnabled(bool enable);

  bool enabled;
  LevelRowSlot* slots;
  int32_t count;
  uint32_t bufferBytes;
};
