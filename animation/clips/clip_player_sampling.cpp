// The sampling pass of a clip player: the records' curves are evaluated at their wrapped times, the
// weights normalised layer by layer (higher layers first), the blended values written to the
// bindings' targets, the additive records added on top, and the topmost animated transforms told
// once which channels changed. Sums and products are done in double and rounded to float at every
// step, so that the result does not depend on the compiler's choice of precision.
#include <algorithm>
#include <cmath>

#include "animation/bindings/binding_resolution.h"
#include "animation/clips/clip_player.h"
#include "animation/clips/clip_temp_list.h"
#include "foundation/math/rotation.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "render/pipeline/nodes/renderer.h"
#include "render/textures/materials/material.h"

namespace {

constexpr uint32_t kFixedStepChangeFlag = 0x20;

// Each helper acts like one correctly rounded float operation for results in float's normal range:
// double's 53 bits cover the 2 * 24 + 2 = 50 needed for the second rounding to do no harm.
float Mul(float a, float b) { return static_cast<float>(static_cast<double>(a) * b); }
float Add(float a, float b) { return static_cast<float>(static_cast<double>(a) + b); }
float Sub(float a, float b) { return static_cast<float>(static_cast<double>(a) - b); }
float Div(float a, float b) { return static_cast<float>(static_cast<double>(a) / b); }

bool IsBlendEligible(const ClipState* state, int32_t mode) {
  return state->clip != nullptr && state->IsEnabled() && state->weight > kWeightEpsilon && state->blendMode == mode;
}

// Any kind other than rotation is read as an Euler vector curve, so callers must pass only those
// two kinds. Angles are turned into radians first: 90 degrees become about 1.5708.
Quat SampleRotation(const ClipPlayerBinding& binding, const void* curve, float time) {
  if (binding.kind == kClipBindingRotation) {
    return const_cast<QuaternionCurve*>(static_cast<const QuaternionCurve*>(curve))->EvaluateClamped(time);
  }
  const Float3 euler = const_cast<Vector3Curve*>(static_cast<const Vector3Curve*>(curve))->EvaluateClamped(time);
  return EulerToQuaternion({Mul(euler.x, kEulerCurveScale), Mul(euler.y, kEulerCurveScale), Mul(euler.z, kEulerCurveScale)},
                           kRotationOrderZXY);
}

// Reads the first key without a size check; RebuildBindings puts only curves with at least one key
// into the tables.
Quat FirstKeyRotation(const ClipPlayerBinding& binding, const void* curve) {
  if (binding.kind == kClipBindingRotation) return static_cast<const QuaternionCurve*>(curve)->keys.data[0].value;
  const Float3 euler = static_cast<const Vector3Curve*>(curve)->keys.data[0].value;
  return EulerToQuaternion({Mul(euler.x, kEulerCurveScale), Mul(euler.y, kEulerCurveScale), Mul(euler.z, kEulerCurveScale)},
                           kRotationOrderZXY);
}

float Dot(const Quat& a, const Quat& b) {
  return Add(Add(Mul(a.x, b.x), Mul(a.y, b.y)), Add(Mul(a.z, b.z), Mul(a.w, b.w)));
}

// A length below the limit gives the identity rotation instead of a division by a value near zero.
Quat Normalized(const Quat& q) {
  const float length = static_cast<float>(std::sqrt(static_cast<double>(Dot(q, q))));
  if (length < kQuatLengthEpsilon) return {0, 0, 0, kUnitWeight};
  return {Div(q.x, length), Div(q.y, length), Div(q.z, length), Div(q.w, length)};
}

Quat Multiply(const Quat& a, const Quat& b) {
  return {Add(Sub(Add(Mul(a.w, b.x), Mul(a.x, b.w)), Mul(a.z, b.y)), Mul(a.y, b.z)),
          Add(Sub(Add(Mul(a.w, b.y), Mul(a.y, b.w)), Mul(a.x, b.z)), Mul(a.z, b.x)),
          Add(Sub(Add(Mul(a.w, b.z), Mul(a.z, b.w)), Mul(a.y, b.x)), Mul(a.x, b.y)),
          Sub(Sub(Sub(Mul(a.w, b.w), Mul(a.x, b.x)), Mul(a.y, b.y)), Mul(a.z, b.z))};
}

// Writes the blend of the records whose weight is non-zero (for the masked form, the selected ones).
// Returns whether a record took part.
bool BlendBinding(ClipPlayerBinding& binding, size_t index, ClipState* const* records, int32_t count,
                  const float* weights) {
  bool any = false;
  switch (binding.kind) {
    case kClipBindingPosition:
    case kClipBindingScale: {
      Float3 sum{0, 0, 0};
      for (int32_t k = 0; k < count; ++k) {
        const void* curve = records[k]->curveTable != nullptr ? records[k]->curveTable[index] : nullptr;
        if (curve == nullptr || !(weights[k] > kWeightEpsilon)) continue;
        const Float3 v =
            const_cast<Vector3Curve*>(static_cast<const Vector3Curve*>(curve))->EvaluateClamped(records[k]->wrappedTime);
        sum = {Add(sum.x, Mul(weights[k], v.x)), Add(sum.y, Mul(weights[k], v.y)), Add(sum.z, Mul(weights[k], v.z))};
        any = true;
      }
      // With no contribution the target keeps its current value rather than being set to zero.
      if (!any) return false;
      auto* transform = static_cast<TransformComponent*>(binding.component);
      if (binding.kind == kClipBindingPosition) {
        transform->SetLocalPositionQuiet({sum.x, sum.y, sum.z, 0});
      } else {
        transform->SetLocalScaleQuiet({sum.x, sum.y, sum.z, 0});
      }
      return true;
    }
    case kClipBindingRotation:
    case kClipBindingEuler: {
      Quat acc{0, 0, 0, 0};
      for (int32_t k = 0; k < count; ++k) {
        const void* curve = records[k]->curveTable != nullptr ? records[k]->curveTable[index] : nullptr;
        if (curve == nullptr || !(weights[k] > kWeightEpsilon)) continue;
        const Quat q = SampleRotation(binding, curve, records[k]->wrappedTime);
        // q and -q are the same rotation, so a sample pointing away from the sum is negated, or
        // the two would cancel. With weights of 0.5 and samples w = 1 and w = -1, the second dot
        // is -0.5, its weight becomes -0.5 and the sum is 0.5 + 0.5 = 1. The first sample keeps
        // its sign, as its dot with the zero start is 0.
        const float w = Mul(weights[k], Dot(acc, q) < 0 ? kHemisphereSign : kUnitWeight);
        acc = {Add(acc.x, Mul(w, q.x)), Add(acc.y, Mul(w, q.y)), Add(acc.z, Mul(w, q.z)), Add(acc.w, Mul(w, q.w))};
        any = true;
      }
      if (!any) return false;
      static_cast<TransformComponent*>(binding.component)->SetLocalRotationQuiet(Normalized(acc));
      return true;
    }
    default: {
      float sum = 0;
      for (int32_t k = 0; k < count; ++k) {
        const void* curve = records[k]->curveTable != nullptr ? records[k]->curveTable[index] : nullptr;
        if (curve == nullptr || !(weights[k] > kWeightEpsilon)) continue;
        sum = Add(sum, Mul(weights[k], const_cast<AnimationCurve*>(static_cast<const AnimationCurve*>(curve))
                                           ->EvaluateClamped(records[k]->wrappedTime)));
        any = true;
      }
      if (any) ApplyFloatBinding(binding, sum);
      return any;
    }
  }
}

TransformComponent* AsTransform(Object* object) {
  return IsA(object, &TransformComponent::typeInfo) ? static_cast<TransformComponent*>(object) : nullptr;
}

// The writes of a run of field bindings on one object are done: a transform takes its fields into
// its pose (NotifyAnimatedTransforms reports the change), every object hears that animation wrote it.
void FinishFieldWrites(Object* object) {
  if (TransformComponent* transform = AsTransform(object)) {
    const Float3& position = transform->GetSerializedPosition();
    const Float3& scale = transform->GetSerializedScale();
    transform->SetLocalPositionQuiet({position.x, position.y, position.z, 0});
    transform->SetLocalRotationQuiet(transform->GetSerializedRotation());
    transform->SetLocalScaleQuiet({scale.x, scale.y, scale.z, 0});
  }
  NotifyAnimatedFieldChanged(object);
}

}  // namespace

