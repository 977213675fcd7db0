// Copies between a dense array of values and a mesh channel whose values lie a stride apart, in both
// directions, for the value sizes the channel getters and setters move (three, four and two floats,
// four bytes), and copies that pass each value through a conversion on the way.
#pragma once

#include <cstdint>

// Each copy answers false, reports and copies nothing when the stride is smaller than the value, so
// that one value would overwrite the next.
bool CopyFloat3ToStrided(const float* dense, uint8_t* channel, uint32_t stride, uint32_t count);
// Entry point for callers outside the engine: nothing in game reads this value size through it.
bool CopyFloat3FromStrided(const uint8_t* channel, uint32_t stride, float* dense, uint32_t count);
// Entry point for callers outside the engine: nothing in game writes this value size through it.
bool CopyFloat4ToStrided(const float* dense, uint8_t* channel, uint32_t stride, uint32_t count);
// Entry point for callers outside the engine: nothing in game reads this value size through it.
bool CopyFloat4FromStrided(const uint8_t* channel, uint32_t stride, float* dense, uint32_t count);
// Entry point for callers outside the engine: nothing in game writes this value size through it.
bool CopyFloat2ToStrided(const float* dense, uint8_t* channel, uint32_t stride, uint32_t count);
// Entry point for callers outside the engine: nothing in game reads this value size through it.
bool CopyFloat2FromStrided(const uint8_t* channel, uint32_t stride, float* dense, uint32_t count);
// Entry point for callers outside the engine: nothing in game writes this value size through it.
bool CopyBytes4ToStrided(const uint8_t* dense, uint8_t* channel, uint32_t stride, uint32_t count);
bool CopyBytes4FromStrided(const uint8_t* channel, uint32_t stride, uint8_t* dense, uint32_t count);
// Any value size: the setters' form for channels of other formats.
bool CopyValuesToStrided(const void* dense, uint32_t valueSize, uint8_t* channel, uint32_t stride, uint32_t count);
bool CopyValuesFromStrided(const uint8_t* channel, uint32_t stride, void* dense, uint32_t valueSize, uint32_t count);

// One value from `from` to `to`; the two may be the same place.
using StridedValueConversion = void (*)(const uint8_t* from, uint8_t* to);
// Entry point for callers outside the engine: nothing in game writes this value size through it.
bool CopyConvertedToStrided(const void* dense, uint32_t valueSize, uint8_t* channel, uint32_t stride, uint32_t count,
                            StridedValueConversion convert);
bool CopyConvertedFromStrided(const uint8_t* channel, uint32_t stride, void* dense, uint32_t valueSize, uint32_t count,
                              StridedValueConversion convert);

// Four bytes with bytes 0 and 2 exchanged: a colour between r, g, b, a and the device's b, g, r, a.
void SwapRedBlue(const uint8_t* from, uint8_t* to);
