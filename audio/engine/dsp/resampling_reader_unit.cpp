/*
 * Plays raw sample blocks at a variable rate. A unit is set up by InitFromDescriptor, given a step
 * by SetFrequency and started by SetStopped(false); then Read, called with the mix tick, produces
 * float blocks. Read alternates between FillPending, which has the process callback write whole
 * blocks into a two-block ring, and the resampler, which consumes them. The ring's readPosition
 * and the sound's samplePosition are separate: the first always moves forwards, the second follows
 * direction and loop points. Stopping works through play.stopTick, which Read compares with its
 * tick.
 */
#include "audio/engine/dsp/resampling_reader_unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"

namespace {

// Frames copied from the ring's start behind its end: the margin plus the reach of the six-point
// resampler past its position, so that every resampler reads across the wrap.
constexpr int32_t kWrapCopyFrames = 2 * kReaderMargin;

}  // namespace

AudioResampler ResamplingReaderUnit::ResamplerFor(uint64_t step, int32_t setting) {
  return AudioResamplerFor(setting, step);
}

namespace {

// Used for sizing the ring as well as for laying it out, so the two agree. A descriptor with a
// block length brings its own channel count too; otherwise both come from the engine, and without
// an engine both are 0, which InitFromDescriptor refuses.
void ReaderShape(const AudioEngine* engine, const EffectDescriptor& descriptor, uint32_t* block, int32_t* channels) {
  if (descriptor.blockLength != 0) {
    *block = descriptor.blockLength;
    *channels = descriptor.channels;
  } else {
    *block = engine != nullptr ? static_cast<uint32_t>(engine->mixBlockLength) : 0;
    *channels = engine != nullptr ? engine->maxInputChannels : 0;
  }
}

}  // namespace

ResamplingReaderUnit::ResamplingReaderUnit() = default;

ResamplingReaderUnit::~ResamplingReaderUnit() {
  // ringAllocation is null when the ring lies in the unit's own instance block. ringStart is an
  // aligned pointer into the ring's memory and must never be freed itself.
  GetAudioMemory().Free(ringAllocation, __FILE__, __LINE__);
  ringAllocation = nullptr;
}

// An unlisted format gives 0, which InitFromDescriptor turns into an invalid argument. Format 7
// with two channels gives 72.
int32_t ResamplingReaderUnit::FrameBytes(int32_t format, int32_t channels) {
  switch (format) {
    case 1: case 2: case 3: case 4: case 5: return PcmFrameBytes(format, channels);
    case 6: return 8 * channels;
    case 7: return 36 * channels;
    case 8: case 9: return 16 * channels;
    case 10: case 11: case 12: case 13: case 15: return 1;
    default: return 0;
  }
}

uint32_t ResamplingReaderUnit::RingBytes(const AudioEngine* engine, const EffectDescriptor& descriptor) {
  uint32_t block = 0;
  int32_t channels = 0;
  ReaderShape(engine, descriptor, &block, &channels);
  const int32_t format = descriptor.sampleFormat == kSampleFormatNone ? kSampleFormatFloat : descriptor.sampleFormat;
  // Two blocks, 16 spare frames and 16 spare bytes. The frames hold the margin of 4 ahead of the
  // data and the wrap copy of up to 8 behind it; the bytes cover the alignment. A block of 1024 at
  // four bytes a frame needs 2064 x 4 + 16 = 8272 bytes.
  const uint64_t bytes = (2ull * block + 16) * static_cast<uint64_t>(FrameBytes(format, channels)) + 16;
  return bytes > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<uint32_t>(bytes);
}

