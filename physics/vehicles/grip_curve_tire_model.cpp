/*
 * Turns the slips of one wheel into its forces, with no state kept between calls. Each slip passes
 * through its curve and takes a sign, both results are multiplied by the load, limited together
 * and then scaled, and the wheel torque follows from the longitudinal force. Input that cannot be
 * used gives zero instead of an error.
 */
#include "physics/vehicles/grip_curve_tire_model.h"

#include <cmath>

namespace {

constexpr float kSmallest = 1e-6f;

// Guards the divisions by the peak slip and peak value below; a NaN already fails the comparisons,
// the finite tests catch infinity.
bool Usable(const GripCurve& curve) {
  return curve.peakValue > kSmallest && curve.peakSlip > kSmallest && std::isfinite(curve.peakValue) &&
         std::isfinite(curve.peakSlip);
}

float SignOf(float slip) { return slip < 0.0f ? -1.0f : 1.0f; }

}  // namespace

float EvaluateGripCurve(const GripCurve& curve, float slip) {
  if (!Usable(curve) || !std::isfinite(slip)) return 0.0f;
  const float a = std::fabs(slip);
  const float x0 = curve.peakSlip;
  const float y0 = curve.peakValue;
  const float x1 = curve.tailSlip;
  const float y1 = std::isfinite(curve.tailValue) ? curve.tailValue : 0.0f;
  if (a < x0) {
    const float u = a / x0;
    // The cubic is 0 at u = 0 and 1 at u = 1, where its slope is 1 + 2 - 3 = 0, so it joins the
    // next piece without a kink; u = 0.5 gives 0.625 of the peak.
    return y0 * (u + u * u - u * u * u);
  }
  // With a tail slip at or below the peak slip this branch is not reached, so the divisor x1 - x0
  // is above 0.
  if (a < x1) {
    const float u = (a - x0) / (x1 - x0);
    return y0 + (y1 - y0) * (3.0f * u * u - 2.0f * u * u * u);
  }
  return y1;
}

void GripCurveTireModel(const void* shaderData, float, float longitudinalSlip, float lateralSlip, float, float,
                        float wheelRadius, float, float, float, float tireLoad, float, float, float& wheelTorque,
                        float& tireLongitudinalForce, float& tireLateralForce, float& tireAlignMoment) {
  wheelTorque = tireLongitudinalForce = tireLateralForce = tireAlignMoment = 0.0f;
  if (shaderData == nullptr || !std::isfinite(tireLoad)) return;
  const auto* curves = static_cast<const GripCurve*>(shaderData);
  const GripCurve& longitudinal = curves[0];
  const GripCurve& lateral = curves[1];
  const float l = EvaluateGripCurve(longitudinal, longitudinalSlip) * SignOf(longitudinalSlip);
  // The minus turns the lateral force against its slip; the longitudinal one follows the sign of
  // its slip.
  const float t = -EvaluateGripCurve(lateral, lateralSlip) * SignOf(lateralSlip);
  const float nl = Usable(longitudinal) ? l / longitudinal.peakValue : 0.0f;
  const float nt = Usable(lateral) ? t / lateral.peakValue : 0.0f;
  const float n = nl * nl + nt * nt;
  float forceLong = l * tireLoad;
  float forceLat = t * tireLoad;
  // Both curves at their peak give n = 2, so each force is divided by 1.414 and keeps about 0.707
  // of itself. The scales come afterwards and are not limited.
  if (n > 1.0f) {
    const float root = std::sqrt(n);
    forceLong /= root;
    forceLat /= root;
  }
  const float scaleLong = std::isfinite(longitudinal.scale) ? longitudinal.scale : 0.0f;
  const float scaleLat = std::isfinite(lateral.scale) ? lateral.scale : 0.0f;
  tireLongitudinalForce = scaleLong * forceLong;
  tireLateralForce = scaleLat * forceLat;
  wheelTorque = -tireLongitudinalForce * wheelRadius;
  // Curves of huge values can overflow: a force that is not a number would poison the chassis.
  if (!std::isfinite(tireLongitudinalForce) || !std::isfinite(tireLateralForce) || !std::isfinite(wheelTorque)) {
    wheelTorque = tireLongitudinalForce = tireLateralForce = 0.0f;
  }
}
