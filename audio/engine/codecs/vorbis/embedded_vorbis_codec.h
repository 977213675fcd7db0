// The codec that reads a stream of bare Vorbis packets inside a container sound: each packet after
// a little-endian length prefix (and optional extra header bytes), one cached setup named by key,
// and a seek table of (frame, byte offset) pairs every seekStep frames. The container opens it and
// calls the operations below; probing a file with it always answers 25.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/engine/codecs/vorbis/compact_vorbis_decoder.h"
#include "audio/engine/codecs/vorbis/vorbis_setup.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/codec_instance.h"

constexpr uint32_t kEmbeddedVorbisMaxPacket = 6144;
constexpr uint32_t kEmbeddedVorbisChannelBlock = 6144;
constexpr uint32_t kEmbeddedVorbisSoundType = 28;

// One seek-table entry: after the packet at offset (from the data start) is decoded as the first
// one, output resumes at frame.
struct EmbeddedVorbisSeekEntry {
  uint32_t frame;
  uint32_t offset;
};

// What a decoder of a sub-sound's packets kept as stored needs of its container: the cached setup's
// key and the packet framing (length prefix, and prefix with header bytes).
struct EmbeddedVorbisPacketSetup {
  uint32_t key;
  uint32_t prefixBytes;
  uint32_t headerBytes;
};

struct EmbeddedVorbisFields {
  VorbisStreamInfo info;
  CompactVorbisDecoder* decoder;
  uint32_t position;  // frames delivered since the data start
  uint32_t key;
  VorbisSetupRecord* setup;
  size_t setupSize;
  uint32_t prefixBytes;  // 1..4
  uint32_t headerBytes;  // prefix and any extra header bytes
  const EmbeddedVorbisSeekEntry* seekTable;
  uint32_t seekEntries;
  uint32_t seekStep;
  WaveFormatRecord* format;
  uint32_t dataStart;
  uint32_t filePosition;  // of the next packet header, from the data start
  void* decoderAllocation;
  unsigned char packet[kEmbeddedVorbisMaxPacket];
};

struct EmbeddedVorbisCodecRecord {
  CodecInstance instance;
  EmbeddedVorbisFields fields;
};

namespace EmbeddedVorbisCodec {
// Bytes of the decoder block for channels: header, two pointer tables, 16-byte alignment, channel blocks.
size_t DecoderBlockBytes(int32_t channels);
// Lays the decoder header, its pointer tables and the per-channel buffers out in block (16-aligned).
int32_t LayoutDecoder(EmbeddedVorbisCodecRecord* record, void* block, int32_t channels);
// Takes the cached setup of key (33 when not cached), allocates and lays out the decoder block (43),
// resets the decoder. A seek table with a step of 0 is refused (37).
int32_t AttachSetup(EmbeddedVorbisCodecRecord* record, int32_t channels, int32_t rate, uint32_t key,
                    const EmbeddedVorbisSeekEntry* seekTable, uint32_t seekEntries, uint32_t seekStep);
int32_t Open(CodecState* state, uint32_t mode, void* createInfo);
int32_t Close(CodecState* state);
int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered);
int32_t SetPosition(CodecState* state, int32_t subsound, uint32_t frame, uint32_t unit);
const CodecDescriptor* GetDescriptor();
}  // namespace EmbeddedVorbisCodec
