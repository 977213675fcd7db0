/*
 * Opens a RIFF WAVE file, maps its stored format to one of the engine's, and delivers, seeks and
 * releases the data through callbacks gathered in one codec descriptor. Open checks the file head,
 * has the chunks collected into the record, lets TakeFormat choose the delivered format and buffer
 * sizes, and leaves the file at the first data byte. Read then delivers linear data directly or
 * passes IMA ADPCM to ReadIma, which decodes one block per call. Both continue from the record's
 * absolute position without seeking, so whatever moves the file must move that position too, as
 * SetPosition does. Close releases what Open allocated and doubles as its cleanup on failure.
 */
#include "audio/engine/codecs/wav_codec.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

const unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                         0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const unsigned char kFloatSubFormat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Byte offset of the 16-bit samples-per-block value in the "fmt " chunk: the fields from formatTag
// through extensionSize take 2+2+4+4+2+2+2 = 18 bytes, so this is where validBits lies.
constexpr uint32_t kImaSamplesPerBlockAt = 18;
constexpr uint32_t kDiscardPiece = 1000;

// The callbacks get only the CodecState embedded in the record's instance. This leads back to the
// whole record, so it holds only for states that were created inside a WavCodecRecord.
WavCodecRecord* RecordOf(CodecState* state) { return CodecRecordOf<WavCodecRecord>(state); }

// The byte count decides, not the status: a full read succeeds whatever the callback returned, and
// a short read that reported kAudioOk becomes kAudioEndOfData, so callers never take a partly
// filled buffer for a good one.
int32_t ReadExactly(CodecState* state, void* buffer, uint32_t bytes) {
  uint32_t read = 0;
  const int32_t result = state->readFile(state->fileHandle, buffer, bytes, &read);
  if (read == bytes) return kAudioOk;
  return result == kAudioOk ? kAudioEndOfData : result;
}

bool IsIma(uint16_t tag) { return tag == kWaveTagImaAdpcm || tag == kWaveTagImaAdpcmAlt; }

// Widths without a format give kSampleFormatNone, which LinearFormatOf turns into
// kAudioUnsupported; a 12-bit file is refused that way.
int32_t PcmFormatOfBits(uint16_t bits) {
  switch (bits) {
    case 8: return kSampleFormatPcm8;
    case 16: return kSampleFormatPcm16;
    case 24: return kSampleFormatPcm24;
    case 32: return kSampleFormatPcm32;
    default: return kSampleFormatNone;
  }
}

// The sample format of float or integer data of that width: float data is 32 bits, integer data
// one of the widths that have a format.
int32_t LinearFormatOf(bool isFloat, uint16_t bits, int32_t* format) {
  *format = isFloat ? (bits == 32 ? kSampleFormatFloat : kSampleFormatNone) : PcmFormatOfBits(bits);
  return *format == kSampleFormatNone ? kAudioUnsupported : kAudioOk;
}

// Runs on a fully open record, on one that Open left half filled, and at the start of each Open.
// Every pointer is therefore nulled once its memory is released, so that a second call finds
// nothing left to release.
int32_t Close(CodecState* state) {
  WavCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  WavFields& own = record->fields;
  ReleaseRiffCues(&own.chunks);
  own.cues = nullptr;
  own.cueCount = 0;
  own.formatChunk = nullptr;
  GetAudioMemory().Free(instance.ownedFormat, __FILE__, __LINE__);
  instance.ownedFormat = nullptr;
  // Open points waveFormats at the ownedFormat block just freed, so it must not outlive it. Read
  // and SetPosition take null here to mean that nothing is open.
  if (state->waveFormats != nullptr) state->waveFormats = nullptr;
  GetAudioMemory().Free(instance.compressedBlockBuffer, __FILE__, __LINE__);
  instance.compressedBlockBuffer = nullptr;
  instance.compressedBlockBytes = 0;
  // decodeBuffer is only an aligned address inside this allocation, so the allocation is what gets
  // freed and decodeBuffer is merely cleared.
  GetAudioMemory().Free(own.decodeAllocation, __FILE__, __LINE__);
  own.decodeAllocation = nullptr;
  instance.decodeBuffer = nullptr;
  instance.decodeBufferBytes = 0;
  instance.decodeBufferFill = 0;
  instance.decodeBufferValid = 0;
  return kAudioOk;
}

