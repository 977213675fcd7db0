// Conversion of one vertex channel between component formats, and the 8-bit quantisers the
// conversions and the defaults of missing components share.
#pragma once

#include <cstdint>

#include "foundation/math/unit_float.h"

// The value clamped to [lower bound, unit], times the signed factor, plus the bias; a negative
// result less the correction; truncated.
int8_t QuantizeSignedUnitFloat(float value);

// Converts vertexCount vertices of one channel. Strides are bytes, dimensions components. The first
// min(sourceDimension, destinationDimension) components are converted; further destination
// components become zero, except component 3, which becomes fourthDefault in the destination format.
// The pairs are float16, unorm8 and snorm8 to float32 and float32 to each of them; any other pair is
// reported and leaves the destination untouched (false).
bool ConvertVertexChannel(uint32_t sourceFormat, uint32_t destinationFormat, uint32_t vertexCount, const uint8_t* source,
                          uint32_t sourceStride, uint32_t sourceDimension, uint8_t* destination,
                          uint32_t destinationStride, uint32_t destinationDimension, float fourthDefault);
