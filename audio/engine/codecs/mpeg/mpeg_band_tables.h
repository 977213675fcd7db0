// The scale-factor band layouts of layer III for the nine sample rates (44100, 48000, 32000, 22050,
// 24000, 16000, 11025, 12000, 8000 Hz): band starts in spectral lines, long blocks (22 bands and the
// end) and short blocks (13 bands per window and the end).
#pragma once

#include <cstdint>

extern const int16_t kMpegLongBands[9][23];
extern const int16_t kMpegShortBands[9][14];
