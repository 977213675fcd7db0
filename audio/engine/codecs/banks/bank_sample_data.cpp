/*
 * Converts the stored samples of bank sounds into the form the engine plays, working on plain
 * buffers without keeping state between calls. Block decoding writes interleaved 16-bit frames,
 * while the PCM conversion and the widening rework their buffer in place. Sizes are the caller's
 * duty: the output has to hold the full decoded or widened result.
 */
#include "audio/engine/codecs/banks/bank_sample_data.h"

#include <cstring>

#include "audio/engine/codecs/ima_adpcm.h"
#include "audio/engine/codecs/vag_codec.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"

void BankConvertPcm(void* data, uint32_t bytes, int32_t format, bool bigEndian) {
  auto* p = static_cast<unsigned char*>(data);
  if (format == kSampleFormatPcm8) {
    // Flipping the top bit moves the midpoint: 0 becomes -128, 128 becomes 0 and 255 becomes 127.
    // Byte order plays no part here.
    for (uint32_t i = 0; i < bytes; ++i) p[i] ^= 0x80;
  } else if (bigEndian && format == kSampleFormatPcm16) {
    // A trailing odd byte is left as it is.
    for (uint32_t i = 0; i + 1 < bytes; i += 2) {
      const unsigned char t = p[i];
      p[i] = p[i + 1];
      p[i + 1] = t;
    }
  } else if (bigEndian && format == kSampleFormatFloat) {
    for (uint32_t i = 0; i + 3 < bytes; i += 4) {
      unsigned char t = p[i];
      p[i] = p[i + 3];
      p[i + 3] = t;
      t = p[i + 1];
      p[i + 1] = p[i + 2];
      p[i + 2] = t;
    }
  }
}

void BankWidenFrames(void* data, uint32_t frames, int32_t channels, int32_t width, uint32_t elementBytes) {
  if (channels < 1 || width <= channels || frames == 0 || elementBytes == 0) return;
  auto* p = static_cast<unsigned char*>(data);
  const size_t from = static_cast<size_t>(channels) * elementBytes;
  const size_t to = static_cast<size_t>(width) * elementBytes;
  // Backwards: frame f's new place never overlaps an earlier frame that is still to move.
  for (uint32_t f = frames; f-- > 0;) {
    unsigned char* source = p + f * from;
    unsigned char* target = p + f * to;
    if (channels == 1) {
      // The sample is copied out first because its old place can lie inside the frame being
      // written; for frame 0 both start at the same byte. An element may have 16 bytes at most.
      unsigned char element[16];
      std::memcpy(element, source, elementBytes);
      for (int32_t c = 0; c < width; ++c) std::memcpy(target + static_cast<size_t>(c) * elementBytes, element, elementBytes);
    } else {
      // Old and new place can overlap: from 3 to 4 channels of 2 bytes, frame 1 moves from bytes
      // 6-11 to 8-13.
      std::memmove(target, source, from);
      std::memset(target + from, 0, to - from);
    }
  }
}

int32_t BankDecodeImaBlock(const unsigned char* block, int32_t channels, bool stereoBlocks, int16_t* out) {
  if (channels < 1 || channels > kBankMaxChannels) return kAudioTooManyChannels;
  if (channels == 1)
    return AudioDecodeImaAdpcmMono(block, out, 1, kImaAdpcmBlockBytes, kImaAdpcmBlockSamples, 1);
  if (channels == 2 && stereoBlocks)
    return AudioDecodeImaAdpcmStereo(block, out, 1, 2 * kImaAdpcmBlockBytes, kImaAdpcmBlockSamples);
  const uint32_t words = kImaAdpcmBlockBytes / 2;
  for (int32_t c = 0; c < channels; ++c) {
    unsigned char mono[kImaAdpcmBlockBytes];
    for (uint32_t w = 0; w < words; ++w) {
      // With 6 channels, word 1 of channel 2 is word 1 * 6 + 2 = 8 of the block, at byte 16.
      const size_t at = (static_cast<size_t>(w) * channels + c) * 2;
      mono[2 * w] = block[at];
      mono[2 * w + 1] = block[at + 1];
    }
    // Starting at out + c with a stride of the channel count makes the mono decoder write
    // interleaved frames directly.
    const int32_t result = AudioDecodeImaAdpcmMono(mono, out + c, 1, kImaAdpcmBlockBytes, kImaAdpcmBlockSamples,
                                                   static_cast<uint32_t>(channels));
    if (result != kAudioOk) return result;
  }
  return kAudioOk;
}

void BankDecodeAdpcmFrames(const unsigned char* frames, int32_t channels, float history[][2], int16_t* out) {
  for (int32_t c = 0; c < channels; ++c)
    DecodeVagFrame(frames + static_cast<size_t>(c) * kVagFrameBytes, history[c], out + c, static_cast<uint32_t>(channels));
}

bool BankCopyName(char* out, size_t capacity, const unsigned char* text, const unsigned char* end) {
  if (capacity == 0) return false;
  out[0] = '\0';
  if (text == nullptr || text >= end) return false;
  size_t n = 0;
  // The range is tested before the byte is read, so a name without a terminator stops at end. A
  // capacity of 4 turns "drum" into "dru".
  while (n + 1 < capacity && text + n < end && text[n] != 0) {
    out[n] = static_cast<char>(text[n]);
    ++n;
  }
  out[n] = '\0';
  return true;
}
