/*
 * Turns PlayStation ADPCM frames into 16-bit PCM behind the engine's open, close, read and seek
 * callbacks. Opening checks the header and publishes the format through state->waveFormats, which
 * reading and seeking then require. Reading hands each 16-byte frame to DecodeVagFrame with that
 * channel's two-sample history, which stays in the codec record between calls. Prediction runs on
 * that history, so frames have to be decoded in file order and a seek clears it.
 */
#include "audio/engine/codecs/vag_codec.h"

#include <cmath>
#include <cstring>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/dsp/effect_descriptor.h"

namespace {

const float kFilters[5][2] = {
    {0.0f, 0.0f}, {60.0f / 64.0f, 0.0f}, {115.0f / 64.0f, -52.0f / 64.0f}, {98.0f / 64.0f, -55.0f / 64.0f},
    {122.0f / 64.0f, -60.0f / 64.0f}};

VagCodecRecord* RecordOf(CodecState* state) { return CodecRecordOf<VagCodecRecord>(state); }

uint32_t BigEndianWord(const unsigned char* bytes) {
  // The cast keeps a first byte of 0x80 or more from being shifted into the sign bit of an int.
  // Bytes 00 00 56 22 give 22050.
  return static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

int32_t Close(CodecState*) { return kAudioOk; }

int32_t Open(CodecState* state, uint32_t, void*) {
  VagCodecRecord* record = RecordOf(state);
  CodecInstance& instance = record->instance;
  VagFields& own = record->fields;
  std::memset(static_cast<void*>(&own), 0, sizeof own);
  instance.StartOpen(kCodecKindVag);
  if (state->readFile == nullptr || state->seekFile == nullptr) return kAudioUnsupported;
  if (state->seekFile(state->fileHandle, 0) != kAudioOk) return kAudioUnsupported;
  unsigned char header[kVagHeaderBytes];
  uint32_t read = 0;
  const int32_t result = state->readFile(state->fileHandle, header, kVagHeaderBytes, &read);
  // A file too short for the header is simply not a VAG file, so success and end of data both
  // become unsupported; other read errors are passed on.
  if (read < kVagHeaderBytes) return result == kAudioOk || result == kAudioEndOfData ? kAudioUnsupported : result;
  if (std::memcmp(header, "VAG", 3) != 0) return kAudioUnsupported;
  instance.dataOffset = kVagHeaderBytes;
  WaveFormatRecord& format = own.format;
  format.format = kSampleFormatPcm16;
  format.channels = 1;
  format.rate = static_cast<int32_t>(BigEndianWord(header + 16));
  format.lengthBytes = BigEndianWord(header + 12);
  // The product is taken in 64 bits because 28 times the length can exceed 32 bits. 1600 data
  // bytes are 100 frames, or 2800 samples.
  format.lengthSamples = static_cast<uint32_t>(static_cast<uint64_t>(format.lengthBytes) * kVagFrameSamples /
                                               kVagFrameBytes);
  format.blockAlign = 2;
  state->waveFormats = &format;
  instance.decodeBuffer = own.decodeBuffer;
  instance.decodeBlockSamples = kVagFrameSamples;
  instance.decodeBufferBytes = kVagFrameSamples * 2u;
  return kAudioOk;
}

// With two channels a group takes 112 bytes, so a 250-byte buffer receives 224 and the last 26
// stay untouched. A buffer smaller than one group delivers 0 and still returns kAudioOk.
int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  VagCodecRecord* record = RecordOf(state);
  VagFields& own = record->fields;
  if (delivered == nullptr || buffer == nullptr || state->waveFormats == nullptr) return kAudioInvalidArgument;
  *delivered = 0;
  int32_t channels = state->waveFormats->channels;
  if (channels < 1 || channels > kVagMaxChannels) return kAudioTooManyChannels;
  const uint32_t frameOut = kVagFrameSamples * 2u;
  int16_t* out = static_cast<int16_t*>(buffer);
  // Whole frames of every channel only.
  while (bytes >= frameOut * static_cast<uint32_t>(channels)) {
    for (int32_t c = 0; c < channels; ++c) {
      unsigned char frame[kVagFrameBytes];
      uint32_t read = 0;
      const int32_t result = state->readFile(state->fileHandle, frame, kVagFrameBytes, &read);
      if (read < kVagFrameBytes) return result == kAudioOk ? kAudioEndOfData : result;
      DecodeVagFrame(frame, own.history[c], out + c, static_cast<uint32_t>(channels));
      *delivered += frameOut;
      bytes -= frameOut;
    }
    out += kVagFrameSamples * static_cast<uint32_t>(channels);
  }
  return kAudioOk;
}

int32_t SetPosition(CodecState* state, int32_t, uint32_t position, uint32_t) {
  VagFields& own = RecordOf(state)->fields;
  const WaveFormatRecord* format = state->waveFormats;
  if (format == nullptr) return kAudioInvalidArgument;
  if (format->format > 13 && format->format != 15) return kAudioUnsupported;
  // Rounds up to a frame start, as decoding cannot begin inside a frame: sample 30 becomes frame
  // 2, which in a mono file lies at byte 48 + 2 * 16 = 80.
  const uint64_t frames = (static_cast<uint64_t>(position) + kVagFrameSamples - 1) / kVagFrameSamples;
  const uint64_t at = RecordOf(state)->instance.dataOffset +
                      static_cast<uint64_t>(format->channels > 0 ? format->channels : 1) * frames * kVagFrameBytes;
  if (at > UINT32_MAX) return kAudioSeekOutOfRange;
  std::memset(own.history, 0, sizeof own.history);
  return state->seekFile(state->fileHandle, static_cast<uint32_t>(at));
}

}  // namespace

void DecodeVagFrame(const unsigned char* frame, float history[2], int16_t* out, uint32_t stride) {
  const int32_t shift = frame[0] & 0xF;
  const int32_t filter = frame[0] >> 4;
  const float* coefficients = kFilters[filter < 5 ? filter : 0];
  for (uint32_t i = 0; i < kVagFrameSamples; ++i) {
    // The 28 nibbles fill bytes 2 to 15, low nibble first; byte 1 is not read.
    const uint32_t byte = frame[2 + i / 2];
    // The nibble as a signed value in the top of a 16-bit word, then shifted down.
    const int32_t residual = static_cast<int32_t>(((i & 1) == 0 ? byte & 0xF : byte >> 4) << 28) >> 28;
    // Nibble 0x9 is -7, which gives -28672 and, with shift 4, -1792.
    const float x = static_cast<float>((residual * 4096) >> shift);
    const float s = x + history[0] * coefficients[0] + history[1] * coefficients[1];
    history[1] = history[0];
    // History keeps the value before rounding and clamping, so a sample of 40000 is written as
    // 32767 but predicts as 40000.
    history[0] = s;
    // Clamped before the conversion, which rounds half away from the negative side as the format's
    // own decoder does (trunc(s + 0.5)).
    const float rounded = std::trunc(s + 0.5f);
    const float clamped = rounded > 32767.0f ? 32767.0f : rounded < -32768.0f ? -32768.0f : rounded;
    out[static_cast<size_t>(i) * stride] = static_cast<int16_t>(clamped);
  }
}

const CodecDescriptor* GetVagCodecDescriptor() {
  // Built once, on the first call; every caller gets the same object.
  static CodecDescriptor descriptor = [] {
    CodecDescriptor d;
    FillFileCodecDescriptor(&d, "PlayStation ADPCM", kAudioUnitSamples, kCodecKindVag, sizeof(VagCodecRecord),
                            {Open, Close, Read, SetPosition});
    return d;
  }();
  return &descriptor;
}
