/*
 * Samples a clip onto an entity, first offering it to the entity's controller animation component
 * and otherwise writing the curves itself. The direct path goes through rotation, Euler, position,
 * scale and float curves in that order, finding each target by its path from the entity's own
 * transform. Transform writes use the quiet setters, so the closing dispatch on the root has to
 * follow them all. A curve that can't be played or finds no target is passed over and the rest
 * still apply.
 */
#include "animation/controller/entity_clip_sampling.h"

#include <cmath>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_asset.h"
#include "animation/clips/clip_player_constants.h"
#include "animation/clips/clip_state.h"
#include "animation/controller/controller_animation_component.h"
#include "foundation/math/rotation.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/transforms/transform.h"

namespace {

// The empty test comes first, so the time range is asked only of a curve that has keys.
template <class Curve>
bool IsPlayable(const Curve& curve) {
  if (curve.keys.size == 0) return false;
  const std::pair<float, float> range = curve.GetTimeRange();
  return std::isfinite(range.first) && std::isfinite(range.second);
}

// An empty path means the root itself; otherwise the result may be null, which callers test before
// writing.
TransformComponent* TransformAt(TransformComponent& root, const CoreString& path) {
  return path.Size() == 0 ? &root : root.FindChildByPath(path.CStr(), false);
}

// The rotation divided by its length taken in double precision; the identity when too short.
Quat NormalizedRotation(const Quat& q) {
  // Squares of floats can't overflow in double, so large components still give a finite length:
  // (0, 0, 0, 2) has length 2 and becomes (0, 0, 0, 1).
  const double length = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
  // Written as a negated comparison so that a NaN length also yields the identity.
  if (!(length >= kQuatLengthEpsilon)) return Quat{0, 0, 0, 1};
  return Quat{float(q.x / length), float(q.y / length), float(q.z / length), float(q.w / length)};
}

ControllerAnimationComponent* ControllerOf(Entity& entity) {
  Component* component = FindComponentOfType(&entity, &ControllerAnimationComponent::typeInfo);
  return component != nullptr ? static_cast<ControllerAnimationComponent*>(component) : nullptr;
}

}  // namespace

void SampleClipOnEntity(Entity* entity, ClipAsset* clip, float time, int32_t wrapMode) {
  if (entity == nullptr || clip == nullptr) return;
  const std::pair<float, float> range = clip->GetRange();
  const float t = WrapClipTime(time, range.first, range.second, wrapMode);
  if (ControllerAnimationComponent* controller = ControllerOf(*entity)) {
    // A false result falls through to the direct path below.
    if (controller->SampleClip(clip, time)) return;
  }
  TransformComponent* root = GetTransformOfEntity(entity);
  if (root == nullptr) return;

  for (QuaternionCurveRecord& record : clip->rotationCurves) {
    if (!IsPlayable(record.curve)) continue;
    if (TransformComponent* transform = TransformAt(*root, record.path)) {
      transform->SetLocalRotationQuiet(NormalizedRotation(record.curve.EvaluateClamped(t)));
    }
  }
  // Runs after the quaternion curves, so where both name the same transform the Euler rotation is
  // the one that stays.
  for (Vector3CurveRecord& record : clip->eulerCurves) {
    if (!IsPlayable(record.curve)) continue;
    if (TransformComponent* transform = TransformAt(*root, record.path)) {
      const Float3 degrees = record.curve.EvaluateClamped(t);
      const Float3 radians{float(double(degrees.x) * kEulerCurveScale), float(double(degrees.y) * kEulerCurveScale),
                           float(double(degrees.z) * kEulerCurveScale)};
      transform->SetLocalRotationQuiet(EulerToQuaternion(radians, kRotationOrderZXY));
    }
  }
  for (Vector3CurveRecord& record : clip->positionCurves) {
    if (!IsPlayable(record.curve)) continue;
    if (TransformComponent* transform = TransformAt(*root, record.path)) {
      const Float3 v = record.curve.EvaluateClamped(t);
      transform->SetLocalPositionQuiet(Float4{v.x, v.y, v.z, 0});
    }
  }
  for (Vector3CurveRecord& record : clip->scaleCurves) {
    if (!IsPlayable(record.curve)) continue;
    if (TransformComponent* transform = TransformAt(*root, record.path)) {
      const Float3 v = record.curve.EvaluateClamped(t);
      transform->SetLocalScaleQuiet(Float4{v.x, v.y, v.z, 0});
    }
  }
  BindingHandlerRegistry* registry = GetBindingHandlerRegistry();
  for (FloatCurveRecord& record : clip->floatCurves) {
    // A null registry skips just the float curves; the transforms written above are still
    // dispatched at the end.
    if (registry == nullptr || !IsPlayable(record.curve)) continue;
    TransformComponent* transform = TransformAt(*root, record.path);
    if (transform == nullptr) continue;
    // The script asset is made available before binding looks its class up.
    if (record.script != 0) ResolveObjectReference(&record.script);
    const AnimationBindingKey key = CreateCurveBinding(*registry, record.path.CStr(), record.classId, record.script,
                                                       record.attribute.CStr(), false);
    BoundAnimationProperty bound{};
    if (ResolveBinding(*registry, key, *transform, bound) == -1 || bound.target == nullptr) continue;
    SetBoundFloat(bound, record.curve.Evaluate(t));
    // Properties that go through a handler, or are bound as another kind, get no notification
    // here.
    if (bound.handler == nullptr && (bound.kind == kBoundFloatField || bound.kind == kBoundBoolField)) {
      NotifyAnimatedFieldChanged(bound.target);
    }
  }
  root->DispatchPendingChanges();
}
