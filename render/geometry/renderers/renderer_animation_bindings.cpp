/*
 * Lets animation drive a renderer's material slots, shader values and receive-shadows flag. A
 * handler first claims an attribute path and reduces it to a 32-bit key, then binds that key to a
 * target object, and later reads or writes through the bound entry. Shader value ids pack a name
 * with component, colour and float bits; the key carries a hash of the name, which binding
 * exchanges for the runtime name id. Writes go to the renderer's own property sheet, and reads
 * look there before the materials. All handlers live in one block, created and registered together
 * and unregistered before it is freed.
 */
#include "render/geometry/renderers/renderer_animation_bindings.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "objects/geometry/geometry_types.h"
#include "foundation/memory/memory_manager.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/pipeline/nodes/renderer.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"

namespace {

constexpr ClassId kClassIdMaterial = 21;
// The value a set flag reads as, and the band of values that switch it off.
constexpr float kFlagOnValue = 1.0f;
constexpr float kFlagUpperThreshold = 0.5f;
constexpr float kFlagLowerThreshold = -0.5f;
constexpr uint32_t kReceiveShadowsBit = 1u << 8;
constexpr ShaderVector kDefaultAnimatedVector{0, 0, 0, 0};
// The lightmap word's high half when the renderer has no realtime lightmap.
constexpr uint32_t kNoRealtimeLightmapA = 0xFFFE;
constexpr uint32_t kNoRealtimeLightmapB = 0xFFFF;

// Shared by all renderers and set together by SetAnimatedGiColorHook; while the hook is null,
// animated colours are not passed on.
AnimatedGiColorHook gGiColorHook = nullptr;
int32_t gGiColorProperty = kShaderPropertyNone;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Any renderer, whichever class below the renderer class it is.
Renderer* AsRenderer(Object* target) { return dynamic_cast<Renderer*>(target); }

// The three handlers, one per binding kind.
class MaterialSlotBinding final : public AnimationBindingHandler {
 public:
  // A material slot holds an object, so the number side of the interface reads 0 and ignores
  // writes.
  float GetValue(const BoundAnimationProperty&) override { return 0; }
  void SetValue(const BoundAnimationProperty&, float) override {}
  void SetObject(const BoundAnimationProperty& bound, Object* object) override {
    Renderer* renderer = AsRenderer(bound.target);
    const int32_t index = static_cast<int32_t>(bound.entryIndex);
    // The index is checked at each access and not just at binding, since the renderer's material
    // count may have changed in between. An index past the end is ignored.
    if (renderer == nullptr || index >= renderer->GetMaterialCount()) return;
    renderer->SetMaterialAt(object != nullptr ? object->GetObjectId() : 0, index);
  }
  Object* GetObject(const BoundAnimationProperty& bound) override {
    Renderer* renderer = AsRenderer(bound.target);
    const int32_t index = static_cast<int32_t>(bound.entryIndex);
    if (renderer == nullptr || index >= renderer->GetMaterialCount()) return nullptr;
    GlobalObjectId id = renderer->GetMaterialReference(index);
    return ResolveObjectReference(&id);
  }
  bool ClaimAttribute(const CoreString& name, bool isObjectReference, AnimationBindingKey& key) override {
    int32_t index = -1;
    if (!ResolveMaterialArrayPath(name.CStr(), isObjectReference, &index)) return false;
    // For slots this field carries the plain index, not a hash, and FindBinding copies it on
    // unchanged.
    key.attributeHash = static_cast<uint32_t>(index);
    return true;
  }
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override {
    // A result of -1 means the handler does not take the target or the kind of key; slots need an
    // object reference, the other two handlers refuse one.
    if (AsRenderer(target) == nullptr || key.isObjectReference == 0) return -1;
    bound.entryIndex = key.attributeHash;
    bound.target = target;
    return kClassIdMaterial;
  }
};

class ShaderPropertyBinding final : public ValueAnimationBindingHandler {
 public:
  float GetValue(const BoundAnimationProperty& bound) override {
    Renderer* renderer = AsRenderer(bound.target);
    return renderer != nullptr ? GetAnimatedShaderProperty(*renderer, static_cast<uint32_t>(bound.entryIndex)) : 0;
  }
  void SetValue(const BoundAnimationProperty& bound, float value) override {
    if (Renderer* renderer = AsRenderer(bound.target)) {
      SetAnimatedShaderProperty(*renderer, static_cast<uint32_t>(bound.entryIndex), value);
    }
  }
  bool ClaimAttribute(const CoreString& name, bool isObjectReference, AnimationBindingKey& key) override {
    uint32_t id = 0;
    if (!ResolveMaterialPropertyPath(name.CStr(), isObjectReference, &id)) return false;
    key.attributeHash = id;
    return true;
  }
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override {
    if (AsRenderer(target) == nullptr || key.isObjectReference != 0) return -1;
    // The hash is exchanged for the runtime name id once here, so later reads and writes use the
    // entry directly.
    bound.entryIndex = ResolveBindingProperty(key.attributeHash);
    bound.target = target;
    return kValueTypeFloat;
  }
};

class FlagBinding final : public ValueAnimationBindingHandler {
 public:
  float GetValue(const BoundAnimationProperty& bound) override {
    const Renderer* renderer = AsRenderer(bound.target);
    return renderer != nullptr && (renderer->block.flags & kReceiveShadowsBit) != 0 ? kFlagOnValue : 0.0f;
  }
  void SetValue(const BoundAnimationProperty& bound, float value) override {
    if (Renderer* renderer = AsRenderer(bound.target)) {
      // Both limits themselves count as off: 0.5, 0 and -0.5 switch shadows off, 0.6 and -1 switch
      // them on.
      renderer->SetReceivesShadows(value > kFlagUpperThreshold || value < kFlagLowerThreshold);
    }
  }
  bool ClaimAttribute(const CoreString& name, bool isObjectReference, AnimationBindingKey& key) override {
    if (isObjectReference || std::strcmp(name.CStr(), kRendererFlagPropertyName) != 0) return false;
    key.attributeHash = ComputeCrc32String(kRendererFlagPropertyName);
    return true;
  }
  ClassId FindBinding(Object* target, const AnimationBindingKey& key, BoundAnimationProperty& bound) override {
    if (AsRenderer(target) == nullptr || key.isObjectReference != 0) return -1;
    bound.entryIndex = 0;
    bound.target = target;
    return kValueTypeBool;
  }
};

struct Bindings {
  MaterialSlotBinding materials;
  ShaderPropertyBinding properties;
  FlagBinding flag;
};
Bindings* gBindings = nullptr;

}  // namespace

