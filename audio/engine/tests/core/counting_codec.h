// A codec instance whose decoder counts: each frame it delivers (16-bit mono) holds its own frame
// number, the data ends after `length` frames, and its seeks and reads are counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"

// The read cursor and call counters live outside the codec, whose static callbacks reach them
// through the state's file handle. SetPosition moves the cursor and Read delivers from it and
// advances it, so a test holding this struct can follow both.
struct CountingDecoder {
  uint32_t position = 0;
  uint32_t length = 1000;
  std::atomic<int32_t> seeks{0};
  std::atomic<int32_t> reads{0};
  // Holds all ones until the first seek, which tells a seek to 0 from none.
  uint32_t lastSeek = 0xFFFFFFFFu;
};

class CountingCodec : public CodecInstance {
 public:
  explicit CountingCodec(CountingDecoder* decoder) {
    descriptor.positionUnits = kAudioUnitSamples;
    descriptor.read = Read;
    descriptor.setPosition = SetPosition;
    // Only the pointer is kept, so the decoder must outlive its use here.
    state.fileHandle = decoder;
    state.waveFormats = &format;
    std::memset(&format, 0, sizeof(format));
    format.format = 2;
    format.channels = 1;
  }
  static CountingDecoder* Of(CodecState* state) { return static_cast<CountingDecoder*>(state->fileHandle); }
  static int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
    CountingDecoder* decoder = Of(state);
    ++decoder->reads;
    int16_t* out = static_cast<int16_t*>(buffer);
    uint32_t frames = bytes / 2;
    // SetPosition accepts positions past the end; this guard stops the unsigned subtraction from
    // wrapping.
    const uint32_t left = decoder->position < decoder->length ? decoder->length - decoder->position : 0;
    // Reaching the end exactly counts: at position 900 of 1000, 200 bytes deliver 100 frames
    // together with kAudioEndOfData.
    const bool ends = frames >= left;
    if (ends) frames = left;
    for (uint32_t i = 0; i < frames; ++i) out[i] = static_cast<int16_t>(decoder->position + i);
    decoder->position += frames;
    *delivered = frames * 2;
    return ends ? kAudioEndOfData : kAudioOk;
  }
  // The unit argument is ignored; position is taken as frames.
  static int32_t SetPosition(CodecState* state, int32_t, uint32_t position, uint32_t) {
    CountingDecoder* decoder = Of(state);
    ++decoder->seeks;
    decoder->lastSeek = position;
    decoder->position = position;
    return kAudioOk;
  }

  WaveFormatRecord format;
};
