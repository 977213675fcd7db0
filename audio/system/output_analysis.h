// A mix group's newest output samples or frequency bands of one channel copied into a whole managed
// float array, as the output and emitter analysis bindings give them. A failing engine call is
// reported by its name and result text and leaves the array as it was.
#pragma once

#include <cstdint>

class MixGroup;
struct ManagedObject;

void CopyRecentSamples(MixGroup* group, ManagedObject* samples, int32_t channel);
// Twice the array's length must be a power of two from 128 to 16,384.
void CopyFrequencyBands(MixGroup* group, ManagedObject* bands, int32_t channel, int32_t window);