// Frames of PCM data: channels, bits and block align were checked non-zero.
uint32_t PcmFrames(uint32_t bytes, uint16_t bits, uint16_t channels) {
  // The product is formed in 64 bits because bytes * 8 overflows 32 bits from 512 MiB on. For
  // 176400 bytes of 16-bit stereo: 1411200 bits / 16 / 2 = 44100 frames. A trailing partial frame
  // is dropped.
  return static_cast<uint32_t>(static_cast<uint64_t>(bytes) * 8u / bits / channels);
}

// The format tag's part of the open (step 5 of the format table).
int32_t TakeFormat(WavCodecRecord* record, uint32_t mode, WaveFormatRecord* format) {
  CodecInstance& instance = record->instance;
  WavFields& own = record->fields;
  WavFormatHeader chunk;
  std::memcpy(&chunk, own.chunks.format, sizeof chunk);
  // own.header describes the samples as delivered, while chunks.format keeps the header as stored.
  // The two agree for linear data and differ for IMA ADPCM, so later code must pick the right one.
  std::memset(&own.header, 0, sizeof own.header);
  own.header.formatTag = kWaveTagPcm;
  // Fields the arithmetic below divides by.
  if (chunk.channels == 0 || chunk.bits == 0 || chunk.blockAlign == 0) return kAudioUnsupported;
  format->lengthBytes = own.chunks.dataSize;
  // The "fact" length is only a starting value: the linear formats replace it with a length
  // computed from the data size, and IMA ADPCM keeps it only if it fits the block count.
  format->lengthSamples = own.chunks.factLength;
  switch (chunk.formatTag) {
    case kWaveTagPcm:
    case kWaveTagFloat:
      // 18 bytes reach through extensionSize. The fields behind it stay zero from the memset,
      // since validBits, the channel mask and the sub-format have their meaning only in the
      // extensible format.
      std::memcpy(&own.header, &chunk, 18);
      format->lengthSamples = PcmFrames(format->lengthBytes, chunk.bits, chunk.channels);
      return LinearFormatOf(chunk.formatTag == kWaveTagFloat, chunk.bits, &format->format);
    case kWaveTagExtensible: {
      // The tag of an extensible header says nothing about the sample type, so all 16 bytes of the
      // sub-format must match one of the two known ones.
      const bool pcm = std::memcmp(chunk.subFormat, kPcmSubFormat, 16) == 0;
      const bool isFloat = std::memcmp(chunk.subFormat, kFloatSubFormat, 16) == 0;
      if (!pcm && !isFloat) return kAudioUnsupported;
      own.header = chunk;
      format->lengthSamples = PcmFrames(format->lengthBytes, chunk.bits, chunk.channels);
      format->channelOrder = chunk.channelMask;
      return LinearFormatOf(isFloat, chunk.bits, &format->format);
    }
    case kWaveTagImaAdpcm:
    case kWaveTagImaAdpcmAlt: {
      std::memcpy(&own.header, &chunk, 18);
      // The value is stored low byte first; the shift binds tighter than the OR, so only the
      // second byte is moved up.
      const uint32_t samplesPerBlock =
          own.chunks.format[kImaSamplesPerBlockAt] | own.chunks.format[kImaSamplesPerBlockAt + 1] << 8;
      // Every block decode must stay inside one block of the file.
      const uint32_t perChannel = ImaAdpcmMinimumBlockBytes(samplesPerBlock, chunk.channels == 2 ? 2 : 1);
      // A stereo block is measured as a whole, while any other count is measured as one mono block
      // per channel and multiplied, in 64 bits so that a large channel count cannot wrap. A zero
      // samplesPerBlock is refused here because SetPosition divides by it.
      const uint64_t need = chunk.channels == 2 ? perChannel : static_cast<uint64_t>(perChannel) * chunk.channels;
      if (samplesPerBlock == 0 || need > chunk.blockAlign) return kAudioUnsupported;
      // ReadIma gives each channel a whole number of 4-byte words, so the rounding can leave less
      // than blockAlign / channels. With blockAlign 220 and 6 channels, 55 words give 9 per
      // channel, or 36 bytes, and those must still hold the minimum.
      if (chunk.channels > 2 && chunk.blockAlign / 4u / chunk.channels * 4u < perChannel) return kAudioUnsupported;
      // Only whole blocks count, and the result is capped at UINT32_MAX instead of wrapping.
      const uint32_t fromBlocks =
          static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(format->lengthBytes / chunk.blockAlign) *
                                                       samplesPerBlock,
                                                   UINT32_MAX));
      // The "fact" length may differ from the block count by up to one block, since the last block
      // can be padded. With 100 blocks of 64 frames (6400), a "fact" of 6390 stays, while a
      // missing one (0) is off by 6400 and is replaced by 6400.
      const uint32_t difference = fromBlocks > format->lengthSamples ? fromBlocks - format->lengthSamples
                                                                     : format->lengthSamples - fromBlocks;
      if (difference > samplesPerBlock) format->lengthSamples = fromBlocks;
      // Only blocks of the engine's own layout can be kept: a sample's sizes count 36 bytes per
      // channel for 64 frames. Other block sizes are decoded.
      const bool compressed = (mode & kSoundCompressedInMemory) != 0 && samplesPerBlock == kImaAdpcmBlockSamples &&
                              chunk.blockAlign == kImaAdpcmBlockBytes * chunk.channels;
      format->format = compressed ? kSampleFormatImaAdpcm : kSampleFormatPcm16;
      // From here the header describes decoded 16-bit PCM: stereo at 44100 Hz gets a blockAlign of
      // 4 and a byteRate of 176400. The file's own block size stays available in chunks.format.
      own.header.formatTag = kWaveTagPcm;
      own.header.bits = 16;
      own.header.blockAlign = static_cast<uint16_t>(2u * chunk.channels);
      own.header.byteRate = own.header.blockAlign * chunk.rate;
      own.samplesPerBlock = static_cast<int32_t>(samplesPerBlock);
      instance.decodeBlockSamples = samplesPerBlock;
      // Both sizes at zero make Open skip its two buffers. Open sets compressedBlockBytes to the
      // file's block size after that decision, so the order there matters.
      if (compressed) {
        instance.decodeBufferBytes = 0;
        instance.compressedBlockBytes = 0;
      } else {
        // The size of exactly one decoded block, the least that ReadIma accepts: 64 samples in
        // stereo give 64 * 2 * 2 = 256 bytes.
        instance.decodeBufferBytes = samplesPerBlock * 2u * chunk.channels;
        instance.compressedBlockBytes = chunk.blockAlign;
      }
      return kAudioOk;
    }
    default:
      // MPEG in WAV (0x50, 0x55) and every other tag.
      return kAudioUnsupported;
  }
}

