// A sound whose samples are held in memory in a sample buffer of the software mixer; Lock hands out
// regions of that buffer, and the buffer goes with the sound. So that the interpolating resamplers
// read across a loop seam, the frames right after the loop end repeat what playback meets next (the
// loop start, or for a bidirectional loop the frames before the end in reverse); the bytes this guard
// covers are saved and put back whenever the loop changes, a lock touches them, or the loop is off.
#pragma once

#include <cstdint>

#include "audio/engine/core/memory_report.h"
#include "audio/engine/core/sound_resource.h"

struct SampleBuffer;

constexpr uint32_t kSampleNoGuard = 0xFFFFFFFFu;

class SampleSound : public SoundResource, public ReportedObject {
 public:
  static int32_t Create(AudioEngine* engine, SampleSound** out);
  // Regions of the data: an offset at or past the end, or a length above the data, 37 with null
  // outputs; a range running past the end wraps to the data's start as the second region. A range
  // over the guard gets the sound's own bytes there.
  int32_t Lock(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
               uint32_t* secondLength) override;
  // Writes the guard for what the caller put in the data.
  int32_t Unlock(void* first, void* second, uint32_t firstLength, uint32_t secondLength) override;
  SampleSound* AsSample() override { return this; }
  // The base's report, the data with its guard room and a guard save area of its own (sounds).
  int32_t ReportMemory(MemoryReport* report) override;
  // Reports the sound into target once however many holders ask (later calls 0 at once); a null
  // target lets it be counted again. The report's errors are returned.
  int32_t Attach(MemoryReport* target) { return ReportOnce(this, target); }

  // Puts back saved bytes, then for a looping sound saves the bytes after the loop end and writes
  // the guard there. Only the linear formats have a guard (others 0); unknown formats 25. The loop is
  // first clamped to the data (start below end, end at most the length).
  int32_t UpdateLoopGuard();
  // Puts back the saved bytes, if any (unknown formats 25).
  int32_t RestoreLoopGuard();

  SampleBuffer* buffer = nullptr;
  // Byte offset in the data of the bytes the guard replaced, or kSampleNoGuard.
  uint32_t guardOffset = kSampleNoGuard;

 protected:
  SampleSound() = default;
  ~SampleSound() override;
  uint32_t ObjectSize() const override { return sizeof(SampleSound); }
  int32_t LoopChanged() override { return UpdateLoopGuard(); }
  // Its maker for every kind of sound held in memory.
  friend class StreamSound;
};
