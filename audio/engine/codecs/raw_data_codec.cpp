/*
 * Opens sound data whose format comes from the caller's SoundCreateInfo, through two descriptors
 * that share BeginOpen. The user codec only records the format and forwards position changes to a
 * callback, while the raw codec reads and seeks the file behind the codec state.
 * RawDataDecodeImaBlocks then switches an opened raw instance to block functions that decode IMA
 * ADPCM into 16-bit PCM. Those functions share blockFrame, the file position and the instance's
 * decode buffer, which have to move together. The open comes first, because it sets the wave
 * format and block size that the switch reads.
 */
#include "audio/engine/codecs/raw_data_codec.h"

#include <cstring>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

constexpr int32_t kImaFormat = 7;

// Bytes of one sample of the linear formats 1..5 (0 for others).
uint32_t LinearSampleBytes(int32_t format) {
  // The zero for other formats must not reach a division: UserOpen and RawFrames test IsLinear
  // before they divide by this.
  static const uint32_t kBytes[6] = {0, 1, 2, 3, 4, 4};
  return format >= 1 && format <= 5 ? kBytes[format] : 0;
}

bool IsLinear(int32_t format) { return format >= kSampleFormatPcm8 && format <= kSampleFormatFloat; }

int32_t NoClose(CodecState*) { return kAudioOk; }

// Steps 1 and 2 both codecs share: the state cleared, the file at 0, the size it reports.
int32_t BeginOpen(CodecState* state, CodecInstance& instance, uint32_t kind, WaveFormatRecord* format) {
  // Clearing the format first leaves lengthSamples and blockAlign at 0 when the caller states no
  // channels, and RawSetPosition tests for both zeros.
  std::memset(format, 0, sizeof *format);
  instance.StartOpen(kind);
  if (state->seekFile == nullptr) return kAudioUnsupported;
  const int32_t result = state->seekFile(state->fileHandle, 0);
  if (result != kAudioOk) return result;
  // Set only after the seek has worked. RawRead and RawSetPosition refuse a state whose
  // waveFormats is null.
  state->waveFormats = format;
  format->lengthBytes = state->fileSize;
  instance.dataOffset = 0;
  return kAudioOk;
}

int32_t UserOpen(CodecState* state, uint32_t, void* createInfo) {
  UserSoundCodecRecord* record = CodecRecordOf<UserSoundCodecRecord>(state);
  WaveFormatRecord& format = record->fields.format;
  const SoundCreateInfo* info = static_cast<const SoundCreateInfo*>(createInfo);
  if (info == nullptr) return kAudioInvalidArgument;
  // Kept in the record because createInfo is only an argument of the open, while UserSetPosition
  // needs both values later.
  record->fields.setPosition = info->setPositionCallback;
  record->fields.userData = info->readCallbackData;
  int32_t result = BeginOpen(state, record->instance, kCodecKindUser, &format);
  if (result != kAudioOk) return result;
  // Has to come before the length is worked out, since a format outside the linear range would
  // give a sample size of 0 to divide by.
  if (!IsLinear(info->format)) return kAudioUnsupported;
  if (info->length != 0) record->instance.flags |= 0x10u;
  format.format = info->format;
  format.channels = info->channels;
  format.rate = info->rate;
  if (info->channels > 0) {
    const uint32_t bytes = LinearSampleBytes(info->format);
    // Whole frames only: 176,403 bytes of 16-bit stereo give 176,403 / 2 = 88,201, then / 2 =
    // 44,100 frames, and the odd bytes are dropped.
    format.lengthSamples = static_cast<uint32_t>(static_cast<uint64_t>(format.lengthBytes) / bytes /
                                                 static_cast<uint32_t>(info->channels));
    format.blockAlign = static_cast<uint32_t>(info->channels) * bytes;
  }
  return kAudioOk;
}

// The caller's data comes through the engine: the whole request counts as delivered.
int32_t UserRead(CodecState*, void*, uint32_t bytes, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = bytes;
  return kAudioOk;
}