int32_t Open(CodecState* state, uint32_t mode, void*) {
  WavCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  WavFields& own = record->fields;
  // This must come before the memset, which would wipe the pointers to the cues and the decode
  // allocation of an earlier open and leak them. It also means that the record's pointers must be
  // null or valid before the first Open.
  Close(state);
  std::memset(static_cast<void*>(&own), 0, sizeof own);
  instance.StartOpen(kCodecKindWav);
  if (state->readFile == nullptr || state->seekFile == nullptr) return kAudioUnsupported;
  unsigned char head[12];
  if (state->seekFile(state->fileHandle, 0) != kAudioOk) return kAudioUnsupported;
  // The "RIFF" name and size come first and the "WAVE" name after them. A failed or short read is
  // answered like a wrong signature, with kAudioUnsupported.
  int32_t result = ReadExactly(state, head, 8);
  if (result != kAudioOk || std::memcmp(head, "RIFF", 4) != 0) return kAudioUnsupported;
  result = ReadExactly(state, head + 8, 4);
  if (result != kAudioOk || std::memcmp(head + 8, "WAVE", 4) != 0) return kAudioUnsupported;
  // Zeroed, so that fields nobody sets below, such as the loop of a file without one, read as
  // zero. Handing the block to ownedFormat at once lets every later failure free it through Close.
  void* block = GetAudioMemory().AllocateZeroed(sizeof(WaveFormatRecord), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  instance.ownedFormat = block;
  WaveFormatRecord* format = static_cast<WaveFormatRecord*>(block);
  instance.dataOffset = 0xFFFFFFFFu;
  // The RIFF size leaves out its own 8-byte head, so a size of 1036 ends the walk at 1044. The sum
  // is taken in 64 bits, so a size of 0xFFFFFFFF is cut to the file size instead of wrapping to 7.
  const uint32_t riffSize = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(riffSize) + 8, state->fileSize));
  RiffWalkOptions options;
  options.collectCues = true;
  options.randomAccess = instance.file == nullptr || (instance.file->Flags() & kAudioFileSeekable) != 0;
  result = ParseRiffChunks(&instance, end, &own.chunks, options);
  if (result != kAudioOk) {
    if (own.chunks.formatFound) instance.dataOffset = 0;
    Close(state);
    return result;
  }
  if (!own.chunks.formatFound) {
    Close(state);
    return kAudioUnsupported;
  }
  // Points into this same record, so it needs no release. IsReady takes null here to mean that
  // there is no format to judge.
  own.formatChunk = own.chunks.format;
  own.cues = own.chunks.cues;
  own.cueCount = own.chunks.cueCount;
  instance.dataOffset = own.chunks.dataOffset;
  result = TakeFormat(record, mode, format);
  if (result != kAudioOk) {
    Close(state);
    return result;
  }
  // The header as stored in the file: for IMA ADPCM its blockAlign is the compressed block size,
  // which SetPosition needs for file offsets.
  const WavFormatHeader& chunk = *reinterpret_cast<const WavFormatHeader*>(own.chunks.format);
  // TakeFormat lets blocks stay compressed with any channel count; more than two are refused here,
  // while the decoded path handles them.
  if (format->format == kSampleFormatImaAdpcm && chunk.channels > 2) {
    Close(state);
    return kAudioTooManyChannels;
  }
  if (instance.compressedBlockBytes != 0) {
    // More than two channels gather each channel's words behind the block.
    const size_t size = static_cast<size_t>(instance.compressedBlockBytes) * (chunk.channels > 2 ? 2u : 1u);
    instance.compressedBlockBuffer = GetAudioMemory().Allocate(size, __FILE__, __LINE__, 0, false);
    if (instance.compressedBlockBuffer == nullptr) {
      Close(state);
      return kAudioOutOfMemory;
    }
  }
  if (instance.decodeBufferBytes != 0) {
    // The 16 spare bytes leave room to round the address up to a multiple of 16. An allocation at
    // 0x1008 gives a buffer at 0x1010, with the full size still behind it.
    own.decodeAllocation = GetAudioMemory().AllocateZeroed(instance.decodeBufferBytes + 16u, __FILE__, __LINE__, 0);
    if (own.decodeAllocation == nullptr) {
      Close(state);
      return kAudioOutOfMemory;
    }
    const uintptr_t at = (reinterpret_cast<uintptr_t>(own.decodeAllocation) + 15u) & ~static_cast<uintptr_t>(15u);
    instance.decodeBuffer = reinterpret_cast<void*>(at);
  }
  format->channels = chunk.channels;
  format->rate = static_cast<int32_t>(chunk.rate);
  format->blockAlign = chunk.blockAlign;
  // A loop from the file is kept only inside the data.
  if (own.chunks.loopFound && format->lengthSamples > 0) {
    // loopEnd is the last frame of the loop, not the one after it. With 1000 frames, a loop of 200
    // to 1000 becomes 200 to 999, and one starting at 999 or later is dropped.
    const uint32_t last = format->lengthSamples - 1;
    const uint32_t loopEnd = std::min(own.chunks.loopEnd, last);
    if (loopEnd > own.chunks.loopStart) {
      format->loopStart = own.chunks.loopStart;
      format->loopEnd = loopEnd;
      format->mode = kSoundLoopNormal;
    }
  }
  if (format->format == kSampleFormatImaAdpcm) instance.compressedBlockBytes = chunk.blockAlign;
  own.embeddedFormat = own.header;
  own.embeddedFormat.formatTag = kWaveTagImaAdpcm;
  // Absolute file offsets, so that the readers can compare them directly.
  own.dataEnd = instance.dataOffset + format->lengthBytes;
  own.position = instance.dataOffset;
  state->waveFormats = format;
  state->subsoundCount = 0;
  if (state->seekFile(state->fileHandle, instance.dataOffset) != kAudioOk) {
    Close(state);
    return kAudioUnsupported;
  }
  return kAudioOk;
}

