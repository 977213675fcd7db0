// MeshHolder (class 33): the component that names the Mesh of its Entity. It stores the id, never a
// pointer; the entity's MeshRenderComponent mirrors the choice, and every change is announced to the
// entity with MeshChangedMessage, also when the id stays the same (listeners rebuild on it).
#pragma once

#include "objects/core/object_ids.h"
#include "objects/creation/primitive_entities.h"  // kClassIdMeshHolder
#include "objects/entities/component.h"

class Mesh;
class MeshRenderComponent;

class MeshHolder : public Component {
 public:
  MeshHolder(MemoryTag memoryTag, int32_t creationMode) : Component(memoryTag, creationMode), mesh(0) {}
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // The base's, then SyncRenderer.
  void CompleteSetup(int32_t mode) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static void RegisterClassCallbacks();

  void SetMesh(GlobalObjectId meshId);
  void SetMeshObject(Mesh* newMesh);
  GlobalObjectId GetMesh() const { return mesh; }
  // The resolved mesh (null when the reference resolves to nothing).
  Mesh* GetMeshInstance();
  // Passes the id to the entity's renderer when it differs; always announces the mesh. Nothing
  // without an owner.
  void SyncRenderer();
  // Clears the renderer's mesh; always announces. Nothing without an owner.
  // Entry point for callers outside the engine: nothing in game calls it.
  void ClearRenderer();

  GlobalObjectId mesh;
  static TypeInfo typeInfo;

 private:
  MeshRenderComponent* FindRenderer() const;
  void AnnounceMeshChanged();
};

bool DefineMeshHolderClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineMeshHolderClass();
