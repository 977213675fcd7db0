// The unit that plays an in-memory sound for a voice: it walks the sound's frames at the voice's
// frequency through the engine's resampler, following normal and bidirectional loops (with a loop
// count), sentences (sub-sounds played back to back) and reverse playback, and starts, stops and
// pauses at DSP clock values (output frames since the engine started).
#pragma once

#include <cstdint>

#include "audio/engine/dsp/audio_resample.h"
#include "audio/engine/dsp/effect_unit.h"

class SoundResource;

// What the unit reads of the voice that owns it. A voice keeps these up to date; a unit without a
// voice uses its own record.
struct PlaybackVoice {
  // Loop mode bits of the sound (0x2 normal, 0x4 bidirectional).
  uint32_t loopMode = 0;
  // -1 endless, 0 none left; a normal loop counts a positive count down.
  int32_t loopCount = -1;
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
  int32_t sentenceIndex = 0;
};

class SamplePlaybackUnit : public EffectUnit {
 public:
  // A unit of the engine (43), initialised; Release(false) frees it.
  static int32_t Create(AudioEngine* engine, SamplePlaybackUnit** out);

  // The common initialisation, then stopped at frame 0, forward, nothing pending, not finished, the
  // engine's output rate and its root output unit as the clock unit.
  int32_t InitFromDescriptor(const EffectDescriptor* descriptor) override;
  int32_t Read(float** block, int32_t* blockChannels, uint32_t frames, int32_t speakerLayout, int32_t channels,
               uint32_t tick) override;
  // Applied (fraction 0) at the start of the next read, at most the sound's length; 37 without a sound.
  int32_t SetPosition(uint32_t frame, bool queued) override;

  // Negative plays backward; a positive frequency plays forward unless the loop is bidirectional.
  int32_t SetFrequency(float hz);
  // false revives the unit; true stops it after the clock unit's current tick (now: at once).
  int32_t SetFinished(bool finished, bool now);
  int32_t IsFinished(bool* out) const;
  // A position set but not yet applied is dropped.
  int32_t DropPendingPosition();

  // Loop and sentence state: the voice's when it has one.
  PlaybackVoice* Voice() { return voice != nullptr ? voice : &ownVoice; }

  SamplePosition position = 0;
  int32_t pendingPosition = -1;
  SamplePosition step = 0;
  int32_t direction = 0;  // 0 forward, 1 backward
  float frequency = 0.0f;
  int32_t outputRate = 0;
  PlaybackVoice* voice = nullptr;
  PlaybackVoice ownVoice;
  SoundResource* sound = nullptr;
  uint64_t startClock = 0;
  uint64_t stopClock = 0;
  uint64_t pauseClock = 0;
  uint32_t finishedTick = kNotFinished;
  // Whose last tick decides when a stop after the current tick has come.
  EffectUnit* clockUnit = nullptr;
  uint32_t loadMicroseconds = 0;

  static constexpr uint32_t kNotFinished = 0xFFFFFFFFu;

 private:
  struct Current {
    SoundResource* sound = nullptr;
    const unsigned char* data = nullptr;
    uint32_t length = 0;
    uint64_t base = 0;  // frames of the sentence before it
  };
  bool FindCurrent(Current* current) const;
  void Finish(uint32_t tick);
  // Frames of the sentence's entries before index (entries without a sub-sound count 0).
  uint64_t SentenceBase(int32_t index) const;
  SoundResource* SentenceEntry(int32_t index) const;

  uint32_t lastTick_ = 0xFFFFFFFFu;
  int32_t lastChannels_ = 0;
};
