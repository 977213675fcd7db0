/*
 * Passes the asset id stored on an entity's holder to the impostor renderer on the same entity.
 * SyncRenderer is the single path for this, reached when the holder finishes setup, when its asset
 * changes and when a component is added to the entity. The id flows one way, from holder to
 * renderer.
 */
#include "render/pipeline/impostors/impostor_asset_holder.h"

#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/entities/entity.h"
#include "render/pipeline/impostors/impostor_renderer.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ImpostorAssetHolder::typeInfo;

namespace {
constexpr char kAssetField[] = "asset";
constexpr char kAssetReferenceTypeName[] = "Ref<ImpostorAsset>";

// A renderer added to the entity after the holder takes the holder's card.
void HandleComponentAdded(Object* receiver, int32_t, const MessagePayload&) {
  // The message does not say here which component arrived, so any addition causes a sync. The
  // casts rely on the handler being registered for the holder's type.
  static_cast<ImpostorAssetHolder*>(static_cast<Component*>(receiver))->SyncRenderer();
}

void RegisterHolderCallbacks() {
  GetMessageRegistry().RegisterHandler(&ImpostorAssetHolder::typeInfo, ComponentAddedMessage, &HandleComponentAdded,
                                       nullptr);
}
}  // namespace

void ImpostorAssetHolder::CompleteSetup(int32_t mode) {
  Component::CompleteSetup(mode);
  // Transfer fills the asset field without telling the renderer, so a loaded id is handed on here.
  SyncRenderer();
}

// Looked up on each call, so no pointer to a renderer is kept that could outlive it.
ImpostorRenderer* ImpostorAssetHolder::FindRenderer() const {
  Entity* owner = GetOwner();
  if (owner == nullptr) return nullptr;
  return static_cast<ImpostorRenderer*>(FindComponentOfType(owner, &ImpostorRenderer::typeInfo));
}

void ImpostorAssetHolder::SetAsset(GlobalObjectId assetId) {
  if (assetId == asset) return;
  // Stored before the sync, which reads the field.
  asset = assetId;
  SyncRenderer();
}

void ImpostorAssetHolder::SyncRenderer() {
  ImpostorRenderer* renderer = FindRenderer();
  // The renderer compares and, on a change, links itself to the new card and marks its bounds.
  if (renderer != nullptr) renderer->SetAsset(asset);
}

template <class Archive>
void ImpostorAssetHolder::Transfer(Archive& archive) {
  Component::Transfer(archive);
  archive.TransferReference(asset, kAssetField, 0, kAssetReferenceTypeName);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ImpostorAssetHolder)
ENGINE_INSTANTIATE_TRANSFERS(ImpostorAssetHolder);

void RegisterImpostorAssetHolderClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdImpostorAssetHolder) != nullptr) {
    return;
  }
  TypeRegistration registration = MakeTypeRegistration<ImpostorAssetHolder>(
      kClassIdImpostorAssetHolder, "ImpostorAssetHolder", &Component::typeInfo, &ImpostorAssetHolder::typeInfo);
  // Must be set before RegisterType takes the registration, or the component-added handler would
  // not be part of it.
  registration.initializeClass = &RegisterHolderCallbacks;
  RegisterType(registration);
}
