// The MPEG audio codec driven by a sound bank over the bank's own file: one instance for every
// sub-sound of MPEG frames, pointed at a sub-sound's data and wave format before each seek and read
// through its decode buffer.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/mpeg/mpeg_decoder.h"
#include "audio/engine/core/codec_descriptor.h"

class AudioFile;

namespace BankMpegFrames {
// An instance for sub-sounds of at most widest channels (each stream of a sound of more than two
// channels has a decoder state of its own). 43.
int32_t Create(int32_t widest, MpegCodecRecord** out);
// The sub-sound at dataOffset of file with wave (decoded to 16-bit PCM), sought to position frames.
int32_t Select(MpegCodecRecord* record, AudioFile* file, uint32_t dataOffset, const WaveFormatRecord& wave,
               uint32_t position);
int32_t Read(MpegCodecRecord* record, void* buffer, uint32_t bytes, uint32_t* delivered);
// Drops the decoder history (a new sound starts on it).
int32_t Reset(MpegCodecRecord* record);
// Forgets the bank's file (it is the bank's) and frees the instance.
void Destroy(MpegCodecRecord* record);
}  // namespace BankMpegFrames
