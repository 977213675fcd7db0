// The MPEG audio frame decoder: layers II and III of MPEG-1, of MPEG-2 at the lower sampling
// frequencies and of the MPEG 2.5 rates (11025, 12000, 8000 Hz), decoded in 32-bit float into
// signed 16-bit PCM. It does no file access: the MPEG codec finds the frames and hands them over
// whole, header included. Layer I is refused.
//
// Scale-factor bands of the MPEG 2.5 rates: 11025 and 12000 Hz take the layouts of 22050 and
// 24000 Hz; 8000 Hz has bands of twice the 16000 Hz widths at the low end (long: 0, 12, 24, 36, 48,
// 60, 72, 88, 108, 132, 160, 192, 232, 280, 336, 400, 476, 566, then bands of 2 lines to 576;
// short: 0, 8, 16, 24, 36, 52, 72, 96, 124, 160, 162, 164, 166, 192).
#pragma once

#include <cstdint>
#include <cstring>

#include "audio/engine/codecs/riff_chunks.h"
#include "audio/engine/core/codec_instance.h"

constexpr uint32_t kMpegFrameBufferBytes = 2304;
// Reservoir bytes of earlier frames lie in front of the frame's own data.
constexpr uint32_t kMpegReservoirBytes = 512;
constexpr int32_t kMpegMinFrameData = 16;
constexpr int32_t kMpegMaxFrameData = 1792;
constexpr uint32_t kMpegSamplesPerFrame = 1152;
constexpr uint32_t kMpegGranuleSamples = 576;
// Instance flags the decoder reads: container framing (sizes padded by a sound bank), frame rounding
// to 2 or 4 bytes inside such containers.
constexpr uint32_t kMpegFlagContainerFraming = 0x2;
constexpr uint32_t kMpegFlagRoundTo2 = 0x8;
constexpr uint32_t kMpegFlagRoundTo4 = 0x80;

struct MpegLayer2Entry {
  int16_t bits;  // bits of one code (grouped: of the code word of three samples)
  int16_t kind;  // 3, 5 or 9: grouped levels; otherwise the (non-positive) offset of a plain code
};
struct MpegLayer2Table {
  int32_t subbandLimit;
  // Per sub-band: the allocation field's width and its entries (2^width of them).
  uint8_t allocationBits[32];
  const MpegLayer2Entry* entries[32];
};

struct alignas(16) MpegDecoderState {
  unsigned char frameBuffers[2][kMpegFrameBufferBytes];
  // Per channel the polyphase ring: 16 blocks of 64 values of the matrixing step.
  float synthesis[2][16 * 64];
  float* synthesisAligned;
  // Two alternating overlap blocks of the hybrid filter bank, 576 values per channel each.
  float overlap[2][2][kMpegGranuleSamples];
  const MpegLayer2Table* allocationTable;
  // The decoded header.
  int32_t channels;
  int32_t jointBound;
  int32_t subbandLimit;
  int32_t lowSampleRate;
  int32_t mpeg25;
  int32_t unused0;
  int32_t layer;
  int32_t crcPresent;
  int32_t bitRateIndex;
  int32_t sampleRateIndex;
  int32_t padding;
  int32_t privateBit;
  int32_t channelMode;
  int32_t modeExtension;
  int32_t copyFlag;
  int32_t homeFlag;
  int32_t emphasis;
  int32_t frameDataSize;
  uint32_t headerWord;
  int32_t unused1;
  int32_t bufferSelector;
  int32_t ringPosition;
  // Bit reader: bit within the current byte, the current byte (index into the selected buffer) and
  // the buffer it reads.
  int32_t bitPosition;
  int32_t bytePosition;
  const unsigned char* readBuffer;
  int32_t overlapSelector[2];
  int32_t lockedLayer;
  // The codec's: the frame count of the VBR block or the frame index's count, and the index.
  uint32_t frameIndexCount;
  uint32_t* frameIndex;
  int32_t pendingFrameSize;
  int32_t previousFrameSize;
  // Main-data bytes that end the previous frame's buffer in one run (the reservoir a frame can reach).
  int32_t reservoirBytes;
  unsigned char toc[100];
  uint8_t hasFrameCount;
  uint8_t hasToc;
};

// The own fields of the MPEG codec; the decoder works on the codec's record.
struct MpegCodecFields {
  MpegDecoderState* decoderStates;
  void* decoderAllocation;
  RiffCue* cuePoints;
  int32_t cuePointCount;
  uint32_t frameOutputBytes;
  void* decodeAllocation;
  int32_t streamCount;
  // The state the decoder works on now (the codec moves it from stream to stream).
  MpegDecoderState* current;
  // The read-through buffer of a seek's pre-roll (made on first use).
  unsigned char* skipBuffer;
};