// Decodes one block per call, however large the buffer is, and refuses a buffer that cannot hold
// the whole decoded block.
int32_t ReadIma(WavCodecRecord* record, void* buffer, uint32_t bytes, uint32_t* delivered) {
  CodecInstance& instance = record->instance;
  WavFields& own = record->fields;
  CodecState* state = &instance.state;
  const uint32_t channels = own.header.channels;
  const uint32_t samplesPerBlock = static_cast<uint32_t>(own.samplesPerBlock);
  const uint32_t output = channels * samplesPerBlock * 2u;
  if (bytes < output || instance.compressedBlockBuffer == nullptr) return kAudioInvalidArgument;
  if (own.position >= own.dataEnd) return kAudioEndOfData;
  const uint32_t blockBytes = instance.compressedBlockBytes;
  // Keeps the last read inside the data, so chunks behind it are never decoded as sound: with 50
  // bytes left and blocks of 36, the reads are 36 and then 14 bytes.
  const uint32_t wanted = std::min(blockBytes, own.dataEnd - own.position);
  unsigned char* in = static_cast<unsigned char*>(instance.compressedBlockBuffer);
  uint32_t got = 0;
  int32_t result = state->readFile(state->fileHandle, in, wanted, &got);
  // Advanced before the result is checked, because the file has moved by these bytes even if the
  // read failed.
  own.position += got;
  if (got == 0) return result == kAudioOk ? kAudioEndOfData : result;
  // An end of data that still brought some bytes is not a failure; those bytes are decoded.
  if (result != kAudioOk && result != kAudioEndOfData) return result;
  // A block cut short by the file's end decodes as silence codes.
  if (got < blockBytes) std::memset(in + got, 0, blockBytes - got);
  int16_t* out = static_cast<int16_t*>(buffer);
  if (channels == 1) {
    result = AudioDecodeImaAdpcmMono(in, out, 1, blockBytes, samplesPerBlock, 1);
  } else if (channels == 2) {
    result = AudioDecodeImaAdpcmStereo(in, out, 1, blockBytes, samplesPerBlock);
  } else {
    // More channels interleave 4-byte words, as the stereo layout does: each channel's words are
    // gathered into a mono block of its own.
    const uint32_t words = blockBytes / 4u / channels;
    unsigned char* mono = in + blockBytes;
    result = kAudioOk;
    for (uint32_t c = 0; c < channels && result == kAudioOk; ++c) {
      // With 3 channels, channel 1 collects words 1, 4, 7 and so on of the block. The mono decoder
      // then writes from out + 1 with a step of 3, which interleaves the channels again.
      for (uint32_t w = 0; w < words; ++w) std::memcpy(mono + 4u * w, in + 4u * (w * channels + c), 4);
      result = AudioDecodeImaAdpcmMono(mono, out + c, 1, words * 4u, samplesPerBlock, channels);
    }
  }
  // A block that was cut short still reports its full decoded size.
  if (result != kAudioOk) return result;
  *delivered = output;
  return kAudioOk;
}

