/*
 * Eases a direction and a strength towards a target and derives the shader lanes from where they
 * stand. SetTarget only notes a change: the start values, the midpoint and the start and end
 * times. Update then does the moving, advances the phases and writes the lanes. Both share
 * lastUpdateTime, so a change begins at the time of the previous update, and SetTarget has to come
 * before the Update that should see it. Construct must run first, because Update reads the earlier
 * state.
 */
#include "terrain/vegetation/vegetation_response_record.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "terrain/vegetation/response_arithmetic.h"

namespace {

float F(double value) { return RoundToFloat(value); }
float Normalize(float v[3]) { return NormalizeRounded(v); }

// Holds the progress at its end once time has passed the end of a change, so later updates do not
// overshoot the target.
double Clamp01(double value) {
  if (value < 0.0) return 0.0;
  return value > kResponseUnitWide ? kResponseUnitWide : value;
}

// One position along the curves, shared by every curve of an update.
struct CurvePosition {
  int i;
  int j;
  float f;
};

// Truncates the position to a point index and keeps the remainder as the weight of the next point.
// The curves have ten points, so position 8.25 gives points 8 and 9 with f 0.25. From position 9
// on, both indices stay on the last point, which keeps j inside the array.
CurvePosition PositionAt(float strength) {
  const float p = F(strength * kResponseCurvePositionScale);
  const int i = static_cast<int>(p);
  if (i + 1 >= kResponseCurvePoints) return {kResponseCurvePoints - 1, kResponseCurvePoints - 1, 0.0f};
  if (i < 0) return {0, 0, 0.0f};
  return {i, i + 1, F(double{p} - i)};
}

float Sample(const ResponseCurve& curve, const CurvePosition& at) {
  return F(double{curve.points[at.j]} * at.f + double{curve.points[at.i]} * (kResponseUnitWide - at.f));
}

// A rate under the floor returns 0, since the quotient would grow without bound as the rate nears
// zero.
float Wavelength(float rate, float value) {
  if (rate < kResponseCurveFloor) return 0.0f;
  return F(kResponseUnitWide / rate * value * kResponseLaneScale);
}

// The duration of a change of size amount: the blend constant's share of full at no change, full
// at a full change.
float ChangeDuration(float full, float amount) {
  return F(full * kResponseBlend * (kResponseUnitWide - amount) + double{full} * amount);
}

void SetUnitDirection(float v[3]) {
  v[0] = kResponseUnit;
  v[1] = 0.0f;
  v[2] = 0.0f;
}

}  // namespace

void ResponseCurveTriple::Construct() {
  std::memset(this, 0, sizeof *this);
  value0 = value2 = kResponseDefaultTripleOuterValue;
  value1 = kResponseDefaultTripleMiddleValue;
}

void ResponseCurveQuintuple::Construct() {
  std::memset(this, 0, sizeof *this);
  values[0] = kResponseDefaultQuintupleValue0;
  values[1] = values[2] = values[5] = kResponseUnit;
  values[3] = values[4] = kResponseDefaultQuintupleValue34;
}

// Everything not assigned below stays zero from the memset, including the phase rate curves, the
// tilt offset, the response scale and the flags. The memset has to come first, or it would wipe
// the nested defaults.
void VegetationResponseSettings::Construct() {
  std::memset(this, 0, sizeof *this);
  ResponseParameterBlock& p = parameters;
  p.strengthChangeTime = kResponseDefaultStrengthChangeTime;
  p.directionChangeTime = kResponseDefaultDirectionChangeTime;
  p.tiltScale = kResponseUnit;
  p.lane6Divisor = kResponseDefaultLane6Divisor;
  p.lane7Value = kResponseDefaultLane7Value;
  p.tripleA.Construct();
  p.tripleB.Construct();
  p.quintupleA.Construct();
  p.quintupleB.Construct();
  p.lane58Value = kResponseDefaultLane58Value;
  p.lane59Value = kResponseUnit;
  // The general default goes in first and the lines below overwrite single entries, so indices 0
  // to 4, 7 and 14 keep it.
  for (float& value : p.carriedValues) value = kResponseDefaultCarriedValue;
  p.carriedValues[10] = 0.0f;
  for (int k : {12, 13, 15, 16}) p.carriedValues[k] = kResponseUnit;
  for (int k : {5, 6, 8, 9, 11}) p.carriedValues[k] = kResponseStageSplit;
}

// The start state is settled: current values equal their targets, and equal start and end times
// make Update skip the easing.
void VegetationResponseRecord::Construct() {
  settings.Construct();
  currentStrength = 0.0f;
  SetUnitDirection(currentDirection);
  // This marker makes the first Update use a time step of 0, so the phases do not leap by the
  // whole clock time.
  lastUpdateTime = kResponseNeverUpdated;
  targetStrength = 0.0f;
  strengthChangeStart = strengthChangeEnd = 0.0;
  strengthAtChange = 0.0f;
  SetUnitDirection(targetDirection);
  SetUnitDirection(midDirection);
  directionChangeStart = directionChangeEnd = 0.0;
  SetUnitDirection(directionAtChange);
  std::memset(phaseIncrements, 0, sizeof phaseIncrements);
  std::memset(phases, 0, sizeof phases);
  std::memset(&outputs, 0, sizeof outputs);
}

