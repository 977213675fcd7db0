/*
 * Connects animation curves to blend-shape weights in two stages. A property path is first reduced
 * to a hash of the channel name, then binding looks that hash up on the target's mesh and stores
 * the channel index. Reads and writes after that use the stored index with no further name search.
 * A single handler instance serves all targets, so per-target state lives in the bound property
 * and not in the handler. Creation and destruction of that instance go together with its entry in
 * the binding registry.
 */
#include "render/geometry/renderers/blend_shape_weight_binding.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/hashes/crc32.h"
#include "foundation/text/string_utilities.h"
#include "objects/animation/property_binding_registry.h"
#include "objects/interfaces/module_interfaces.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/blend_shapes.h"
#include "render/geometry/renderers/skinned_renderer.h"

namespace {

// Owned here: set by CreateBlendShapeWeightBinding and null again after
// DestroyBlendShapeWeightBinding.
BlendShapeWeightBinding* gBinding = nullptr;

bool StartsWith(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The type check must come before the cast. Null and objects of other types both give null, which
// the callers treat as having no weights.
SkinnedRenderer* AsRenderer(Object* target) {
  return target != nullptr && IsA(target, &SkinnedRenderer::typeInfo) ? static_cast<SkinnedRenderer*>(target)
                                                                       : nullptr;
}

}  // namespace

bool BlendShapeWeightBinding::ParsePath(const char* path, bool isReferenceCurve, AnimationBindingKey& key) const {
  if (isReferenceCurve || !StartsWith(path, kBlendShapeNamePrefix)) return false;
  // Only the part after the prefix is hashed, so "blendWeight.smile" hashes "smile". This must
  // stay the same hash that InitBlendShapeChannel stores, or Bind finds nothing.
  key.attributeHash = ComputeCrc32String(path + std::strlen(kBlendShapeNamePrefix));
  return true;
}

ClassId BlendShapeWeightBinding::Bind(Object* target, const AnimationBindingKey& key,
                                      BoundAnimationProperty& bound) const {
  SkinnedRenderer* renderer = AsRenderer(target);
  Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
  if (mesh == nullptr) return -1;
  const int32_t channel = FindBlendShapeChannelByHash(mesh->blendShapes, key.attributeHash);
  if (channel < 0) return -1;
  // bound is written only after every check has passed, so a failed bind leaves it as it was. The
  // index belongs to the mesh the renderer has at this moment.
  bound.entryIndex = static_cast<uintptr_t>(channel);
  bound.target = target;
  return kBlendShapeWeightValueType;
}

float BlendShapeWeightBinding::GetValue(const BoundAnimationProperty& bound) {
  // The target's type is checked again on each access; a target that is no skinned renderer reads
  // as 0, and writes to it are ignored.
  SkinnedRenderer* renderer = AsRenderer(bound.target);
  return renderer != nullptr ? renderer->GetBlendShapeWeight(static_cast<uint32_t>(bound.entryIndex)) : 0.0f;
}

void BlendShapeWeightBinding::SetValue(const BoundAnimationProperty& bound, float value) {
  if (SkinnedRenderer* renderer = AsRenderer(bound.target)) {
    renderer->SetBlendShapeWeight(static_cast<uint32_t>(bound.entryIndex), value);
  }
}

CoreString BlendShapeWeightBinding::GetPathOfChannel(Object* target, int32_t index) const {
  SkinnedRenderer* renderer = AsRenderer(target);
  Mesh* mesh = renderer != nullptr ? renderer->GetMesh() : nullptr;
  if (mesh == nullptr || index < 0 || static_cast<size_t>(index) >= mesh->blendShapes.channels.size) {
    return CoreString();
  }
  CoreString path(kBlendShapeNamePrefix);
  const char* name = mesh->blendShapes.channels[static_cast<size_t>(index)].name.CStr();
  path.Append(name != nullptr ? name : "");
  return path;
}

CoreString BlendShapeWeightBinding::ConvertIndexedPath(Object* target, const char* text) const {
  if (!StartsWith(text, kBlendShapeIndexPrefix)) return CoreString();
  // An index outside the mesh's channels gives an empty string from GetPathOfChannel.
  return GetPathOfChannel(target, ParseInt(text + std::strlen(kBlendShapeIndexPrefix)));
}

CoreString BlendShapeWeightBinding::FormatIndexedPath(int32_t index) {
  // The longest text, "-2147483648]", takes 12 characters and a terminator, so 16 bytes are
  // enough.
  char number[16];
  std::snprintf(number, sizeof number, "%d]", index);
  CoreString path(kBlendShapeIndexPrefix);
  path.Append(number);
  return path;
}

void CreateBlendShapeWeightBinding() {
  if (gBinding != nullptr || GetAnimationModuleInterface() == nullptr) return;
  void* memory = AllocateAligned(sizeof(BlendShapeWeightBinding), kMemoryTagClassSingleton, 16, __FILE__, __LINE__);
  if (memory == nullptr) return;
  gBinding = new (memory) BlendShapeWeightBinding();
  // gBinding is set before registration so that a refused registration can be undone by the
  // ordinary destroy path.
  if (!RegisterAnimationPropertyBinding(kClassIdSkinnedRenderer, kBlendShapeWeightBindingKind, gBinding)) {
    DestroyBlendShapeWeightBinding();
  }
}

void DestroyBlendShapeWeightBinding() {
  if (gBinding == nullptr) return;
  // The registry slot may be empty or hold another handler, as after a refused registration, and
  // then it must be left alone.
  if (FindAnimationPropertyBinding(kClassIdSkinnedRenderer, kBlendShapeWeightBindingKind) == gBinding) {
    UnregisterAnimationPropertyBinding(kClassIdSkinnedRenderer, kBlendShapeWeightBindingKind);
  }
  // The object was built by placement new in tagged memory, so it is destroyed explicitly and then
  // freed under the same tag.
  gBinding->~BlendShapeWeightBinding();
  FreeTagged(gBinding, kMemoryTagClassSingleton);
  gBinding = nullptr;
}

BlendShapeWeightBinding* GetBlendShapeWeightBinding() { return gBinding; }
