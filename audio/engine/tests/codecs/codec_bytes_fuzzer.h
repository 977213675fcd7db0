// What the single-codec fuzz targets share: arbitrary bytes opened as an in-memory file (seekable
// or forward-only by the first byte) through one codec in a mode the input chooses; an opened file
// is read to its end and sought at random in every unit. Every answer is an engine result code and
// the audio memory comes back to where it was.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioEngine;
struct CodecDescriptor;

// extraMode: open-mode bits of the codec's own that the caller adds; a codec that makes engine
// objects (sample sounds, units) opens with the engine given.
int FuzzOneCodec(const CodecDescriptor* descriptor, const uint8_t* bytes, size_t size, uint32_t extraMode = 0,
                 AudioEngine* engine = nullptr);
