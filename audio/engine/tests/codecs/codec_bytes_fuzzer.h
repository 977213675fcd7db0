// What the single-codec fuzz targets share: arbitrary bytes opened as an in-memory file (seekable
// or forward-only by the first byte) through one codec in a mode the input chooses; an opened file
// is read to its end and sought at random in every unit. Every answer is an engine result code and
// the audio memory comes back to where it was.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioEngine;
struct CodecDescriptor;

// A codec that makes engine objects (sample sounds, units) opens with the engine given; bit 2 of
// the first byte adds measureMode to the open's mode.
int FuzzOneCodec(const CodecDescriptor* descriptor, const uint8_t* bytes, size_t size, AudioEngine* engine = nullptr,
                 uint32_t measureMode = 0);