// Returns the number after the first opening bracket, or -1 when the prefix or either bracket is
// missing. For a path ending in [12], strtol starts at the 1 and stops at the closing bracket,
// giving 12. Brackets without digits read as 0, and a negative number is returned as it is, for
// the caller to reject.
int32_t ParseArrayIndex(const char* path, const char* prefix) {
  if (path == nullptr || prefix == nullptr || !StartsWith(path, prefix)) return -1;
  const char* open = std::strchr(path, '[');
  if (open == nullptr || std::strchr(path, ']') == nullptr) return -1;
  return static_cast<int32_t>(std::strtol(open + 1, nullptr, 10));
}

bool ResolveMaterialArrayPath(const char* path, bool wantsObjectReference, int32_t* index) {
  if (!wantsObjectReference) return false;
  *index = ParseArrayIndex(path, kMaterialsArrayPrefix);
  return *index >= 0;
}

bool ResolveMaterialPropertyPath(const char* path, bool wantsObjectReference, uint32_t* id) {
  // 1
  if (wantsObjectReference || path == nullptr || !StartsWith(path, kMaterialPropertyPrefix)) return false;
  // 2
  const char* rest = path + std::strlen(kMaterialPropertyPrefix);
  // Whether a dot follows decides the type: _Gloss is a float, while _Tint.g is component 1 of the
  // vector _Tint with the colour bit set. _Tint. and _Tint.gg are refused, as the suffix must be
  // exactly one character.
  const char* dot = std::strchr(rest, '.');
  // 3
  if (dot == nullptr) {
    ShaderPropertyName name;
    // The object itself is not read again. The call makes the name known, so that
    // ResolveBindingProperty can later find it by its hash.
    name.FromString(rest);
    *id = (ComputeCrc32String(rest) & kBindingNameMask) | kBindingFloatBit;
    return true;
  }
  // 4: one suffix character, a vector component or a colour component.
  if (dot[1] == '\0' || dot[2] != '\0') return false;
  uint32_t component = 0;
  bool color = false;
  // x and r both select component 0 and differ only in the colour bit. Reads and writes of vector
  // ids in this code go by the component and ignore that bit.
  switch (dot[1]) {
    case 'x': component = 0; break;
    case 'y': component = 1; break;
    case 'z': component = 2; break;
    case 'w': component = 3; break;
    case 'r': component = 0; color = true; break;
    case 'g': component = 1; color = true; break;
    case 'b': component = 2; color = true; break;
    case 'a': component = 3; color = true; break;
    default: return false;
  }
  // Hashing and registering take a terminated string, so the part before the dot is copied out.
  const std::string name(rest, static_cast<size_t>(dot - rest));
  ShaderPropertyName registered;
  registered.FromString(name.c_str());
  *id = (ComputeCrc32String(name.c_str()) & kBindingNameMask) | (component << kBindingComponentShift) |
        (color ? kBindingColorBit : 0u);
  return true;
}

