// MotionOffsetNode: a graph node scripts insert to move the root motion of what its inputs produce
// by a fixed rigid offset (a position and a rotation, set and read by scripts).
#pragma once

#include "animation/nodes/animation_node.h"
#include "animation/values/simd_float4.h"

class MotionOffsetNode : public AnimationNode {
 public:
  // A new node under the graph nodes' memory label; an empty handle (reported) when memory runs out.
  static GraphNodeHandle Create();

  static ManagedClass* GetManagedClass();
  ManagedClass* GetType() const override { return ScriptTypeOr(GetManagedClass()); }
  bool AcceptsScriptClass(ManagedClass* scriptClass) const override {
    return AcceptsOwnClass(GetManagedClass(), scriptClass);
  }
  // The inputs evaluate into the output; then its motion transform moves by the offset, the stored
  // rotation used as stored.
  void Evaluate(const GraphEvalConstants* constants, const GraphEvalInput* input, GraphEvalOutput* output) override;

  Vector4f GetPosition() const { return Vector4f{position.x, position.y, position.z, 0}; }
  // The stored rotation normalised; the identity when it is too short to have a direction.
  Vector4f GetRotation() const;
  void SetPosition(float x, float y, float z) { position = Vector4f{x, y, z, 0}; }
  void SetRotation(float x, float y, float z, float w) { rotation = Vector4f{x, y, z, w}; }

 private:
  Vector4f position{0, 0, 0, 0};
  Vector4f rotation{0, 0, 0, 1};
};