// Turns weights into shares that sum to 1, or are all 0 if nothing counts. Each group takes its
// part of what earlier groups left, so records must come sorted as by SortStates. Example with
// every record included: layer 1 with weight 0.25, layer 0 with 1 and 1. The first group takes
// 0.25 and leaves 0.75; the second has sum 2 and factor 0.5 * 0.75 = 0.375, so the shares are
// 0.25, 0.375 and 0.375. A bindingIndex below 0 selects records by mask, where bit r stands for
// records[r].
void ComputeLayerWeights(ClipState* const* records, int32_t count, uint32_t mask, int32_t bindingIndex, float* out) {
  if (count <= 0) return;
  ClipTempList<float> sums(static_cast<size_t>(count));
  ClipTempList<int32_t> groups(static_cast<size_t>(count));
  if (!sums.IsValid() || !groups.IsValid()) {
    for (int32_t r = 0; r < count; ++r) out[r] = 0;
    return;  // the allocator reported; nothing is blended
  }
  int32_t group = 0;
  int32_t previousLayer = records[0]->layer;
  sums[0] = 0;
  for (int32_t r = 0; r < count; ++r) {
    const ClipState* record = records[r];
    const bool included =
        bindingIndex < 0 ? (mask & (1u << r)) != 0
                         : (IsBlendEligible(record, kClipBlendModeBlend) && record->curveTable != nullptr &&
                            record->curveTable[bindingIndex] != nullptr);
    if (included) {
      if (record->layer != previousLayer) sums[++group] = 0;
      sums[group] = Add(sums[group], record->weight);
      groups[r] = group;
      out[r] = record->weight;
    } else {
      groups[r] = 0;
      out[r] = 0;
    }
    previousLayer = record->layer;
  }
  float remaining = kUnitWeight;
  // The factors overwrite the sums group by group.
  for (int32_t g = 0; g <= group; ++g) {
    const float sum = sums[g];
    // A sum above 1 is divided down to 1; a smaller one is not scaled up, so its unused part
    // passes on to the next group.
    const float m = sum > kUnitWeightDouble ? sum : kUnitWeight;
    sums[g] = Mul(m > kWeightEpsilon ? Div(static_cast<float>(kUnitWeightDouble), m) : 0.0f, remaining);
    const float left = Sub(remaining, Mul(sum, remaining));
    remaining = left > 0 ? left : 0;
  }
  float total = 0;
  for (int32_t r = 0; r < count; ++r) {
    out[r] = Mul(sums[groups[r]], out[r]);
    total = Add(total, out[r]);
  }
  // Spreads any unused part over the records that count: a single record with weight 0.3 ends up
  // with 1 and so writes its full value.
  const float scale = total > kWeightEpsilon ? Div(static_cast<float>(kUnitWeightDouble), total) : 0.0f;
  for (int32_t r = 0; r < count; ++r) out[r] = Mul(out[r], scale);
}

