// VegetationResponseRecord: turns the zone vector acting on vegetation (a direction and a strength)
// into the sixty shader lanes its renderers read. It holds the stored parameter set, the transition
// state (where direction and strength are, where they head and since when), ten phase accumulators
// and the output block. Each frame a requested record gets a target and an update; the update eases
// towards the target, samples the curves at the resulting strength, advances the phases and rewrites
// the lanes. Every step is f64 arithmetic on f32 values rounded to f32 where it is stored, so the
// file is compiled without contraction into fused multiply-adds. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "terrain/vegetation/vegetation_constants.h"

struct ResponseCurve {
  float points[kResponseCurvePoints];
};

struct ResponseCurveTriple {
  static constexpr const char* kTransferTypeName = "ResponseCurveTriple";
  ResponseCurve curve0, curve1, curve2;
  float value0, value1, value2;

  void Construct();
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ResponseCurveQuintuple {
  static constexpr const char* kTransferTypeName = "ResponseCurveQuintuple";
  ResponseCurve curves[5];
  float values[6];

  void Construct();
  template <class Archive>
  void Transfer(Archive& archive);
};

// The 333 words of parameters: everything the update reads except the tilt offset, the response
// scale and the flags.
struct ResponseParameterBlock {
  static constexpr const char* kTransferTypeName = "ResponseParameterBlock";
  float strengthChangeTime;
  float directionChangeTime;
  float tiltBias;
  float tiltScale;
  ResponseCurve phaseRateCurves[10];
  float lane6Divisor;
  float lane7Value;
  ResponseCurve lane5Curve;
  ResponseCurve lane24Curve;
  ResponseCurveTriple tripleA, tripleB;
  ResponseCurveQuintuple quintupleA, quintupleB;
  ResponseCurve lane57Curve;
  float lane58Value;
  float lane59Value;
  float carriedValues[17];  // stored and loaded, not read by the update

  template <class Archive>
  void Transfer(Archive& archive);
};

constexpr int kResponseFlagCount = 28;
constexpr int kResponseFlagScaleLane25 = 3;
constexpr int kResponseFlagScaleLane26 = 9;

// The stored settings: 1376 bytes in native order with no padding.
struct VegetationResponseSettings {
  static constexpr const char* kTransferTypeName = "VegetationResponseSettings";
  ResponseParameterBlock parameters;
  float tiltOffset[3];
  float responseScale;
  uint8_t flags[kResponseFlagCount];

  void Construct();
  template <class Archive>
  void Transfer(Archive& archive);
};

static_assert(sizeof(ResponseCurveTriple) == 132 && sizeof(ResponseCurveQuintuple) == 224);
static_assert(sizeof(ResponseParameterBlock) == 333 * 4);
static_assert(sizeof(VegetationResponseSettings) == 1376);
static_assert(offsetof(VegetationResponseSettings, parameters.phaseRateCurves) == 16);
static_assert(offsetof(VegetationResponseSettings, parameters.lane6Divisor) == 416);
static_assert(offsetof(VegetationResponseSettings, parameters.lane5Curve) == 424);
static_assert(offsetof(VegetationResponseSettings, parameters.lane24Curve) == 464);
static_assert(offsetof(VegetationResponseSettings, parameters.tripleA) == 504);
static_assert(offsetof(VegetationResponseSettings, parameters.tripleB) == 636);
static_assert(offsetof(VegetationResponseSettings, parameters.quintupleA) == 768);
static_assert(offsetof(VegetationResponseSettings, parameters.quintupleB) == 992);
static_assert(offsetof(VegetationResponseSettings, parameters.lane57Curve) == 1216);
static_assert(offsetof(VegetationResponseSettings, parameters.lane58Value) == 1256);
static_assert(offsetof(VegetationResponseSettings, parameters.carriedValues) == 1264);
static_assert(offsetof(VegetationResponseSettings, tiltOffset) == 1332);
static_assert(offsetof(VegetationResponseSettings, responseScale) == 1344);
static_assert(offsetof(VegetationResponseSettings, flags) == 1348);
static_assert(offsetof(ResponseCurveTriple, value0) == 120 && offsetof(ResponseCurveQuintuple, values) == 200);

constexpr int kResponseLaneCount = 60;
constexpr int kResponsePhaseCount = 10;
// The lanes that carry phases 0 to 9.
constexpr int kResponsePhaseLanes[kResponsePhaseCount] = {4, 8, 10, 32, 36, 42, 44, 48, 54, 56};

struct ResponseOutputBlock {
  float lanes[kResponseLaneCount];
};

// The target a manager hands a record: direction x, y, z and strength.
struct ResponseTarget {
  float x, y, z, strength;
};

struct VegetationResponseRecord {
  VegetationResponseSettings settings;
  float currentStrength;
  float currentDirection[3];
  double lastUpdateTime;
  float targetStrength;
  double strengthChangeStart;
  double strengthChangeEnd;
  float strengthAtChange;
  float targetDirection[3];
  float midDirection[3];
  double directionChangeStart;
  double directionChangeEnd;
  float directionAtChange[3];
  float phaseIncrements[kResponsePhaseCount];
  float phases[kResponsePhaseCount];
  ResponseOutputBlock outputs;

  void Construct();
  void CopySettings(const VegetationResponseSettings& source) { settings = source; }
  void SetTarget(const ResponseTarget& target);
  // apply 0 only resets the output block.
  void Update(uint8_t apply, double time);
  bool IsTransitioning() const;
  void SetLastUpdateTime(double time) { lastUpdateTime = time; }
  const ResponseOutputBlock& GetOutputBlock() const { return outputs; }
};
