#include "audio/engine/core/ring_stream_sound.h"

#include <algorithm>

#include "audio/engine/core/audio_engine.h"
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
  const uint64_t size = engine != nullptr ? engine->streamReadSize : kSoundReadBlock;
  const uint32_t unit = engine != nullptr ? engine->streamReadUnit : kReadUnitDecodedBytes;
  uint64_t frames = 0;
  if (unit == kReadUnitMilliseconds) {
    frames = size * static_cast<uint64_t>(std::max(format.rate, 1)) / kMillisecondsPerSecond;
  } else if (unit == kReadUnitFrames) {
    frames = size;
  } else if (unit != kReadUnitDecodedBytes && format.lengthBytes != 0 && format.lengthBytes != kSoundUnknownLength &&
             format.lengthSamples != 0 && format.lengthSamples != kSoundUnknownLength) {
    frames = size * format.lengthSamples / format.lengthBytes;
  } else {
    frames = size / std::max(frameBytes, 1u);
  }
  return static_cast<uint32_t>(std::clamp<uint64_t>(frames, kStreamMinPiece, UINT32_MAX / 4));
}

}  // namespace

RingStreamSound::RingStreamSound() { channelRecord = &channel; }

RingStreamSound::~RingStreamSound() {
  if (ringSample != nullptr) ringSample->Release();
  ringSample = nullptr;
}

int32_t RingStreamSound::Create(AudioEngine* engine, RingStreamSound** out) {
  if (out != nullptr) *out = nullptr;
  return StreamSound::CreateKind(engine, out);
}

int32_t RingStreamSound::SetUp(CodecInstance* source, int32_t index, uint32_t creationMode) {
  if (source == nullptr) return kAudioInvalidArgument;
  codec = source;
  codecShared = false;
  kind = source->codecKind;
  int32_t result = OpenPart(index, true);
  if (result != kAudioOk) return result;
  if (format < 1 || format > 5) return kAudioUnsupported;
  if (channels < 1) return kAudioInvalidArgument;
  constexpr uint32_t kLoops = kSoundLoopOff | kSoundLoopNormal | kSoundLoopBidirectional;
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
  result = engine->CreateSampleFromDescription(kSoundSoftware | kSound2D | kSoundLoopNormal, &ringFormat, &ring);
  if (result != kAudioOk) return result;
  ringSample = ring;
  // The stream writes interleaved frames through one lock.
  if (ring->kind == kSoundKindParentOfParts) return kAudioTooManyChannels;
  if (whole) ring->stateFlags |= kRingComplete;
  bufferBytes = SamplesToBytes(ring->length, format, channels);
  bufferPosition = 0;
  result = Refill();
  return result == kAudioEndOfData ? kAudioOk : result;
}

int32_t RingStreamSound::Lock(uint32_t offset, uint32_t bytes, void** first, void** second, uint32_t* firstLength,
                              uint32_t* secondLength) {
  if (ringSample == nullptr) return kAudioInvalidArgument;
  return ringSample->Lock(offset, bytes, first, second, firstLength, secondLength);
}

int32_t RingStreamSound::Unlock(void* first, void* second, uint32_t firstLength, uint32_t secondLength) {
  if (ringSample == nullptr) return kAudioInvalidArgument;
  return ringSample->Unlock(first, second, firstLength, secondLength);
}

int32_t RingStreamSound::ReportMemory(MemoryReport* report) {
  const int32_t result = SoundResource::ReportMemory(report);
  if (result != kAudioOk || ringSample == nullptr) return result;
  return ringSample->ReportMemory(report);
}

int32_t RingStreamSound::Rewind() {
  if ((stateFlags & (kStreamDecoded | kStreamEnded)) == 0 && streamPosition == 0) return kAudioOk;
  int32_t result = SetPosition(0, kAudioUnitSamples);
  if (result != kAudioOk) return result;
  stateFlags &= ~(kStreamDecoded | kStreamEnded | kStreamWhole);
  loopCountCopy = loopCount;
  bufferPosition = 0;
  result = Refill();
  return result == kAudioEndOfData ? kAudioOk : result;
}

void HandChannelsToStream(SoundResource* sound, VoiceChannel** channels, int32_t* count) {
  if (sound == nullptr || !sound->IsStream() || channels == nullptr || count == nullptr || *count < 1) return;
  StreamChannel* record = static_cast<StreamSound*>(sound)->channelRecord;
  bool isVirtual = false;
  if (record == nullptr || channels[0] == nullptr || channels[0]->IsVirtual(&isVirtual) != kAudioOk || isVirtual)
    return;
  const int32_t subVoices = std::min(*count, kStreamMaxSubVoices);
  SoundResource* ring = static_cast<StreamSound*>(sound)->ringSample;
  record->engine = sound->engine;
  record->subVoiceCount = subVoices;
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
    if (i > 0 && i < *count) channels[i] = nullptr;
  }
  record->channelIndex = 0;
  channels[0] = record;
  *count = 1;
}