void ApplyFloatBinding(const ClipPlayerBinding& binding, float value) {
  // The low four bits hold the value kind and the top four the component, as RebuildBindings
  // packed them. A binding with a handler skips this branch whatever its kind and goes to
  // SetBoundFloat.
  if ((binding.kind & 0xF) >= kClipMaterialFloat && binding.kind >= kClipMaterialFloat && binding.handler == nullptr) {
    auto* renderer = static_cast<Renderer*>(binding.component);
    const int32_t materialIndex = static_cast<int32_t>(binding.target);
    // RebuildBindings does not compare the index with the material count, so an index out of range
    // is dropped here.
    if (materialIndex < 0 || materialIndex >= renderer->GetMaterialCount()) return;
    Material* material = renderer->GetMaterialInstance(materialIndex);
    if (material == nullptr) return;
    const int32_t component = static_cast<int32_t>(static_cast<uint32_t>(binding.kind) >> 28);
    switch (binding.kind & 0xF) {
      case kClipMaterialFloat:
        material->SetFloat(binding.materialPropertyId, value);
        break;
      case kClipMaterialVectorComponent:
        material->SetVectorComponent(binding.materialPropertyId, component, value);
        break;
      case kClipMaterialScaleOffsetComponent:
        material->SetTextureScaleOffsetComponent(binding.materialPropertyId, component, value);
        break;
      default:
        break;
    }
    return;
  }
  if (binding.handler == nullptr && (binding.kind == kClipBindingIntField || binding.kind == kClipBindingObjectField)) {
    return;  // no float writer for these fields
  }
  SetBoundFloat(binding.AsBoundProperty(), value);
}

// Compares the object registered under the stored id with the stored pointer, without following
// that pointer, so a target that is gone since the rebuild is noticed. One mismatch releases the
// bindings, and the walk over them ends there.
void ClipPlayerComponent::ValidateBindingTargets() {
  for (const ClipPlayerBinding& binding : bindings) {
    if (binding.kind == kClipBindingUnresolved) continue;
    if (FindRegisteredObjectById(binding.targetId) != binding.component) {
      ReleaseBindings();
      return;
    }
  }
}

