/*
 * Keeps one controller's definition together with its clips, names and listeners, and decides
 * after a read whether the content may stay. The definition and the clip bindings live in the
 * asset's page allocator, so their pointers are dropped whenever its pages are released. Changes
 * to clips are passed on to the asset's users as controller changes.
 */
#include "animation/controller/state_machine_asset.h"

#include "animation/controller/controller_blob_transfer.h"
#include "animation/controller/controller_validation.h"
#include "foundation/reporting/report.h"
#include "serialization/transfers/array_transfers.h"

TypeInfo StateMachineAsset::typeInfo;

StateMachineAsset::StateMachineAsset(MemoryTag memoryTag, int32_t creationMode)
    : ControllerAssetBase(memoryTag, creationMode) {
  clips_.tag = kMemoryTagControllerLinks;
  stateListeners_.tag = kMemoryTagControllerLinks;
  (void)spareFlag_;
}

StateMachineAsset::~StateMachineAsset() {
  DestroyArrayElements(stateListeners_);
  referenceTable_.Release();
  nameTable_.Clear();
  // Both pointers lead into allocator_'s pages and are cleared before those pages go.
  clipBindings_ = nullptr;
  definition_ = nullptr;
  allocator_.ReleaseAll();
  DestroyArrayElements(clips_);
}

ControllerDefinition* StateMachineAsset::GetDefinition(bool) { return definition_; }

const DynamicArray<GlobalObjectId>& StateMachineAsset::GetClips() {
  GetDefinition(true);
  return clips_;
}

CoreString StateMachineAsset::FindName(uint32_t hash) const {
  const CoreString* name = nameTable_.Find(hash);
  return name != nullptr ? *name : CoreString();
}

void StateMachineAsset::BuildClipBindings() {
  // Bindings are built once and kept until Reset clears the pointer; without a definition there is
  // nothing to bind.
  if (clipBindings_ != nullptr || definition_ == nullptr) return;
  ClipBindingSetBuilder build = GetClipBindingSetBuilder();
  if (build == nullptr) return;  // the clip-binding code is not there: no bindings
  ControllerDefinition* definition = GetDefinition(true);
  const DynamicArray<GlobalObjectId>& clips = GetClips();
  clipBindings_ = build(definition, clips, allocator_);
}

bool StateMachineAsset::CopyDependencies(DynamicArray<GlobalObjectId>& out) {
  const DynamicArray<GlobalObjectId>& clips = GetClips();
  out.size = 0;
  // The tag is taken over only while out owns no storage; an existing buffer keeps its own.
  if (out.data == nullptr) out.tag = clips.tag;
  // Room for all clips is reserved first, so a failure returns with out empty and not half filled.
  if (!out.ReserveElements(clips.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not copy the clip references of controller '%s'", GetName());
    return false;
  }
  for (GlobalObjectId clip : clips) out.PushBack(clip);
  return true;
}

void StateMachineAsset::Reset() {
  clipBindings_ = nullptr;
  definition_ = nullptr;
  definitionCheckedWhileReading_ = false;
  nameTable_.Clear();
  allocator_.ReleaseAll();
  DestroyArrayElements(clips_);
  DestroyArrayElements(stateListeners_);
  referenceTable_.Release();
  storedFlag_ = 1;
}

void StateMachineAsset::ResetAndNotify() {
  // Emptying comes first, so a user that asks for the definition when notified gets null.
  Reset();
  NotifyUsersAndClearLinks();
}

void StateMachineAsset::OnClipChanged(Object* receiver, int32_t, const MessagePayload&) {
  auto* asset = dynamic_cast<StateMachineAsset*>(receiver);
  if (asset != nullptr) asset->GetUsers().BroadcastNoData(kMessageControllerChanged);
}

void StateMachineAsset::InitializeClass() {
  MessageRegistry& registry = GetMessageRegistry();
  // Changed and released clips share one handler, since users must react to both.
  registry.RegisterHandler(&typeInfo, kMessageMotionChanged, &OnClipChanged, nullptr);
  registry.RegisterHandler(&typeInfo, kMessageMotionReleased, &OnClipChanged, nullptr);
}

void StateMachineAsset::CheckReadContent() {
  // A definition the reader checked needs only its clip indices held by the clips read after it.
  const bool checked = definitionCheckedWhileReading_ && largestClipIndex_ < static_cast<int64_t>(clips_.size);
  definitionCheckedWhileReading_ = false;
  // The clips are read after the definition, so their count is first known here. A largest index
  // of 3 needs at least 4 clips; with 3 the shortcut fails and the full check runs to name the
  // fault.
  const char* fault = checked ? nullptr : FindControllerDefinitionFault(definition_, static_cast<uint32_t>(clips_.size));
  // The callback index is checked against the listener count even when the definition passed.
  if (fault == nullptr) fault = referenceTable_.FindFault(stateListeners_.size);
  if (fault == nullptr) return;
  ENGINE_REPORT(kReportError, "Controller '%s' cannot be used: %s", GetName(), fault);
  Reset();
}

namespace {
void CleanupNothing() {}
}  // namespace

void RegisterStateMachineAssetClasses() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized()) return;
  // The base goes first, as the registration below names its type as parent.
  RegisterControllerAssetBaseClass();
  AppendControllerMessages();
  RegisterControllerFieldRename();
  // A type already present ends the call, so a repeat does not register it twice.
  if (FindTypeById(kClassIdStateMachineAsset) != nullptr) return;
  TypeRegistration registration = MakeTypeRegistration<StateMachineAsset>(
      kClassIdStateMachineAsset, "StateMachineAsset", &ControllerAssetBase::typeInfo, &StateMachineAsset::typeInfo);
  registration.initializeClass = &StateMachineAsset::InitializeClass;
  registration.cleanupClass = &CleanupNothing;
  RegisterType(registration);
}
