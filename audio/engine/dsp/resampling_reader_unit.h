// The source unit that plays sample data at any rate: its descriptor's process callback writes raw
// blocks (in any PCM format of the engine) into a ring of two blocks, which the unit converts to the
// mixer's float blocks at its own step through the engine's resamplers. It keeps the sound's
// playback position with direction and loop points, starts, stops and deactivates itself at given
// mix-clock samples, and can be stopped at a mix tick.
#pragma once

#include <cstdint>

#include "audio/engine/dsp/audio_resample.h"
#include "audio/engine/dsp/effect_unit.h"

struct ReaderPlayRecord {
  uint64_t startClock = 0;       // 0 none
  uint64_t stopClock = 0;        // 0 none
  uint64_t deactivateClock = 0;  // 0 none
  uint32_t flags = 0;            // bit 1: looping
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
  uint32_t stopTick = 0;  // 0xFFFFFFFF never
  uint32_t reserved[4] = {};
};

constexpr uint32_t kReaderLooping = 0x2;
constexpr uint32_t kReaderNeverStop = 0xFFFFFFFFu;
constexpr uint32_t kReaderEndless = 0xFFFFFFFFu;
constexpr int32_t kReaderMargin = 4;
constexpr uint32_t kReaderFinished = kUnitSkipped;

class ResamplingReaderUnit : public EffectUnit {
 public:
  ResamplingReaderUnit();
  ~ResamplingReaderUnit() override;

  // The resampler a step takes under the engine's setting: a step of exactly 1.0 always the nearest.
  static AudioResampler ResamplerFor(uint64_t step, int32_t setting);
  // Kinds 1, 2 and 8 keep their ring inside their own instance block.
  static bool KeepsRingInside(int32_t kind) { return kind == 1 || kind == 2 || kind == 8; }
  // Bytes of a ring for the descriptor on the engine, the alignment slack included.
  static uint32_t RingBytes(const AudioEngine* engine, const EffectDescriptor& descriptor);
  // Bytes of one frame of a sample format (formats 10 to 13 and 15 count one byte a frame).
  static int32_t FrameBytes(int32_t format, int32_t channels);

  int32_t InitFromDescriptor(const EffectDescriptor* descriptor) override;
  int32_t Read(float** block, int32_t* blockChannels, uint32_t frames, int32_t speakerLayout, int32_t channels,
               uint32_t tick) override;
  // The base's set position, then the ring restarts and the sample position becomes position.
  int32_t SetPosition(uint32_t position, bool queued) override;
  int32_t Release(bool queued) override;

  // Negative plays backwards; the step is |frequency| / output rate in 32.32.
  int32_t SetFrequency(float frequency);
  int32_t GetFrequency(float* out) const;
  // false: never stop (and not finished); true and immediately: stop now, under the graph lock;
  // true otherwise: stop at the clock's next tick.
  int32_t SetStopped(bool stop, bool immediately);
  int32_t IsStopped(bool* out) const;
  // Sound length in frames (kReaderEndless for an endless source) and whether loop points apply.
  void SetSoundLength(uint32_t frames, bool loopEnabled);

  uint64_t samplePosition = 0;
  uint64_t step = 0;
  float speed = 0.0f;
  int32_t outputRate = 0;
  SamplePosition readPosition = 0;
  void* ringAllocation = nullptr;
  unsigned char* ringStart = nullptr;
  uint32_t blockLength = 0;
  uint32_t ringLength = 0;
  uint32_t writePosition = 0;
  int32_t endMarker = -1;
  int32_t margin = kReaderMargin;
  int32_t blocksToFill = 2;
  MixTickClock* clock = nullptr;
  uint8_t reverse = 0;
  uint32_t soundLength = kReaderEndless;
  uint8_t loopEnabled = 0;
  ReaderPlayRecord play;
  int32_t channelCount = 0;
  int32_t sampleFormat = 0;
  int32_t frameBytes = 0;
  uint32_t loadMicroseconds = 0;

 private:
  unsigned char* RingData() const { return ringStart + static_cast<size_t>(margin) * static_cast<size_t>(frameBytes); }
  void FillPending();
  void AdvanceSamplePosition(uint32_t frames);
  uint32_t processedTick_ = 0;
};

constexpr uint32_t kReaderStateOffset = (sizeof(ResamplingReaderUnit) + 15) / 16 * 16;