// Direction and strength are compared exactly and handled apart. Repeating the same target leaves
// a running change alone, and a new strength does not restart the turn.
void VegetationResponseRecord::SetTarget(const ResponseTarget& target) {
  const float direction[3] = {target.x, target.y, target.z};
  if (direction[0] != targetDirection[0] || direction[1] != targetDirection[1] || direction[2] != targetDirection[2]) {
    // The turn starts from the direction reached so far, not from the old target, so a change in
    // mid-turn does not jump.
    std::memcpy(directionAtChange, currentDirection, sizeof directionAtChange);
    std::memcpy(targetDirection, direction, sizeof targetDirection);
    const float dot = F(double{currentDirection[0]} * direction[0] + double{currentDirection[1]} * direction[1] +
                        double{currentDirection[2]} * direction[2]);
    // Grows as the directions part. For opposite directions dot is -1, the bracket is 0 and away
    // is 1, which gives the full directionChangeTime.
    const float away = F(kResponseUnitWide - (double{dot} + kResponseUnitWide) * kResponseBlend);
    directionChangeStart = lastUpdateTime;
    directionChangeEnd = lastUpdateTime + ChangeDuration(settings.parameters.directionChangeTime, away);
    for (int i = 0; i < 3; ++i) midDirection[i] = F((double{targetDirection[i]} + currentDirection[i]) * kResponseBlend);
    Normalize(midDirection);
  }
  if (target.strength != targetStrength) {
    strengthChangeStart = lastUpdateTime;
    strengthAtChange = currentStrength;
    const float difference = F(std::fabs(double{target.strength} - currentStrength));
    strengthChangeEnd = lastUpdateTime + ChangeDuration(settings.parameters.strengthChangeTime, difference);
    targetStrength = target.strength;
  }
}

// The test is exact, so a record counts as changing until its values equal the target.
bool VegetationResponseRecord::IsTransitioning() const {
  return currentDirection[0] != targetDirection[0] || currentDirection[1] != targetDirection[1] ||
         currentDirection[2] != targetDirection[2] || currentStrength != targetStrength;
}

