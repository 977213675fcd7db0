// The CPU steps that turn a read-back input image into what the GI runtime gathers from: the byte
// rotation of the device's alpha-first texels, dilation of uncovered texels from their covered
// neighbours (optionally within one chart) and halving. Texels are four bytes, alpha last after the
// rotation; alpha is coverage (0: no geometry touched the texel).
#pragma once

#include <cstdint>

// One chart number per texel of the full-size image, row-major, as long a row as the image.
struct GiChartMask {
  const int32_t* charts;
};

// A texel's 3 x 3 neighbourhood (itself included) must hold more covered texels than this for the
// texel to take their mean.
constexpr int32_t kGiDilateMinNeighbours = 0;

// Bytes b0 b1 b2 b3 of each texel become b1 b2 b3 b0.
void RotateTexelBytes(uint8_t* texels, int64_t texelCount);

// The texel at (x, y) from its covered neighbours: the alpha-weighted mean colour and their mean
// alpha; false (nothing written) when too few are covered. The mask form counts only neighbours of
// the centre's chart.
bool DilateTexel(const uint8_t* source, int32_t x, int32_t y, int32_t width, int32_t height, int32_t rowTexels,
                 uint8_t* out);
bool DilateTexelWithinChart(const uint8_t* source, int32_t x, int32_t y, int32_t width, int32_t height,
                            int32_t rowTexels, const int32_t* charts, uint8_t* out);
// source -> target: covered texels copied, uncovered ones dilated; a texel that gets no value keeps
// what the target held.
void DilateImagePass(const uint8_t* source, uint8_t* target, int32_t width, int32_t height, int32_t rowTexels,
                     const GiChartMask* mask);
// In place: each 2 x 2 block to the floor of its mean per byte, rows of width / 2 texels packed
// from the start (an odd last row or column dropped).
void DownsampleHalf(uint8_t* texels, int32_t width, int32_t height);

// Dilate off: width x height texels copied into output (levels and passes ignored). On: passes of
// dilation and levels halvings, then (width >> levels) x (height >> levels) texels into output.
// Packed texels; false (reported) when the scratch memory cannot be had.
// sourceRowsReversed: the texels' last row is the image's first (a read-back of a flipped target);
// the rows are turned in the first copy, which is made anyway.
bool DilateAndDownsample(const uint8_t* texels, int32_t width, int32_t height, uint8_t* output, int32_t levels,
                         int32_t passes, bool dilate, const GiChartMask* mask, bool sourceRowsReversed = false);
