// The constants of the line-strip builder, in one place: its defaults, its guards against degenerate
// input and the shape of its corners and caps.
#pragma once

namespace line_strip {

constexpr float kOne = 1.0f;                  // homogeneous coordinate, first-vertex v, default width
constexpr float kHalf = 0.5f;                 // half-width factor and corner smoothing factor
constexpr float kMinSegmentSquared = 1e-12f;  // a shorter segment borrows its neighbour's side
constexpr float kDefaultDirection[4] = {1.0f, 0.0f, 0.0f, 0.0f};
constexpr float kMaxCornerSquared = 16.0f;  // a longer miter offset is cut to kCornerLength
constexpr float kCornerLength = 4.0f;
constexpr float kMinTotalLength = 1e-6f;
constexpr float kStretchedU = 1.0f;     // u at the strip's end when u stretches once over it
constexpr float kMinViewComponent = 1e-6f;
constexpr float kMaxInverseLength = 1e6f;  // the side's reciprocal length is limited to this
constexpr float kMaxSlope = 1e6f;
constexpr float kMinSlopeDifference = 1e-4f;
constexpr float kMiterWeightScale = 4.0f;  // a right angle takes the full miter
constexpr float kMiterWeightLimit = 1.0f;
constexpr float kCornerSign = 1.0f;
constexpr float kBehindViewerZ = 0.0f;  // view space looks down -z: points above this are behind
constexpr float kCornerOuterReach = 2.0f;
constexpr float kOuterFirstBelow = 0.0f;
constexpr float kCapAngle = 3.14159265f;  // a cap is a half-turn fan
constexpr float kCapCentreV = 0.5f;
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kInverseTwoPi = 0.159154943f;

// Old stored strips: widths not above this give multiplier 1, colour bytes over this give 0..1.
constexpr float kOldWidthThreshold = 1e-4f;
constexpr float kOldColorDivisor = 255.0f;

}  // namespace line_strip
