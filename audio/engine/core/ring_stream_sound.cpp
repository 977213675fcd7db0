/*
 * Plays a codec's sound through a small looping sample, the ring, which is refilled with decoded
 * pieces so that a long sound need not be held decoded in whole. SetUp must come first: it takes
 * the codec, makes the ring and does the first fill, and Rewind brings the stream back to that
 * state before another play. Writes pass through Lock and Unlock, straight to the ring or, when
 * the ring is split, by way of the staging copy. The free functions at the end tie a voice's real
 * channels to the stream's channel record and tell how many of them the voice takes.
 */
#include "audio/engine/core/ring_stream_sound.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/voice_channel.h"

namespace {

// Units of the engine's stream read size.
constexpr uint32_t kReadUnitMilliseconds = 1;
constexpr uint32_t kReadUnitFrames = 2;
constexpr uint32_t kReadUnitDecodedBytes = 4;
constexpr uint32_t kMillisecondsPerSecond = 1000;

// The read size in frames of the sound's format; raw file bytes count by the codec's ratio when it
// knows both lengths, else as decoded bytes.
uint32_t PieceFrames(const AudioEngine* engine, const WaveFormatRecord& format, uint32_t frameBytes) {
  // Without an engine the size counts as decoded bytes, so SetUp can call this before it has
  // checked for an engine.
  const uint64_t size = engine != nullptr ? engine->streamReadSize : kSoundReadBlock;
  const uint32_t unit = engine != nullptr ? engine->streamReadUnit : kReadUnitDecodedBytes;
  uint64_t frames = 0;
  if (unit == kReadUnitMilliseconds) {
    // A read size of 400 ms at 44100 Hz gives 400 * 44100 / 1000 = 17640 frames; a rate below 1
    // counts as 1.
    frames = size * static_cast<uint64_t>(std::max(format.rate, 1)) / kMillisecondsPerSecond;
  } else if (unit == kReadUnitFrames) {
    frames = size;
  } else if (unit != kReadUnitDecodedBytes && format.lengthBytes != 0 && format.lengthBytes != kSoundUnknownLength &&
             format.lengthSamples != 0 && format.lengthSamples != kSoundUnknownLength) {
    // For a sound of 160000 file bytes and 441000 frames, reading 16384 bytes gives 45158 frames.
    // The product already passes 32 bits here, hence the 64-bit size.
    frames = size * format.lengthSamples / format.lengthBytes;
  } else {
    frames = size / std::max(frameBytes, 1u);
  }
  // The upper bound keeps twice the piece, the length of the ring, within 32 bits.
  return static_cast<uint32_t>(std::clamp<uint64_t>(frames, kStreamMinPiece, UINT32_MAX / 4));
}

}  // namespace

// HandChannelsToStream takes a stream with this pointer set as one that can receive real channels.
RingStreamSound::RingStreamSound() { channelRecord = &channel; }

RingStreamSound::~RingStreamSound() {
  ReleaseSoundTree(ringSample);
  ringSample = nullptr;
  GetAudioMemory().Free(staging, __FILE__, __LINE__);
  staging = nullptr;
}

int32_t RingStreamSound::Create(AudioEngine* engine, RingStreamSound** out) {
  if (out != nullptr) *out = nullptr;
  return StreamSound::CreateKind(engine, out);
}