int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  WavCodecRecord* record = RecordOf(state);
  WavFields& own = record->fields;
  if (delivered == nullptr || buffer == nullptr) return kAudioInvalidArgument;
  *delivered = 0;
  if (state->waveFormats == nullptr) return kAudioInvalidArgument;
  // Taken from the stored header, because own.header carries the PCM tag for IMA ADPCM files.
  const uint16_t tag = reinterpret_cast<const WavFormatHeader*>(own.chunks.format)->formatTag;
  // Blocks kept compressed are handed out as the file stores them.
  if (IsIma(tag) && state->waveFormats->format != kSampleFormatImaAdpcm) return ReadIma(record, buffer, bytes, delivered);
  if (own.position >= own.dataEnd) return kAudioEndOfData;
  // Remembers that the request reached past the data, as the return value depends on it after
  // bytes has been reduced.
  const bool cut = bytes > own.dataEnd - own.position;
  if (cut) bytes = own.dataEnd - own.position;
  // 16- and 32-bit data and floats in whole elements; 8- and 24-bit data byte by byte.
  const int32_t sampleFormat = state->waveFormats->format;
  const uint32_t element = sampleFormat == kSampleFormatPcm16 ? 2u
                           : sampleFormat == kSampleFormatPcm32 || sampleFormat == kSampleFormatFloat ? 4u
                                                                                                  : 1u;
  // A float request of 1023 bytes becomes 1020, so the next read starts on a whole element. A cut
  // request keeps its length, so that the final bytes are delivered.
  if (!cut) bytes -= bytes % element;
  uint32_t got = 0;
  const int32_t result = state->readFile(state->fileHandle, buffer, bytes, &got);
  own.position += got;
  if (state->waveFormats->format == kSampleFormatPcm8) {
    unsigned char* samples = static_cast<unsigned char*>(buffer);
    // WAVE stores 8-bit samples unsigned with silence at 0x80. Flipping the top bit makes them
    // signed: 0x80 becomes 0 and 0xFF becomes 127.
    for (uint32_t i = 0; i < got; ++i) samples[i] ^= 0x80u;
  }
  *delivered = got;
  if (result != kAudioOk) return result;
  // Data and end can arrive together: with 100 bytes left, a request for 256 delivers 100 with
  // kAudioEndOfData. A request for exactly 100 returns kAudioOk, and the next call reports the
  // end.
  return cut ? kAudioEndOfData : kAudioOk;
}