// The caller produces the data, so the caller is told where it now plays from.
int32_t UserSetPosition(CodecState* state, int32_t subsound, uint32_t position, uint32_t unit) {
  const UserSoundFields& fields = CodecRecordOf<UserSoundCodecRecord>(state)->fields;
  // The callback is optional, and the position reaches it in the unit this function was given,
  // unconverted.
  if (fields.setPosition != nullptr) fields.setPosition(fields.userData, subsound, position, unit);
  return kAudioOk;
}

// Frames of bytes bytes of a format in channels channels (the raw codec's table).
uint32_t RawFrames(uint32_t bytes, int32_t format, uint32_t channels) {
  // 64 bits because the products outgrow 32: for format 7, bytes * 64 would wrap from 67,108,864
  // bytes on. channels must not be 0, which RawOpen sees to.
  const uint64_t b = bytes;
  if (IsLinear(format)) return static_cast<uint32_t>(b / LinearSampleBytes(format) / channels);
  switch (format) {
    case 6: return static_cast<uint32_t>(b * 14 / 8 / channels);
    // Every 36 bytes hold 64 samples of one channel: 7,200 bytes in stereo are 7,200 * 64 / 36 / 2
    // = 6,400 frames. A partial block counts in proportion.
    case 7: return static_cast<uint32_t>(b * 64 / 36 / channels);
    case 8:
    case 9: return static_cast<uint32_t>(b * 28 / 16 / channels);
    case 10:
    case 11:
    case 12:
    case 13:
    // The byte count itself serves as the length, so the scaling in RawSetPosition maps a position
    // to the same byte offset before it rounds to blockAlign.
    case 15: return bytes;
    default: return 0;
  }
}

// The divisors of RawFrames per channel: 8, 36 and 16 bytes for the block formats. RawOpen
// multiplies them by the channels for blockAlign, so a change to one table needs the same change
// in the other.
uint32_t RawFrameBytes(int32_t format) {
  if (IsLinear(format)) return LinearSampleBytes(format);
  switch (format) {
    case 6: return 8;
    case 7: return kImaAdpcmBlockBytes;
    case 8:
    case 9: return 16;
    case 10:
    case 11:
    case 12:
    case 13:
    case 15: return 1;
    default: return 0;
  }
}

int32_t RawOpen(CodecState* state, uint32_t mode, void* createInfo) {
  RawDataCodecRecord* record = CodecRecordOf<RawDataCodecRecord>(state);
  CodecInstance& instance = record->instance;
  RawDataFields& own = record->fields;
  const SoundCreateInfo* info = static_cast<const SoundCreateInfo*>(createInfo);
  if (info == nullptr) return kAudioInvalidArgument;
  // Lies outside the format that BeginOpen clears, so a reused record needs it reset here.
  own.adpcmBlockSamples = 0;
  int32_t result = BeginOpen(state, instance, kCodecKindRaw, &own.format);
  if (result != kAudioOk) return result;
  if ((mode & kRawModeCheckFormat) != 0) {
    // With the check on, a sound kept compressed in memory has to be format 7 and every other one
    // linear. Without it any format gets past this point, and one that RawFrames does not know
    // ends up with length 0.
    const bool accepted = (mode & kSoundCompressedInMemory) != 0 ? info->format == kImaFormat : IsLinear(info->format);
    if (!accepted) return kAudioUnsupported;
  }
  WaveFormatRecord& format = own.format;
  format.format = info->format;
  format.channels = info->channels;
  format.rate = info->rate;
  if (info->channels > 0) {
    format.lengthSamples = RawFrames(format.lengthBytes, info->format, static_cast<uint32_t>(info->channels));
    format.blockAlign = static_cast<uint32_t>(info->channels) * RawFrameBytes(info->format);
  }
  if (info->format == kImaFormat) {
    if (info->channels > 2) return kAudioTooManyChannels;
    own.adpcmBlockSamples = static_cast<int32_t>(kImaAdpcmBlockSamples);
    // 36 bytes for mono and 72 for stereo; a channel count of 0 or less is sized as mono.
    // RawDataDecodeImaBlocks uses this value and fills in its own only when it is 0.
    instance.compressedBlockBytes = kImaAdpcmBlockBytes * static_cast<uint32_t>(info->channels > 0 ? info->channels : 1);
  }
  return kAudioOk;
}

