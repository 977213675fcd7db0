/*
 * Lets the base class evaluate the inputs into the output, then applies a fixed rotation and
 * position to the resulting motion transform; without a motion record the output stays as the
 * inputs left it.
 */
#include "animation/nodes/motion_offset_node.h"

#include "animation/nodes/script_node_creation.h"
#include "animation/nodes/animation_script_classes.h"
#include "animation/rig/rig_simd_math.h"

GraphNodeHandle MotionOffsetNode::Create() { return CreateScriptNode<MotionOffsetNode>(); }

ManagedClass* MotionOffsetNode::GetManagedClass() { return GetAnimationRuntimeScriptClassCache().motionOffsetNode; }

void MotionOffsetNode::Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) {
  AnimationNode::Evaluate(constants, input, output);
  RootMotionOutput* motion = output->values != nullptr ? output->values->motion : nullptr;
  if (motion == nullptr) return;
  PoseTransform& current = motion->currentMotion;
  const SimdFloat4 offsetRotation = Load(rotation);
  // The position is rotated first and then shifted: a half turn about y with offset (1, 0, 0)
  // takes (2, 0, 0) to (-1, 0, 0).
  current.position = ToVector(RotateVector(offsetRotation, Load(current.position)) + Load(position));
  current.rotation = ToVector(QuaternionMultiply(offsetRotation, Load(current.rotation)));
}

Vector4f MotionOffsetNode::GetRotation() const { return ToVector(NormalizeQuat4(Load(rotation))); }
