/*
 * Builds one MPEG codec instance by hand, without opening a file, and re-aims it at one sub-sound
 * of a bank after another. Create has to come first and sizes the buffers for the widest sound;
 * Select then sets file, offset and format and seeks, after which Read delivers PCM. The instance
 * borrows the bank's file and owns its other memory, which Destroy releases.
 */
#include "audio/engine/codecs/banks/bank_mpeg_frames.h"

#include <cstring>
#include <new>

#include "audio/engine/codecs/mpeg/mpeg_audio_codec.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {
// Counted in bytes, so a stereo frame takes 4608.
constexpr uint32_t kFrameOutputPerChannel = 2304;
}  // namespace

int32_t BankMpegFrames::Create(int32_t widest, MpegCodecRecord** out) {
  *out = nullptr;
  if (widest < 1) return kAudioInvalidArgument;
  MpegDecoder::InitTables();
  void* block = GetAudioMemory().AllocateZeroed(sizeof(MpegCodecRecord), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  auto* record = new (block) MpegCodecRecord();
  CodecInstance& instance = record->instance;
  instance.ownsMemory = true;
  std::memcpy(static_cast<void*>(&instance.descriptor), GetMpegAudioCodecDescriptor(), sizeof(CodecDescriptor));
  // The copied link still points into the list of the original descriptor. Linking it to itself
  // keeps this private copy out of that list.
  instance.descriptor.registryLink.next = instance.descriptor.registryLink.prev = &instance.descriptor.registryLink;
  instance.descriptor.getWaveFormat = GetDefaultWaveFormat;
  // Frames of the bank follow each other without a search between them.
  instance.flags |= kMpegFlagContainerFraming | 0x80;
  instance.decodeBlockSamples = kMpegSamplesPerFrame;
  MpegCodecFields& own = record->fields;
  // Room for at least two channels, even in a bank of mono sounds.
  const uint32_t bytes = kFrameOutputPerChannel * static_cast<uint32_t>(widest > 2 ? widest : 2);
  instance.ownedFormat = GetAudioMemory().AllocateZeroed(sizeof(WaveFormatRecord), __FILE__, __LINE__, 0);
  own.decodeAllocation = GetAudioMemory().AllocateZeroed(bytes + 16, __FILE__, __LINE__, 0);
  // Both allocations are judged together, and one release path below takes care of a partly built
  // instance.
  int32_t result = instance.ownedFormat != nullptr && own.decodeAllocation != nullptr ? kAudioOk : kAudioOutOfMemory;
  if (result == kAudioOk) result = MpegDecoder::AllocateStates(record, widest > 2 ? widest : 1);
  if (result != kAudioOk) {
    CodecInstance::Release(&instance);
    return result;
  }
  instance.state.waveFormats = static_cast<WaveFormatRecord*>(instance.ownedFormat);
  // Rounds the address up to a multiple of 16, for which the 16 spare bytes were allocated: 0x1008
  // becomes 0x1010.
  instance.decodeBuffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(own.decodeAllocation) + 15) & ~uintptr_t{15});
  own.streamCount = widest > 2 ? widest : 0;
  MpegDecoder::Reset(record);
  *out = record;
  return kAudioOk;
}

// The sound may not have more channels than Create was given, since the decode buffer got its size
// there.
int32_t BankMpegFrames::Select(MpegCodecRecord* record, AudioFile* file, uint32_t dataOffset,
                               const WaveFormatRecord& wave, uint32_t position) {
  CodecInstance& instance = record->instance;
  if (file == nullptr || wave.channels < 1) return kAudioInvalidArgument;
  instance.file = file;
  instance.dataOffset = dataOffset;
  const uint32_t c = static_cast<uint32_t>(wave.channels);
  record->fields.frameOutputBytes = kFrameOutputPerChannel * c;
  instance.decodeBufferBytes = kFrameOutputPerChannel * c;
  // Decoded bytes of the previous sub-sound must not be delivered as the start of this one.
  instance.decodeBufferFill = 0;
  *instance.state.waveFormats = wave;
  // The bank's format names the stored data; the decoder puts out 16-bit PCM, so the copy is
  // corrected before the seek uses it.
  instance.state.waveFormats->format = kSampleFormatPcm16;
  return instance.descriptor.setPosition(&instance.state, 0, position, kAudioUnitSamples);
}

int32_t BankMpegFrames::Read(MpegCodecRecord* record, void* buffer, uint32_t bytes, uint32_t* delivered) {
  return record->instance.Read(buffer, bytes, delivered);
}

int32_t BankMpegFrames::Reset(MpegCodecRecord* record) {
  record->instance.decodeBufferFill = 0;
  return MpegDecoder::Reset(record);
}

// Null is accepted, so a bank without MPEG sounds can be torn down by the same path.
void BankMpegFrames::Destroy(MpegCodecRecord* record) {
  if (record == nullptr) return;
  record->instance.file = nullptr;
  CodecInstance::Release(&record->instance);
}