int32_t RingStreamSound::SetUp(CodecInstance* source, int32_t index, uint32_t creationMode) {
  if (source == nullptr) return kAudioInvalidArgument;
  // Ownership passes before the first step that can fail, so a failed SetUp still leaves the codec
  // to the stream.
  codec = source;
  codecShared = false;
  kind = source->codecKind;
  int32_t result = OpenPart(index, true);
  if (result != kAudioOk) return result;
  if (format < 1 || format > 5) return kAudioUnsupported;
  if (channels < 1) return kAudioInvalidArgument;
  constexpr uint32_t kLoops = kSoundLoopOff | kSoundLoopNormal | kSoundLoopBidirectional;
  // One loop bit is left in the mode: none given means off, normal wins over the other two, and
  // bidirectional wins over off.
  mode = (creationMode & ~kLoops) | ((creationMode & kLoops) != 0 ? creationMode & kLoops : kSoundLoopOff);
  if ((mode & kSoundLoopNormal) != 0) mode &= ~(kSoundLoopOff | kSoundLoopBidirectional);
  else if ((mode & kSoundLoopBidirectional) != 0) mode &= ~kSoundLoopOff;
  WaveFormatRecord record{};
  if (source->descriptor.getWaveFormat != nullptr) {
    result = source->descriptor.getWaveFormat(&source->state, index, &record);
    if (result != kAudioOk) return result;
  }
  const uint32_t frameBytes = SamplesToBytes(1, format, channels);
  decodePiece = PieceFrames(engine, record, frameBytes);
  uint64_t ringFrames = 2ull * decodePiece;
  // With a piece of 17640 frames the ring holds 35280, but a sound of 30000 frames gets a ring of
  // exactly 30000.
  const bool whole = length != kSoundUnknownLength && length > 0 && length <= ringFrames;
  if (whole) ringFrames = length;

  // The ring: a looping software sample of the stream's format.
  WaveFormatRecord ringFormat{};
  ringFormat.format = format;
  ringFormat.channels = channels;
  ringFormat.rate = static_cast<int32_t>(defaultFrequency);
  ringFormat.lengthSamples = static_cast<uint32_t>(ringFrames);
  ringFormat.lengthBytes = SamplesToBytes(ringFormat.lengthSamples, format, channels);
  SoundResource* ring = nullptr;
  if (engine == nullptr) return kAudioNotInitialised;
  // The ring loops whatever the stream's own mode says, because the sub-voices keep running round
  // it while new pieces are written.
  result = engine->CreateSampleFromDescription(kSoundSoftware | kSound2D | kSoundLoopNormal, &ringFormat, &ring);
  if (result != kAudioOk) return result;
  ringSample = ring;
  bufferBytes = SamplesToBytes(ring->length, format, channels);
  if (ring->kind == kSoundKindParentOfParts) {
    // The stream writes interleaved frames through one lock: a split ring takes them in a staging copy.
    staging = static_cast<unsigned char*>(GetAudioMemory().AllocateZeroed(bufferBytes, __FILE__, __LINE__, 0));
    if (staging == nullptr) return kAudioOutOfMemory;
  }
  if (whole) ring->stateFlags |= kRingComplete;
  bufferPosition = 0;
  // The fill comes last, as it needs the ring, its size and any staging copy in place. A sound
  // that ends during the fill is no failure.
  result = Refill();
  return result == kAudioEndOfData ? kAudioOk : result;
}

int32_t RingStreamSound::Lock(uint32_t offset, uint32_t bytes, void** first, void** second, uint32_t* firstLength,
                              uint32_t* secondLength) {
  if (ringSample == nullptr) return kAudioInvalidArgument;
  if (staging == nullptr) return ringSample->Lock(offset, bytes, first, second, firstLength, secondLength);
  // The staging copy wraps as the ring does.
  if (first == nullptr || firstLength == nullptr || offset >= bufferBytes) return kAudioInvalidArgument;
  // Capped at one ring, so the wrapped region cannot overlap the first. In a ring of 1000 bytes,
  // 300 bytes from offset 900 give 100 bytes there and 200 at the start.
  if (bytes > bufferBytes) bytes = bufferBytes;
  const uint32_t head = std::min(bytes, bufferBytes - offset);
  *first = staging + offset;
  *firstLength = head;
  if (second != nullptr) *second = head < bytes ? staging : nullptr;
  if (secondLength != nullptr) *secondLength = head < bytes ? bytes - head : 0;
  return kAudioOk;
}

int32_t RingStreamSound::Unlock(void* first, void* second, uint32_t firstLength, uint32_t secondLength) {
  if (ringSample == nullptr) return kAudioInvalidArgument;
  if (staging == nullptr) return ringSample->Unlock(first, second, firstLength, secondLength);
  // Both regions must be pointers that Lock gave out, since their place in the staging copy tells
  // which frames to spread.
  int32_t result = first != nullptr ? SpreadOverParts(first, firstLength) : kAudioOk;
  if (result == kAudioOk && second != nullptr) result = SpreadOverParts(second, secondLength);
  return result;
}