int32_t ResamplingReaderUnit::InitFromDescriptor(const EffectDescriptor* source) {
  int32_t result = EffectUnit::InitFromDescriptor(source);
  if (result != kAudioOk) return result;
  if (engine_ == nullptr) return kAudioNotAttached;
  outputRate = engine_->mixRate;
  ReaderShape(engine_, descriptor, &blockLength, &channelCount);
  // Read divides by blockLength and FillPending takes a remainder by ringLength, so neither may be
  // 0.
  if (blockLength == 0 || channelCount <= 0) return kAudioInvalidArgument;
  // The unit's output block is as wide as the engine's widest.
  if (channelCount > std::max(engine_->outputChannels, engine_->maxInputChannels)) return kAudioTooManyChannels;
  sampleFormat = descriptor.sampleFormat == kSampleFormatNone ? kSampleFormatFloat : descriptor.sampleFormat;
  // Written back so that the descriptor names the format actually in use.
  descriptor.sampleFormat = sampleFormat;
  frameBytes = FrameBytes(sampleFormat, channelCount);
  if (frameBytes == 0) return kAudioInvalidArgument;
  ringLength = 2 * blockLength;

  // Setting up a second time releases the earlier ring. The pointer is cleared at once, so an
  // early return cannot leave the destructor a freed block.
  GetAudioMemory().Free(ringAllocation, __FILE__, __LINE__);
  ringAllocation = nullptr;
  unsigned char* base;
  if (KeepsRingInside(descriptor.unitKind)) {
    // The instance block must extend past the object by RingBytes for these kinds; nothing is
    // allocated here.
    base = reinterpret_cast<unsigned char*>(this) + kReaderStateOffset;
  } else {
    ringAllocation = GetAudioMemory().Allocate(RingBytes(engine_, descriptor), __FILE__, __LINE__, 0, true);
    if (ringAllocation == nullptr) return kAudioOutOfMemory;
    base = static_cast<unsigned char*>(ringAllocation);
  }
  // Rounds up to a multiple of 16: 0x1008 becomes 0x1010. At most 15 bytes are lost, within the
  // slack of RingBytes.
  ringStart = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(base) + 15) & ~uintptr_t{15});
  writePosition = 0;
  endMarker = -1;
  // Both blocks are empty, so the first Read fills the two of them.
  blocksToFill = 2;
  samplePosition = 0;
  readPosition = 0;
  // A stop tick of 0 is at or below every tick: the unit starts out stopped until
  // SetStopped(false).
  play.stopTick = 0;
  clock = descriptor.clock != nullptr ? descriptor.clock : &engine_->defaultClock;
  return kAudioOk;
}

// Needs the output rate, so it fails before InitFromDescriptor has run. The sign goes into reverse
// and only the magnitude into the step. Read does not look at reverse, so the callback has to
// deliver a backwards sound in the order it is to be heard.
int32_t ResamplingReaderUnit::SetFrequency(float frequency) {
  if (std::isnan(frequency) || outputRate <= 0) return kAudioInvalidArgument;
  reverse = frequency < 0.0f ? 1 : 0;
  speed = std::fabs(frequency);
  // 24000 on a 48000 output gives 0.5 x 2^32 = 0x80000000, half a source frame per output frame.
  step = static_cast<uint64_t>(static_cast<double>(speed) / outputRate * 4294967296.0);
  return kAudioOk;
}

int32_t ResamplingReaderUnit::GetFrequency(float* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = speed;
  return kAudioOk;
}

int32_t ResamplingReaderUnit::SetPosition(uint32_t position, bool queued) {
  int32_t result = EffectUnit::SetPosition(position, queued);
  // The ring restarts even when the base reported an error. Both blocks are marked for refilling,
  // because what they hold belongs to the old position.
  endMarker = -1;
  blocksToFill = 2;
  readPosition = 0;
  writePosition = 0;
  // Whole frames sit in the upper 32 bits, the fraction in the lower.
  samplePosition = static_cast<uint64_t>(position) << 32;
  return result;
}

int32_t ResamplingReaderUnit::SetStopped(bool stop, bool immediately) {
  if (!stop) {
    play.stopTick = kReaderNeverStop;
    flags &= ~kReaderFinished;
    return kAudioOk;
  }
  if (immediately) {
    AudioLock* lock = engine_ != nullptr ? engine_->graphLock : nullptr;
    if (lock != nullptr) AudioLock::Enter(lock);
    play.stopTick = 0;
    if (lock != nullptr) AudioLock::Leave(lock);
    return kAudioOk;
  }
  // Read stops once stopTick <= tick. With the clock at 41 this stores 42: tick 41 still plays and
  // tick 42 delivers nothing.
  if (clock != nullptr) play.stopTick = clock->tick.load(std::memory_order_relaxed) + 1;
  return kAudioOk;
}

int32_t ResamplingReaderUnit::IsStopped(bool* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  // A stop tick equal to the current tick still counts as running until Read raises
  // kReaderFinished. A pending disconnect keeps the unit running whatever the tick; without a
  // clock it counts as stopped.
  bool running = clock != nullptr && ((play.stopTick >= clock->tick.load(std::memory_order_relaxed) &&
                                       (flags & kReaderFinished) == 0) ||
                                      (flags & kUnitDisconnectPending) != 0);
  *out = !running;
  return kAudioOk;
}

// The loop switch here is one of three conditions: AdvanceSamplePosition also wants kReaderLooping
// in play.flags and a loop length above 0.
void ResamplingReaderUnit::SetSoundLength(uint32_t frames, bool loops) {
  soundLength = frames;
  loopEnabled = loops ? 1 : 0;
}

int32_t ResamplingReaderUnit::Release(bool queued) {
  return EffectUnit::Release(queued);
}