void VegetationResponseRecord::Update(uint8_t apply, double time) {
  const double dt = lastUpdateTime == kResponseNeverUpdated ? 0.0 : time - lastUpdateTime;
  // Stored before the apply test, so time spent with apply 0 is not added to the phases by the
  // next applied update.
  lastUpdateTime = time;
  float* lane = outputs.lanes;
  if (apply == 0) {
    // Both ends of a range are included. Lanes in neither list, such as 23, keep what they held.
    // With the unit list below, lanes 0 to 2 become the direction (1, 0, 0).
    static constexpr int kZeroRanges[][2] = {{1, 5},   {8, 17},  {20, 22}, {24, 26}, {28, 29}, {32, 33},
                                             {36, 42}, {44, 45}, {48, 54}, {56, 58}};
    for (const auto& range : kZeroRanges) {
      for (int n = range[0]; n <= range[1]; ++n) lane[n] = 0.0f;
    }
    for (int n : {0, 6, 7, 34, 46, 59}) lane[n] = kResponseUnit;
    return;
  }
  const ResponseParameterBlock& p = settings.parameters;

  // Direction: two eased stages, old direction to the midpoint, then the midpoint to the target.
  const double q = directionChangeEnd == directionChangeStart
                       ? kResponseUnitWide
                       : Clamp01((time - directionChangeStart) / (directionChangeEnd - directionChangeStart));
  const float cubic = F((kResponseEaseA - kResponseEaseB * q) * q * q);
  // Mixes the cubic ease with plain linear progress, while the strength below uses the cubic
  // alone.
  const float eased = F(kResponseBlend * cubic + kResponseBlend * q);
  const float* from = directionAtChange;
  const float* to = midDirection;
  float g;
  // Picks the half of the turn and rescales its progress into g. Both halves share midDirection,
  // so the turn is joined there.
  if (eased < kResponseStageSplit) {
    g = F(eased * kResponseEaseB);
  } else {
    g = F((eased - kResponseBlend) * kResponseEaseB);
    from = midDirection;
    to = targetDirection;
  }
  for (int i = 0; i < 3; ++i) currentDirection[i] = F(double{to[i]} * g + from[i] * (kResponseUnitWide - g));
  // A blend of two unit vectors is shorter than a unit: halfway between perpendicular ones it is
  // about 0.71 long.
  Normalize(currentDirection);

  // Equal times would divide by zero below, so the target is taken at once.
  if (strengthChangeEnd == strengthChangeStart) {
    currentStrength = targetStrength;
  } else {
    const double sq = Clamp01((time - strengthChangeStart) / (strengthChangeEnd - strengthChangeStart));
    const float h = F((kResponseEaseA - kResponseEaseB * sq) * sq * sq);
    currentStrength = F(double{strengthAtChange} * (kResponseUnitWide - h) + double{targetStrength} * h);
  }
  // Only the local copy is clamped. currentStrength keeps its value, so it can still reach a
  // target above the unit.
  float strength = currentStrength > kResponseUnit ? kResponseUnit : currentStrength;
  // The negated test also turns a NaN into 0, so PositionAt never converts one to an integer.
  if (!(strength > 0.0f)) strength = 0.0f;

  const CurvePosition at = PositionAt(strength);
  for (int k = 0; k < kResponsePhaseCount; ++k) {
    // Phases add up rate times step, so a new rate changes their speed without a jump. A rate of 2
    // over 0.5 seconds adds 1.
    const float increment = F(Sample(p.phaseRateCurves[k], at) * dt);
    phaseIncrements[k] = increment;
    phases[k] = F(double{phases[k]} + increment);
  }

  lane[0] = currentDirection[0];
  lane[1] = currentDirection[1];
  lane[2] = currentDirection[2];
  lane[3] = strength;
  lane[5] = Sample(p.lane5Curve, at);
  // A zero divisor yields the unit instead of infinity; a divisor of 4 yields 0.25.
  lane[6] = p.lane6Divisor == 0.0f ? kResponseUnit : F(kResponseUnitWide / p.lane6Divisor);
  lane[7] = p.lane7Value;
  lane[9] = Sample(p.tripleA.curve0, at);
  lane[11] = Sample(p.tripleB.curve0, at);
  lane[12] = p.tripleA.value1;
  lane[13] = p.tripleA.value2;
  lane[14] = p.tripleB.value1;
  lane[15] = p.tripleB.value2;
  lane[16] = Sample(p.tripleA.curve2, at);
  lane[17] = Sample(p.tripleB.curve2, at);
  lane[24] = Sample(p.lane24Curve, at);
  lane[25] = Sample(p.tripleA.curve1, at);
  // The scale applies only when its flag is set; the default flags leave the sample as it is.
  if (settings.flags[kResponseFlagScaleLane25] != 0) lane[25] = F(double{lane[25]} * settings.responseScale);
  lane[26] = Sample(p.tripleB.curve1, at);
  if (settings.flags[kResponseFlagScaleLane26] != 0) lane[26] = F(double{lane[26]} * settings.responseScale);
  lane[28] = p.tripleA.value0;
  lane[29] = p.tripleB.value0;
  lane[33] = Sample(p.quintupleA.curves[0], at);
  lane[34] = p.quintupleA.values[5];
  for (int c = 1; c <= 3; ++c) lane[36 + c] = Sample(p.quintupleA.curves[c], at);
  lane[40] = Sample(p.quintupleA.curves[4], at);
  // Uses the same rate curve as phase 5, which lands in lane 42; lane 53 below pairs with phase 8
  // in lane 54 in the same way.
  lane[41] = Wavelength(Sample(p.phaseRateCurves[5], at), p.quintupleA.values[0]);
  lane[45] = Sample(p.quintupleB.curves[0], at);
  lane[46] = p.quintupleB.values[5];
  for (int c = 1; c <= 3; ++c) lane[48 + c] = Sample(p.quintupleB.curves[c], at);
  lane[52] = Sample(p.quintupleB.curves[4], at);
  lane[53] = Wavelength(Sample(p.phaseRateCurves[8], at), p.quintupleB.values[0]);
  lane[57] = Sample(p.lane57Curve, at);
  lane[58] = p.lane58Value;
  lane[59] = p.lane59Value;
  for (int k = 0; k < kResponsePhaseCount; ++k) lane[kResponsePhaseLanes[k]] = phases[k];

  // The tilted direction: the biased direction, scaled and offset, then normalised.
  float tilt[3] = {currentDirection[0], F(double{currentDirection[1]} + p.tiltBias), currentDirection[2]};
  // Normalising before the scale keeps the bias from changing the length; it only turns the
  // direction.
  Normalize(tilt);
  for (int i = 0; i < 3; ++i) {
    tilt[i] = F(double{tilt[i]} * settings.responseScale * p.tiltScale + settings.tiltOffset[i]);
  }
  // The length is taken before it is lost to normalising and goes to lane 23, apart from the
  // direction in lanes 20 to 22.
  const float length = Normalize(tilt);
  lane[20] = tilt[0];
  lane[21] = tilt[1];
  lane[22] = tilt[2];
  lane[23] = length;
}
