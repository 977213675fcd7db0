/*
 * Plays a streamed sound by running sub-voices over a ring of decoded audio while a repeated pass
 * refills what they have used up. Start points the sub-voices at the ring and puts the channel in
 * the engine's stream list. UpdateStream then reads the first sub-voice's place in the ring,
 * decodes the pieces due and turns the movement into a position within the sound, applying loops
 * and the end. A seek moves the sub-voices, is queued to a worker, or seeks the decoder directly.
 * Where the stream lock and the engine lock are held together, the stream lock is taken first.
 */
#include "audio/engine/core/stream_channel.h"

#include <algorithm>

#include "audio/engine/core/async_open_worker.h"
#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/held_lock.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"

namespace {

constexpr uint32_t kLoopBits = 0x1 | 0x2 | 0x4;
// Positions in this unit belong to the first sub-voice and are passed through without touching the
// channel's counters.
constexpr uint32_t kUnitSubVoice = kChannelUnitRawBytes;
constexpr uint32_t kModeRingAlwaysLoops = 0x400;

// Tracker codecs and the one other kind whose rings always loop.
bool CodecLoopsRing(const StreamSound* stream) {
  // Without a codec the answer is no, so Start goes on to test whether the ring holds the whole
  // sound.
  if (stream->codec == nullptr) return false;
  switch (stream->codec->codecKind) {
    case 10: case 11: case 12: case 17: case 21: return true;
    default: return false;
  }
}

// Three results let the refill continue, and of these end-of-data also marks the stream ended. Any
// other result makes UpdateStream pause the sub-voices and mark the sound failed.
bool DecodeSucceeded(int32_t result) {
  return result == kAudioOk || result == kAudioOpenFailed || result == kAudioEndOfData;
}

// A missing ring counts as length 0, which keeps the refill loop from running and makes
// SeekWithinRing decline.
uint32_t RingLength(const SoundResource* ring) { return ring != nullptr ? ring->length : 0; }

}  // namespace

// A null owner means "not linked": Unlink returns early on it and Start uses it to avoid inserting
// the channel twice.
StreamChannel::StreamChannel() {
  listLink.owner = nullptr;
  streamLink.owner = nullptr;
}

StreamChannel::~StreamChannel() { Unlink(); }

// The downcast is guarded by IsStream, so callers get null both for no sound and for a sound that
// is not a stream.
StreamSound* StreamChannel::Stream() const {
  return sound != nullptr && sound->IsStream() ? static_cast<StreamSound*>(sound) : nullptr;
}

// Calls every filled slot even after a failure and returns the last call's result, so a failure
// followed by a success reads as success. With no filled slot the result is kAudioOk. The double
// bound keeps the index inside the array whatever subVoiceCount says.
template <class Call>
int32_t StreamChannel::ForEachSubVoice(Call call) {
  int32_t result = kAudioOk;
  for (int32_t i = 0; i < subVoiceCount && i < kStreamMaxSubVoices; ++i)
    if (subVoices[i] != nullptr) result = call(subVoices[i]);
  return result;
}

void StreamChannel::PauseSubVoices(bool paused) {
  ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetPaused(paused); });
}

// Clears played and decoded together because the refill compares their difference; clearing one
// alone would make a piece look due or already done. The next refill starts at the front of the
// ring.
void StreamChannel::ResetCounters(uint32_t at) {
  lastPlayPosition = at;
  writePosition = 0;
  position = at;
  played = 0;
  decoded = 0;
}

void StreamChannel::Unlink() {
  if (streamLink.owner == nullptr) return;
  HeldLock list(engine != nullptr ? engine->streamLocks[1] : nullptr);
  // A walk of the list may be resting on this node, so the cursor moves to the next one before the
  // node is taken out.
  if (engine != nullptr && engine->streamCursor == &streamLink) engine->streamCursor = streamLink.next;
  AudioList::Unlink(&streamLink);
}

