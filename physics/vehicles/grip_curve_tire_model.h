// The tire model of every vehicle: each wheel's two grip curves (longitudinal, then lateral) turn
// the slips into tire forces. A curve rises from 0 to its peak value at the peak slip, eases to the
// tail value at the tail slip and stays there; when the two normalised forces together exceed 1
// both are scaled back onto the unit circle.
#pragma once

#include <cstdint>

struct GripCurve {
  float peakSlip;
  float peakValue;
  float tailSlip;
  float tailValue;
  float scale;
};

// The curve's value at |slip|; 0 for a curve whose peak value or peak slip is not above 0, or for a
// slip that is not a number.
float EvaluateGripCurve(const GripCurve& curve, float slip);

// The kit's tire shader over shaderData = two GripCurve records.
void GripCurveTireModel(const void* shaderData, float friction, float longitudinalSlip, float lateralSlip,
                        float camber, float wheelOmega, float wheelRadius, float recipWheelRadius, float restTireLoad,
                        float normalisedTireLoad, float tireLoad, float gravity, float recipGravity, float& wheelTorque,
                        float& tireLongitudinalForce, float& tireLateralForce, float& tireAlignMoment);