int32_t SetPosition(CodecState* state, int32_t, uint32_t position, uint32_t unit) {
  WavCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  WavFields& own = record->fields;
  const WaveFormatRecord* format = state->waveFormats;
  if (format == nullptr) return kAudioInvalidArgument;
  // Offsets count from the start of the data. The record's position changes only if the file
  // really moved, which keeps the two in step for the next read.
  auto seek = [&](uint32_t offset) {
    const uint64_t at = static_cast<uint64_t>(instance.dataOffset) + offset;
    if (at > UINT32_MAX) return kAudioSeekOutOfRange;
    const int32_t result = state->seekFile(state->fileHandle, static_cast<uint32_t>(at));
    if (result == kAudioOk) own.position = static_cast<uint32_t>(at);
    return result;
  };
  // A byte position is taken as it is, without rounding to a block or frame.
  if (unit == kAudioUnitFileBytes) return seek(position);
  if (format->format > 13 && format->format != 15) return kAudioUnsupported;
  if (position == 0) return seek(0);
  const uint16_t tag = reinterpret_cast<const WavFormatHeader*>(own.chunks.format)->formatTag;
  uint64_t offset = 0, blockStart = 0;
  uint32_t frameBytes = own.header.blockAlign;
  if (IsIma(tag)) {
    // By whole blocks: the "fact" length need not be a whole number of blocks.
    const uint32_t samplesPerBlock = static_cast<uint32_t>(own.samplesPerBlock);
    // With stereo blocks of 64 frames in 72 bytes, frame 200 lies in block 3: the file goes to
    // offset 216, frame 192, and the remaining 8 frames of 4 decoded bytes are discarded below.
    const uint64_t blockIndex = position / samplesPerBlock;
    offset = blockIndex * format->blockAlign;
    blockStart = blockIndex * samplesPerBlock;
    frameBytes = 2u * own.header.channels;
  } else {
    // Linear data can be entered at any frame, so blockStart equals the position and nothing is
    // left to discard.
    offset = static_cast<uint64_t>(position) * format->blockAlign;
    blockStart = position;
  }
  // A target past the data stops at the last whole block boundary: 1002 bytes in blocks of 4 give
  // offset 1000. Setting blockStart to the position turns off the discarding.
  if (offset > format->lengthBytes) {
    offset = format->lengthBytes / format->blockAlign * format->blockAlign;
    blockStart = position;
  }
  int32_t result = seek(static_cast<uint32_t>(offset));
  if (result != kAudioOk) return result;
  // Blocks kept compressed can be entered only at their start, and there are no decoded frames
  // here to skip.
  if (format->format == kSampleFormatImaAdpcm) return kAudioOk;
  uint64_t discard = (position - blockStart) * frameBytes;
  unsigned char scratch[kDiscardPiece];
  while (discard > 0) {
    // Each piece is a whole number of frames: frames of 12 bytes give pieces of 996. The
    // instance's Read is used because ReadIma itself refuses buffers smaller than a decoded block.
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(discard, kDiscardPiece / frameBytes * frameBytes));
    uint32_t got = 0;
    result = instance.Read(scratch, piece, &got);
    // The minimum keeps the unsigned count from wrapping below zero. The check for zero bytes
    // further down ends the loop when no progress is made.
    discard -= std::min<uint64_t>(got, discard);
    if (result != kAudioOk) return result;
    if (got == 0) return kAudioEndOfData;
  }
  return kAudioOk;
}

