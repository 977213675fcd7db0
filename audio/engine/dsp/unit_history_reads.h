// Reads of a unit's output history that mix groups and voice channels share: the magnitude spectrum
// of one channel's latest frames and that channel's latest samples, oldest first. The history is
// enabled on first use.
#pragma once

#include <cstdint>

class EffectUnit;

// count values from 2 x count frames (a power of two, 128..16384, else 37) of channel (below
// channels, else 37) ending at the ring's write position; 37 while the ring holds fewer; 43 when the
// analyser or the ring cannot be made.
int32_t UnitHistorySpectrum(EffectUnit* unit, int32_t channels, float* values, int32_t count, int32_t channel,
                            int32_t window);
// The last count samples of channel; a count above the ring's length, a bad channel: 37.
int32_t UnitHistorySamples(EffectUnit* unit, int32_t channels, float* values, int32_t count, int32_t channel);
