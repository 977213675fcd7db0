// Voice handles: 32 bits naming an engine (bits 28..31), a voice slot of that engine (16..27) and a
// generation (0..15) that changes whenever the slot starts a new play. Generations run 1..0xFFFE; 0
// never names a voice and 0xFFFF in a caller's handle matches any generation.
#pragma once

#include <cstdint>

using VoiceHandle = uint32_t;

constexpr uint32_t kVoiceHandleEngineShift = 28;
constexpr uint32_t kVoiceHandleSlotShift = 16;
constexpr uint32_t kVoiceHandleSlotMask = 0xFFF;
constexpr uint32_t kVoiceHandleGenerationMask = 0xFFFF;
constexpr uint32_t kVoiceGenerationNone = 0;
constexpr uint32_t kVoiceGenerationAny = 0xFFFF;
constexpr uint32_t kVoiceGenerationLast = 0xFFFE;
constexpr int32_t kMaxVoiceSlots = 4096;

constexpr VoiceHandle MakeVoiceHandle(uint32_t engineIndex, uint32_t slot, uint32_t generation) {
  return (engineIndex << kVoiceHandleEngineShift) | ((slot & kVoiceHandleSlotMask) << kVoiceHandleSlotShift) |
         (generation & kVoiceHandleGenerationMask);
}
constexpr uint32_t VoiceHandleEngine(VoiceHandle handle) { return handle >> kVoiceHandleEngineShift; }
constexpr uint32_t VoiceHandleSlot(VoiceHandle handle) {
  return (handle >> kVoiceHandleSlotShift) & kVoiceHandleSlotMask;
}
constexpr uint32_t VoiceHandleGeneration(VoiceHandle handle) { return handle & kVoiceHandleGenerationMask; }

// The slot's handle with the next generation: one more, or 1 after 0xFFFE.
constexpr VoiceHandle RenewVoiceHandle(VoiceHandle current) {
  uint32_t generation = VoiceHandleGeneration(current);
  uint32_t next = generation < kVoiceGenerationLast ? generation + 1 : 1;
  return (current & ~kVoiceHandleGenerationMask) | next;
}
