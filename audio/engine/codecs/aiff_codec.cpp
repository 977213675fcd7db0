/*
 * Walks the chunks of a "FORM" file, describes its PCM data in one WaveFormatRecord and hands the
 * samples out in little-endian order. Open has to succeed first: it settles the format, the offset
 * of the first sample and the end of the sound data, on which reading and seeking rely. Read and
 * SetPosition share fields.position, which mirrors the file's own cursor, so whatever moves one
 * has to move the other. The format block belongs to the instance, and Close gives it back both at
 * the end and when Open fails halfway.
 */
#include "audio/engine/codecs/aiff_codec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

AiffCodecRecord* RecordOf(CodecState* state) { return CodecRecordOf<AiffCodecRecord>(state); }

uint32_t BigEndian32(const unsigned char* bytes) {
  // The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
  // signed int.
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

int16_t BigEndian16(const unsigned char* bytes) {
  // Going through uint16_t keeps the bit pattern, so the bytes FF FF read as -1 and not 65535.
  // Open relies on the sign to refuse channel counts of zero or less.
  return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] << 8 | bytes[1]));
}

// Bits of one sample of the linear integer formats (0 for the others).
uint32_t SampleBits(int32_t format) {
  switch (format) {
    case kSampleFormatPcm8: return 8;
    case kSampleFormatPcm16: return 16;
    case kSampleFormatPcm24: return 24;
    case kSampleFormatPcm32: return 32;
    default: return 0;
  }
}

// Reads n bytes; a short read answers the file's result, or the end of the data when it gave none.
int32_t ReadWhole(CodecState* state, void* buffer, uint32_t n, uint32_t* got) {
  *got = 0;
  // The byte count decides, not the result: a read that delivers all n bytes succeeds even if the
  // file reports the end of the data along with them.
  const int32_t result = state->readFile(state->fileHandle, buffer, n, got);
  if (*got == n) return kAudioOk;
  return result == kAudioOk ? kAudioEndOfData : result;
}

// Open also calls this on its failure paths. waveFormats points at the same block as ownedFormat,
// so both are cleared together; Read and SetPosition then refuse the state because its format is
// null.
int32_t Close(CodecState* state) {
  CodecInstance& instance = RecordOf(state)->instance;
  if (instance.ownedFormat != nullptr) GetAudioMemory().Free(instance.ownedFormat, __FILE__, __LINE__);
  instance.ownedFormat = nullptr;
  state->waveFormats = nullptr;
  return kAudioOk;
}

// The "COMM" chunk of size bytes: the format, channels, rate and the byte order of the data.
int32_t ReadCommon(CodecState* state, AiffFields& own, uint32_t size, WaveFormatRecord* format) {
  unsigned char common[kAiffCommonBytesCompressed];
  uint32_t wanted = kAiffCommonBytes;
  if (own.compressedForm != 0) {
    // A short but valid AIFF-C chunk holds fewer bytes than the longest name allows.
    wanted = size < kAiffCommonBytesCompressed ? size : kAiffCommonBytesCompressed;
    // At least 22 bytes are read, so that the four type bytes at 18 to 21 are filled before they
    // are compared. A size of 24 reads 24 bytes, 400 reads 279 and 10 reads 22.
    if (wanted < kAiffCommonBytesCompressedMinimum) wanted = kAiffCommonBytesCompressedMinimum;
  }
  uint32_t got = 0;
  const int32_t result = ReadWhole(state, common, wanted, &got);
  if (result != kAudioOk) return result;
  if (own.compressedForm != 0) {
    const unsigned char* type = common + kAiffCommonBytes;
    if (std::memcmp(type, "sowt", 4) == 0) {
      own.littleEndian = 1;
    } else if (std::memcmp(type, "NONE", 4) == 0 || std::memcmp(type, "twos", 4) == 0) {
      own.littleEndian = 0;
    } else {
      return kAudioUnsupported;
    }
  }
  // The frame count at bytes 2 to 5 is passed over; Open derives the length from the size of the
  // sound data instead.
  const int16_t channels = BigEndian16(common);
  const int16_t bits = BigEndian16(common + 6);
  // The fraction is dropped before the range check, so 22254.5 becomes 22254. A rate of 0 passes.
  const double rate = std::trunc(ReadExtendedFloat(common + 8));
  // A rate the format's 32-bit field cannot hold is no sound this codec can describe.
  if (!(rate >= 0.0 && rate <= 2147483647.0)) return kAudioUnsupported;
  switch (bits) {
    case 8: format->format = kSampleFormatPcm8; break;
    case 16: format->format = kSampleFormatPcm16; break;
    case 24: format->format = kSampleFormatPcm24; break;
    case 32: format->format = kSampleFormatPcm32; break;
    default: return kAudioUnsupported;
  }
  // The channel count is stored after the sample size has been accepted, so a format with channels
  // also has a known width. Open depends on this when it divides.
  format->channels = channels;
  format->rate = static_cast<int32_t>(rate);
  return kAudioOk;
}