// Puts higher layers first and keeps records of one layer adjacent, which ComputeLayerWeights
// depends on. Within a layer, names run in descending byte order. Records equal in both have no
// fixed order, as std::sort is not stable.
void ClipPlayerComponent::SortStates() {
  std::sort(states.begin(), states.end(), [](const ClipState* a, const ClipState* b) {
    if (a->layer != b->layer) return a->layer > b->layer;
    return std::strcmp(a->name.CStr(), b->name.CStr()) > 0;
  });
}

// Lists the eligible records in sorted order and gives each binding a mask in which bit k stands
// for activeStates[k]; slots 0 and 2 give 1 + 4 = 5. Weights are not part of this, as they are
// read anew on each pass. Returns false when the list is full with records left unexamined, which
// sends SampleAndApply to the unmasked form.
bool ClipPlayerComponent::RefreshActiveStates() {
  int32_t count = 0;
  bool changed = false;
  size_t i = 0;
  for (; i < states.size && count < kClipPlayerMaxActiveStates; ++i) {
    ClipState* state = states[i];
    if (!IsBlendEligible(state, kClipBlendModeBlend)) continue;
    if (activeStates[count] != state) changed = true;
    activeStates[count++] = state;
  }
  if (count == kClipPlayerMaxActiveStates && i < states.size) return false;
  // The count catches a list that only got shorter: going from A, B to A changes no slot, but 1
  // differs from 2.
  if (changed || count != activeStateCount) {
    activeStateCount = count;
    for (size_t b = 0; b < bindings.size; ++b) {
      uint32_t mask = 0;
      for (int32_t k = 0; k < count; ++k) {
        if (activeStates[k]->curveTable != nullptr && activeStates[k]->curveTable[b] != nullptr) mask |= 1u << k;
      }
      bindings[b].stateMask = mask;
    }
  }
  return true;
}

void ClipPlayerComponent::BlendStates(bool masked) {
  // The masked form walks the short active list, already filtered for eligibility, and reuses
  // weights while neighbouring bindings have the same mask. The unmasked form walks every record
  // and leaves the filtering to ComputeLayerWeights, which then runs for each binding.
  ClipState* const* records = masked ? activeStates : states.data;
  const int32_t count = masked ? activeStateCount : static_cast<int32_t>(states.size);
  ClipTempList<float> weights(static_cast<size_t>(count));
  if (!weights.IsValid()) return;
  uint32_t weightsMask = 0;
  bool haveWeights = false;
  Object* noted = nullptr;
  for (size_t i = 0; i < bindings.size; ++i) {
    ClipPlayerBinding& binding = bindings[i];
    if (binding.kind == kClipBindingUnresolved) continue;
    if (masked) {
      if (binding.stateMask == 0) continue;
      if (!haveWeights || binding.stateMask != weightsMask) {
        ComputeLayerWeights(records, count, binding.stateMask, -1, weights.Data());
        weightsMask = binding.stateMask;
        haveWeights = true;
      }
    } else {
      ComputeLayerWeights(records, count, 0, static_cast<int32_t>(i), weights.Data());
    }
    const bool field = (binding.kind == kClipBindingFloatField || binding.kind == kClipBindingBoolField) &&
                       binding.handler == nullptr;
    // A transform's stored fields are stale while its hierarchy holds the pose: they are brought up
    // to date before the first field write of a run and go back into the node after it.
    if (field && binding.component != noted) {
      if (TransformComponent* transform = AsTransform(binding.component)) transform->SyncFieldsFromNode();
    }
    if (!BlendBinding(binding, i, records, count, weights.Data())) continue;
    if (field && binding.component != noted) {
      // A field write to another object ends the run, so an object is finished once per run
      // instead of once per field. The last run has no such successor and is finished after the
      // loop.
      if (noted != nullptr) FinishFieldWrites(noted);
      noted = binding.component;
    }
  }
  if (noted != nullptr) FinishFieldWrites(noted);
}