int32_t StreamChannel::PrepareTick() {
  return ForEachSubVoice([](VoiceChannel* sub) { return sub->PrepareTick(); });
}
int32_t StreamChannel::MoveToGroup(MixGroup* from, MixGroup* to, bool force) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->MoveToGroup(from, to, force); });
}
int32_t StreamChannel::SetVolume(float volume) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetVolume(volume); });
}
int32_t StreamChannel::SetFrequency(float hz) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetFrequency(hz); });
}
int32_t StreamChannel::SetPan(float x, float y) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetPan(x, y); });
}
// The sub-voices are no voice's parts: the stream's voice's clocks are handed to them.
int32_t StreamChannel::ApplyClocks() {
  // The clocks live in the voice, so without one there is nothing to hand on. The delay kinds
  // count from 1 while the array counts from 0.
  if (voice == nullptr) return kAudioOk;
  const uint64_t start = voice->delayClocks[kVoiceDelayStart - 1];
  const uint64_t stop = voice->delayClocks[kVoiceDelayStop - 1];
  return ForEachSubVoice([start, stop](VoiceChannel* sub) { return sub->ApplyClockValues(start, stop); });
}
int32_t StreamChannel::SetSpeakerLevels(float fl, float fr, float c, float lfe, float sl, float sr, float bl,
                                        float br) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetSpeakerLevels(fl, fr, c, lfe, sl, sr, bl, br); });
}
int32_t StreamChannel::SetSpeakerInputLevels(int32_t out, const float* levels, int32_t count) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetSpeakerInputLevels(out, levels, count); });
}
int32_t StreamChannel::SetLowPassGain(float gain) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetLowPassGain(gain); });
}
int32_t StreamChannel::UpdateSpeakerLevels() {
  return ForEachSubVoice([](VoiceChannel* sub) { return sub->UpdateSpeakerLevels(); });
}
int32_t StreamChannel::UpdateFilters() {
  return ForEachSubVoice([](VoiceChannel* sub) { return sub->UpdateFilters(); });
}
int32_t StreamChannel::SetOcclusion(float direct, float reverb) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetOcclusion(direct, reverb); });
}
int32_t StreamChannel::SetReverbProperties(const ReverbVoiceProperties* properties) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetReverbProperties(properties); });
}
// The first sub-voice answers for the whole channel, since the setters give the same values to all
// of them. With none, the caller's structure is left as it was.
int32_t StreamChannel::GetReverbProperties(ReverbVoiceProperties* properties) {
  return subVoices[0] != nullptr ? subVoices[0]->GetReverbProperties(properties) : kAudioOk;
}
bool StreamChannel::IsStarving() { return subVoices[0] != nullptr && subVoices[0]->IsStarving(); }
float StreamChannel::Audibility() { return subVoices[0] != nullptr ? subVoices[0]->Audibility() : 0.0f; }
int32_t StreamChannel::GetHeadUnit(EffectUnit** out) {
  if (subVoices[0] != nullptr) return subVoices[0]->GetHeadUnit(out);
  if (out != nullptr) *out = nullptr;
  return kAudioOk;
}

