/*
 * Streams length-prefixed Vorbis packets through the sound's file callbacks and turns them into
 * 16-bit interleaved frames. AttachSetup comes first: it ties the record to a cached setup and
 * builds the decoder block, and Read and SetPosition refuse to run without that decoder. Read
 * drains finished frames from the decoder and pulls in another packet through NextPacket when none
 * are left. SetPosition walks packet headers without decoding them, then decodes forward from the
 * packet before the target. All file access goes through SeekData and ReadBytes, which keep
 * filePosition in step with the file handle, counted from dataStart.
 */
#include "audio/engine/codecs/vorbis/embedded_vorbis_codec.h"

#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/vorbis/vorbis_setup_cache.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/audio_memory.h"
#include "audio/engine/core/audio_result.h"

namespace {

EmbeddedVorbisFields& FieldsOf(CodecState* state) { return CodecRecordOf<EmbeddedVorbisCodecRecord>(state)->fields; }

// The sum is made in 64 bits so that a start plus offset beyond the 32-bit file range is refused
// instead of wrapping round. filePosition changes only when the callback succeeds.
int32_t SeekData(CodecState* state, EmbeddedVorbisFields& f, uint32_t offset) {
  if (state->seekFile == nullptr) return kAudioInvalidArgument;
  uint64_t at = static_cast<uint64_t>(f.dataStart) + offset;
  if (at > UINT32_MAX) return kAudioSeekOutOfRange;
  int32_t result = state->seekFile(state->fileHandle, static_cast<uint32_t>(at));
  if (result == kAudioOk) f.filePosition = offset;
  return result;
}

// filePosition advances by what actually arrived, even on an error or a short read, so it still
// matches the handle. A partial read counts as end of data, not as success.
int32_t ReadBytes(CodecState* state, EmbeddedVorbisFields& f, void* buffer, uint32_t bytes) {
  if (state->readFile == nullptr) return kAudioInvalidArgument;
  uint32_t got = 0;
  int32_t result = state->readFile(state->fileHandle, buffer, bytes, &got);
  f.filePosition += got;
  if (result != kAudioOk) return result;
  return got == bytes ? kAudioOk : kAudioEndOfData;
}

// The next packet's length; the extra header bytes after the prefix are skipped.
int32_t ReadPacketLength(CodecState* state, EmbeddedVorbisFields& f, uint32_t* length) {
  // The value is built in 32 bits, so a prefix may have 1 to 4 bytes, and the header must be at
  // least as long as its prefix.
  if (f.prefixBytes == 0 || f.prefixBytes > 4 || f.headerBytes < f.prefixBytes) return kAudioInternal;
  unsigned char header[32];
  if (f.headerBytes > sizeof header) return kAudioInternal;
  int32_t result = ReadBytes(state, f, header, f.headerBytes);
  if (result != kAudioOk) return result;
  uint32_t value = 0;
  // Least significant byte first: the bytes 34 12 (hex) with a 2-byte prefix give a length of
  // 0x1234.
  for (uint32_t i = 0; i < f.prefixBytes; ++i) value |= static_cast<uint32_t>(header[i]) << (8 * i);
  *length = value;
  return kAudioOk;
}

// Reads and decodes the next packet (with synthesis or not); its block size goes to *blockSize.
int32_t NextPacket(CodecState* state, EmbeddedVorbisFields& f, int32_t synthesize, int32_t* blockSize) {
  uint32_t length = 0;
  int32_t result = ReadPacketLength(state, f, &length);
  if (result != kAudioOk) return result;
  // f.packet holds exactly kEmbeddedVorbisMaxPacket bytes, so a longer packet has to be refused
  // before the read.
  if (length > kEmbeddedVorbisMaxPacket) return kAudioInternal;
  result = ReadBytes(state, f, f.packet, length);
  if (result != kAudioOk) return result;
  VorbisBitReader reader;
  VorbisBitReader::Init(&reader, f.packet, length);
  // The block size is read through a copy, so the real reader still stands at the packet's first
  // bit when DecodePacket gets it.
  VorbisBitReader probe = reader;
  int32_t size = CompactVorbisDecoder::PacketBlockSize(&f.info, &probe);
  if (blockSize) *blockSize = size;
  if (size < 0) return kAudioReadFailed;
  return CompactVorbisDecoder::DecodePacket(f.decoder, &reader, synthesize) == 0 ? kAudioOk : kAudioReadFailed;
}

// The sizes are in bytes: 512 overlap floats and 1024 PCM floats, which together fill one
// 6144-byte channel block.
void ClearBuffers(EmbeddedVorbisFields& f) {
  for (int32_t c = 0; c < f.info.channels; ++c) {
    std::memset(f.decoder->overlap[c], 0, 2048);
    std::memset(f.decoder->pcm[c], 0, 4096);
  }
}

}  // namespace