// Writes blocksToFill blocks at writePosition. Once the callback has failed, endMarker is set and
// later blocks are silence without another call, until SetPosition or a new setup resets the
// marker.
void ResamplingReaderUnit::FillPending() {
  unsigned char* data = RingData();
  const size_t blockBytes = static_cast<size_t>(blockLength) * static_cast<size_t>(frameBytes);
  for (; blocksToFill > 0; --blocksToFill) {
    unsigned char* at = data + static_cast<size_t>(writePosition) * static_cast<size_t>(frameBytes);
    bool written = false;
    if (endMarker == -1 && descriptor.process != nullptr) {
      // No input, and the output pointer is only nominally float: the callback writes raw frames
      // of sampleFormat.
      int32_t result = descriptor.process(Handle(), nullptr, reinterpret_cast<float*>(at), blockLength, channelCount,
                                          channelCount);
      if (result == kAudioOk)
        written = true;
      else
        endMarker = static_cast<int32_t>(writePosition == 0 ? ringLength : writePosition);
    }
    if (!written) std::memset(at, 0, blockBytes);
    // Block 0 also continues the ring behind its end. This has to follow the silence above, so
    // that the copy matches the block in either case.
    if (writePosition == 0)
      std::memcpy(data + static_cast<size_t>(ringLength) * static_cast<size_t>(frameBytes), data,
                  static_cast<size_t>(std::min<uint32_t>(kWrapCopyFrames, blockLength)) * static_cast<size_t>(frameBytes));
    writePosition = (writePosition + blockLength) % ringLength;
  }
}

void ResamplingReaderUnit::AdvanceSamplePosition(uint32_t frames) {
  const uint64_t moved = static_cast<uint64_t>(frames) * step;
  const bool looping = (play.flags & kReaderLooping) != 0;
  const bool lengthKnown = soundLength != kReaderEndless;
  // Cuts a loop that runs past the sound: start 100 and length 1000 in a sound of 600 frames leave
  // a length of 500.
  if (lengthKnown && play.loopStart < soundLength && static_cast<uint64_t>(play.loopStart) + play.loopLength > soundLength)
    play.loopLength = soundLength - play.loopStart;
  const bool loopPoints = looping && loopEnabled != 0 && play.loopLength > 0;
  if (reverse == 0) {
    samplePosition += moved;
    if (!lengthKnown && !loopPoints) return;
    // The last frame that may be played: 149 for a loop of 50 frames starting at 100.
    const uint64_t limit = loopPoints ? static_cast<uint64_t>(play.loopStart) + play.loopLength - 1 : soundLength - 1ull;
    if ((samplePosition >> 32) <= limit) return;
    if (!looping && lengthKnown) {
      // Parks the position one past the last frame.
      samplePosition = static_cast<uint64_t>(soundLength) << 32;
    } else if (loopPoints) {
      const uint64_t length = static_cast<uint64_t>(play.loopLength) << 32;
      while ((samplePosition >> 32) > limit) samplePosition -= length;
    }
    return;
  }
  const uint64_t floor = loopPoints ? static_cast<uint64_t>(play.loopStart) << 32 : 0;
  if (samplePosition > floor + moved) {
    samplePosition -= moved;
    return;
  }
  if (!loopPoints) {
    samplePosition = 0;
    return;
  }
  // Below the loop start: forward by whole loop lengths.
  const uint64_t length = static_cast<uint64_t>(play.loopLength) << 32;
  // Not negative, since the test above failed. With loop start 100, length 50, position 105 and 12
  // frames moved, it is 7 and the new position 143.
  uint64_t below = floor + moved - samplePosition;
  below %= length;
  samplePosition = floor + length - below;
}

