/*
 * Keeps an entity's mesh choice as an object id and hands it to the entity's MeshRenderComponent.
 * SetMesh passes the id on unconditionally, while setup and the arrival of a component go through
 * SyncRenderer, which passes it on only when the renderer holds a different one. These paths and
 * ClearRenderer end by announcing the change to the entity.
 */
#include "render/geometry/renderers/mesh_holder.h"

#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo MeshHolder::typeInfo;

namespace {
constexpr char kMeshField[] = "mesh";
constexpr char kFormerMeshField[] = "meshReference";
constexpr char kMeshReferenceTypeName[] = "Ref<Mesh>";

// Runs for whatever component was added, without looking at which. A renderer added after the
// holder starts with reference 0 and gets its mesh here.
void HandleComponentAdded(Object* receiver, int32_t, const MessagePayload&) {
  static_cast<MeshHolder*>(static_cast<Component*>(receiver))->SyncRenderer();
}
}  // namespace

Object* MeshHolder::Create(MemoryTag memoryTag, int32_t creationMode) {
  return CreateObjectInstance<MeshHolder>(memoryTag, creationMode);
}

void MeshHolder::RegisterClassCallbacks() {
  // Lets data that still names the field meshReference load into mesh.
  RegisterFieldRename(typeInfo.className, kFormerMeshField, kMeshField);
  GetMessageRegistry().RegisterHandler(&typeInfo, ComponentAddedMessage, &HandleComponentAdded, nullptr);
}

void MeshHolder::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  SyncRenderer();
}

MeshRenderComponent* MeshHolder::FindRenderer() const {
  Entity* owner = GetOwner();
  if (owner == nullptr) return nullptr;
  return static_cast<MeshRenderComponent*>(FindComponentOfType(owner, &MeshRenderComponent::typeInfo));
}

// The payload is empty: receivers read the holder again.
void MeshHolder::AnnounceMeshChanged() { SendMessageToEntity(MeshChangedMessage, kEmptyMessagePayload); }

void MeshHolder::SetMesh(GlobalObjectId meshId) {
  // The id is stored before the announcement because receivers read it back from the holder.
  mesh = meshId;
  if (MeshRenderComponent* renderer = FindRenderer()) renderer->SetMeshReference(meshId);
  AnnounceMeshChanged();
}

void MeshHolder::SetMeshObject(Mesh* newMesh) { SetMesh(newMesh != nullptr ? newMesh->GetObjectId() : 0); }

Mesh* MeshHolder::GetMeshInstance() {
  return ResolveMeshReference(mesh);
}

void MeshHolder::SyncRenderer() {
  if (GetOwner() == nullptr) return;
  MeshRenderComponent* renderer = FindRenderer();
  // A new renderer holds 0, so with mesh 57 it is set once; a second sync finds 57 on both sides
  // and only announces.
  if (renderer != nullptr && renderer->GetMeshReference() != mesh) renderer->SetMeshReference(mesh);
  AnnounceMeshChanged();
}

void MeshHolder::ClearRenderer() {
  if (GetOwner() == nullptr) return;
  MeshRenderComponent* renderer = FindRenderer();
  // The holder keeps its own id, so a later SyncRenderer gives the mesh back to the renderer.
  if (renderer != nullptr && renderer->GetMeshReference() != 0) renderer->SetMeshReference(0);
  AnnounceMeshChanged();
}

template <class Archive>
void MeshHolder::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.TransferReference(mesh, kMeshField, 0, kMeshReferenceTypeName);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(MeshHolder)
ENGINE_INSTANTIATE_TRANSFERS(MeshHolder);

bool DefineMeshHolderClass() {
  return DefineCoreClass(kClassIdMeshHolder, {&MeshHolder::typeInfo, &MeshHolder::Create,
                                              static_cast<int32_t>(sizeof(MeshHolder)),
                                              &MeshHolder::RegisterClassCallbacks, nullptr, nullptr});
}
void UndefineMeshHolderClass() { UndefineCoreClass(kClassIdMeshHolder); }
