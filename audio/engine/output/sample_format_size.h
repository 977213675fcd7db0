// Bits and byte sizes of the engine's sample formats (the kSampleFormat codes and the compressed
// kinds after them), the rule every output sizes its buffers by.
#pragma once

#include <cstdint>

// 8, 16, 24, 32, 32 for the linear formats 1 to 5; 0 for the others.
int32_t SampleFormatBits(int32_t format);
// Bytes of frames frames of channels channels: linear formats frames x bits / 8 x channels; the
// ADPCM kinds 6 to 9 by their blocks; 10 to 13 and 15 count in bytes (frames bytes); 0 nothing.
// Null out, 14 or an unknown format: 25.
int32_t SampleFormatBytes(int32_t format, uint32_t frames, int32_t channels, uint32_t* out);
