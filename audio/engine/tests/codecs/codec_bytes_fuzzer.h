// What the codec fuzz targets share. The single-codec targets: arbitrary bytes opened as an
// in-memory file (seekable or forward-only by the first byte) through one codec in a mode the input
// chooses; an opened file is read to its end and sought at random in every unit. Every answer is an
// engine result code and the audio memory comes back to where it was. The steps of that walk, and
// the warmed engine codecs that make engine objects open with, serve the other codec targets too.
#pragma once

#include <cstddef>
#include <cstdint>

struct AudioEngine;
struct CodecDescriptor;
class CodecInstance;

// extraMode: open-mode bits of the codec's own that the caller adds; a codec that makes engine
// objects (sample sounds, units) opens with the engine given.
int FuzzOneCodec(const CodecDescriptor* descriptor, const uint8_t* bytes, size_t size, uint32_t extraMode = 0,
                 AudioEngine* engine = nullptr);

// Aborts unless the answer is one of the engine's result codes.
void CheckFuzzResult(int32_t result);

// Reads until the codec reports the end, an error or nothing more, or until limitBytes are read.
void FuzzReadToEnd(CodecInstance* codec, uint32_t limitBytes);

// seeks seeks drawn from the input itself, each in a unit the input draws and followed by a short read
// and a position query (and a length query with queryLength). Time positions stay within
// timeRangeMs (and as many samples at 48 kHz) so that a codec that seeks by decoding up to the
// position does not decode seconds per seek; byte positions reach four times past the input.
void FuzzSeekAtRandom(CodecInstance* codec, const uint8_t* bytes, size_t size, int seeks, uint32_t timeRangeMs,
                      bool queryLength);

// An engine without a device, made for a target's life and warmed: the mix buffers of the first
// depths and the first connections records are made now, so that the first input that asks for
// them does not count them as a leak. A module's walk of its song is bounded for inputs whose loops
// never end.
AudioEngine* MakeWarmFuzzEngine(int depths, int connections);