int32_t Open(CodecState* state, uint32_t, void*) {
  AiffCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  AiffFields& own = record->fields;
  // A plain "AIFF" form never sets the byte order later on, so this reset is what makes it
  // big-endian.
  own = AiffFields{};
  instance.StartOpen(kCodecKindAiff);
  if (state->readFile == nullptr || state->seekFile == nullptr) return kAudioUnsupported;
  if (state->seekFile(state->fileHandle, 0) != kAudioOk) return kAudioUnsupported;
  unsigned char head[12];
  uint32_t got = 0;
  if (ReadWhole(state, head, 12, &got) != kAudioOk || std::memcmp(head, "FORM", 4) != 0) return kAudioUnsupported;
  const uint32_t formSize = BigEndian32(head + 4);
  if (std::memcmp(head + 8, "AIFC", 4) == 0) {
    own.compressedForm = 1;
  } else if (std::memcmp(head + 8, "AIFF", 4) != 0) {
    return kAudioUnsupported;
  }
  void* block = GetAudioMemory().AllocateZeroed(sizeof(WaveFormatRecord), __FILE__, __LINE__, 0);
  if (block == nullptr) return kAudioOutOfMemory;
  // Handed to the instance at once, so that Close can free it on each failure below.
  instance.ownedFormat = block;
  WaveFormatRecord* format = static_cast<WaveFormatRecord*>(block);
  state->waveFormats = format;
  format->lengthBytes = state->fileSize;
  instance.dataOffset = 0xFFFFFFFFu;
  // Without random access the walk ends at the sound chunk, so "COMM" has to come before it;
  // otherwise the channel count stays 0 and the open fails.
  const bool randomAccess = instance.file == nullptr || (instance.file->Flags() & kAudioFileSeekable) != 0;

  bool dataFound = false;
  // The first chunk follows the 12-byte form header. 64 bits keep the sums below from wrapping
  // before they are compared with the 32-bit limit.
  uint64_t at = 12;
  for (;;) {
    // A failed seek or a short chunk header ends the walk, not the open: if the sound data was
    // already found, the file can still be played.
    if (state->seekFile(state->fileHandle, static_cast<uint32_t>(at)) != kAudioOk) break;
    unsigned char chunk[8];
    if (ReadWhole(state, chunk, 8, &got) != kAudioOk) break;
    const uint32_t size = BigEndian32(chunk + 4);
    bool stop = false;
    if (std::memcmp(chunk, "COMM", 4) == 0) {
      const int32_t result = ReadCommon(state, own, size, format);
      if (result != kAudioOk) {
        Close(state);
        return result;
      }
    } else if (std::memcmp(chunk, "SSND", 4) == 0) {
      unsigned char sound[8];
      if (ReadWhole(state, sound, 8, &got) != kAudioOk) break;
      // The first sound chunk wins; a later one is skipped like an unknown chunk.
      if (!dataFound) {
        // The offset field puts the first sample that far behind the chunk's header.
        const uint64_t offset = BigEndian32(sound);
        // The chunk size includes the 8 bytes of offset and block size just read. A chunk at 54
        // with size 1008 and offset 0 has 1000 data bytes starting at 54 + 16 = 70.
        const uint64_t data = size >= 8 ? size - 8u : 0u;
        uint64_t length = offset < data ? data - offset : 0u;
        const uint64_t start = at + 16 + offset;
        // A chunk that claims more than the file holds is sized by the file.
        if (state->fileSize != 0) length = start < state->fileSize ? std::min<uint64_t>(length, state->fileSize - start) : 0;
        // dataOffset has 32 bits. Leaving here with dataFound still false turns a start beyond
        // them into kAudioReadFailed.
        if (start > UINT32_MAX) break;
        format->lengthBytes = static_cast<uint32_t>(length);
        instance.dataOffset = static_cast<uint32_t>(start);
        dataFound = true;
      }
      if (!randomAccess) stop = true;
    }
    if (static_cast<int32_t>(size) < 0 || stop) break;
    // Chunks start on even positions, so an odd size is followed by a pad byte: a chunk at 12 with
    // size 7 puts the next one at 12 + 7 + 8 + 1 = 28.
    const uint64_t next = at + size + 8 + (size & 1u);
    if (next >= formSize || next == 0 || next > UINT32_MAX) break;
    at = next;
  }
  if (!dataFound) {
    instance.dataOffset = 0;
    Close(state);
    return kAudioReadFailed;
  }
  // Also catches a file with no "COMM" chunk, whose zeroed format has 0 channels. Past this point
  // neither divisor below can be 0.
  if (format->channels <= 0) {
    Close(state);
    return kAudioInvalidArgument;
  }
  const uint32_t bits = SampleBits(format->format);
  const uint32_t channels = static_cast<uint32_t>(format->channels);
  // Multiplied in 64 bits because eight times a large byte length overflows 32. For 16-bit stereo,
  // 4000 bytes give 4000 * 8 / 16 / 2 = 1000 frames; a partial last frame is not counted.
  format->lengthSamples = static_cast<uint32_t>(static_cast<uint64_t>(format->lengthBytes) * 8u / bits / channels);
  format->blockAlign = channels * bits / 8u;
  state->subsoundCount = 0;
  // Reads start at the first sample, wherever the chunk walk stopped.
  own.position = instance.dataOffset;
  own.dataEnd = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(instance.dataOffset) + format->lengthBytes, UINT32_MAX));
  const int32_t result = state->seekFile(state->fileHandle, instance.dataOffset);
  if (result != kAudioOk) {
    Close(state);
    return result;
  }
  return kAudioOk;
}

