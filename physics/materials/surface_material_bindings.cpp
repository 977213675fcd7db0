// The hand-written bodies of the surface material bindings: the script constructor's naming step (a
// new material is named after it is reset and made ready, and before its wrapper is bound to it),
// and a collider's own material, a private copy made on the first request and kept afterwards.
#include <string>

#include "objects/core/object_table.h"
#include "physics/colliders/collision_component.h"
#include "physics/materials/surface_material.h"
#include "physics_bindings.gen.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// What a private copy's name adds to its source's, and the name of one made without a source.
constexpr const char* kPrivateCopySuffix = " (own copy)";
constexpr const char* kPrivateDefaultName = "Default (own copy)";

// A new material for the collider: the source's five values under the source's name with the
// suffix, or the defaults; null when none could be made.
SurfaceMaterial* MakePrivateCopy(const CollisionComponent& collider, const SurfaceMaterial* source) {
  // Made without an id, it is registered under a new one.
  Object* created = CreateObjectOfType(&SurfaceMaterial::typeInfo, 0, kMemoryTagConstructedObject, kCreateRegisterLocked);
  if (created == nullptr) return nullptr;
  auto* copy = static_cast<SurfaceMaterial*>(created);
  copy->ResetToDefaults();
  if (source != nullptr) {
    copy->CopyValuesFrom(*source);
    const std::string name = std::string(source->GetName() != nullptr ? source->GetName() : "") + kPrivateCopySuffix;
    copy->SetName(name.c_str());
  } else {
    copy->SetName(kPrivateDefaultName);
  }
  copy->SetOwnerId(collider.GetObjectId());
  copy->CompleteSetup(4);
  return copy;
}

}  // namespace

void Body_SurfaceMaterial_Create(SurfaceMaterial& native, const CoreString& name) { native.SetName(name.CStr()); }

ManagedObject* Body_CollisionComponent_GetMaterial(CollisionComponent& native) {
  const GlobalObjectId stored = native.GetMaterial();
  Object* resolved = ResolveObjectReference(&stored);
  auto* material = resolved != nullptr && IsA(resolved, &SurfaceMaterial::typeInfo) ? static_cast<SurfaceMaterial*>(resolved)
                                                                                    : nullptr;
  if (material == nullptr || material->GetOwnerId() != native.GetObjectId()) {
    SurfaceMaterial* copy = MakePrivateCopy(native, material);
    if (copy == nullptr) {
      SetPendingBindingException(kBindingRaiseEngine, "%s", "No surface material could be made for the collider");
      return nullptr;
    }
    material = copy;
  }
  if (material->GetObjectId() != stored) native.SetMaterial(material->GetObjectId());
  return GetOrCreateScriptObject(material);
}
