// The Ogg Vorbis codec: plain Ogg files and Ogg Vorbis in a RIFF WAVE wrapper (format tag 0x6750),
// decoded by the system's vorbisfile into 16-bit little-endian PCM in the engine's channel order,
// with seeking and the stream comments reported as tags. The library reads through the codec
// state's file callbacks (an AudioFile once the instance has one attached).
#pragma once

#include <cstddef>
#include <cstdint>

struct CodecDescriptor;

constexpr int32_t kCodecKindOggVorbis = 14;
constexpr uint16_t kOggWaveFormatTag = 0x6750;
// The length of a stream that cannot seek.
constexpr uint32_t kOggUnknownLength = 0x7FFFFFFF;
// The tag name of a comment without '='.
constexpr char kOggDefaultTagName[] = "COMMENT";
constexpr int32_t kOggTagKind = 3;
constexpr int32_t kOggTagDataType = 3;

const CodecDescriptor* GetOggVorbisCodecDescriptor();

// The allocation hooks that charge a decoder's memory to the engine: context is the decoder's
// running total (may be null). The system library takes no memory context, so only the codec's
// own blocks pass through them.
// entry point for a decoder library that takes allocation hooks; the system library game links takes none, so game
// installs none.
void* OggAllocate(uint32_t* context, size_t size);
// entry point for a decoder library that takes allocation hooks; the system library game links takes none, so game
// installs none.
void* OggAllocateZeroed(uint32_t* context, size_t count, size_t size);
// entry point for a decoder library that takes allocation hooks; the system library game links takes none, so game
// installs none.
void* OggReallocate(uint32_t* context, void* block, size_t size);
// entry point for a decoder library that takes allocation hooks; the system library game links takes none, so game
// installs none.
void OggFree(uint32_t* context, void* block);

// The frame order the engine plays 6- and 8-channel Vorbis frames in (front left, front right,
// centre, low frequency, then the surround pairs), in place.
void ReorderVorbisFrames(int16_t* samples, uint32_t frames, int32_t channels);
