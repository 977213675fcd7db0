/*
 * Prepares an evaluation output before the graph fills it and completes it afterwards, both steps
 * steered by the written mask and the wanted parts.
 */
#include "animation/nodes/graph_evaluation_records.h"

void ResetEvaluationOutput(const GraphEvalConstants* constants, const GraphEvalInput*, GraphEvalOutput* output) {
  AnimationValueSet* set = output->values;
  ValueMask::Clear(set->written);
  if ((constants->wantMotion != 0 || constants->wantPose != 0) && set->motion != nullptr) {
    RootMotionOutput::Reset(set->motion);
  }
  if (constants->wantPose != 0) {
    if (set->pose != nullptr) HumanoidPose::Reset(set->pose);
    if (set->secondPose != nullptr) HumanoidPose::Reset(set->secondPose);
  }
}

void FinishEvaluationOutput(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  AnimationValueSet* set = output->values;
  // Inverted, the mask selects the values nobody wrote: with only values 0 and 2 of three written,
  // value 1 alone is copied. It stays inverted afterwards, so it no longer tells what was written.
  ValueMask::Invert(set->written);
  CopyValuesMasked(constants->defaults, set->values, set->written);
  if ((constants->wantMotion == 0 && constants->wantPose == 0) || set->motion == nullptr) return;
  RootMotionOutput* motion = set->motion;
  const float step = input->settings->timeStep;
  motion->deltaTime = step;
  if (input->settings->keepVelocities != 0) return;
  for (Vector4f* velocity : {&motion->velocity, &motion->angularVelocity}) {
    // A delta of 0.5 over a step of 0.25 becomes a velocity of 2; w is left undivided.
    if (step == 0.0f) {
      *velocity = Vector4f{0, 0, 0, 0};
    } else {
      velocity->x /= step;
      velocity->y /= step;
      velocity->z /= step;
    }
  }
}
