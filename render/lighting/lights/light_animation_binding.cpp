/*
 * Lets animation read and write a light's properties as floats, found by the hash of their path.
 * The constructor hashes the paths once, in LightProperty order, and FindProperty turns a hash
 * back into that index for the other methods. ClaimAttribute puts a property's hash into a key,
 * FindBinding checks key and target and fills a bound property, and GetValue and SetValue then
 * work on that bound property. Writes go through the Light's setters, so they get the same limits,
 * private record and refreshes as other changes. The one binding object is held in gBinding.
 */
#include "render/lighting/lights/light_animation_binding.h"

#include <new>
#include <string>

#include "foundation/memory/memory_manager.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/geometry/geometry_types.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lights/light_constants.h"
#include "render/lighting/lights/light_stored_names.h"

namespace {

// The values index hashes_, so their order must match the path list in the constructor and their
// number kLightAnimatedPropertyCount. The four colour entries must stay adjacent and in r, g, b, a
// order, because SetFloatValue computes a component from the distance to kColorR.
enum LightProperty : int32_t {
  kColorR,
  kColorG,
  kColorB,
  kColorA,
  kCookieSize,
  kHalo,
  kIntensity,
  kRange,
  kShadowStrength,
  kShadowOffsetA,
  kShadowOffsetB,
  kShadowNear,
  kSpotAngle,
};

std::string Member(const char* compound, const char* member) { return std::string(compound) + "." + member; }

LightAnimationBinding* gBinding = nullptr;

}  // namespace

LightAnimationBinding::LightAnimationBinding() {
  // One path per LightProperty, in the same order: a path in the wrong place would make its hash
  // drive another property.
  const std::string paths[kLightAnimatedPropertyCount] = {
      Member(kLightFieldColor, "r"),
      Member(kLightFieldColor, "g"),
      Member(kLightFieldColor, "b"),
      Member(kLightFieldColor, "a"),
      kLightFieldCookieSize,
      kLightFieldHalo,
      kLightFieldIntensity,
      kLightFieldRange,
      Member(kLightFieldShadows, kLightFieldShadowStrength),
      Member(kLightFieldShadows, kLightFieldShadowOffsetA),
      Member(kLightFieldShadows, kLightFieldShadowOffsetB),
      Member(kLightFieldShadows, kLightFieldShadowNear),
      kLightFieldSpotAngle,
  };
  for (int32_t i = 0; i < kLightAnimatedPropertyCount; ++i) hashes_[i] = ComputeCrc32String(paths[i].c_str());
}

int32_t LightAnimationBinding::FindProperty(uint32_t hash) const {
  for (int32_t i = 0; i < kLightAnimatedPropertyCount; ++i) {
    if (hashes_[i] == hash) return i;
  }
  return -1;
}

ClassId LightAnimationBinding::GetPropertyType(uint32_t hash) const {
  const int32_t index = FindProperty(hash);
  if (index < 0) return -1;
  // The halo is the one on/off property, though its value still travels as 0.0 or 1.0.
  return index == kHalo ? kValueTypeBool : kValueTypeFloat;
}

bool LightAnimationBinding::BindProperty(const char* path, uint32_t* hash) const {
  *hash = ComputeCrc32String(path != nullptr ? path : "");
  // The hash is written even when the result is false, so callers must go by the result.
  return FindProperty(*hash) >= 0;
}

ClassId LightAnimationBinding::ResolveBinding(const AnimationBindingKey& key, uint32_t* hash) const {
  // The light has no animatable object references. This exit leaves *hash untouched, whereas an
  // unknown attribute below returns -1 with *hash set.
  if (key.isObjectReference != 0) return -1;
  *hash = key.attributeHash;
  return GetPropertyType(key.attributeHash);
}

float LightAnimationBinding::GetFloatValue(const Light& light, uint32_t hash) const {
  const LightRenderData& d = *light.GetRenderData();
  switch (FindProperty(hash)) {
    case kColorR: return d.color.r;
    case kColorG: return d.color.g;
    case kColorB: return d.color.b;
    case kColorA: return d.color.a;
    case kCookieSize: return d.cookieSize;
    case kHalo: return d.haloEnabled != 0 ? 1.0f : 0.0f;
    case kIntensity: return d.intensity;
    case kRange: return light.GetRange();
    case kShadowStrength: return d.shadows.strength;
    case kShadowOffsetA: return d.shadows.offsetA;
    case kShadowOffsetB: return d.shadows.offsetB;
    case kShadowNear: return d.shadows.nearPlane;
    case kSpotAngle: return d.spotAngle;
    default: return 0.0f;
  }
}