// Applied in order until one fails.
int32_t StreamChannel::SetPriority(int32_t priority) {
  // Unlike ForEachSubVoice, this stops at the first failure and reports it; sub-voices before the
  // failing one keep the new priority.
  for (int32_t i = 0; i < subVoiceCount && i < kStreamMaxSubVoices; ++i) {
    if (subVoices[i] == nullptr) continue;
    const int32_t result = subVoices[i]->SetPriority(priority);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}
int32_t StreamChannel::SetReverbIndex(int32_t slot) {
  for (int32_t i = 0; i < subVoiceCount && i < kStreamMaxSubVoices; ++i) {
    if (subVoices[i] == nullptr) continue;
    const int32_t result = subVoices[i]->SetReverbIndex(slot);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

int32_t StreamChannel::Start() {
  StreamSound* stream = Stream();
  if (stream == nullptr) return kAudioInvalidArgument;
  // The lock is picked before the engine pointer can be replaced by the stream's own engine inside
  // the block.
  AudioLock* engineLock = engine != nullptr ? engine->graphLock : nullptr;
  {
    HeldLock held(engineLock);
    flags = (flags & ~kChannelStopped) | kChannelStreamStarted;
    if (stream->engine != nullptr) engine = stream->engine;
    finished = false;
    lastPlayPosition = 0;
    writePosition = 0;
  }
  stream->stateFlags = (stream->stateFlags & ~kStreamIdle) | kStreamPlaying;
  stream->playingChannel = this;
  // When the stream belongs to a parent stream, the parent keeps the fill position and the decoded
  // mark, so both are read and set there.
  StreamSound* positioned = stream;
  if (stream->parent != nullptr && stream->parent->IsStream()) positioned = static_cast<StreamSound*>(stream->parent);
  // Tests the position left from before this start, so it must run before the next line overwrites
  // it. The decoded mark makes SeekWithinRing decline, as the ring is then not assumed to start at
  // streamPosition.
  if (position != 0) positioned->stateFlags |= kStreamDecoded;
  position = positioned->streamPosition;
  if (positioned != stream) positioned->stateFlags &= ~kStreamIdle;
  played = 0;
  decoded = 0;
  if (subVoices[0] != nullptr) {
    minFrequency = subVoices[0]->minFrequency;
    maxFrequency = std::max(subVoices[0]->maxFrequency, kStreamMaxFrequencyFloor);
  }
  SoundResource* ring = stream->ringSample;
  const uint32_t ringLength = RingLength(ring);
  for (int32_t i = 0; i < subVoiceCount && i < kStreamMaxSubVoices; ++i) {
    VoiceChannel* sub = subVoices[i];
    if (sub == nullptr) continue;
    // The default is to loop over the full ring without regard to the sound's own loop, because
    // the ring is refilled behind the play position.
    uint32_t loopMode = kSoundLoopNormal;
    uint32_t start = 0;
    uint32_t length = ringLength;
    if (ring != nullptr) {
      if ((stream->mode & kModeRingAlwaysLoops) != 0 || CodecLoopsRing(stream)) {
        // A ring that always loops is never treated as the whole sound, even if it is long enough
        // to hold it.
        stream->stateFlags &= ~kStreamWhole;
      } else if (ringLength >= stream->length && stream->playlist == nullptr &&
                 (ring->stateFlags & kRingComplete) != 0) {
        // The whole sound is in memory: the ring plays as the sound itself.
        stream->stateFlags |= kStreamWhole | kStreamEnded;
        // With the sound itself in memory its own loop can run in the sub-voice. A loop at 10000
        // of length 5000 is passed on with those numbers; without a loop mode the ring must not
        // repeat, so looping is turned off.
        if ((mode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0) {
          loopMode = mode & (kSoundLoopNormal | kSoundLoopBidirectional);
          start = stream->loopStart;
          length = stream->loopLength;
        } else {
          loopMode = kSoundLoopOff;
        }
      } else {
        stream->stateFlags &= ~kStreamWhole;
      }
    }
    // A ring split into parts gives sub-voice i part i; beyond the part count the sub-voice gets
    // the ring itself.
    SoundResource* part = ring;
    if (ring != nullptr && ring->kind == kSoundKindParentOfParts && ring->parts != nullptr && i < ring->partCount)
      part = ring->parts[i];
    sub->sound = part;
    // The channel's loop bits describe the sound, not the ring, so they are replaced by the mode
    // chosen above.
    sub->mode = (mode & ~kLoopBits) | loopMode;
    sub->loopStart = start;
    sub->loopLength = length;
    sub->index = i;
    sub->position = 0;
    // The sound's loop count is counted down on the channel in UpdateStream, so the sub-voices get
    // -1 whatever that count is.
    sub->loopCount = -1;
    sub->owner = owner;
    sub->playedBy = this;
    const int32_t result = sub->Start();
    // The first failing sub-voice ends the start before the channel is put in the stream list.
    if (result != kAudioOk) return result;
  }
  // Listing comes last, so whoever walks the list finds the counters set and the sub-voices
  // started.
  if (engine != nullptr && streamLink.owner == nullptr) {
    HeldLock list(engine->streamLocks[1]);
    streamLink.owner = this;
    AudioList::InsertBefore(&streamLink, &engine->streamChannels);
  }
  return kAudioOk;
}

// Sub-voices are prepared one by one without the engine lock held here, and the channel is marked
// playing only once all of them succeeded.
int32_t StreamChannel::Prepare() {
  if (subVoices[0] == nullptr) return kAudioInvalidHandle;
  for (int32_t i = 0; i < subVoiceCount && i < kStreamMaxSubVoices; ++i) {
    if (subVoices[i] == nullptr) continue;
    const int32_t result = subVoices[i]->Prepare();
    if (result != kAudioOk) return result;
  }
  HeldLock held(engine != nullptr ? engine->graphLock : nullptr);
  MarkPlaying();
  return kAudioOk;
}

int32_t StreamChannel::Update(uint32_t elapsedMs) {
  return ForEachSubVoice([&](VoiceChannel* sub) { return sub->Update(elapsedMs); });
}

// Works in three steps: check state and read the ring position under the engine lock, decode
// without that lock, then advance the sound position under it again. Decoding may wait on the
// source, so the engine lock must not be held across it.
int32_t StreamChannel::UpdateStream() {
  StreamSound* stream = Stream();
  AudioLock* engineLock = engine != nullptr ? engine->graphLock : nullptr;
  uint32_t ringPosition = 0;
  {
    HeldLock held(engineLock);
    if (stream == nullptr) return kAudioOk;
    if (stream->openState != kSoundReady) {
      // The seek-seen mark records that this pass met the pending seek; it is cleared on the first
      // pass that finds the sound ready.
      if (stream->openState == kSoundSeekPending) stream->stateFlags |= kStreamSeekSeen;
      return kAudioNotReady;
    }
    stream->stateFlags &= ~kStreamSeekSeen;
    if ((flags & kChannelStopped) != 0) return kAudioOk;
    VoiceChannel* first = subVoices[0];
    bool subPlaying = false;
    // The first sub-voice stands for the rest: if it is missing, fails to answer or no longer
    // plays, the channel is over.
    if (first == nullptr || first->IsPlaying(&subPlaying) != kAudioOk || !subPlaying) finished = true;
    if (finished) {
      stream->stateFlags |= kStreamEnded;
      return kAudioOk;
    }
    int32_t result = first->Refresh();
    if (result == kAudioOk) result = first->GetPosition(&ringPosition, kChannelUnitFrames);
    if (result != kAudioOk) return result;
  }

  SoundResource* ring = stream->ringSample;
  const uint32_t ringLength = RingLength(ring);
  // A zero piece disables refilling. The signed difference below survives wrapping: played 100 and
  // decoded 4294966996 give 400, so a piece of 400 is due. The distance played in this pass is
  // added at the end and counts from the next pass on.
  const uint32_t piece = stream->decodePiece;
  // The wrap-aware distance the sub-voices are ahead of the decoder.
  while (piece > 0 && ringLength > 0 && static_cast<int32_t>(played - decoded) >= static_cast<int32_t>(piece)) {
    uint32_t now = 0;
    {
      HeldLock held(engineLock);
      // Tested again before each piece, because the lock is released while decoding and the
      // channel may have been stopped meanwhile.
      if ((flags & kChannelStopped) != 0 || (stream->stateFlags & kStreamWhole) != 0) break;
      // A write never crosses the ring's end. With a ring of 1000 and a piece of 400 the writes
      // are 0-399, 400-799 and 800-999, and the next starts at 0.
      now = writePosition < ringLength ? std::min(piece, ringLength - writePosition) : 0;
    }
    if (now == 0) {
      writePosition = 0;
      continue;
    }
    const int32_t result = stream->DecodeInto(writePosition, now);
    if (!DecodeSucceeded(result)) {
      HeldLock held(engineLock);
      PauseSubVoices(true);
      stream->openState = kSoundOpenFailed;
      if (stream->asyncOpen != nullptr) stream->asyncOpen->result = result;
      finished = true;
      return result;
    }
    HeldLock held(engineLock);
    stream->stateFlags |= kStreamDecoded;
    if (result == kAudioEndOfData) stream->stateFlags |= kStreamEnded;
    writePosition = (writePosition + now) % ringLength;
    // Counts what was asked for, which may be less than a piece at the ring's end; the remainder
    // stays due.
    decoded += now;
  }

  HeldLock held(engineLock);
  // A play position that went backwards has wrapped: from 900 to 100 in a ring of 1000 gives -800
  // + 1000 = 200 frames. If it is still negative, it counts as no movement.
  int64_t delta = static_cast<int64_t>(ringPosition) - static_cast<int64_t>(lastPlayPosition);
  if (delta < 0) delta += ring != nullptr ? static_cast<int64_t>(ring->length) : 0;
  if (delta < 0) delta = 0;
  // The loop is cut to fit the sound: length 1000 with a loop of 400 at 800 leaves 200. A loop
  // starting at or past the end becomes empty, which turns looping off below. The sum is 64-bit so
  // that it cannot overflow.
  const uint32_t length = stream->length;
  if (length != kSoundUnknownLength && static_cast<uint64_t>(loopStart) + loopLength > length)
    loopLength = loopStart < length ? length - loopStart : 0;
  const bool looping = (mode & kSoundLoopNormal) != 0 && loopCount != 0 && loopLength > 0;
  const uint32_t end = looping ? loopStart + loopLength - 1 : length - 1;
  uint64_t now = static_cast<uint64_t>(position) + static_cast<uint64_t>(delta);
  if (now > end) {
    if (looping) {
      // One pass of this function may cover several loops. With a loop of 200 at 100, position 520
      // gives 420 / 200 = 2 passes and lands on 120. With a loop count of 1 just one pass is taken
      // off, leaving 320 and a count of 0. A negative count is never used up.
      uint64_t passes = (now - loopStart) / loopLength;
      if (loopCount > 0) {
        passes = std::min<uint64_t>(passes, static_cast<uint64_t>(loopCount));
        loopCount -= static_cast<int32_t>(passes);
      }
      now -= passes * loopLength;
    } else if (length == kSoundUnknownLength) {
      now = 0;
    } else if ((stream->stateFlags & kStreamEnded) != 0) {
      // The end is accepted only once the decoder has reported it; the position then rests on the
      // length and the sub-voices are paused.
      now = length;
      PauseSubVoices(true);
      finished = true;
    }
  }
  position = static_cast<uint32_t>(now);
  // Adds the ring distance, not the looped position, since the refill must follow what the
  // sub-voices consumed.
  played += static_cast<uint32_t>(delta);
  lastPlayPosition = ringPosition;
  return kAudioOk;
}

int32_t StreamChannel::Stop() { return StopFrom(false); }

int32_t StreamChannel::StopFrom(bool streamThread) {
  StreamSound* stream = Stream();
  AudioLock* streamLock = nullptr;
  if (!((mode & kSoundNonBlocking) != 0 && streamThread)) {
    // A read blocked on a slow source would hold the stream lock for as long as it blocks.
    if (stream != nullptr && stream->codec != nullptr && stream->codec->file != nullptr) stream->codec->file->Interrupt();
    streamLock = engine != nullptr ? engine->streamLocks[0] : nullptr;
    // Entered by hand rather than through HeldLock because it is taken conditionally and must stay
    // held until after Unlink.
    if (streamLock != nullptr) AudioLock::Enter(streamLock);
  }
  // Under the stream lock: the stream thread reads it in its update.
  finished = true;
  int32_t result = kAudioOk;
  {
    HeldLock held(engine != nullptr ? engine->graphLock : nullptr);
    // Goes over the whole array, not just subVoiceCount slots, so no sub-voice is left behind. The
    // links to sound, owner and channel are cleared before the slot is emptied.
    for (int32_t i = 0; i < kStreamMaxSubVoices; ++i) {
      VoiceChannel* sub = subVoices[i];
      if (sub == nullptr) continue;
      result = sub->Stop();
      sub->sound = nullptr;
      sub->position = 0;
      sub->owner = nullptr;
      sub->playedBy = nullptr;
      // Handed back to its pool, as a voice hands back its own channels.
      sub->voice = nullptr;
      sub->flags = (sub->flags & ~0x170u) | kChannelFree;
      subVoices[i] = nullptr;
    }
    EndPlay();
    if (stream != nullptr) stream->stateFlags = (stream->stateFlags & ~kStreamPlaying) | kStreamIdle;
  }
  // Out of the stream list before the stream lock goes: the stream thread, holding that lock, finds
  // a channel still listed only while no stop has begun, and skips one taken from the list before
  // it got the lock, whose voice goes on to hand it back to its pool.
  Unlink();
  if (streamLock != nullptr) AudioLock::Leave(streamLock);
  return result;
}

int32_t StreamChannel::SetPaused(bool paused) {
  HeldLock held(engine != nullptr ? engine->graphLock : nullptr);
  VoiceChannel::SetPaused(paused);
  // While a handed-over seek waits, the channel records the pause state but the sub-voices stay as
  // the seek left them.
  if ((flags & kChannelSeekPending) == 0) PauseSubVoices(paused);
  return kAudioOk;
}

int32_t StreamChannel::SetPosition(uint32_t value, uint32_t unit) { return SetPositionAsync(value, unit, false); }

// Converts the unit to frames first, then tries the ways to seek from cheapest to dearest:
// sub-voices alone when the sound is in memory, a move within the ring, a queued seek for a
// non-blocking stream, and last a decoder seek with a refill. A call from the worker skips the
// ring move and the queue, or it would hand the work back to itself.
int32_t StreamChannel::SetPositionAsync(uint32_t value, uint32_t unit, bool fromWorker) {
  if ((flags & kChannelStopped) != 0) return kAudioInvalidHandle;
  StreamSound* stream = Stream();
  if (stream == nullptr) return kAudioInvalidArgument;
  if (stream->openState == kSoundSeekPending && !fromWorker) return kAudioNotReady;
  uint32_t target = value;
  if (unit == kChannelUnitMilliseconds) {
    // 1500 ms at 44100 Hz gives 66150 frames; a fraction of a frame is dropped.
    target = static_cast<uint32_t>(static_cast<double>(value) * 0.001 * static_cast<double>(stream->defaultFrequency));
    unit = kChannelUnitFrames;
  } else if (unit == kChannelUnitBytes) {
    if (stream->channels != 0) target = ChannelBytesToFrames(value, stream->format, stream->channels);
    unit = kChannelUnitFrames;
  } else if (unit == kChannelUnitEntryIndex) {
    // The entry's start: the lengths of the entries before it.
    if (stream->playlist == nullptr || value >= static_cast<uint32_t>(stream->playlistCount))
      return kAudioInvalidArgument;
    // For entries of 100, 200 and 300 frames, entry 2 starts at 300. Entries whose part is missing
    // add nothing.
    uint64_t start = 0;
    for (uint32_t i = 0; i < value; ++i) {
      const int32_t part = stream->playlist[i].index;
      if (stream->parts != nullptr && part >= 0 && part < stream->partCount && stream->parts[part] != nullptr)
        start += stream->parts[part]->length;
    }
    stream->currentEntry = static_cast<int32_t>(value);
    sentenceIndex = static_cast<int32_t>(value);
    target = static_cast<uint32_t>(start);
    unit = kChannelUnitFrames;
  } else if (unit != kChannelUnitFrames && unit != kUnitSubVoice) {
    return kAudioUnsupported;
  }
  AudioLock* engineLock = engine != nullptr ? engine->graphLock : nullptr;
  if ((stream->stateFlags & kStreamWhole) != 0) {
    HeldLock held(engineLock);
    ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetPosition(target, kChannelUnitFrames); });
    // With the whole sound in the ring a ring frame is a sound frame, so the target serves as both
    // the position and the last play position.
    ResetCounters(target);
    return kAudioOk;
  }
  if (unit == kUnitSubVoice) {
    HeldLock held(engineLock);
    return subVoices[0] != nullptr ? subVoices[0]->SetPosition(target, kUnitSubVoice) : kAudioOk;
  }
  int32_t moved = kAudioOk;
  if (unit == kChannelUnitFrames && !fromWorker && SeekWithinRing(stream, target, &moved)) return moved;
  if ((stream->mode & kSoundNonBlocking) != 0 && !fromWorker) {
    {
      HeldLock held(engineLock);
      // The flag goes up and the sub-voices are paused before the ring is cleared and the seek
      // queued, so SetPaused cannot restart them over a ring about to change.
      flags |= kChannelSeekPending;
      PauseSubVoices(true);
    }
    SoundResource* ring = stream->ringSample;
    // Through the stream: a split ring's parts are cleared with it.
    if (ring != nullptr && ring->length != kSoundUnknownLength) stream->ZeroRange(0, ring->length);
    if (stream->asyncOpen == nullptr) return kAudioNotReady;
    stream->asyncOpen->seekTarget = target;
    stream->asyncOpen->seekUnit = kChannelUnitFrames;
    AsyncOpenWorker* worker = AsyncOpenWorkerOf(stream);
    // The worker already tied to the stream is preferred; otherwise one is requested from the
    // engine. If that or the queueing fails, the pending flag is taken back.
    int32_t result = worker != nullptr ? kAudioOk : GetAsyncOpenWorker(engine, 0, &worker);
    if (result == kAudioOk) result = worker->Queue(stream, kSoundSeekPending);
    if (result != kAudioOk) {
      HeldLock held(engineLock);
      flags &= ~kChannelSeekPending;
    }
    return result;
  }
  // Keeps the stream thread from decoding into the ring during the seek. A call from the worker
  // does not take this lock here, nor does it pause or resume the sub-voices.
  AudioLock* streamLock = !fromWorker && engine != nullptr ? engine->streamLocks[0] : nullptr;
  HeldLock streamHeld(streamLock);
  bool wasPaused = false;
  if (!fromWorker) {
    if (subVoices[0] != nullptr) {
      const int32_t result = subVoices[0]->GetPaused(&wasPaused);
      if (result != kAudioOk) return result;
    }
    PauseSubVoices(true);
  }
  int32_t result = stream->SeekStream(target);
  if (result == kAudioOk) {
    HeldLock held(engineLock);
    ForEachSubVoice([](VoiceChannel* sub) { return sub->SetPosition(0, kChannelUnitFrames); });
    ResetCounters(target);
    // Records where the ring's first frame lies in the sound; SeekWithinRing measures later
    // targets from it.
    stream->streamPosition = target;
    result = stream->FillRing();
  }
  // Restores the earlier pause state even when the seek failed, so a playing channel is not left
  // silent and a paused one stays paused.
  if (!fromWorker) PauseSubVoices(wasPaused);
  return result;
}

bool StreamChannel::SeekWithinRing(StreamSound* stream, uint32_t target, int32_t* result) {
  // Until the stream decodes again the ring holds, from its start, the frames that follow the
  // position it was filled from; a target among them needs only the sub-voices moved, and the
  // counters then stand as if they had played up to it, so the next refill lands behind them.
  const StreamSound* filled = stream;
  if (stream->parent != nullptr && stream->parent->IsStream()) filled = static_cast<const StreamSound*>(stream->parent);
  // The stream thread decodes under the stream lock and marks the decode under the engine lock.
  HeldLock streamHeld(engine != nullptr ? engine->streamLocks[0] : nullptr);
  // Both locks stay held to the end, so the decoded mark cannot change between the test and the
  // move of the counters.
  HeldLock held(engine != nullptr ? engine->graphLock : nullptr);
  const uint32_t ringLength = RingLength(stream->ringSample);
  if ((filled->stateFlags & kStreamDecoded) != 0 || (stream->stateFlags & kStreamDecoded) != 0 || ringLength == 0 ||
      target < filled->streamPosition || target - filled->streamPosition >= ringLength)
    return false;
  // With a ring of 1000 filled from 5000, targets 5000 to 5999 qualify; 5300 gives offset 300. The
  // counters then read played 300 and decoded 0, so those skipped frames count as free for
  // refilling.
  const uint32_t offset = target - filled->streamPosition;
  *result = ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetPosition(offset, kChannelUnitFrames); });
  // True with a failed result means the seek was handled here and must not be tried another way;
  // the counters keep their old values.
  if (*result != kAudioOk) return true;
  position = target;
  lastPlayPosition = offset;
  writePosition = 0;
  played = offset;
  decoded = 0;
  return true;
}

