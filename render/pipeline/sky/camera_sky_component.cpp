/*
 * Keeps a camera's sky material as an object id instead of a pointer, and looks the object up
 * again on each request, so callers must expect null even after a material was set. The id is also
 * what the transfer reads or writes.
 */
#include "render/pipeline/sky/camera_sky_component.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "render/textures/materials/material.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

TypeInfo CameraSkyComponent::typeInfo;

CameraSkyComponent::CameraSkyComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode), material_(0) {}

// The object is built in place in 16-byte aligned memory; when the allocation fails no constructor
// runs and the result is null.
Object* CameraSkyComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(CameraSkyComponent), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) CameraSkyComponent(memoryTag, creationMode) : nullptr;
}

Material* CameraSkyComponent::GetMaterial() const {
  if (material_ == 0) return nullptr;
  // The lookup takes a non-const pointer, so it works on a copy and the stored id cannot change in
  // this const method.
  GlobalObjectId id = material_;
  Object* object = ResolveObjectReference(&id);
  // The type check has to precede the cast, since an id can resolve to an object of another class.
  return object != nullptr && IsA(object, &Material::typeInfo) ? static_cast<Material*>(object) : nullptr;
}

void CameraSkyComponent::SetMaterial(const Material* material) {
  material_ = material != nullptr ? material->GetObjectId() : 0;
}

template <class Archive>
void CameraSkyComponent::Transfer(Archive& archive) {
  // The base part goes first; swapping the two calls would change the order of the stored form.
  EnableableComponent::Transfer(archive);
  archive.TransferReference(material_, "skyMaterial", 0, "Ref<Material>");
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(CameraSkyComponent)
ENGINE_INSTANTIATE_TRANSFERS(CameraSkyComponent);

bool DefineCameraSkyComponentClass() {
  return DefineCoreClass(kClassIdCameraSkyComponent,
                         {&CameraSkyComponent::typeInfo, &CameraSkyComponent::Create,
                          static_cast<int32_t>(sizeof(CameraSkyComponent)), nullptr, nullptr, nullptr});
}

void UndefineCameraSkyComponentClass() { UndefineCoreClass(kClassIdCameraSkyComponent); }
