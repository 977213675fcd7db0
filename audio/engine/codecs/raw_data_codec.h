// The two codecs whose format the caller states instead of a file header: the user-sound codec for
// sounds whose data the caller produces (tried only for opens with mode 0x400) and the raw-data
// codec for headerless sample data in a file or memory (only with mode 0x1000). Both take channels,
// rate and sample format from the caller's SoundCreateInfo into a wave format of their own.
#pragma once

#include <cstdint>

#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/sound_create_info.h"

constexpr uint32_t kRawCodecPriority = 2500;
constexpr uint32_t kUserCodecPriority = 2600;
// The open's mode bit that limits the raw codec to the linear formats (with 0x200: IMA ADPCM only).
constexpr uint32_t kRawModeCheckFormat = 0x40;

struct UserSoundFields {
  WaveFormatRecord format;
  // The caller's position callback and its user value, from the open's create info.
  SoundSetPositionCallback setPosition;
  void* userData;
};

struct UserSoundCodecRecord {
  CodecInstance instance;
  UserSoundFields fields;
};

struct RawDataFields {
  WaveFormatRecord format;
  int32_t adpcmBlockSamples;
  // While the instance decodes IMA ADPCM blocks: the frame the next block starts at.
  uint32_t blockFrame;
};

struct RawDataCodecRecord {
  CodecInstance instance;
  RawDataFields fields;
};

const CodecDescriptor* GetUserSoundCodecDescriptor();
const CodecDescriptor* GetRawDataCodecDescriptor();

// Turns a raw-data instance that reads IMA ADPCM blocks (its wave format's channels, 1 or 2, and
// length; compressedBlockBytes bytes of decodeBlockSamples frames each, 36 x channels and 64 when
// unset) into one that delivers them as 16-bit PCM through its decode buffer, seeking in frames.
// Made again for each sound (the private buffer is kept while it is large enough). 37 for an
// instance of another codec, without a wave format or for other channel counts, 43.
int32_t RawDataDecodeImaBlocks(CodecInstance* instance);