// Swaps the hash in the low bits for the name id and keeps the component, colour and float bits.
// It must run once per id, because its result no longer holds a hash to look up.
uint32_t ResolveBindingProperty(uint32_t id) {
  const int32_t name = ShaderPropertyName::FromHash(id & kBindingNameMask);
  // The name is signed; masking it keeps the high bits of a negative value from overwriting the
  // component and flag bits.
  return (id & ~kBindingNameMask) | (static_cast<uint32_t>(name) & kBindingNameMask);
}

void SetAnimatedShaderProperty(Renderer& renderer, uint32_t id, float value) {
  // 1
  ShaderValueSheet* sheet = renderer.MakePropertySheetUnique();
  // Without a sheet of its own the renderer can't take the value, so the write is dropped. The
  // sheet is made unique first so that other holders of a shared sheet don't see the change.
  if (sheet == nullptr) return;
  const int32_t name = static_cast<int32_t>(id & kBindingNameMask);
  const int32_t component = static_cast<int32_t>((id >> kBindingComponentShift) & 3u);
  // 2: both top bits set names nothing.
  if ((id & kBindingFloatBit) != 0) {
    if ((id & kBindingColorBit) != 0) return;
    sheet->SetFloat(name, value, 0);
  } else {
    sheet->SetVectorComponent(name, component, value, kDefaultAnimatedVector, 0);
  }
  // 3
  sheet->ComputeHash();
  // 4
  const uint32_t realtimeLightmap = renderer.block.lightmapIndices[1];
  // Only a write to component 2 reaches the hook, so animating all four channels of the colour
  // calls it once and not four times. Writes to components 0, 1 and 3 change just the sheet. The
  // renderer must also have a realtime lightmap, which either of the two marker values denies.
  if (component == 2 && name == gGiColorProperty && gGiColorHook != nullptr && GetGiModuleInterface() != nullptr &&
      realtimeLightmap != kNoRealtimeLightmapA && realtimeLightmap != kNoRealtimeLightmapB) {
    const int32_t index = sheet->Find(kSheetVector, name);
    if (index >= 0) {
      // The hook gets the whole vector as the sheet now holds it, including the component just
      // written.
      const ShaderVector current = sheet->GetVectorAt(index);
      const float four[4] = {current.x, current.y, current.z, current.w};
      gGiColorHook(renderer, four);
    }
  }
}

