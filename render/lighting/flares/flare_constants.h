// The fixed numbers of flares and halos, in one place because the flare layouts, the flare
// renderer, the halo renderer and the lights share them. The texture extent and the layout split
// are QuantizeUnitFloat's upper clamp and rounding bias, and the colour scale is its scale: the
// layouts are defined in those terms.
#pragma once

#include <cstdint>

#include "foundation/math/unit_float.h"
#include "render/geometry/renderers/line_strip_geometry.h"
#include "render/lighting/lights/light_constants.h"

// The whole extent of a flare texture (E), the fraction that divides layouts 0 and 1 (H) and the
// colour scale (Q).
constexpr float kFlareExtent = kUnitFloatUpperClamp;
constexpr float kFlareSplit = kUnitFloatRoundingBias;
constexpr float kFlareColorScale = kUnitFloatQuantizeScale;

// Layout 0: the lower offset of the large image. Layout 1: the cell width of the small images and
// the V bounds of images 1 and 2; the first bound is also the default element size (and the centre
// texture coordinate of a halo).
constexpr float kFlareLargeImageOffset = 0.0f;
constexpr float kFlareSmallCellWidth = 0.25f;
constexpr float kFlareBandLow = 0.5f;
constexpr float kFlareBandMiddle = 0.75f;
constexpr float kFlareBandHigh = 0.75f;
constexpr float kFlareDefaultElementSize = kFlareBandLow;

// A flare's default fade change per second (the lights' upper shadow offset B).
constexpr float kFlareDefaultFadeSpeed = kLightMaxShadowOffsetB;
// The default ignore mask of a reset flare component and of light flares: layers 1 and 2.
constexpr uint32_t kFlareDefaultIgnoreLayers = 6;

// Rendering: the length of a directional flare's occlusion ray, the smallest screen length that
// still gives a direction, the scale from size times depth to half quad size (the lights' shadow
// near factor), the extra factor of a rotated element, and the small lateral offset of an
// element's line end (the lights' range floor).
constexpr float kFlareDirectionalRayLength = 1000.0f;
constexpr float kFlareMinScreenLength = 1.0e-5f;
constexpr float kFlareSizeScale = static_cast<float>(kLightShadowNearFactor);
constexpr float kFlareRotatedScale = 1.41421356f;
constexpr float kFlareLineEndOffset = static_cast<float>(kLightRangeFloor);
// Fade jobs hold at most this many flares.
constexpr int32_t kFlaresPerFadeJob = 10;

// Halos: the multiple of the size from which a halo keeps its full colour, how far the centre
// vertex moves away from the camera (times the size), the floor step of a negative near-fade level
// and the default size of a halo component.
constexpr float kSizeFromExtent = 2.0f;
constexpr float kHaloCentreDepth = 1.0f;
constexpr float kHaloFadeFloorStep = 1.0f;
constexpr float kHaloDefaultSize = 0.5f;
constexpr int32_t kHalosPerBlock = 64;
constexpr int32_t kHaloStripVertices = 21;

// The flare and halo vertex is the dynamic buffer's 24-byte strip vertex: position, colour bytes,
// texture coordinate.
using FlareVertex = StripVertex;
constexpr uint32_t kFlareVertexChannels = kLineStripChannels;
constexpr int32_t kFlareVertexStride = static_cast<int32_t>(sizeof(FlareVertex));
