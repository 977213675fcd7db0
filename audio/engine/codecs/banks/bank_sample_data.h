// What both sound-bank codecs do to the sample data of a sub-sound once read: 8-bit data stored
// unsigned delivered signed, big-endian 16-bit and float data swapped, IMA ADPCM and 16-byte ADPCM
// blocks of any channel count decoded to 16-bit PCM, and frames widened in place to the bank's
// read width; plus the little-endian field reads and the bounded name copy of the header walks.
#pragma once

#include <cstddef>
#include <cstdint>

// More channels than a bank sub-sound may have (the decoders keep one history per channel).
constexpr int32_t kBankMaxChannels = 16;

inline uint32_t BankLoad16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
inline uint32_t BankLoad32(const unsigned char* p) { return BankLoad16(p) | BankLoad16(p + 2) << 16; }
inline uint64_t BankLoad64(const unsigned char* p) {
  return static_cast<uint64_t>(BankLoad32(p)) | static_cast<uint64_t>(BankLoad32(p + 4)) << 32;
}

// Stored to delivered PCM in place: format 1 has every byte's top bit flipped; with bigEndian
// format 2 is swapped per sample and format 5 per 32-bit word.
void BankConvertPcm(void* data, uint32_t bytes, int32_t format, bool bigEndian);
// frames frames of channels elements of elementBytes each, spread to width channels from the last
// frame backwards (the buffer holds frames x width elements): a mono frame is copied into every
// channel, wider ones get silent channels beyond their own.
void BankWidenFrames(void* data, uint32_t frames, int32_t channels, int32_t width, uint32_t elementBytes);
// One IMA ADPCM block of 36 bytes per channel into 64 interleaved frames: mono, the interleaved
// stereo layout when stereoBlocks, else the block's 16-bit words dealt out by channel (word i to
// channel i mod channels) and each channel decoded as a mono block. 0, or 19 for a bad step index.
int32_t BankDecodeImaBlock(const unsigned char* block, int32_t channels, bool stereoBlocks, int16_t* out);
// One 16-byte frame of 28 samples per channel (the channels' frames one after the other) into 28
// interleaved frames, with each channel's two-sample history.
void BankDecodeAdpcmFrames(const unsigned char* frames, int32_t channels, float history[][2], int16_t* out);
// A name of at most capacity - 1 characters from [text, end), always terminated: false when the
// text starts outside the range.
bool BankCopyName(char* out, size_t capacity, const unsigned char* text, const unsigned char* end);