int32_t StreamChannel::GetPosition(uint32_t* out, uint32_t unit) {
  StreamSound* stream = Stream();
  if (out == nullptr || stream == nullptr) return kAudioInvalidArgument;
  const bool entryUnit = unit == kChannelUnitEntryMilliseconds || unit == kChannelUnitEntryFrames ||
                         unit == kChannelUnitEntryBytes || unit == kChannelUnitEntryIndex ||
                         unit == kChannelUnitEntryIndexToo;
  // Units counted within an entry have no meaning without a playlist.
  if (entryUnit && stream->playlist == nullptr) return kAudioInvalidArgument;
  if (unit == kUnitSubVoice) {
    *out = 0;
    return subVoices[0] != nullptr ? subVoices[0]->GetPosition(out, kUnitSubVoice) : kAudioOk;
  }
  // Units the channel does not track are answered by the sound itself.
  if (!entryUnit && unit != kChannelUnitMilliseconds && unit != kChannelUnitFrames && unit != kChannelUnitBytes)
    return stream->GetPosition(out, unit);
  uint32_t samples = position;
  // The position has not moved yet while a seek is queued, so the target is reported instead.
  if (stream->openState == kSoundSeekPending && stream->asyncOpen != nullptr &&
      stream->asyncOpen->seekUnit == kChannelUnitFrames)
    samples = stream->asyncOpen->seekTarget;
  int32_t entry = 0;
  if (entryUnit) {
    // Subtracts whole entries until the rest lies inside one: position 250 over entries of 100 and
    // 200 gives entry 1 with 150 left. A missing part ends the walk there; past the last entry the
    // index equals playlistCount.
    for (; entry < stream->playlistCount; ++entry) {
      const int32_t part = stream->playlist[entry].index;
      if (stream->parts == nullptr || part < 0 || part >= stream->partCount || stream->parts[part] == nullptr) break;
      const uint32_t partLength = stream->parts[part]->length;
      if (samples < partLength) break;
      samples -= partLength;
    }
  }
  // After the walk the samples are relative to the entry, so the entry units convert just like the
  // plain ones.
  uint32_t plain = unit;
  if (unit == kChannelUnitEntryMilliseconds) plain = kChannelUnitMilliseconds;
  if (unit == kChannelUnitEntryFrames) plain = kChannelUnitFrames;
  if (unit == kChannelUnitEntryBytes) plain = kChannelUnitBytes;
  switch (plain) {
    case kChannelUnitMilliseconds:
      *out = stream->defaultFrequency > 0.0f
                 ? static_cast<uint32_t>(static_cast<double>(samples) / stream->defaultFrequency * 1000.0)
                 : 0;
      break;
    case kChannelUnitFrames: *out = samples; break;
    case kChannelUnitBytes: *out = SamplesToBytes(samples, stream->format, stream->channels); break;
    case kChannelUnitEntryIndex: *out = static_cast<uint32_t>(entry); break;
    // This unit gives the part number the entry refers to, not its place in the playlist; past the
    // last entry it gives 0.
    case kChannelUnitEntryIndexToo:
      *out = entry < stream->playlistCount ? static_cast<uint32_t>(stream->playlist[entry].index) : 0;
      break;
    default: break;
  }
  return kAudioOk;
}