// Copies each part's channels out of the interleaved frames. With six 16-bit channels in parts of
// two, a frame has 12 bytes and a part's frame 4: staging byte 120 is frame 10, so the second part
// is locked at byte 40 and read from staging byte 124.
int32_t RingStreamSound::SpreadOverParts(const void* region, uint32_t length) const {
  const auto* from = static_cast<const unsigned char*>(region);
  if (from < staging || from + length > staging + bufferBytes) return kAudioInvalidArgument;
  const uint32_t sampleBytes = SamplesToBytes(1, format, 1);
  const uint32_t frameBytes = sampleBytes * static_cast<uint32_t>(channels);
  if (frameBytes == 0) return kAudioNotSupported;
  const uint32_t firstFrame = static_cast<uint32_t>(from - staging) / frameBytes;
  const uint32_t frames = length / frameBytes;
  int32_t firstChannel = 0;
  for (int32_t p = 0; p < ringSample->partCount; ++p) {
    SoundResource* part = ringSample->parts[p];
    if (part == nullptr) return kAudioInternal;
    const uint32_t partFrame = sampleBytes * static_cast<uint32_t>(part->channels);
    void* to = nullptr;
    uint32_t got = 0;
    // No second region is asked for, because Lock has already cut the range at the ring's end.
    int32_t result = frames > 0 ? part->Lock(firstFrame * partFrame, frames * partFrame, &to, nullptr, &got, nullptr)
                                : kAudioOk;
    if (result != kAudioOk) return result;
    if (frames > 0) {
      auto* out = static_cast<unsigned char*>(to);
      for (uint32_t f = 0; f < got / partFrame; ++f)
        std::memcpy(out + f * partFrame,
                    staging + (static_cast<size_t>(firstFrame) + f) * frameBytes + sampleBytes * static_cast<uint32_t>(firstChannel),
                    partFrame);
      result = part->Unlock(to, nullptr, got, 0);
      if (result != kAudioOk) return result;
    }
    // The next part's samples start after this part's channels within the frame.
    firstChannel += part->channels;
  }
  return kAudioOk;
}

int32_t RingStreamSound::ReportMemory(MemoryReport* report) {
  const int32_t result = SoundResource::ReportMemory(report);
  if (result != kAudioOk || ringSample == nullptr) return result;
  return ringSample->ReportMemory(report);
}

int32_t RingStreamSound::Rewind() {
  // The ring still holds the start of the sound, so no seek or decoding is needed.
  if ((stateFlags & (kStreamDecoded | kStreamEnded)) == 0 && streamPosition == 0) return kAudioOk;
  // The seek must precede the refill, or the ring would be filled from the old position.
  int32_t result = SetPosition(0, kAudioUnitSamples);
  if (result != kAudioOk) return result;
  stateFlags &= ~(kStreamDecoded | kStreamEnded | kStreamWhole);
  loopCountCopy = loopCount;
  bufferPosition = 0;
  result = Refill();
  return result == kAudioEndOfData ? kAudioOk : result;
}

// A null sound still takes one channel, as does a stream whose ring is not split.
int32_t ChannelPartCount(const SoundResource* sound) {
  if (sound == nullptr) return 1;
  if (sound->kind == kSoundKindParentOfParts && sound->partCount > 0) return sound->partCount;
  const SoundResource* ring = sound->IsStream() ? static_cast<const StreamSound*>(sound)->ringSample : nullptr;
  return ring != nullptr && ring->kind == kSoundKindParentOfParts && ring->partCount > 0 ? ring->partCount : 1;
}

void HandChannelsToStream(SoundResource* sound, VoiceChannel** channels, int32_t* count) {
  if (sound == nullptr || !sound->IsStream() || channels == nullptr || count == nullptr || *count < 1) return;
  StreamChannel* record = static_cast<StreamSound*>(sound)->channelRecord;
  bool isVirtual = false;
  // Only the first channel is asked whether it is virtual, and its answer stands for the whole
  // voice.
  if (record == nullptr || channels[0] == nullptr || channels[0]->IsVirtual(&isVirtual) != kAudioOk || isVirtual)
    return;
  const int32_t subVoices = std::min(*count, kStreamMaxSubVoices);
  SoundResource* ring = static_cast<StreamSound*>(sound)->ringSample;
  record->engine = sound->engine;
  record->subVoiceCount = subVoices;
  // Runs over the full table, not just the channels given, so that sub-voices of an earlier play
  // with more channels are cleared.
  for (int32_t i = 0; i < kStreamMaxSubVoices; ++i) {
    record->subVoices[i] = i < subVoices ? channels[i] : nullptr;
    if (i < subVoices) {
      channels[i]->channelIndex = i;
      channels[i]->playedBy = record;
      // The voice's settings reach the sub-voices before the start gives them the ring too.
      const bool split = ring != nullptr && ring->kind == kSoundKindParentOfParts && ring->parts != nullptr &&
                         i < ring->partCount;
      channels[i]->sound = split ? ring->parts[i] : ring;
    }
    // The record now holds this channel, so the caller's slot is emptied; slot 0 is kept for the
    // record itself.
    if (i > 0 && i < *count) channels[i] = nullptr;
  }
  record->channelIndex = 0;
  channels[0] = record;
  *count = 1;
}