// Adds each additive record's change since its first key to the current local pose, so it has to
// run after BlendStates has written that pose. Only position, scale and rotation kinds take part.
// Weights are limited to 1 but not shared out between layers.
void ClipPlayerComponent::ApplyAdditiveStates() {
  ClipTempList<ClipState*> additive(states.size);
  if (!additive.IsValid()) return;
  size_t count = 0;
  for (ClipState* state : states) {
    if (IsBlendEligible(state, kClipBlendModeAdditive)) additive[count++] = state;
  }
  if (count == 0) return;
  for (size_t i = 0; i < bindings.size; ++i) {
    const ClipPlayerBinding& binding = bindings[i];
    if (binding.kind < kClipBindingPosition || binding.kind > kClipBindingEuler) continue;
    auto* transform = static_cast<TransformComponent*>(binding.component);
    const bool rotation = binding.kind == kClipBindingRotation || binding.kind == kClipBindingEuler;
    Float3 v = binding.kind == kClipBindingPosition ? transform->GetLocalPosition() : transform->GetLocalScale();
    Quat c = transform->GetLocalRotation();
    bool any = false;
    for (size_t k = 0; k < count; ++k) {
      ClipState* state = additive[k];
      const void* curve = state->curveTable != nullptr ? state->curveTable[i] : nullptr;
      if (curve == nullptr) continue;
      const float w = std::clamp(state->weight, 0.0f, kUnitWeight);
      any = true;
      if (!rotation) {
        auto* vectorCurve = const_cast<Vector3Curve*>(static_cast<const Vector3Curve*>(curve));
        const Float3 sample = vectorCurve->EvaluateClamped(state->wrappedTime);
        const Float3 first = vectorCurve->keys.data[0].value;
        // With first key 1, sample 3 and weight 0.5 this adds (3 - 1) * 0.5 = 1.
        v = {Add(v.x, Mul(w, Sub(sample.x, first.x))), Add(v.y, Mul(w, Sub(sample.y, first.y))),
             Add(v.z, Mul(w, Sub(sample.z, first.z)))};
        continue;
      }
      const Quat q = SampleRotation(binding, curve, state->wrappedTime);
      const Quat r = FirstKeyRotation(binding, curve);
      // The conjugate of a unit quaternion is its inverse, so d is the turn from the first key to
      // the sample.
      Quat d = Multiply({-r.x, -r.y, -r.z, r.w}, q);
      // d and -d are the same rotation; the one with w not below 0 lies nearer the identity, so
      // the blend takes the shorter way.
      if (d.w < 0) d = {-d.x, -d.y, -d.z, -d.w};
      // Blends linearly from the identity to d: weight 0 gives (0, 0, 0, 1), weight 1 gives d, and
      // d.w = 0.6 at weight 0.5 gives -0.4 * 0.5 + 1 = 0.8. In between the length falls below 1,
      // hence the Normalized that follows.
      const Quat scaled{Mul(w, d.x), Mul(w, d.y), Mul(w, d.z),
                        Add(Mul(Sub(d.w, static_cast<float>(kUnitWeightDouble)), w), static_cast<float>(kUnitWeightDouble))};
      // Multiplying on the right applies the turn in the frame that c has reached, so the order of
      // the records matters.
      c = Multiply(c, Normalized(scaled));
    }
    if (!any) continue;
    if (rotation) {
      transform->SetLocalRotationQuiet(Normalized(c));
    } else if (binding.kind == kClipBindingPosition) {
      transform->SetLocalPositionQuiet({v.x, v.y, v.z, 0});
    } else {
      transform->SetLocalScaleQuiet({v.x, v.y, v.z, 0});
    }
  }
}

void ClipPlayerComponent::NotifyAnimatedTransforms() {
  // Adds the fixed-step bit to the channel bits from the rebuild: position and rotation in a fixed
  // step give 1 | 2 | 0x20 = 0x23. Every listed transform gets the same flags, whichever of the
  // channels it uses.
  const uint32_t flags = transformChangeMask | (animateInFixedStep != 0 ? kFixedStepChangeFlag : 0);
  for (TransformComponent* transform : animatedTransforms) transform->NotifyChanged(flags);
}

// The order matters: targets are checked before stored pointers are used, tables are rebuilt
// before curves are looked up in them, and records are sorted before the active list takes over
// their order. The notice to the transforms comes last, after both the blended and the additive
// writes.
void ClipPlayerComponent::SampleAndApply() {
  ValidateBindingTargets();
  if ((dirtyFlags & kClipDirtyBindings) != 0) RebuildBindings();
  // A handler that samples from inside the update's walk leaves the order alone until the walk ends.
  if ((dirtyFlags & kClipDirtySort) != 0 && walkDepth_ == 0) {
    SortStates();
    dirtyFlags &= ~kClipDirtySort;
    // Mask bits follow the order of the active list, so a new order needs new masks.
    activeStateCount = 0;
  }
  if (bindings.size == 0) return;
  if (!RefreshActiveStates()) {
    BlendStates(false);
  } else if (activeStateCount > 0) {
    BlendStates(true);
  }
  ApplyAdditiveStates();
  NotifyAnimatedTransforms();
}