int32_t StreamChannel::SetLoopPoints(uint32_t start, uint32_t length) {
  const int32_t result = VoiceChannel::SetLoopPoints(start, length);
  if (result != kAudioOk) return result;
  // The sound gets a copy because Start reads the loop from it when the whole sound fits in the
  // ring. This runs only after the base class has accepted the points.
  sound->loopStart = start;
  sound->loopLength = length;
  return kAudioOk;
}

int32_t StreamChannel::SetLoopCount(int32_t count) {
  VoiceChannel::SetLoopCount(count);
  StreamSound* stream = Stream();
  if (stream != nullptr) stream->loopCountCopy = count;
  return kAudioOk;
}

// Reports playback that has not ended, so a paused channel still counts as playing.
int32_t StreamChannel::IsPlaying(bool* out, bool) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = !finished;
  return kAudioOk;
}

int32_t StreamChannel::SetMode(uint32_t bits) {
  VoiceChannel::SetMode(bits);
  if (sound != nullptr) sound->SetMode(bits);
  // The loop bits are held back from the sub-voices: their looping belongs to the ring and is
  // chosen in Start, and a non-looping sound still needs a looping ring.
  ForEachSubVoice([&](VoiceChannel* sub) { return sub->SetMode(bits & ~kLoopBits); });
  return kAudioOk;
}