void LightAnimationBinding::SetFloatValue(Light& light, uint32_t hash, float value) const {
  const int32_t index = FindProperty(hash);
  // An unknown hash gives index -1, which fails this test and ends in the switch's default, so
  // nothing is written.
  if (index >= kColorR && index <= kColorA) {
    // The setter takes a whole colour, so one component is changed in a copy. For kColorB the
    // index is 2, components[2] is blue, and the other three keep their values.
    FloatColor color = light.GetColor();
    float* components[4] = {&color.r, &color.g, &color.b, &color.a};
    *components[index - kColorR] = value;
    light.SetColor(color);
    return;
  }
  switch (index) {
    case kCookieSize: light.SetCookieSize(value); break;
    // NaN is not 0: it switches the halo on.
    case kHalo: light.SetHaloEnabled(!(value == 0.0f)); break;
    case kIntensity: light.SetIntensity(value); break;
    case kRange: light.SetRange(value); break;
    case kShadowStrength: light.SetShadowStrength(value); break;
    case kShadowOffsetA: light.SetShadowOffsetA(value); break;
    case kShadowOffsetB: light.SetShadowOffsetB(value); break;
    case kShadowNear: light.SetShadowNear(value); break;
    case kSpotAngle: light.SetSpotAngle(value); break;
    default: break;
  }
}

const char* LightAnimationBinding::GetPropertyName(uint32_t) const { return ""; }
const char* LightAnimationBinding::GetSerializedName(uint32_t) const { return ""; }

float LightAnimationBinding::GetValue(const BoundAnimationProperty& bound) {
  // The cast is unchecked: it relies on FindBinding having accepted only Light targets.
  const Light* light = static_cast<const Light*>(bound.target);
  return light != nullptr ? GetFloatValue(*light, static_cast<uint32_t>(bound.entryIndex)) : 0.0f;
}

void LightAnimationBinding::SetValue(const BoundAnimationProperty& bound, float value) {
  if (bound.target != nullptr) SetFloatValue(*static_cast<Light*>(bound.target), static_cast<uint32_t>(bound.entryIndex), value);
}

bool LightAnimationBinding::ClaimAttribute(const CoreString& attributeName, bool isObjectReference,
                                           AnimationBindingKey& key) {
  uint32_t hash = 0;
  // The key is written only when the attribute is one of the light's, so a refused key keeps its
  // contents.
  if (isObjectReference || !BindProperty(attributeName.CStr(), &hash)) return false;
  key.attributeHash = hash;
  return true;
}

ClassId LightAnimationBinding::FindBinding(Object* target, const AnimationBindingKey& key,
                                           BoundAnimationProperty& bound) {
  uint32_t hash = 0;
  const ClassId type = ResolveBinding(key, &hash);
  // The class is checked here once, at binding time, and bound stays unchanged on refusal.
  if (type < 0 || target == nullptr || !IsA(target, &Light::typeInfo)) return -1;
  // Despite the field's name this holds the path hash, not a 0..12 index; GetValue and SetValue
  // pass it on as a hash.
  bound.entryIndex = hash;
  bound.target = target;
  return type;
}

void CreateLightAnimationBinding() {
  // A second call does nothing while a binding exists, and without the animation module gBinding
  // stays null.
  if (gBinding != nullptr || GetAnimationModuleInterface() == nullptr) return;
  void* memory = AllocateAligned(sizeof(LightAnimationBinding), kMemoryTagAnimationModuleInterface, 16, __FILE__,
                                 __LINE__);
  if (memory == nullptr) return;
  gBinding = new (memory) LightAnimationBinding();
  // When registration is refused the new object is destroyed again, so gBinding is left set only
  // for a registered binding.
  if (!RegisterAnimationPropertyBinding(kClassIdLight, kLightAnimationBindingKind, gBinding)) DestroyLightAnimationBinding();
}

void DestroyLightAnimationBinding() {
  if (gBinding == nullptr) return;
  // The registry may hold another handler under this class and kind, for instance when our own
  // registration was refused; that one must stay registered.
  if (FindAnimationPropertyBinding(kClassIdLight, kLightAnimationBindingKind) == gBinding) {
    UnregisterAnimationPropertyBinding(kClassIdLight, kLightAnimationBindingKind);
  }
  // Unregistering comes before this, so the registry does not keep a pointer to freed memory. The
  // destructor call and FreeTagged mirror the placement new and the tag used in
  // CreateLightAnimationBinding.
  gBinding->~LightAnimationBinding();
  FreeTagged(gBinding, kMemoryTagAnimationModuleInterface);
  gBinding = nullptr;
}

LightAnimationBinding* GetLightAnimationBinding() { return gBinding; }
