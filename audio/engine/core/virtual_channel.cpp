/*
 * Moves a voice's position by arithmetic alone: elapsed time and frequency give a number of
 * frames, loops fold the result back, and crossing either edge of the sound ends the play. Loop
 * settings are read from the voice, and a counted loop is counted down there.
 */
#include "audio/engine/core/virtual_channel.h"

#include <cmath>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/core/voice_record.h"

int32_t VirtualChannel::Start() {
  const uint32_t start = position;
  BeginPlay();
  // Put back after BeginPlay, so a start continues from the place already set.
  position = start;
  fraction = 0.0;
  MarkPlaying();
  return kAudioOk;
}

int32_t VirtualChannel::MoveToGroup(MixGroup*, MixGroup*, bool) { return kAudioOk; }

int32_t VirtualChannel::IsVirtual(bool* out) {
  if (out == nullptr) return kAudioInvalidArgument;
  *out = true;
  return kAudioOk;
}

int32_t VirtualChannel::Update(uint32_t elapsedMs) {
  if ((flags & kChannelPlaying) == 0 || (flags & kChannelPaused) != 0 || voice == nullptr) return kAudioOk;
  if (sound == nullptr || sound->length == kSoundUnknownLength || sound->length == 0) return kAudioOk;
  // At 22050 Hz, 21 ms is 463.05 frames: 463 are taken now and 0.05 is carried, so short updates
  // do not drift.
  const double advanced = std::fabs(static_cast<double>(voice->frequency)) * elapsedMs / 1000.0 + fraction;
  const double whole = std::floor(advanced);
  fraction = advanced - whole;
  const bool backward = voice->frequency < 0.0f;
  const uint64_t length = sound->length;
  const bool loops = (voice->loopMode & (kSoundLoopNormal | kSoundLoopBidirectional)) != 0 && voice->loopCount != 0 &&
                     voice->loopLength != 0;
  const uint64_t loopEnd = static_cast<uint64_t>(voice->loopStart) + voice->loopLength;
  int64_t next = static_cast<int64_t>(position) + (backward ? -1 : 1) * static_cast<int64_t>(whole);
  if (loops && loopEnd <= length) {
    // Folded back into the loop; a counted loop stops counting at its last pass.
    while (!backward && static_cast<uint64_t>(next) >= loopEnd && voice->loopCount != 0) {
      // With a loop from 100 of length 50, frame 160 becomes 110. A negative count is not lowered
      // and loops on.
      next -= voice->loopLength;
      if (voice->loopCount > 0) --voice->loopCount;
    }
    while (backward && next < static_cast<int64_t>(voice->loopStart) && voice->loopCount != 0) {
      next += voice->loopLength;
      if (voice->loopCount > 0) --voice->loopCount;
    }
  }
  if (next < 0 || static_cast<uint64_t>(next) >= length) {
    position = next < 0 ? 0 : static_cast<uint32_t>(length);
    return EndPlay();
  }
  position = static_cast<uint32_t>(next);
  return kAudioOk;
}
