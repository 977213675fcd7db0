// GameEngine.Renderer: the hand bodies of the renderer block.
#include "scripting/bindings/renderer_bindings.h"

#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/rendering/renderable.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "scripting_bindings.gen.h"

#include <cstring>
#include <vector>

namespace {

Material* MaterialInSlot(const Renderer& renderer, int32_t slot) {
  // Slots outside the renderer's range, references that resolve to nothing and objects that are
  // not materials all end as null, so callers have a single case to handle.
  if (slot < 0 || slot >= renderer.GetMaterialCount()) return nullptr;
  GlobalObjectId reference = renderer.GetMaterialReference(slot);
  Object* object = ResolveObjectReference(&reference);
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

ManagedObject* ElementAt(ManagedObject* array, uintptr_t index) {
  ManagedObject* element;
  // Array elements are pointer-sized references; the bytes at the element's address are the
  // reference itself.
  std::memcpy(&element, ManagedArrayElementAddress(array, index, sizeof(void*)), sizeof element);
  return element;
}

}  // namespace

Material* OwnMaterialCopy(Renderer& renderer, int32_t slot) {
  Material* stored = MaterialInSlot(renderer, slot);
  // A renderer may always instance its own materials: the report is for owners that may not.
  Material* copy = Material::GetInstance(stored, &renderer, false);
  // When the stored material comes back, the slot already holds the right one and is left
  // untouched. Only a newly made copy is written below.
  if (copy == nullptr || copy == stored) return copy;
  // The slot list grows just far enough for the new copy: slot 2 on a renderer with one slot
  // raises the count to 3. This has to precede SetMaterialAt, which needs the slot to exist.
  if (renderer.GetMaterialCount() < slot + 1) renderer.SetMaterialCount(slot + 1);
  renderer.SetMaterialAt(copy->GetObjectId(), slot);
  return copy;
}

void SetFirstMaterialSlot(Renderer& renderer, GlobalObjectId material) {
  // Only a renderer without slots is resized, so the other slots of a larger one keep their
  // materials.
  if (renderer.GetMaterialCount() < 1) renderer.SetMaterialCount(1);
  renderer.SetMaterialAt(material, 0);
}

ManagedObject* Body_Renderer_GetMaterials(Renderer& native) {
  const int32_t count = native.GetMaterialCount();
  ManagedObject* array = NewManagedArray(GetRegisteredScriptClass(&Material::typeInfo), sizeof(void*),
                                         static_cast<uintptr_t>(count));
  // Tested before the loop, so that a failed allocation leaves the renderer's materials uncopied.
  if (array == nullptr) return nullptr;
  for (int32_t slot = 0; slot < count; ++slot) {
    // Reading this list changes the renderer: OwnMaterialCopy may replace the material in each
    // slot with a copy of its own. Body_Renderer_GetSharedMaterials reads the slots without that
    // effect.
    ManagedArraySetReference(array, static_cast<uintptr_t>(slot), GetOrCreateScriptObject(OwnMaterialCopy(native, slot)));
  }
  return array;
}

void Body_Renderer_SetMaterials(Renderer& native, ManagedObject* materials) {
  const uintptr_t count = GetManagedArrayLength(materials);
  // The count is set first so that each slot written below exists. A shorter array than before
  // drops the surplus slots, and an empty one leaves none.
  native.SetMaterialCount(static_cast<int32_t>(count));
  for (uintptr_t slot = 0; slot < count; ++slot) {
    native.SetMaterialAt(GetGlobalObjectIdOfManagedObject(ElementAt(materials, slot)), static_cast<int32_t>(slot));
  }
}

ManagedObject* Body_Renderer_GetSharedMaterials(Renderer& native) {
  const int32_t count = native.GetMaterialCount();
  ManagedObject* array = NewManagedArray(GetRegisteredScriptClass(&Material::typeInfo), sizeof(void*),
                                         static_cast<uintptr_t>(count));
  if (array == nullptr) return nullptr;
  std::vector<GlobalObjectId> references(static_cast<size_t>(count));
  // The stored references are gathered as they are, without OwnMaterialCopy, so shared materials
  // stay shared. The array is then filled from the ids in one call.
  for (int32_t slot = 0; slot < count; ++slot) references[static_cast<size_t>(slot)] = native.GetMaterialReference(slot);
  FillManagedArrayFromObjectIds(array, references.data(), references.size());
  return array;
}

AABB RendererWorldBounds(Renderer& renderer) {
  AABB bounds{};
  Entity* owner = renderer.GetOwner();
  // The look-up goes through the entity, so the bounds are those of the renderer found there, and
  // a renderer without an entity gets the zero box.
  Object* found = owner != nullptr ? FindComponentOfType(owner, &Renderer::typeInfo) : nullptr;
  if (found == nullptr) return AABB{};
  GetCachedBounds(*static_cast<Renderer*>(found), bounds);
  // A zero extent discards the centre too: a box at (5, 0, 0) without size is answered as all
  // zeros. One non-zero component is enough to keep the box.
  if (bounds.extent.x == 0.0f && bounds.extent.y == 0.0f && bounds.extent.z == 0.0f) return AABB{};
  return bounds;
}

void SetRendererLightmapIndex(Renderer& renderer, int32_t slot, int32_t value) {
  // The renderer's own setter reports only values above the largest index; a negative one other
  // than "none" is as far out of range.
  if (value < -1) {
    ENGINE_ERROR("Lightmap index %d is out of range: indices run from 0 to %d, or -1 for none", value,
                 kMaximumLightmapIndex);
    // Replaced before the setter runs, so that the error is reported once: -5 is reported here and
    // reaches the setter as -1, the ordinary value for none.
    value = -1;
  }
  renderer.SetLightmapIndex(value, slot);
}

void SetRendererLightmapScaleOffset(Renderer& renderer, int32_t slot, const Float4& value) {
  // Only slot 0 warns. The warning does not stop the call, and the value is stored below in either
  // case.
  if (slot == 0 && renderer.IsStaticallyBatched()) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, renderer.GetObjectId(),
                    "The lightmap scale and offset of '%s' come from its combined mesh; the value set is kept but "
                    "not drawn",
                    renderer.GetName());
  }
  renderer.SetLightmapScaleOffset(value, slot);
}