// The head is rounded up to 16 so the channel blocks start aligned. With a 72-byte decoder struct
// and 8-byte pointers, stereo needs 72 + 32 = 104, rounded to 112, plus 2 * 6144, so 12400 bytes.
size_t EmbeddedVorbisCodec::DecoderBlockBytes(int32_t channels) {
  size_t n = static_cast<size_t>(channels);
  size_t head = (sizeof(CompactVorbisDecoder) + 2 * n * sizeof(float*) + 15) & ~size_t{15};
  return head + n * kEmbeddedVorbisChannelBlock;
}

// The head must be computed just as in DecoderBlockBytes, or the last channel block would run past
// the allocation. Each channel block holds 2048 bytes of overlap, then 4096 of PCM. The decoder
// keeps a pointer to the record's info, so the record must not move afterwards.
int32_t EmbeddedVorbisCodec::LayoutDecoder(EmbeddedVorbisCodecRecord* record, void* block, int32_t channels) {
  EmbeddedVorbisFields& f = record->fields;
  auto* bytes = static_cast<unsigned char*>(block);
  auto* decoder = new (bytes) CompactVorbisDecoder();
  auto** overlap = reinterpret_cast<float**>(bytes + sizeof(CompactVorbisDecoder));
  float** pcm = overlap + channels;
  size_t head = (sizeof(CompactVorbisDecoder) + 2 * static_cast<size_t>(channels) * sizeof(float*) + 15) & ~size_t{15};
  for (int32_t c = 0; c < channels; ++c) {
    unsigned char* channelBlock = bytes + head + static_cast<size_t>(c) * kEmbeddedVorbisChannelBlock;
    overlap[c] = reinterpret_cast<float*>(channelBlock);
    pcm[c] = reinterpret_cast<float*>(channelBlock + 2048);
  }
  decoder->info = &f.info;
  decoder->overlap = overlap;
  decoder->pcm = pcm;
  f.decoder = decoder;
  return kAudioOk;
}

int32_t EmbeddedVorbisCodec::AttachSetup(EmbeddedVorbisCodecRecord* record, int32_t channels, int32_t rate,
                                         uint32_t key, const EmbeddedVorbisSeekEntry* seekTable,
                                         uint32_t seekEntries, uint32_t seekStep) {
  EmbeddedVorbisFields& f = record->fields;
  if (channels <= 0 || channels > kVorbisMaxChannels) return kAudioTooManyChannels;
  if (seekTable != nullptr && seekEntries > 0 && seekStep == 0) return kAudioInvalidArgument;
  f.key = key;
  f.seekTable = seekTable;
  // Without a table the count is forced to 0, so SetPosition can test the count alone before it
  // indexes the table.
  f.seekEntries = seekTable ? seekEntries : 0;
  f.seekStep = seekStep;
  f.position = 0;
  f.info.version = 0;
  f.info.channels = channels;
  f.info.rate = rate;
  VorbisSetupRecord* setup = nullptr;
  size_t size = 0;
  if (VorbisSetupCache::Find(key, &setup, &size) != kAudioOk) return kAudioInternal;
  f.setup = setup;
  f.setupSize = size;
  f.info.setup = setup;
  if (f.decoderAllocation == nullptr) {
    // The 16 spare bytes leave room to move the start up to a 16-byte boundary. decoderAllocation
    // keeps the unmoved pointer, because that is the one Close must free.
    f.decoderAllocation = GetAudioMemory().Allocate(DecoderBlockBytes(channels) + 16, __FILE__, __LINE__, 0, false);
    if (f.decoderAllocation == nullptr) return kAudioOutOfMemory;
  }
  uintptr_t start = (reinterpret_cast<uintptr_t>(f.decoderAllocation) + 15) & ~uintptr_t{15};
  LayoutDecoder(record, reinterpret_cast<void*>(start), channels);
  CompactVorbisDecoder::Reset(f.decoder);
  ClearBuffers(f);
  return kAudioOk;
}