int32_t RawRead(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  if (buffer == nullptr || state->readFile == nullptr || state->waveFormats == nullptr) return kAudioInvalidArgument;
  // 16-bit data in whole 2-byte elements, which the engine's file puts in the machine's byte order
  // when the file's data has the other one.
  if (state->waveFormats->format == kSampleFormatPcm16) bytes &= ~1u;
  // The comparison tells that fileHandle is an AudioFile, which the cast below relies on. With
  // other callbacks the handle's type is not known here.
  if (state->waveFormats->format == kSampleFormatPcm16 && state->readFile == AudioFileCodecRead) {
    uint32_t elements = 0;
    const int32_t result = static_cast<AudioFile*>(state->fileHandle)->Read(buffer, 2, bytes / 2, &elements);
    if (delivered != nullptr) *delivered = elements * 2;
    return result;
  }
  uint32_t got = 0;
  const int32_t result = state->readFile(state->fileHandle, buffer, bytes, &got);
  // A short read may stop inside a sample, so the count is rounded down to whole samples: 7 bytes
  // are reported as 6.
  if (state->waveFormats->format == kSampleFormatPcm16) got &= ~1u;
  if (delivered != nullptr) *delivered = got;
  return result;
}

int32_t RawSetPosition(CodecState* state, int32_t, uint32_t position, uint32_t unit) {
  const WaveFormatRecord* format = state->waveFormats;
  const uint32_t dataOffset = CodecRecordOf<RawDataCodecRecord>(state)->instance.dataOffset;
  if (format == nullptr || state->seekFile == nullptr) return kAudioInvalidArgument;
  uint64_t offset = position;
  // Any unit other than file bytes is taken as frames and scaled by the sound's overall ratio of
  // bytes to frames, in 64 bits so that the product cannot wrap.
  if (unit != kAudioUnitFileBytes) {
    offset = format->lengthSamples != 0
                 ? static_cast<uint64_t>(position) * format->lengthBytes / format->lengthSamples
                 : 0;
    // Rounding down keeps a read from starting inside a frame or block. For mono format 7 with
    // 3,600 bytes and 6,400 frames, frame 100 gives byte 56, and 56 - 56 % 36 = 36 is the start of
    // the second block, which is frame 64.
    if (format->blockAlign != 0) offset -= offset % format->blockAlign;
  }
  offset += dataOffset;
  if (offset > UINT32_MAX) return kAudioSeekOutOfRange;
  return state->seekFile(state->fileHandle, static_cast<uint32_t>(offset));
}

int32_t RawIsReady(CodecState*) { return kAudioOk; }

// The compressed block sits behind the decoded one in the private buffer.
unsigned char* ImaBlockInput(CodecInstance& instance) {
  // With 64-frame mono blocks, 128 bytes of PCM come first and the 36 compressed bytes follow. The
  // two parts do not overlap, so ImaBlockSetPosition can have a block decoded into the front part.
  return static_cast<unsigned char*>(instance.decodeBuffer) + instance.decodeBufferBytes;
}