void CopyRendererPropertySheet(const Renderer& renderer, ShaderValueSheet& sheet) {
  const ShaderValueSheet* own = renderer.block.propertySheet;
  if (own == nullptr) {
    // A renderer without values must still empty the sheet, or the script would go on seeing what
    // the sheet held before.
    sheet.Clear(true);
  } else if (own != &sheet) {
    // Skipped when the sheet handed in is the renderer's own, since it already holds the values
    // and would be copied onto itself.
    sheet.CopyFrom(*own);
  }
}

// The probes from the cube-probe manager's look-up over the renderer's world bounds and anchor; the
// list gets one (probe wrapper, weight) record each. No manager (before the scene's render settings
// exist) lists none.
void Body_Renderer_GetCubeProbes(Renderer& native, ManagedObject* probes) {
  DynamicArray<ProbeWeight> pairs{nullptr, kMemoryTagDefault, 0, 0};
  if (const CubeProbeManager* manager = GetCubeProbeManager()) {
    manager->GetProbesAffecting(RendererWorldBounds(native), ResolveObjectReference(&native.probeAnchor),
                                static_cast<int32_t>(native.GetReflectionProbeMode()), &pairs);
  }
  std::vector<ManagedObject*> wrappers;
  std::vector<float> weights;
  // The two vectors run in parallel: entry i of each makes up record i. A pair without a probe
  // still adds a null wrapper, which keeps the weights behind it in step.
  for (const ProbeWeight& pair : pairs) {
    wrappers.push_back(pair.probe != nullptr ? GetOrCreateScriptObject(pair.probe) : nullptr);
    weights.push_back(pair.weight);
  }
  // The pairs' storage is released by hand, and before the early return below. From here on only
  // the two vectors are used.
  pairs.FreeStorage();
  ManagedClass* recordClass = FindManagedClass(kEngineAssemblyName, "GameEngine", "CubeProbeWeight");
  if (recordClass == nullptr) {
    SetPendingBindingException(kBindingRaiseEngine, "%s", "The cube probe weight record class is missing");
    return;
  }
  // The record size is the distance between records in the list. With 8-byte pointers that is 16
  // bytes: the wrapper in the first 8, the 4-byte weight after it.
  FillManagedListFromReferenceRecords(probes, recordClass, kCubeProbeWeightRecordSize, wrappers.data(), weights.data(),
                                      sizeof(float), wrappers.size());
}