int32_t EmbeddedVorbisCodec::Open(CodecState*, uint32_t, void*) { return kAudioUnsupported; }

// The decoder lives inside decoderAllocation, so its pointer is cleared with the block; Read and
// SetPosition then return kAudioInvalidArgument. The setup and the seek table are not freed here.
int32_t EmbeddedVorbisCodec::Close(CodecState* state) {
  EmbeddedVorbisFields& f = FieldsOf(state);
  GetAudioMemory().Free(f.format, __FILE__, __LINE__);
  GetAudioMemory().Free(f.decoderAllocation, __FILE__, __LINE__);
  f.format = nullptr;
  f.decoderAllocation = nullptr;
  f.decoder = nullptr;
  return kAudioOk;
}

int32_t EmbeddedVorbisCodec::Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
  if (delivered) *delivered = 0;
  EmbeddedVorbisFields& f = FieldsOf(state);
  if (buffer == nullptr || f.decoder == nullptr) return kAudioInvalidArgument;
  uint32_t frameBytes = static_cast<uint32_t>(f.info.channels) * 2;
  // Only whole frames are delivered: a 10-byte stereo request gives 2 frames, 8 bytes.
  uint32_t wanted = bytes / frameBytes;
  uint32_t done = 0;
  auto* out = static_cast<int16_t*>(buffer);
  int32_t result = kAudioOk;
  while (done < wanted) {
    int32_t limit = static_cast<int32_t>(wanted - done);
    int32_t got = CompactVorbisDecoder::ReadPcm16(f.decoder, out + static_cast<size_t>(done) * f.info.channels, limit);
    if (got > 0) {
      // ReadPcm16 leaves the decoder unchanged, so without this step the same frames would be
      // copied again.
      CompactVorbisDecoder::Consume(f.decoder, got);
      done += static_cast<uint32_t>(got);
      continue;
    }
    result = NextPacket(state, f, 1, nullptr);
    if (result != kAudioOk) break;
  }
  f.position += done;
  if (delivered) *delivered = done * frameBytes;
  // The end of the data after some frames is not an error of this read.
  if (result == kAudioEndOfData && done > 0) result = kAudioOk;
  return result;
}