// One block decoded into the buffer; a block cut short by the data's end decodes its missing codes
// as silence, and frames past the sound's length are not delivered.
int32_t ImaBlockRead(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  RawDataCodecRecord* record = CodecRecordOf<RawDataCodecRecord>(state);
  CodecInstance& instance = record->instance;
  const WaveFormatRecord* format = state->waveFormats;
  if (buffer == nullptr || delivered == nullptr || format == nullptr || state->readFile == nullptr) return kAudioInvalidArgument;
  const uint32_t channels = static_cast<uint32_t>(format->channels);
  const uint32_t frames = instance.decodeBlockSamples;
  const uint32_t output = frames * 2u * channels;
  // No partial block is decoded: the buffer has to take all 64 frames, 128 bytes in mono or 256 in
  // stereo, even when fewer will be reported as delivered.
  if (bytes < output) return kAudioInvalidArgument;
  uint32_t& at = record->fields.blockFrame;
  if (format->lengthSamples != 0 && at >= format->lengthSamples) return kAudioEndOfData;
  const uint32_t blockBytes = instance.compressedBlockBytes;
  unsigned char* in = ImaBlockInput(instance);
  uint32_t got = 0;
  int32_t result = state->readFile(state->fileHandle, in, blockBytes, &got);
  // Only a read that brings nothing ends the sound; a short block that comes with end of data is
  // still decoded below.
  if (got == 0) return result == kAudioOk ? kAudioEndOfData : result;
  if (result != kAudioOk && result != kAudioEndOfData) return result;
  if (got < blockBytes) std::memset(in + got, 0, blockBytes - got);
  int16_t* out = static_cast<int16_t*>(buffer);
  result = channels == 1 ? AudioDecodeImaAdpcmMono(in, out, 1, blockBytes, frames, 1)
                         : AudioDecodeImaAdpcmStereo(in, out, 1, blockBytes, frames);
  if (result != kAudioOk) return result;
  uint32_t usable = frames;
  // With lengthSamples 100 the first block delivers 64 frames and the second 100 - 64 = 36, which
  // is 72 bytes in mono. blockFrame is then 128, so the next call reports the end of data.
  if (format->lengthSamples != 0 && format->lengthSamples - at < usable) usable = format->lengthSamples - at;
  // Advances by the full block even when less is delivered, to stay on block boundaries.
  at += frames;
  *delivered = usable * 2u * channels;
  return kAudioOk;
}

// Frames: the file at the block holding the frame, that block decoded and the frames before the
// target handed out of it already.
int32_t ImaBlockSetPosition(CodecState* state, int32_t, uint32_t position, uint32_t unit) {
  RawDataCodecRecord* record = CodecRecordOf<RawDataCodecRecord>(state);
  CodecInstance& instance = record->instance;
  if (state->seekFile == nullptr || instance.decodeBlockSamples == 0) return kAudioInvalidArgument;
  if (unit == kAudioUnitFileBytes) return kAudioInvalidArgument;
  const uint32_t frames = instance.decodeBlockSamples;
  const uint64_t block = position / frames;
  const uint64_t offset = instance.dataOffset + block * instance.compressedBlockBytes;
  if (offset > UINT32_MAX) return kAudioSeekOutOfRange;
  // Emptied before the seek, so that a failed seek leaves no samples of the old position to be
  // handed out.
  instance.decodeBufferFill = 0;
  instance.decodeBufferValid = 0;
  int32_t result = state->seekFile(state->fileHandle, static_cast<uint32_t>(offset));
  if (result != kAudioOk) return result;
  // ImaBlockRead tests this against the length and advances it, so it has to be set before the
  // call below.
  record->fields.blockFrame = static_cast<uint32_t>(block * frames);
  const uint32_t inside = position % frames;
  if (inside == 0) return kAudioOk;
  uint32_t got = 0;
  result = ImaBlockRead(state, instance.decodeBuffer, instance.decodeBufferBytes, &got);
  if (result != kAudioOk) return result;
  // Frame 100 with 64-frame blocks is block 1 with 36 frames inside it, so mono skips 72 of the
  // 128 decoded bytes.
  const uint32_t skip = inside * 2u * static_cast<uint32_t>(state->waveFormats->channels);
  // The target lies in the last block but past the sound's end: with 100 frames the second block
  // yields 72 bytes, and frame 110 would skip 92.
  if (skip >= got) return kAudioEndOfData;
  instance.decodeBufferValid = got;
  instance.decodeBufferFill = skip;
  return kAudioOk;
}

CodecDescriptor MakeDescriptor() {
  CodecDescriptor d;
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.version = 0x10100;
  d.close = NoClose;
  d.registryLink.next = d.registryLink.prev = &d.registryLink;
  return d;
}

}  // namespace