// Turns each cue into a marker at its sample offset. The first failure ends the loop and is
// returned; markers added before it stay on the sound.
int32_t SoundCreated(CodecState* state, int32_t, void* sound) {
  WavFields& own = RecordOf(state)->fields;
  SoundResource* target = static_cast<SoundResource*>(sound);
  if (target == nullptr || own.cueCount == 0) return kAudioOk;
  for (int32_t i = 0; i < own.cueCount; ++i) {
    const RiffCue& cue = own.cues[i];
    const int32_t result = target->AddMarker(cue.sampleOffset, kAudioUnitSamples, cue.name, nullptr);
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

// Judges the stored format, not the progress of an open: linear data passes unless it is 8 bits
// wide, and IMA ADPCM gets kAudioUnrecognisedFormat.
int32_t IsReady(CodecState* state) {
  WavFields& own = RecordOf(state)->fields;
  if (own.formatChunk == nullptr) return kAudioUnrecognisedFormat;
  const WavFormatHeader& chunk = *reinterpret_cast<const WavFormatHeader*>(own.formatChunk);
  if (chunk.formatTag == kWaveTagExtensible && std::memcmp(chunk.subFormat, kPcmSubFormat, 16) != 0 &&
      std::memcmp(chunk.subFormat, kFloatSubFormat, 16) != 0)
    return kAudioUnrecognisedFormat;
  if (chunk.formatTag == kWaveTagPcm || chunk.formatTag == kWaveTagFloat || chunk.formatTag == kWaveTagExtensible)
    return chunk.bits == 8 ? kAudioUnrecognisedFormat : kAudioOk;
  return kAudioUnrecognisedFormat;
}

}  // namespace

const CodecDescriptor* GetWavCodecDescriptor() {
  // Built once, on the first call, and kept for the life of the program, so callers may hold the
  // pointer and must not free it.
  static CodecDescriptor descriptor = [] {
    CodecDescriptor d;
    FillFileCodecDescriptor(&d, "RIFF WAVE", kAudioUnitSamples | kAudioUnitFileBytes,
                            kCodecKindWav, sizeof(WavCodecRecord), {Open, Close, Read, SetPosition});
    d.soundCreated = SoundCreated;
    d.isReady = IsReady;
    return d;
  }();
  return &descriptor;
}
