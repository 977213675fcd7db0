// The cube texel buffer of incoming light (under the key kGiCubeOutputKey): for face size a, 8 a^2
// texels: the six a x a faces (rows from the top), then each smaller level of the six faces down to
// 1 x 1, then the summary texel (8 a^2 - 2) and one spare texel. Red, green and blue hold light,
// alpha how much the texel changed in the last update; the summary's alpha is the mean change,
// which the probe-set update and the buffer status test read.
#pragma once
#include <cstdint>

#include "gi/data/gi_data_objects.h"

// Stores the 6 a^2 four-float colours of level 0 with their change against what the buffer held
// (the luminance of the absolute difference), rebuilds the box-filtered levels and the summary.
// False with a report for a null argument, a negative face size or a buffer made for another face
// size (the report names face size, stored and expected counts); false without a report for face
// size 0. A buffer of a format without storage passes and keeps nothing.
bool UpdateCubeTexelBuffer(uint8_t* buffer, const float* input, int32_t faceSize);
// The validating initialisers: a null buffer (or an object that fails validation) is reported and
// gives null. The cube buffer is GiCubeTexelBufferSize bytes; the QXIW output buffer holds the
// object's (g2 + g3 + 1) group output texels under its key.
uint8_t* InitializeCubeTexelBuffer(uint8_t* buffer, int32_t faceSize, int32_t format);
uint8_t* InitializeIwOutputBuffer(uint8_t* buffer, const GiIwObject* object, int32_t format);