const CodecDescriptor* GetUserSoundCodecDescriptor() {
  // Built once, on the first call, and shared by all later callers.
  static CodecDescriptor descriptor = [] {
    CodecDescriptor d = MakeDescriptor();
    d.name = "User sound";
    d.positionUnits = kAudioUnitSamples;
    d.open = UserOpen;
    d.read = UserRead;
    d.setPosition = UserSetPosition;
    d.soundType = kCodecKindUser;
    d.instanceSize = sizeof(UserSoundCodecRecord);
    return d;
  }();
  return &descriptor;
}

int32_t RawDataDecodeImaBlocks(CodecInstance* instance) {
  // The decoding keeps its place in the raw-data record's fields: an instance of another codec is refused.
  if (instance == nullptr || instance->state.waveFormats == nullptr || instance->descriptor.open != RawOpen)
    return kAudioInvalidArgument;
  const int32_t channels = instance->state.waveFormats->channels;
  if (channels < 1 || channels > 2) return kAudioInvalidArgument;
  const uint32_t c = static_cast<uint32_t>(channels);
  if (instance->decodeBlockSamples == 0) instance->decodeBlockSamples = kImaAdpcmBlockSamples;
  if (instance->compressedBlockBytes == 0) instance->compressedBlockBytes = kImaAdpcmBlockBytes * c;
  if (instance->compressedBlockBytes < ImaAdpcmMinimumBlockBytes(instance->decodeBlockSamples, c))
    return kAudioInvalidArgument;
  const uint32_t decoded = instance->decodeBlockSamples * 2u * c;
  // One buffer holds both forms of a block: at the default sizes mono needs 128 + 36 = 164 bytes
  // and stereo 256 + 72 = 328.
  const uint32_t need = decoded + instance->compressedBlockBytes;
  // The buffer of an earlier sound is kept when it is large enough (its size rides in front of it).
  uint32_t* held = static_cast<uint32_t*>(instance->privateBuffer);
  if (held == nullptr || held[0] < need) {
    // The 32 extra bytes cover the stored size and the alignment: rounding held + 16 up to a
    // multiple of 16 lands at most 31 bytes in, so need bytes still fit behind it.
    void* block = GetAudioMemory().Allocate(static_cast<size_t>(need) + 32u, __FILE__, __LINE__, 0, false);
    if (block == nullptr) return kAudioOutOfMemory;
    // Released only once the new block exists, so a failed allocation leaves the instance with its
    // earlier buffer.
    GetAudioMemory().Free(instance->privateBuffer, __FILE__, __LINE__);
    instance->privateBuffer = block;
    held = static_cast<uint32_t*>(block);
    held[0] = need;
  }
  instance->decodeBuffer = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(held) + 16u + 15u) & ~uintptr_t{15});
  instance->decodeBufferBytes = decoded;
  instance->decodeBufferFill = 0;
  instance->decodeBufferValid = 0;
  // open is left alone: RawOpen is what the test at the top looks for when the instance is
  // prepared again for another sound.
  instance->descriptor.read = ImaBlockRead;
  instance->descriptor.setPosition = ImaBlockSetPosition;
  instance->descriptor.positionUnits = kAudioUnitSamples;
  CodecRecordOf<RawDataCodecRecord>(&instance->state)->fields.blockFrame = 0;
  // blockFrame was just reset to 0, so the file has to stand at the start of the data as well.
  return instance->state.seekFile != nullptr ? instance->state.seekFile(instance->state.fileHandle, instance->dataOffset)
                                             : kAudioOk;
}

const CodecDescriptor* GetRawDataCodecDescriptor() {
  static CodecDescriptor descriptor = [] {
    CodecDescriptor d = MakeDescriptor();
    d.name = "Raw data";
    // Both units, since RawSetPosition takes byte offsets as they are. RawDataDecodeImaBlocks
    // narrows an instance to samples, because its position function refuses file bytes.
    d.positionUnits = kAudioUnitSamples | kAudioUnitFileBytes;
    d.open = RawOpen;
    d.read = RawRead;
    d.setPosition = RawSetPosition;
    d.isReady = RawIsReady;
    d.soundType = kCodecKindRaw;
    d.instanceSize = sizeof(RawDataCodecRecord);
    return d;
  }();
  return &descriptor;
}
