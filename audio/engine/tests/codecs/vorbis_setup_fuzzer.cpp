// Arbitrary bytes as a setup header then packets through the compact Vorbis decoder. Layout: one byte
// of channel count, a 16-bit little-endian setup length and the setup (without its 7-byte header),
// then packets, each after a 16-bit little-endian length. The measured size must be exactly what a
// successful unpack takes, and every packet answer one of the decoder's codes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/engine/codecs/vorbis/compact_vorbis_decoder.h"
#include "audio/engine/codecs/vorbis/vorbis_setup.h"

// Input that is refused in an expected way returns 0; abort is kept for a broken promise, which is
// how the fuzzer learns of a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 3) return 0;
  VorbisStreamInfo info;
  // The modulo maps every byte value to a channel count from 1 to kVorbisMaxChannels.
  info.channels = 1 + bytes[0] % kVorbisMaxChannels;
  info.rate = 44100;
  size_t setupLength = bytes[1] | static_cast<size_t>(bytes[2]) << 8;
  // A length past the end is cut to what is there, so short inputs still reach the unpacker.
  if (setupLength > size - 3) setupLength = size - 3;
  const uint8_t* setupBytes = bytes + 3;
  VorbisBitReader r;
  VorbisBitReader::Init(&r, setupBytes, static_cast<int64_t>(setupLength));
  int64_t measured = VorbisSetup::MeasureSize(&info, &r);
  if (measured < 0) return 0;
  // Caps the arena at 64 MiB, so that a header asking for a huge setup does not end the run by
  // exhausting memory.
  if (measured > (64 << 20)) return 0;
  std::vector<unsigned char> arena(static_cast<size_t>(measured) + 16);
  VorbisSetupRecord setup;
  uintptr_t base = reinterpret_cast<uintptr_t>(arena.data());
  // Moves the start up to a 16-byte boundary: a base ending in 5 moves by 11, and an aligned one
  // by 0 thanks to the outer modulo. The shift is at most 15, which the 16 spare bytes cover.
  setup.arena = arena.data() + (16 - base % 16) % 16;
  setup.arenaSize = static_cast<size_t>(measured);
  info.setup = &setup;
  // Measuring has moved the reader on, so Unpack needs it back at the first byte.
  VorbisBitReader::Init(&r, setupBytes, static_cast<int64_t>(setupLength));
  int32_t unpacked = VorbisSetup::Unpack(&info, &r);
  if (unpacked != 0) {
    if (unpacked != kVorbisBadSetup) std::abort();
    return 0;
  }
  if (setup.arenaUsed != static_cast<size_t>(measured)) std::abort();

  std::vector<std::vector<float>> buffers(static_cast<size_t>(info.channels) * 2);
  std::vector<float*> pcm, overlap;
  for (int32_t c = 0; c < info.channels; ++c) {
    buffers[2 * c].assign(kVorbisPcmFloats, 0.0f);
    buffers[2 * c + 1].assign(kVorbisOverlapFloats, 0.0f);
    pcm.push_back(buffers[2 * c].data());
    overlap.push_back(buffers[2 * c + 1].data());
  }
  CompactVorbisDecoder decoder;
  decoder.info = &info;
  decoder.pcm = pcm.data();
  decoder.overlap = overlap.data();
  if (CompactVorbisDecoder::Reset(&decoder) != 0) std::abort();
  std::vector<int16_t> out(2048 * static_cast<size_t>(info.channels));
  size_t at = 3 + setupLength;
  // Each round takes at least the two length bytes, so the loop ends even when every packet is
  // empty.
  while (at + 2 <= size) {
    size_t length = bytes[at] | static_cast<size_t>(bytes[at + 1]) << 8;
    at += 2;
    if (length > size - at) length = size - at;
    VorbisBitReader packet;
    VorbisBitReader::Init(&packet, bytes + at, static_cast<int64_t>(length));
    // The block size is read from a copy, which leaves the packet's own reader at its start for
    // DecodePacket.
    VorbisBitReader probe = packet;
    int32_t blockSize = CompactVorbisDecoder::PacketBlockSize(&info, &probe);
    if (blockSize != 256 && blockSize != 2048 && blockSize != kVorbisNotAudio && blockSize != kVorbisBadPacket)
      std::abort();
    int32_t result = CompactVorbisDecoder::DecodePacket(&decoder, &packet, 1);
    if (result != 0 && result != kVorbisNotAudio && result != kVorbisBadPacket) std::abort();
    // A null buffer asks only how many frames are waiting. At most 1024 may be, half the larger
    // block of 2048, and a real read of that many must then deliver them all.
    int32_t available = CompactVorbisDecoder::ReadPcm16(&decoder, nullptr, 4096);
    if (available < 0 || available > 1024) std::abort();
    if (CompactVorbisDecoder::ReadPcm16(&decoder, out.data(), available) != available) std::abort();
    if (CompactVorbisDecoder::Consume(&decoder, available) != 0) std::abort();
    at += length;
  }
  return 0;
}
