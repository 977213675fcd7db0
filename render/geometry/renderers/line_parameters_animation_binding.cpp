/*
 * Lets animation read and write three line settings of a renderer as floats. Each served class has
 * one handler, held in a file-level pointer and registered with the animation registry.
 * FindBinding checks the target and stores it with the property's hash in the bound record;
 * GetValue and SetValue later use that pair to pick the field. Reads go through the settings as
 * they are, while writes first ask the renderer for its writable copy.
 */
#include "render/geometry/renderers/line_parameters_animation_binding.h"

#include <cmath>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/geometry/renderers/line_parameters.h"
#include "render/geometry/renderers/line_strip_renderer.h"
#include "render/geometry/renderers/streak_renderer.h"

namespace {
LineParametersAnimationBinding* gStreakBinding = nullptr;
LineParametersAnimationBinding* gStripBinding = nullptr;

// Returns a reference to the pointer itself, so creation and destruction can assign it. Any class
// other than the line strip renderer shares the streak slot.
LineParametersAnimationBinding*& BindingOf(ClassId servedClass) {
  return servedClass == kClassIdLineStripRenderer ? gStripBinding : gStreakBinding;
}
int32_t BindingKindOf(ClassId servedClass) {
  return servedClass == kClassIdLineStripRenderer ? kLineStripBindingKind : kLineParametersBindingKind;
}

// The settings of target when it is a renderer of the served class; writable ones are the
// renderer's own copy.
const LineParameters* ReadableSettings(Object* target, ClassId servedClass) {
  if (target == nullptr) return nullptr;
  if (servedClass == kClassIdLineStripRenderer) {
    // The type check must come before the static_cast, which does no checking of its own.
    return IsA(target, &LineStripRenderer::typeInfo) ? &static_cast<LineStripRenderer*>(target)->GetLineParameters()
                                                      : nullptr;
  }
  return IsA(target, &StreakRenderer::typeInfo) ? &static_cast<StreakRenderer*>(target)->GetLineParameters() : nullptr;
}
// Goes through the read path first, so a null target or one of another class is turned away before
// any writable copy is requested.
LineParameters* WritableSettings(Object* target, ClassId servedClass) {
  if (ReadableSettings(target, servedClass) == nullptr) return nullptr;
  if (servedClass == kClassIdLineStripRenderer) {
    return &static_cast<LineStripRenderer*>(target)->GetWritableLineParameters();
  }
  return &static_cast<StreakRenderer*>(target)->GetWritableLineParameters();
}
}  // namespace

// The hashes are computed once here, so each later look-up compares integers, not strings.
LineParametersAnimationBinding::LineParametersAnimationBinding(ClassId servedClass)
    : servedClass_(servedClass),
      widthHash_(ComputeCrc32String(kLineWidthMultiplierPropertyName)),
      cornerHash_(ComputeCrc32String(kLineCornerVerticesPropertyName)),
      capHash_(ComputeCrc32String(kLineEndCapVerticesPropertyName)) {}

// A null target, a target of another class and an unknown property all read as 0.
float LineParametersAnimationBinding::GetValue(const BoundAnimationProperty& bound) {
  const LineParameters* settings = ReadableSettings(bound.target, servedClass_);
  if (settings == nullptr) return 0.0f;
  const LineParameters& parameters = *settings;
  if (bound.entryIndex == widthHash_) return parameters.widthMultiplier;
  if (bound.entryIndex == cornerHash_) return static_cast<float>(parameters.cornerVertices);
  if (bound.entryIndex == capHash_) return static_cast<float>(parameters.endCapVertices);
  return 0.0f;
}

void LineParametersAnimationBinding::SetValue(const BoundAnimationProperty& bound, float value) {
  // NaN is dropped and the old value stays; it would pass both comparisons of the clamp below and
  // reach lround.
  if (ReadableSettings(bound.target, servedClass_) == nullptr || std::isnan(value)) return;
  const uintptr_t which = bound.entryIndex;
  // Tested before the writable settings are fetched, so an unknown property never makes the
  // renderer split off a copy.
  if (which != widthHash_ && which != cornerHash_ && which != capHash_) return;
  LineParameters& parameters = *WritableSettings(bound.target, servedClass_);
  if (which == widthHash_) {
    parameters.widthMultiplier = value < kMinLineWidthMultiplier ? kMinLineWidthMultiplier : value;
    return;
  }
  // Clamped as a float first so a huge value never overflows the integer conversion.
  const float clamped = value < 0.0f ? 0.0f : (value > kMaxLineExtraVertices ? kMaxLineExtraVertices : value);
  // Halves round away from zero: 2.5 gives 3, while -4 gives 0 and 1e9 gives 90.
  const int32_t count = ClampLineExtraVertices(static_cast<int32_t>(std::lround(clamped)));
  (which == cornerHash_ ? parameters.cornerVertices : parameters.endCapVertices) = count;
}

bool LineParametersAnimationBinding::ClaimAttribute(const CoreString& attributeName, bool isObjectReference,
                                                    AnimationBindingKey& key) {
  if (isObjectReference) return false;
  const uint32_t hash = ComputeCrc32String(attributeName.CStr());
  if (hash != widthHash_ && hash != cornerHash_ && hash != capHash_) return false;
  // Written only on acceptance; a refused attribute leaves the key as it was.
  key.attributeHash = hash;
  return true;
}

ClassId LineParametersAnimationBinding::FindBinding(Object* target, const AnimationBindingKey& key,
                                                    BoundAnimationProperty& bound) {
  const uint32_t hash = key.attributeHash;
  if (key.isObjectReference != 0 || (hash != widthHash_ && hash != cornerHash_ && hash != capHash_)) return -1;
  if (ReadableSettings(target, servedClass_) == nullptr) return -1;
  // Holds the hash itself, not a position in a list; GetValue and SetValue compare it with the
  // three stored hashes.
  bound.entryIndex = hash;
  bound.target = target;
  return kValueTypeFloat;
}

void CreateLineParametersAnimationBinding(ClassId servedClass) {
  LineParametersAnimationBinding*& binding = BindingOf(servedClass);
  if (binding != nullptr || GetAnimationModuleInterface() == nullptr) return;
  void* memory = AllocateAligned(sizeof(LineParametersAnimationBinding), kMemoryTagAnimationModuleInterface, 16,
                                 __FILE__, __LINE__);
  if (memory == nullptr) return;
  // Stored in the slot before registration, because the failure path below finds the object
  // through that slot.
  binding = new (memory) LineParametersAnimationBinding(servedClass);
  if (!RegisterAnimationPropertyBinding(servedClass, BindingKindOf(servedClass), binding)) {
    DestroyLineParametersAnimationBinding(servedClass);
  }
}

void DestroyLineParametersAnimationBinding(ClassId servedClass) {
  LineParametersAnimationBinding*& binding = BindingOf(servedClass);
  if (binding == nullptr) return;
  // The registry may hold a different handler for this class and kind, for instance after a
  // refused registration; that one stays. Our own is taken out before it is destroyed, so the
  // registry is not left pointing at freed memory.
  if (FindAnimationPropertyBinding(servedClass, BindingKindOf(servedClass)) == binding) {
    UnregisterAnimationPropertyBinding(servedClass, BindingKindOf(servedClass));
  }
  binding->~LineParametersAnimationBinding();
  FreeTagged(binding, kMemoryTagAnimationModuleInterface);
  // Clearing the slot lets a later create call build a new handler.
  binding = nullptr;
}

LineParametersAnimationBinding* GetLineParametersAnimationBinding(ClassId servedClass) { return BindingOf(servedClass); }