// Looks in the property sheet first, because its values override the materials', and then in the
// materials in slot order. A property found nowhere reads as 0.
float GetAnimatedShaderProperty(Renderer& renderer, uint32_t id) {
  const int32_t name = static_cast<int32_t>(id & kBindingNameMask);
  const bool isFloat = (id & kBindingFloatBit) != 0;
  const int32_t component = static_cast<int32_t>((id >> kBindingComponentShift) & 3u);
  // The renderer may have no sheet, and a sheet may lack this property; both cases fall through to
  // the materials.
  if (const ShaderValueSheet* sheet = renderer.block.propertySheet) {
    const int32_t index = sheet->Find(isFloat ? kSheetFloat : kSheetVector, name);
    if (index >= 0) {
      if (isFloat) return sheet->GetFloatAt(index);
      const ShaderVector v = sheet->GetVectorAt(index);
      const float values[4] = {v.x, v.y, v.z, v.w};
      return values[component];
    }
  }
  for (int32_t m = 0; m < renderer.GetMaterialCount(); ++m) {
    Material* material = renderer.GetMaterialInstance(m);
    // Asking first keeps an empty slot or a material without the property from ending the search;
    // the next slot is tried instead.
    if (material == nullptr || !material->HasProperty(name)) continue;
    if (isFloat) return material->GetFloat(name);
    const ShaderVector v = material->GetVector(name);
    const float values[4] = {v.x, v.y, v.z, v.w};
    return values[component];
  }
  return 0;
}

void SetAnimatedGiColorHook(AnimatedGiColorHook hook, int32_t giColorPropertyId) {
  gGiColorHook = hook;
  gGiColorProperty = giColorPropertyId;
}

void CreateRendererAnimationBindings() {
  // Does nothing when the handlers exist already or the animation module is absent, so it can be
  // called again once the module is there.
  if (gBindings != nullptr || GetAnimationModuleInterface() == nullptr) return;
  void* memory = AllocateAligned(sizeof(Bindings), kMemoryTagAnimationModuleInterface, 16, __FILE__, __LINE__);
  if (memory == nullptr) return;
  // Built in place in tagged memory, which is why DestroyRendererAnimationBindings runs the
  // destructor by hand and frees with the same tag.
  gBindings = new (memory) Bindings();
  const ClassId renderer = Renderer::typeInfo.classId;
  RegisterAnimationPropertyBinding(renderer, kRendererMaterialBindingKind, &gBindings->materials);
  RegisterAnimationPropertyBinding(renderer, kRendererShaderPropertyBindingKind, &gBindings->properties);
  RegisterAnimationPropertyBinding(renderer, kRendererFlagBindingKind, &gBindings->flag);
}

void DestroyRendererAnimationBindings() {
  if (gBindings == nullptr) return;
  const ClassId renderer = Renderer::typeInfo.classId;
  const std::pair<int32_t, AnimationBindingHandler*> kinds[] = {
      {kRendererMaterialBindingKind, &gBindings->materials},
      {kRendererShaderPropertyBindingKind, &gBindings->properties},
      {kRendererFlagBindingKind, &gBindings->flag}};
  for (const auto& [kind, handler] : kinds) {
    // A kind is unregistered only while the registry still names our handler, so a handler that
    // someone else has put there stays. This comes before the block is freed, as the registry
    // would otherwise keep pointers into it.
    if (FindAnimationPropertyBinding(renderer, kind) == handler) UnregisterAnimationPropertyBinding(renderer, kind);
  }
  gBindings->~Bindings();
  FreeTagged(gBindings, kMemoryTagAnimationModuleInterface);
  // Clearing the pointer lets the bindings be created again and makes a second destroy do nothing.
  gBindings = nullptr;
}

AnimationBindingHandler* GetRendererAnimationBinding(int32_t kind) {
  // Null before creation and after destruction, as well as for an unknown kind. A returned handler
  // belongs to the block and must not be kept past DestroyRendererAnimationBindings.
  if (gBindings == nullptr) return nullptr;
  switch (kind) {
    case kRendererMaterialBindingKind: return &gBindings->materials;
    case kRendererShaderPropertyBindingKind: return &gBindings->properties;
    case kRendererFlagBindingKind: return &gBindings->flag;
    default: return nullptr;
  }
}
