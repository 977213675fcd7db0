// The numbers of the ground cover: the defaults of a new detail kind, the motion defaults of a
// store, the fixed quad of a texture kind, the instance placement constants and the 8 x 8 dither
// thresholds. One symbol, one value: the cell size, the noise complement and the colour clamp share
// kDetailUnit, and the half-width, half-angle, rounding and bounds growth share kDetailHalf.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/memory/memory_manager.h"

// Scratch below this many bytes lives on the stack (its size plus 3 stays below 2,000).
constexpr size_t kDetailStackBytes = 1997;
// The memory label and set-up mode of the meshes and textures the store makes.
constexpr MemoryTag kDetailObjectTag = 50;
constexpr int32_t kDetailCreatedMode = 4;

// The unit: numerator of the cell size, minuend of the noise complement, the upper bound of a
// colour component (c1) and the value a component above it takes (F1).
constexpr float kDetailUnit = 1.0f;
constexpr float kDetailUnitClamp = 1.0f;
// Half: subtracted from a dither threshold, the rounding added before a colour byte is truncated,
// and the factor of the billboard half width, the turn's half angle and the vertical bounds growth.
constexpr float kDetailHalf = 0.5f;
// Amplitude of the dither term: with thresholds in [0, 1) the term lies in [-0.5, 0.5).
constexpr float kDetailDitherAmplitude = 1.0f;
// A 23-bit random integer to a fraction in [0, 1).
constexpr float kDetailRandomScale = 1.0f / 8388608.0f;
// The noise (about -1 to 1) mapped to 0 to 1: nf = (noise + offset) / divisor.
constexpr float kDetailNoiseOffset = 1.0f;
constexpr float kDetailNoiseDivisor = 2.0f;
// A colour component (0 to 1) to a byte.
constexpr float kDetailColourScale = 255.0f;
// The random turn about the vertical axis spans a whole turn.
constexpr float kDetailTurnRange = 6.28318530718f;
// No tilt: the sine's weight on the rotation's x and z, which is also the bounds centre's x and z
// offset.
constexpr float kDetailTiltWeight = 0.0f;
// One generated mesh holds at most this many vertices (16-bit indices with room to spare).
constexpr uint32_t kDetailMeshVertexLimit = 65000;

// The edges of a texture kind's upright quad.
constexpr float kDetailQuadLeft = -0.5f;
constexpr float kDetailQuadRight = 0.5f;

// Defaults of a new kind: a tuft about a unit across, a little taller than wide.
constexpr float kDetailKindDefaultWidthLow = kDetailUnitClamp;
constexpr float kDetailKindDefaultWidthHigh = 2.0f;
constexpr float kDetailKindDefaultHeightLow = kDetailUnitClamp;
constexpr float kDetailKindDefaultHeightHigh = 2.0f;
constexpr float kDetailKindDefaultNoiseScale = 0.1f;
constexpr float kDetailKindDefaultSpareFactor = kDetailUnitClamp;
constexpr float kDetailKindDefaultSpareValue = kDetailUnitClamp;
constexpr FloatColor kDetailKindDefaultNoiseColourHigh{0.27f, 0.72f, 0.25f, kDetailUnitClamp};
constexpr FloatColor kDetailKindDefaultNoiseColourLow{0.80f, 0.74f, 0.10f, kDetailUnitClamp};
// The shape a kind is drawn as when nothing else was stored.
constexpr int32_t kDetailKindDefaultShape = 2;

// The motion the detail shaders get until a script sets it.
constexpr float kDetailMotionA = 0.7f;
constexpr float kDetailMotionB = 0.6f;
constexpr float kDetailMotionC = 0.5f;

// Ordered-dither thresholds in [0, 1), read at (column mod 8) x 8 + (row mod 8): the 8 x 8 Bayer
// matrix, (rank + 0.5) / 64.
#define DETAIL_DITHER(r) ((r + 0.5f) / 64.0f)
constexpr float kDetailDitherTable[64] = {
    DETAIL_DITHER(0),  DETAIL_DITHER(32), DETAIL_DITHER(8),  DETAIL_DITHER(40), DETAIL_DITHER(2),  DETAIL_DITHER(34),
    DETAIL_DITHER(10), DETAIL_DITHER(42), DETAIL_DITHER(48), DETAIL_DITHER(16), DETAIL_DITHER(56), DETAIL_DITHER(24),
    DETAIL_DITHER(50), DETAIL_DITHER(18), DETAIL_DITHER(58), DETAIL_DITHER(26), DETAIL_DITHER(12), DETAIL_DITHER(44),
    DETAIL_DITHER(4),  DETAIL_DITHER(36), DETAIL_DITHER(14), DETAIL_DITHER(46), DETAIL_DITHER(6),  DETAIL_DITHER(38),
    DETAIL_DITHER(60), DETAIL_DITHER(28), DETAIL_DITHER(52), DETAIL_DITHER(20), DETAIL_DITHER(62), DETAIL_DITHER(30),
    DETAIL_DITHER(54), DETAIL_DITHER(22), DETAIL_DITHER(3),  DETAIL_DITHER(35), DETAIL_DITHER(11), DETAIL_DITHER(43),
    DETAIL_DITHER(1),  DETAIL_DITHER(33), DETAIL_DITHER(9),  DETAIL_DITHER(41), DETAIL_DITHER(51), DETAIL_DITHER(19),
    DETAIL_DITHER(59), DETAIL_DITHER(27), DETAIL_DITHER(49), DETAIL_DITHER(17), DETAIL_DITHER(57), DETAIL_DITHER(25),
    DETAIL_DITHER(15), DETAIL_DITHER(47), DETAIL_DITHER(7),  DETAIL_DITHER(39), DETAIL_DITHER(13), DETAIL_DITHER(45),
    DETAIL_DITHER(5),  DETAIL_DITHER(37), DETAIL_DITHER(63), DETAIL_DITHER(31), DETAIL_DITHER(55), DETAIL_DITHER(23),
    DETAIL_DITHER(61), DETAIL_DITHER(29), DETAIL_DITHER(53), DETAIL_DITHER(21)};
#undef DETAIL_DITHER