struct MpegCodecRecord {
  CodecInstance instance;
  MpegCodecFields fields;
};

namespace MpegDecoder {
// Builds the process-wide tables once; every later call returns at once. 0.
int32_t InitTables();
// The filter banks take 256-bit vectors where the processor has them (chosen by InitTables); off,
// they take the 128-bit forms, whose output is the same sample for sample. Returns whether the
// wide forms are in use now (never on a processor without them). Not for use while decoding.
bool SetWideVectors(bool on);
// Clears every state of the record but the codec's frame-index words. 0.
int32_t Reset(MpegCodecRecord* record);
// 0, or 25 for a field that is not acceptable. Outputs optional.
int32_t DecodeHeader(MpegCodecRecord* record, const unsigned char* header, int32_t* sampleRate, int32_t* channels,
                     int32_t* frameSize);
// frame: the first frame, header included, of frameBytes bytes. 0 with the VBR block, 25 without.
int32_t ReadVbrHeader(MpegCodecRecord* record, const unsigned char* frame, uint32_t frameBytes, unsigned char* toc,
                      uint32_t* frameCount);
// frame: a whole frame, header included, of frameBytes bytes. 0; 19 corrupt content; 25 header refused.
int32_t DecodeFrame(MpegCodecRecord* record, const unsigned char* frame, uint32_t frameBytes, int16_t* pcm,
                    uint32_t* byteCount);
// Allocates max(streams, 1) zeroed, 16-byte aligned states into the record's fields (43).
int32_t AllocateStates(MpegCodecRecord* record, int32_t streams);
void FreeStates(MpegCodecRecord* record);

// The pieces the frame decoder and the layer III half share.
// A copy of a state's read position for a hot loop: a local the compiler keeps in registers, where
// the state's own fields would be stored back after every read.
struct BitCursor {
  const unsigned char* readBuffer;
  int32_t bytePosition;
  int32_t bitPosition;
};
// The readers below take a decoder state or a cursor. The next count (at most 17) bits without
// moving on; bits past the buffer read as zeros.
template <class Reader>
inline uint32_t PeekBits(const Reader& state, int32_t count) {
  const int32_t p = state.bytePosition;
  const unsigned char* b = state.readBuffer;
  constexpr int32_t kEnd = static_cast<int32_t>(kMpegFrameBufferBytes);
  // Four whole bytes inside the buffer: one load (the bytes most significant first).
  if (p >= 0 && p + 4 <= kEnd) {
    uint32_t word;
    std::memcpy(&word, b + p, sizeof word);
    return (__builtin_bswap32(word) << state.bitPosition) >> (32 - count);
  }
  const uint32_t window = (p < kEnd ? static_cast<uint32_t>(b[p]) << 16 : 0) |
                          (p + 1 < kEnd ? static_cast<uint32_t>(b[p + 1]) << 8 : 0) | (p + 2 < kEnd ? b[p + 2] : 0u);
  return ((window << state.bitPosition) & 0xFFFFFFu) >> (24 - count);
}
// Moves on by count bits (the position is held once far past any buffer).
template <class Reader>
inline void SkipBits(Reader& state, int32_t count) {
  const int32_t bits = state.bitPosition + count;
  if (state.bytePosition < (1 << 24)) state.bytePosition += bits >> 3;
  state.bitPosition = bits & 7;
}
template <class Reader>
inline uint32_t GetBits(Reader& state, int32_t count) {
  if (count <= 0) return 0;
  const uint32_t value = PeekBits(state, count);
  SkipBits(state, count);
  return value;
}
template <class Reader>
inline uint32_t GetBit(Reader& state) {
  return GetBits(state, 1);
}
// The most polyphase slots of one synthesis call (a layer III granule).
constexpr int32_t kMpegMaxSlots = 18;
// Runs count (at most kMpegMaxSlots) polyphase synthesis slots in order: slots[slot][channel][32]
// into pcm, every step-th sample, advance samples on per slot (null writes nothing).
void SynthesizeSlots(MpegDecoderState& state, const float (*slots)[2][32], int32_t count, int32_t channels,
                     int16_t* pcm, int32_t step, int32_t advance);
int32_t DecodeLayer3(MpegCodecRecord* record, int16_t* pcm, uint32_t* byteCount);
void InitLayer3Tables(int32_t bandLimit);
void SetLayer3WideVectors(bool on);
int32_t OutputStep(const MpegCodecRecord* record, const MpegDecoderState& state);
}  // namespace MpegDecoder
