// The MPEG audio codec: layer II and III frame streams, bare or in a RIFF WAVE file (format tags
// 0x0050 and 0x0055). It finds the first frame (two agreeing headers), reads the VBR information
// frame, works out the length, decodes one frame per read into 16-bit PCM and seeks by a frame
// index, the VBR table of contents or the mean frame size, with a few frames of pre-roll that are
// decoded and dropped.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/mpeg/mpeg_decoder.h"
#include "audio/engine/core/codec_descriptor.h"

constexpr uint32_t kMpegCodecPriority = 2400;
// Open modes: compressed samples (frames kept undecoded), a frame index for exact seeks, the frame
// search without its 4096-offset limit.
constexpr uint32_t kMpegModeCompressed = 0x200;
constexpr uint32_t kMpegModeFrameIndex = 0x4000;
constexpr uint32_t kMpegModeUnlimitedSearch = 0x8000;
constexpr uint32_t kMpegSearchLimit = 4096;
// The bytes the frame search reads at once.
constexpr uint32_t kMpegSearchWindowBytes = 256;
constexpr int32_t kSampleFormatMpeg = 11;
// Instance flag: a seek's pre-roll is decoding (every frame is checked against the one after it).
constexpr uint32_t kMpegFlagSeekDecoding = 0x4;
constexpr uint16_t kWaveTagMpeg = 0x0050;
constexpr uint16_t kWaveTagMpegLayer3 = 0x0055;
// The tag a change of sample rate in the stream reports (a 32-bit float).
constexpr int32_t kTagKindSampleRate = 9;
constexpr int32_t kTagDataFloat = 2;
constexpr const char* kMpegSampleRateTag = "SAMPLERATE";

const CodecDescriptor* GetMpegAudioCodecDescriptor();

namespace MpegAudioCodec {
// Builds the frame index from the file's current position (data-relative offsets); 43.
int32_t BuildFrameIndex(MpegCodecRecord* record);
}  // namespace MpegAudioCodec