int32_t ResamplingReaderUnit::Read(float** block, int32_t* blockChannels, uint32_t frames, int32_t, int32_t,
                                   uint32_t tick) {
  if (engine_ == nullptr || ringStart == nullptr) return kAudioNotAttached;
  frames = std::min<uint32_t>(frames, static_cast<uint32_t>(engine_->mixBlockLength));
  if (play.stopTick <= tick) {
    flags |= kReaderFinished | kUnitSilent;
    if (block != nullptr) *block = nullptr;
    if (blockChannels != nullptr) *blockChannels = 0;
    return kAudioOk;
  }
  flags &= ~(kReaderFinished | kUnitSilent);
  // A second consumer in the same tick gets the block already made, so the source does not advance
  // twice. Tick 0 is excluded because processedTick_ starts at 0.
  if (processedTick_ == tick && tick != 0) {
    if (block != nullptr) *block = currentBuffer;
    if (blockChannels != nullptr) *blockChannels = channelCount;
    return kAudioOk;
  }
  processedTick_ = tick;
  uint32_t started = 0;
  const bool profiling = (engine_->initFlags & kAudioInitProfiling) != 0;
  if (profiling) GetAudioClockMicroseconds(&started);

  float* out = currentBuffer;
  const uint32_t width = static_cast<uint32_t>(channelCount);
  const uint64_t blockStart = engine_->mixClock;
  uint32_t end = frames;
  uint32_t begin = 0;
  bool finished = false;
  if (play.stopClock != 0 && play.stopClock >= blockStart && play.stopClock < blockStart + frames) {
    // Ends within the block: a mix clock of 48000 and a stop at 48100 leave 100 frames.
    end = static_cast<uint32_t>(play.stopClock - blockStart);
    play.stopTick = tick;
    finished = true;
  }
  // Compared with the end already shortened above, so an earlier stop wins. The clock is cleared
  // to fire once, and the unit is not marked finished.
  if (play.deactivateClock != 0 && play.deactivateClock >= blockStart && play.deactivateClock < blockStart + end) {
    end = static_cast<uint32_t>(play.deactivateClock - blockStart);
    flags &= ~kUnitActive;
    play.deactivateClock = 0;
  }
  // A start beyond this block makes begin equal end: the block is silent and the ring is not
  // consumed.
  if (play.startClock > blockStart) begin = static_cast<uint32_t>(std::min<uint64_t>(play.startClock - blockStart, end));
  std::memset(out, 0, sizeof(float) * begin * width);

  const AudioResampler resample = ResamplerFor(step, engine_->resampler);
  const unsigned char* data = RingData();
  uint32_t produced = 0;
  uint32_t at = begin;
  while (at < end) {
    FillPending();
    const uint32_t remaining = end - at;
    uint32_t count = remaining;
    bool lastBatch = false;
    const int64_t read = SampleWhole(readPosition);
    // Steps this small barely move the position in a block, so the output is made in one go; this
    // also keeps 0 out of the division below.
    if (step > 256) {
      // Up to the margin frames into the next block: what the ring holds for certain.
      const int64_t relative = read - margin;
      const int64_t blockIndex = relative >= 0 ? relative / blockLength : 0;
      // With blocks of 1024 and a margin of 4, a read at 1000 may go up to 1028, one at 1030 up to
      // 2052. Only past that point is the block behind no longer needed and free to be
      // overwritten.
      int64_t batchEnd = (blockIndex + 1) * static_cast<int64_t>(blockLength) + margin;
      if (endMarker >= 0) {
        int64_t marker = endMarker;
        // A marker behind the reader lies on the next lap.
        if (marker < read) marker += ringLength;
        if (marker < batchEnd) {
          batchEnd = marker;
          lastBatch = true;
        }
      }
      const int64_t available = std::max<int64_t>(batchEnd - read, 0);
      const uint64_t span = static_cast<uint64_t>(available) << 32;
      // Output frames that start before batchEnd, rounded up: 28 source frames at a step of 1.5
      // take 19.
      const uint64_t wanted = span > SampleFraction(readPosition) ? (span - SampleFraction(readPosition) + step - 1) / step : 0;
      if (wanted <= remaining) {
        count = static_cast<uint32_t>(wanted);
        if (!lastBatch) blocksToFill = 1;
      } else {
        // The output is full before the end marker is reached, so the sound is not over yet.
        lastBatch = false;
      }
    }
    if (PcmFrameBytes(sampleFormat, channelCount) != 0) {
      resample(out + static_cast<size_t>(at) * width, static_cast<int32_t>(count), data, sampleFormat, &readPosition,
               step, channelCount);
    } else {
      // Block and stream formats are decoded before they reach a ring: silence, the position advanced.
      std::memset(out + static_cast<size_t>(at) * width, 0, sizeof(float) * count * width);
      readPosition += step * count;
    }
    at += count;
    produced += count;
    // Wrapping waits for the margin, so the position lands at frame 4 or later and a resampler
    // looking back still finds ring data: with a ring of 2048, 2053 becomes 5.
    if (SampleWhole(readPosition) >= static_cast<uint32_t>(margin) + ringLength)
      readPosition -= static_cast<SamplePosition>(ringLength) << 32;
    if (lastBatch) {
      finished = true;
      play.stopTick = tick;
      break;
    }
    // Nothing was produced and no block is due, so another pass would change nothing and the loop
    // would never end.
    if (count == 0 && !lastBatch && blocksToFill == 0) break;
  }
  std::memset(out + static_cast<size_t>(at) * width, 0, sizeof(float) * (frames - at) * width);
  if (finished) flags |= kReaderFinished;
  // Only frames taken from the ring count; the silence before a start or after an end does not
  // move the sound.
  AdvanceSamplePosition(produced);

  if (profiling) {
    uint32_t now = 0;
    GetAudioClockMicroseconds(&now);
    loadMicroseconds = now - started;
    MeterBlock(out, static_cast<int32_t>(frames), channelCount, nullptr);
  }
  lastChannels = static_cast<int16_t>(channelCount);
  cachedChannels = static_cast<int16_t>(channelCount);
  if (block != nullptr) *block = out;
  if (blockChannels != nullptr) *blockChannels = channelCount;
  return kAudioOk;
}