// The subsound and the unit are ignored; frame always counts sample frames from the data start.
int32_t EmbeddedVorbisCodec::SetPosition(CodecState* state, int32_t, uint32_t frame, uint32_t) {
  EmbeddedVorbisFields& f = FieldsOf(state);
  if (f.decoder == nullptr) return kAudioInvalidArgument;
  CompactVorbisDecoder::Reset(f.decoder);
  f.position = 0;
  // Where the scan starts: a seek entry at or before the frame, or the data start.
  uint32_t startOffset = 0;
  int64_t count = 0;
  bool fromEntry = false;
  if (f.seekEntries > 0 && f.seekStep > 0 && frame / f.seekStep >= 1) {
    // Entry i serves frames from (i + 1) * seekStep: with a step of 4096, frame 10000 gives 10000
    // / 4096 - 1 = entry 1. Earlier frames scan from the data start, and frames past the table use
    // its last entry.
    uint32_t index = frame / f.seekStep - 1;
    if (index >= f.seekEntries) index = f.seekEntries - 1;
    const EmbeddedVorbisSeekEntry& e = f.seekTable[index];
    if (e.frame <= frame) {
      startOffset = e.offset;
      count = e.frame;
      fromEntry = true;
    }
  }
  // Scan packet headers: the packet whose output holds the frame is P; the packet before it primes
  // the decoder (decoded as the first after a reset) so that P's output is exact.
  int32_t result = SeekData(state, f, startOffset);
  if (result != kAudioOk) return result;
  uint32_t primeOffset = startOffset;
  int64_t primeCount = fromEntry ? count : 0;
  int32_t previousBlock = 0;
  bool first = true;
  for (;;) {
    uint32_t here = f.filePosition;
    uint32_t length = 0;
    result = ReadPacketLength(state, f, &length);
    if (result == kAudioEndOfData) break;
    if (result != kAudioOk) return result;
    if (length > kEmbeddedVorbisMaxPacket) return kAudioInternal;
    unsigned char firstByte = 0;
    if (length > 0) {
      result = ReadBytes(state, f, &firstByte, 1);
      if (result != kAudioOk) return result;
    }
    // One byte of the packet is already read, so only length - 1 remain to be skipped.
    result = SeekData(state, f, f.filePosition + (length > 0 ? length - 1 : 0));
    if (result != kAudioOk) return result;
    VorbisBitReader reader;
    VorbisBitReader::Init(&reader, &firstByte, length > 0 ? 1 : 0);
    int32_t block = CompactVorbisDecoder::PacketBlockSize(&f.info, &reader);
    if (block < 0) continue;
    if (!first) {
      // A packet yields a quarter of its own block plus a quarter of the one before: 2048 after
      // 256 gives 576 frames. The first packet yields none.
      int64_t next = count + (block + previousBlock) / 4;
      // Leaving before primeOffset is updated keeps it on the previous packet. When next equals
      // frame, the target is the first frame of the following packet, so the scan goes on and this
      // packet becomes the primer.
      if (next > frame) break;
      count = next;
    }
    primeOffset = here;
    primeCount = count;
    first = false;
    previousBlock = block;
  }
  result = SeekData(state, f, primeOffset);
  if (result != kAudioOk) return result;
  CompactVorbisDecoder::Reset(f.decoder);
  ClearBuffers(f);
  if (!first) {
    result = NextPacket(state, f, 1, nullptr);
    if (result != kAudioOk && result != kAudioEndOfData) return result;
  }
  // Decode forward, dropping frames until the requested one.
  int64_t at = primeCount;
  while (at < frame) {
    // A null output only asks how many frames are ready; the cap of 4096 keeps the 64-bit distance
    // within the int32_t limit.
    int32_t available = CompactVorbisDecoder::ReadPcm16(f.decoder, nullptr, static_cast<int32_t>(frame - at < 4096 ? frame - at : 4096));
    if (available > 0) {
      CompactVorbisDecoder::Consume(f.decoder, available);
      at += available;
      continue;
    }
    result = NextPacket(state, f, 1, nullptr);
    // A target past the end is not an error: position stays at the last frame reached.
    if (result == kAudioEndOfData) break;
    if (result != kAudioOk) return result;
  }
  f.position = static_cast<uint32_t>(at);
  return kAudioOk;
}

const CodecDescriptor* EmbeddedVorbisCodec::GetDescriptor() {
  static CodecDescriptor d;
  FillFileCodecDescriptor(&d, "embedded vorbis packets", kAudioUnitSamples,
                          kEmbeddedVorbisSoundType, sizeof(EmbeddedVorbisCodecRecord), {Open, Close, Read, SetPosition});
  d.reset = [](CodecState*) { return kAudioOk; };
  return &d;
}