int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  if (delivered != nullptr) *delivered = 0;
  const WaveFormatRecord* format = state->waveFormats;
  if (buffer == nullptr || delivered == nullptr || format == nullptr || state->readFile == nullptr) {
    return kAudioInvalidArgument;
  }
  AiffFields& own = RecordOf(state)->fields;
  if (own.position >= own.dataEnd) return kAudioEndOfData;
  // The request is cut at the end of the sound data, since the chunks behind it would otherwise be
  // played as samples.
  if (bytes > own.dataEnd - own.position) bytes = own.dataEnd - own.position;
  // The swap below starts afresh at the buffer's first byte, so a 24-bit sample must not be split
  // between two reads: 100 bytes become 99.
  if (format->format == kSampleFormatPcm24 && bytes >= 3) bytes -= bytes % 3;
  uint32_t got = 0;
  const int32_t result = state->readFile(state->fileHandle, buffer, bytes, &got);
  *delivered = got;
  // Advances by what really arrived, also after a failed read, to stay level with the file's
  // cursor.
  own.position += got;
  // Reaching the end of the data may still deliver bytes, so that result goes on to the swap while
  // other errors return at once.
  if ((result != kAudioOk && result != kAudioEndOfData) || own.littleEndian != 0) return result;
  unsigned char* data = static_cast<unsigned char*>(buffer);
  switch (format->format) {
    case kSampleFormatPcm16:
      for (uint32_t i = 0; i + 2 <= got; i += 2) std::swap(data[i], data[i + 1]);
      break;
    case kSampleFormatPcm24:
      for (uint32_t i = 0; i + 3 <= got; i += 3) std::swap(data[i], data[i + 2]);
      break;
    case kSampleFormatPcm32:
      for (uint32_t i = 0; i + 4 <= got; i += 4) {
        std::swap(data[i], data[i + 3]);
        std::swap(data[i + 1], data[i + 2]);
      }
      break;
    default: break;  // 8-bit data has no byte order
  }
  return result;
}

int32_t SetPosition(CodecState* state, int32_t, uint32_t position, uint32_t) {
  const WaveFormatRecord* format = state->waveFormats;
  if (format == nullptr || state->seekFile == nullptr) return kAudioInvalidArgument;
  if (format->format > 13 && format->format != 15) return kAudioUnsupported;
  // Frames to bytes: position 1000 in 16-bit stereo is 1000 * 16 / 8 * 2 = 4000 bytes past the
  // first sample. A position behind the sound data is accepted here, and the next Read answers the
  // end of the data.
  const uint64_t offset = static_cast<uint64_t>(position) * SampleBits(format->format) / 8u *
                          static_cast<uint64_t>(format->channels > 0 ? format->channels : 0);
  const uint64_t at = RecordOf(state)->instance.dataOffset + offset;
  if (at > UINT32_MAX) return kAudioSeekOutOfRange;
  const int32_t result = state->seekFile(state->fileHandle, static_cast<uint32_t>(at));
  // Updated after a successful seek only, so a refused one leaves the reading position as it was.
  if (result == kAudioOk) RecordOf(state)->fields.position = static_cast<uint32_t>(at);
  return result;
}

}  // namespace

double ReadExtendedFloat(const unsigned char bytes[10]) {
  const bool negative = (bytes[0] & 0x80) != 0;
  const int32_t exponent = (bytes[0] & 0x7F) << 8 | bytes[1];
  uint64_t mantissa = 0;
  for (int i = 2; i < 10; ++i) mantissa = mantissa << 8 | bytes[i];
  if ((exponent == 0 && mantissa == 0) || exponent == 0x7FFF) return 0.0;
  // The mantissa is an integer with 63 fraction bits, and the exponent is biased by 16383. For
  // 44100 the exponent is 0x400E and the mantissa 0xAC44 shifted left by 48, so the scale is 2 to
  // the power 15 - 63 = -48, which gives 44100 back.
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  return negative ? -value : value;
}

const CodecDescriptor* GetAiffCodecDescriptor() {
  // Built on the first call and kept for the rest of the program, so the returned pointer stays
  // valid.
  static CodecDescriptor descriptor = [] {
    CodecDescriptor d;
    FillFileCodecDescriptor(&d, "AIFF", kAudioUnitSamples, kCodecKindAiff, sizeof(AiffCodecRecord),
                            {Open, Close, Read, SetPosition});
    return d;
  }();
  return &descriptor;
}
