// The hand-written bodies of the surface material bindings: the script constructor's naming step (a
// new material is named after it is reset and made ready, and before its wrapper is bound to it),
// and a collider's own material, a private copy made on the first request and kept afterwards.
#include "objects/core/object_table.h"
#include "physics/colliders/collision_component.h"
#include "physics/materials/surface_material.h"
#include "physics_bindings.gen.h"
#include "scripting/wrappers/script_object_wrappers.h"

void Body_SurfaceMaterial_Create(SurfaceMaterial& native, const CoreString& name) { native.SetName(name.CStr()); }

ManagedObject* Body_CollisionComponent_GetMaterial(CollisionComponent& native) {
  const GlobalObjectId stored = native.GetMaterial();
  Object* resolved = ResolveObjectReference(&stored);
  auto* material = resolved != nullptr && IsA(resolved, &SurfaceMaterial::typeInfo) ? static_cast<SurfaceMaterial*>(resolved)
                                                                                    : nullptr;
  if (material == nullptr || material->GetOwnerId() != native.GetObjectId()) {
    SurfaceMaterial* copy = MakeSurfaceMaterialInstance(material, &native);
    if (copy == nullptr) {
      SetPendingBindingException(kBindingRaiseEngine, "%s", "No surface material could be made for the collider");
      return nullptr;
    }
    material = copy;
  }
  if (material->GetObjectId() != stored) native.SetMaterial(material->GetObjectId());
  return GetOrCreateScriptObject(material);
}
