/*
 * Plays sample data into the mixer's blocks at any rate, forward or backward, with loops and with
 * sentences, which are playlists of a sound's parts played in a row. Setters only record what is
 * wanted, and Read does the work once per tick: it takes over a pending position, cuts the block
 * at the start, stop and pause clocks, then resamples from boundary to boundary. The position is a
 * 32.32 fixed-point frame count over the whole sentence, while loops and boundaries are worked out
 * within the current entry. Loop count and sentence index live in the playback voice and are
 * changed by Read as it goes.
 */
#include "audio/engine/core/sample_playback_unit.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/output_convert_unit.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/platform/audio_clock.h"
#include "audio/engine/platform/audio_lock.h"

namespace {

constexpr char kPlaybackUnitName[] = "Sample playback";
// Below this step (units of 2^-32 frame) the position hardly moves and no boundary is sought.
constexpr SamplePosition kBoundaryStep = 256;

// A count of 0 means that no passes are left. A negative count loops without end, because Read
// lowers only positive counts.
bool Loops(const PlaybackVoice& voice) {
  return (voice.loopMode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0 && voice.loopCount != 0 &&
         voice.loopLength > 0;
}

}  // namespace

int32_t SamplePlaybackUnit::Create(AudioEngine* engine, SamplePlaybackUnit** out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = nullptr;
  void* block = GetAudioMemory().AllocateZeroed(sizeof(SamplePlaybackUnit), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  SamplePlaybackUnit* unit = new (block) SamplePlaybackUnit();
  unit->ownsMemory = true;
  // Attached before the set-up below, which takes the mix rate and the clock unit from the engine.
  unit->AttachToEngine(engine);
  EffectDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof(descriptor));
  std::memcpy(descriptor.name, kPlaybackUnitName, sizeof(kPlaybackUnitName));
  descriptor.version = kEffectPluginVersion;
  descriptor.unitKind = kUnitKindInternal;
  descriptor.instanceSize = sizeof(SamplePlaybackUnit);
  // A reset drops a position set but not yet played; the unit has no parameters to set or read.
  descriptor.reset = [](EffectHandle handle) {
    auto* playback = static_cast<SamplePlaybackUnit*>(EffectUnit::FromHandle(handle));
    return playback != nullptr ? playback->DropPendingPosition() : kAudioInvalidArgument;
  };
  descriptor.setParameter = [](EffectHandle, int32_t, float) { return kAudioInvalidArgument; };
  descriptor.getParameter = [](EffectHandle, int32_t, float*, char*) { return kAudioInvalidArgument; };
  const int32_t result = unit->InitFromDescriptor(&descriptor);
  if (result != kAudioOk) {
    // The unit is already in the engine's list, so it must be unlinked before its memory goes.
    AudioList::Unlink(&unit->engineNode);
    unit->~SamplePlaybackUnit();
    GetAudioMemory().Free(block, __FILE__, __LINE__);
    return result;
  }
  *out = unit;
  return kAudioOk;
}

int32_t SamplePlaybackUnit::InitFromDescriptor(const EffectDescriptor* source) {
  // The base goes first; the playback state is set only once it has succeeded.
  const int32_t result = EffectUnit::InitFromDescriptor(source);
  if (result != kAudioOk) return result;
  frequency = 0.0f;
  step = 0;
  direction = 0;
  pendingPosition = -1;
  finishedTick = kNotFinished;
  // A value chosen to differ from the first tick, so that the first Read produces a block instead
  // of handing back the buffer as it is.
  lastTick_ = 0xFFFFFFFFu;
  outputRate = engine_ != nullptr ? engine_->mixRate : 0;
  clockUnit = engine_ != nullptr ? engine_->outputUnit : nullptr;
  return kAudioOk;
}

int32_t SamplePlaybackUnit::SetFrequency(float hz) {
  // Only NaN differs from itself; it is refused because it has no valid step.
  if (hz != hz) return kAudioInvalidArgument;
  if (hz < 0.0f) direction = 1;
  else if ((Voice()->loopMode & kSoundLoopBidirectional) == 0) direction = 0;
  frequency = hz < 0.0f ? -hz : hz;
  // Frames per output frame, scaled by 2^32: 24000 Hz into a 48000 Hz mix gives 0.5, stored as
  // 2147483648. Without an output rate the step is 0.
  step = outputRate > 0 ? static_cast<SamplePosition>(static_cast<double>(frequency) / outputRate * 4294967296.0) : 0;
  return kAudioOk;
}

int32_t SamplePlaybackUnit::SetPosition(uint32_t frame, bool) {
  if (sound == nullptr) return kAudioInvalidArgument;
  const uint32_t limit = sound->length == kSoundUnknownLength ? 0x7FFFFFFFu : sound->length;
  // Read applies it at its next new block. The value is signed with -1 for none, hence the
  // 0x7FFFFFFF limit; frame 50000 of a sound of 44100 frames becomes 44100.
  pendingPosition = static_cast<int32_t>(std::min(frame, std::min(limit, 0x7FFFFFFFu)));
  return kAudioOk;
}

int32_t SamplePlaybackUnit::DropPendingPosition() {
  pendingPosition = -1;
  return kAudioOk;
}

int32_t SamplePlaybackUnit::SetFinished(bool finished, bool now) {
  if (!finished) {
    // Both marks are cleared, since IsFinished accepts either of them.
    flags &= ~kUnitSkipped;
    finishedTick = kNotFinished;
    return kAudioOk;
  }
  if (now) {
    AudioLock* lock = engine_ != nullptr ? engine_->graphLock : nullptr;
    if (lock != nullptr) AudioLock::Enter(lock);
    finishedTick = 0;
    if (lock != nullptr) AudioLock::Leave(lock);
  }
  // IsFinished wants a tick below the clock's: set while the clock stands at 10, this gives 11 and
  // counts as finished from tick 12.
  if (clockUnit != nullptr) finishedTick = clockUnit->tickStamp + 1;
  return kAudioOk;
}

int32_t SamplePlaybackUnit::IsFinished(bool* out) const {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = clockUnit == nullptr || finishedTick < clockUnit->tickStamp || (flags & kUnitSkipped) != 0;
  return kAudioOk;
}

// Goes through two tables: with a playlist of parts 2 and 0, index 1 gives part 0. Null means that
// either index is out of range.
SoundResource* SamplePlaybackUnit::SentenceEntry(int32_t index) const {
  if (index < 0 || index >= sound->playlistCount) return nullptr;
  const int32_t part = sound->playlist[index].index;
  if (part < 0 || part >= sound->partCount || sound->parts == nullptr) return nullptr;
  return sound->parts[part];
}

// Adds up the entries before the index: after entries of 1000 and 500 frames, index 2 starts at
// 1500. Missing entries and unknown lengths add nothing.
uint64_t SamplePlaybackUnit::SentenceBase(int32_t index) const {
  uint64_t base = 0;
  for (int32_t i = 0; i < index && i < sound->playlistCount; ++i) {
    const SoundResource* entry = SentenceEntry(i);
    if (entry != nullptr && entry->length != kSoundUnknownLength) base += entry->length;
  }
  return base;
}

// Resolves the entry that the voice's sentence index points to, so it must be called again
// whenever that index changes. It can succeed with null data, which Read turns into silence.
bool SamplePlaybackUnit::FindCurrent(Current* current) const {
  if (sound == nullptr) return false;
  if (sound->playlist != nullptr && sound->playlistCount > 0) {
    const int32_t at = (voice != nullptr ? *voice : ownVoice).sentenceIndex;
    current->sound = SentenceEntry(at);
    current->base = SentenceBase(at);
  } else {
    current->sound = sound;
    current->base = 0;
  }
  if (current->sound == nullptr) return false;
  SampleSound* sample = current->sound->AsSample();
  current->data = sample != nullptr && sample->buffer != nullptr ? sample->buffer->data : nullptr;
  current->length = current->sound->length == kSoundUnknownLength ? 0 : current->sound->length;
  return true;
}

// The flag makes IsFinished true at once, without waiting for the clock to pass the tick.
void SamplePlaybackUnit::Finish(uint32_t tick) {
  flags |= kUnitSkipped;
  finishedTick = tick;
}

int32_t SamplePlaybackUnit::Read(float** block, int32_t* blockChannels, uint32_t frames, int32_t, int32_t,
                                 uint32_t tick) {
  if (engine_ == nullptr || currentBuffer == nullptr) return kAudioNotAttached;
  flags &= ~(kUnitSkipped | kUnitSilent);
  // A second reader in the same tick gets the block already made; mixing again would move the
  // position on twice.
  if (tick == lastTick_) {
    if (block != nullptr) *block = currentBuffer;
    if (blockChannels != nullptr) *blockChannels = lastChannels_;
    return kAudioOk;
  }
  frames = std::min<uint32_t>(frames, static_cast<uint32_t>(engine_->mixBlockLength));
  const bool profiling = (engine_->initFlags & kAudioInitProfiling) != 0;
  uint32_t started = 0;
  if (profiling) GetAudioClockMicroseconds(&started);
  if (pendingPosition >= 0) {
    position = MakeSamplePosition(static_cast<uint32_t>(pendingPosition), 0);
    pendingPosition = -1;
  }
  Current current;
  if (!FindCurrent(&current)) return kAudioInvalidArgument;
  const int32_t channels = std::max(sound->channels, 1);
  const size_t width = static_cast<size_t>(channels);
  float* out = currentBuffer;
  // Set before the silent return below, so that repeated reads of the tick reuse the silence too.
  lastTick_ = tick;
  tickStamp = tick;
  lastChannels_ = channels;
  if (current.data == nullptr) {
    std::memset(out, 0, sizeof(float) * frames * width);
    Finish(tick);
    if (block != nullptr) *block = out;
    if (blockChannels != nullptr) *blockChannels = channels;
    return kAudioOk;
  }

  // The clocks cut the block: a stop or pause from its frame on, a start up to its frame.
  const uint64_t clock = engine_->mixClock;
  uint32_t end = frames;
  // With the clock at 10000, a block of 512 and a stop at 10200, only frames 0 to 199 are played.
  // A stop already passed gives an end of 0.
  if (stopClock != 0 && clock + end > stopClock) {
    end = static_cast<uint32_t>(stopClock > clock ? stopClock - clock : 0);
    Finish(tick);
  }
  if (pauseClock != 0 && clock + end > pauseClock) {
    end = static_cast<uint32_t>(pauseClock > clock ? pauseClock - clock : 0);
    flags &= ~kUnitActive;
    // A pause is used up once it takes effect and leaves the unit inactive but not finished, with
    // its position kept.
    pauseClock = 0;
  }
  uint32_t produced = 0;
  // With the clock at 10000 and a start at 10100, the first 100 frames stay silent and do not move
  // the position.
  if (startClock > clock) produced = static_cast<uint32_t>(std::min<uint64_t>(startClock - clock, end));
  std::memset(out, 0, sizeof(float) * produced * width);
  std::memset(out + end * width, 0, sizeof(float) * (frames - end) * width);

  PlaybackVoice& loop = *Voice();
  const bool sentence = sound->playlist != nullptr && sound->playlistCount > 0;
  // Each turn resamples up to the next boundary or the end of the block, then deals with the
  // boundary if one was reached.
  while (produced < end) {
    SamplePosition local = position - (current.base << 32);
    // The two's complement of the step, so that adding it moves an unsigned position backward.
    const SamplePosition stepped = direction != 0 ? ~step + 1 : step;
    const uint32_t left = end - produced;
    uint32_t run = left;
    enum { kNone, kLoopPoint, kSentenceBoundary } reached = kNone;
    // This also keeps a step of 0 away from the division below.
    if (step > kBoundaryStep) {
      const bool looping = Loops(loop);
      const SamplePosition length = static_cast<SamplePosition>(current.length) << 32;
      SamplePosition distance = 0;
      bool subEnd = false;
      if (direction == 0) {
        SamplePosition boundary =
            looping ? static_cast<SamplePosition>(uint64_t{loop.loopStart} + loop.loopLength) << 32 : length;
        if (boundary > length) {
          boundary = length;
          subEnd = true;
        } else {
          subEnd = !looping;
        }
        distance = boundary > local ? boundary - local : 0;
      } else {
        const SamplePosition loopStart = static_cast<SamplePosition>(loop.loopStart) << 32;
        // Going backward, the loop start counts only while the position is at or after it; before
        // the loop, the boundary is frame 0.
        const bool toLoopStart = looping && local >= loopStart;
        const SamplePosition boundary = toLoopStart ? loopStart : 0;
        subEnd = !toLoopStart;
        distance = local > boundary ? local - boundary : 0;
      }
      // Rounded up to the outputs needed to reach or pass the boundary: from 997.5 to 1000 at step
      // 1 that is 3, which leaves the position at 1000.5.
      const SamplePosition runs = (distance + step - 1) / step;
      if (runs <= left) {
        run = static_cast<uint32_t>(runs);
        reached = subEnd && sentence ? kSentenceBoundary : kLoopPoint;
      }
    }
    if (run > 0) {
      const AudioResampler resample = AudioResamplerFor(engine_->resampler, step);
      // Format and channel count come from the playing sound, not from the entry, so the entries
      // of a sentence must share them.
      resample(out + produced * width, static_cast<int32_t>(run), current.data, sound->format, &local, stepped,
               channels);
      produced += run;
    }
    position = local + (current.base << 32);
    if (reached == kNone) continue;

    bool ended = false;
    if (reached == kLoopPoint) {
      if (Loops(loop) && (loop.loopMode & kSoundLoopBidirectional) != 0) {
        direction ^= 1;
        // Running backward past frame 0 wraps the unsigned position; read as signed, its whole
        // part is then negative.
        if (static_cast<int32_t>(SampleWhole(local)) < 0) local = 0;
      } else if (Loops(loop)) {
        const SamplePosition start = static_cast<SamplePosition>(loop.loopStart) << 32;
        const SamplePosition span = static_cast<SamplePosition>(loop.loopLength) << 32;
        if (direction != 0) {
          while (static_cast<int64_t>(local) < static_cast<int64_t>(start)) local += span;
        } else {
          while (local >= start + span) local = local >= span ? local - span : 0;
        }
        // When the count reaches 0, Loops turns false and playback runs on to the end of the data.
        if (loop.loopCount > 0) --loop.loopCount;
      } else {
        // Backward the data ends at its first frame, forward at its length.
        local = direction != 0 ? 0 : static_cast<SamplePosition>(current.length) << 32;
        ended = true;
      }
    } else if (direction != 0) {
      if (loop.sentenceIndex > 0) {
        --loop.sentenceIndex;
        if (!FindCurrent(&current)) return kAudioInvalidArgument;
        // One frame back into the previous entry, the fraction kept.
        local = (static_cast<SamplePosition>(current.length) << 32) - kFixedOne + SampleFraction(local);
      } else {
        local = 0;
        ended = true;
      }
    } else if (loop.sentenceIndex + 1 < sound->playlistCount) {
      ++loop.sentenceIndex;
      if (!FindCurrent(&current)) return kAudioInvalidArgument;
      // Leaving an entry of 1000 frames at 1000.25 enters the next one at 0.25, which keeps the
      // joint smooth.
      local = SampleFraction(local);
    } else if ((sound->mode & kSoundLoopNormal) != 0 && loop.loopCount != 0) {
      loop.sentenceIndex = 0;
      if (!FindCurrent(&current)) return kAudioInvalidArgument;
      local = SampleFraction(local);
    } else {
      local = static_cast<SamplePosition>(current.length) << 32;
      ended = true;
    }
    // Uses the base of the entry just entered, which is why FindCurrent runs before it.
    position = local + (current.base << 32);
    if (ended) {
      // The fraction is dropped so that a finished unit rests on a whole frame, and the rest of
      // the block is silenced.
      position = (static_cast<SamplePosition>(SampleWhole(position))) << 32;
      std::memset(out + produced * width, 0, sizeof(float) * (end - produced) * width);
      Finish(tick);
      break;
    }
  }
  // The time covers the whole mix of this block, and the meter sees its silent stretches too.
  if (profiling) {
    uint32_t now = 0;
    GetAudioClockMicroseconds(&now);
    loadMicroseconds = now - started;
    MeterBlock(out, static_cast<int32_t>(frames), channels, nullptr);
  }
  if (block != nullptr) *block = out;
  if (blockChannels != nullptr) *blockChannels = channels;
  return kAudioOk;
}
