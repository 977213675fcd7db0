/*
 * Presents another controller under a new identity with some clips exchanged. Questions about
 * definition, names and listeners resolve the stored reference and are forwarded, while clip lists
 * pass through the pair table first. The clip bindings are a cache held in the asset's own page
 * allocator: a change drops them, and the next GetClipBindings builds them again. A link in the
 * wrapped controller's user list brings its change messages here, where the cache is cleared
 * before the asset's own users are told. Loaded assets need CompleteSetup to make that link;
 * SetController makes it for a newly assigned controller.
 */
#include "animation/controller/controller_override_asset.h"

#include <cstring>

#include "animation/controller/reference_index_table.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ControllerOverrideAsset::typeInfo;
const char* const ClipOverridePair::kTransferTypeName = "ClipOverridePair";

namespace {
constexpr int32_t kNestedOverrideReportLine = 219;

// Shared empty results for the getters that return a reference, which need an object that outlives
// the call when no controller resolves.
const DynamicArray<GlobalObjectId>& EmptyClipList() {
  static const DynamicArray<GlobalObjectId> empty;
  return empty;
}
const ReferenceIndexTable& EmptyReferenceTable() {
  static const ReferenceIndexTable empty;
  return empty;
}

Object* ResolveReference(GlobalObjectId reference) {
  if (reference == 0) return nullptr;
  return ResolveObjectReference(&reference);
}
}  // namespace

// The loop looks at up to 33 controllers: 32 overrides followed by a plain controller still
// resolve, while a 33rd override ends in the report. Two assets that wrap each other run into the
// same limit. A null argument comes back as null in the first round, so the report has a
// controller to name.
ControllerAssetBase* ResolveBaseController(ControllerAssetBase* controller) {
  ControllerAssetBase* current = controller;
  for (int depth = 0; depth <= kOverrideChainDepthLimit; ++depth) {
    auto* override = dynamic_cast<ControllerOverrideAsset*>(current);
    if (override == nullptr) return current;
    current = dynamic_cast<ControllerAssetBase*>(ResolveReference(override->GetController()));
    if (current == nullptr) return nullptr;
  }
  ENGINE_REPORT(kReportError, "Override controller '%s' wraps a chain of more than %d override controllers",
                controller->GetName(), kOverrideChainDepthLimit);
  return nullptr;
}

ControllerOverrideAsset::ControllerOverrideAsset(MemoryTag memoryTag, int32_t creationMode)
    : ControllerAssetBase(memoryTag, creationMode) {
  overrides_.pairs.tag = kMemoryTagControllerLinks;
  effectiveClips_.tag = kMemoryTagControllerLinks;
  // Messages that arrive over the link have to find their way back to this asset, so the owner is
  // set before anything can attach the link.
  controllerLink_.owner = this;
}

ControllerOverrideAsset::~ControllerOverrideAsset() {
  // The link is a member of this object; left attached, the wrapped controller's user list would
  // point into freed memory.
  controllerLink_.Detach();
  ClearCompiledData();
  DestroyArrayElements(effectiveClips_);
  DestroyArrayElements(overrides_.pairs);
}

// Resolves anew on each call, so a controller that is loaded later is picked up without further
// setup. A reference to an object of another class gives null.
ControllerAssetBase* ControllerOverrideAsset::ResolveController() const {
  return dynamic_cast<ControllerAssetBase*>(ResolveReference(controller_));
}

void ControllerOverrideAsset::CompleteSetup(int32_t mode) {
  ControllerAssetBase::CompleteSetup(mode);
  if (ControllerAssetBase* controller = ResolveController()) controller->GetUsers().Attach(controllerLink_);
  GetUsers().BroadcastNoData(kMessageControllerChanged);
  // A user may already have asked for the bindings during the broadcast above, in which case they
  // exist and are not built twice.
  if (compiledClipSet_ == nullptr) BuildClipBindings();
}

void ControllerOverrideAsset::CleanupBeforeDestroy() {
  controllerLink_.Detach();
  NotifyUsersAndClearLinks();
  ControllerAssetBase::CleanupBeforeDestroy();
}

// The definition belongs to the wrapped controller and may be shared with other assets, so it must
// not be changed or freed through this one.
ControllerDefinition* ControllerOverrideAsset::GetDefinition(bool build) {
  ControllerAssetBase* controller = ResolveController();
  return controller != nullptr ? controller->GetDefinition(build) : nullptr;
}

ClipBindingSet* ControllerOverrideAsset::GetClipBindings() {
  // While building fails the pointer stays null, so each call tries again and the caller must
  // expect null.
  if (compiledClipSet_ == nullptr) BuildClipBindings();
  return compiledClipSet_;
}

CoreString ControllerOverrideAsset::FindName(uint32_t hash) const {
  ControllerAssetBase* controller = ResolveController();
  return controller != nullptr ? controller->FindName(hash) : CoreString();
}

const DynamicArray<GlobalObjectId>& ControllerOverrideAsset::GetStateListenerReferences() {
  ControllerAssetBase* controller = ResolveController();
  return controller != nullptr ? controller->GetStateListenerReferences() : EmptyClipList();
}

const ReferenceIndexTable& ControllerOverrideAsset::GetReferenceIndexTable() {
  ControllerAssetBase* controller = ResolveController();
  return controller != nullptr ? controller->GetReferenceIndexTable() : EmptyReferenceTable();
}

uint8_t ControllerOverrideAsset::GetStoredFlag() const {
  ControllerAssetBase* controller = ResolveController();
  return controller != nullptr ? controller->GetStoredFlag() : 0;
}

const DynamicArray<GlobalObjectId>& ControllerOverrideAsset::GetSourceClips() {
  ControllerAssetBase* controller = ResolveController();
  // A chain of overrides from stored data may loop back here: only a controller that ends the
  // chain answers.
  if (controller == nullptr || ResolveBaseController(this) == nullptr) return EmptyClipList();
  // When the wrapped controller is itself an override, this list already holds its replacements,
  // so a pair here has to name the inner replacement as its source. The list is then that asset's
  // own buffer, which its next GetClips call rebuilds.
  return controller->GetClips();
}

// The first match wins. The pointer leads into the pair array, so it must not be kept across an
// insertion.
ClipOverridePair* ControllerOverrideAsset::FindPair(GlobalObjectId source) {
  for (ClipOverridePair& pair : overrides_.pairs) {
    if (pair.sourceClip == source) return &pair;
  }
  return nullptr;
}

// Keeps the order and length of the source list, so index i still means the same clip slot. With
// sources 10, 20, 30 and pairs 20 to 0 and 30 to 31, the stored form is 10, 0, 31; the effective
// form is 10, 20, 31 if 31 resolves. The out array must not be the source list itself, because it
// is emptied before the sources are read.
bool ControllerOverrideAsset::CollectClips(DynamicArray<GlobalObjectId>& out, bool storedOverrides) {
  const DynamicArray<GlobalObjectId>& sources = GetSourceClips();
  out.size = 0;
  // Reserving the full length up front means a memory shortage shows here, with out left empty,
  // and not halfway through the list.
  if (!out.ReserveElements(sources.size)) {
    ENGINE_REPORT(kReportMemoryError, "Could not list the clips of override controller '%s'", GetName());
    return false;
  }
  for (GlobalObjectId source : sources) {
    GlobalObjectId clip = source;
    if (const ClipOverridePair* pair = FindPair(source)) {
      if (storedOverrides || ResolveReference(pair->overrideClip) != nullptr) clip = pair->overrideClip;
    }
    out.PushBack(clip);
  }
  return true;
}

// Rebuilt on each call, since whether a replacement resolves can change at any time. The result is
// overwritten by the next call, and it is empty if memory runs out.
const DynamicArray<GlobalObjectId>& ControllerOverrideAsset::GetClips() {
  DestroyArrayElements(effectiveClips_);
  effectiveClips_.tag = kMemoryTagControllerLinks;
  CollectClips(effectiveClips_, false);
  return effectiveClips_;
}

bool ControllerOverrideAsset::CopyDependencies(DynamicArray<GlobalObjectId>& out) {
  // An array that already has storage keeps the tag it came with.
  if (out.data == nullptr) out.tag = kMemoryTagControllerLinks;
  return CollectClips(out, true);
}

// The set lives in allocator_ and goes with its pages, so pointers obtained earlier from
// GetClipBindings are invalid after this.
void ControllerOverrideAsset::ClearCompiledData() {
  compiledClipSet_ = nullptr;
  allocator_.ReleaseAll();
}

void ControllerOverrideAsset::BuildClipBindings() {
  // Clearing first means that each early return below leaves no bindings instead of outdated ones.
  ClearCompiledData();
  ControllerAssetBase* controller = ResolveController();
  ControllerDefinition* definition = controller != nullptr ? controller->GetDefinition(true) : nullptr;
  // The pairs are the user's: a controller not loaded yet, or not compilable, leaves them as they are.
  if (definition == nullptr) return;
  RelinkDependencies();
  ClipBindingSetBuilder build = GetClipBindingSetBuilder();
  if (build == nullptr) return;  // the clip-binding code is not there: no bindings
  const DynamicArray<GlobalObjectId>& clips = GetClips();
  compiledClipSet_ = build(definition, clips, allocator_);
}

void ControllerOverrideAsset::ResetAndNotify() {
  controllerLink_.Detach();
  controller_ = 0;
  ClearCompiledData();
  DestroyArrayElements(overrides_.pairs);
  // Users are told last, so that those who query the asset in response find it already empty.
  NotifyUsersAndClearLinks();
}

void ControllerOverrideAsset::SetController(GlobalObjectId reference) {
  // An override target is refused before anything is changed, so the previous controller stays
  // linked. A reference that does not resolve is still stored, only without a link. The pairs are
  // kept as well and apply again wherever the new controller uses the same source clips.
  Object* target = ResolveReference(reference);
  if (dynamic_cast<ControllerOverrideAsset*>(target) != nullptr) {
    ReportFormatted(kReportError, __FILE__, kNestedOverrideReportLine, GetObjectId(),
                    "Override controller '%s' cannot wrap override controller '%s'", GetName(), target->GetName());
    return;
  }
  if (reference == controller_) return;
  controllerLink_.Detach();
  controller_ = reference;
  if (auto* controller = dynamic_cast<ControllerAssetBase*>(target)) controller->GetUsers().Attach(controllerLink_);
  // The bindings must go before the broadcast, or a user reacting to it would fetch the set built
  // for the old controller.
  ClearCompiledData();
  GetUsers().BroadcastNoData(kMessageControllerChanged);
}

// Clips that do not resolve are skipped. If two source clips share a name, the later one cannot be
// reached by name. The name must not be null.
GlobalObjectId ControllerOverrideAsset::FindSourceClipByName(const char* name) {
  for (GlobalObjectId source : GetSourceClips()) {
    Object* clip = ResolveReference(source);
    if (clip != nullptr && std::strcmp(clip->GetName(), name) == 0) return source;
  }
  return 0;
}

GlobalObjectId ControllerOverrideAsset::GetOverrideClipByName(const char* name, bool resolve) {
  const GlobalObjectId source = FindSourceClipByName(name);
  if (source == 0) return 0;
  const ClipOverridePair* pair = FindPair(source);
  if (pair == nullptr) return source;
  // Without resolve, a result of 0 is ambiguous: it can mean an empty replacement or that no
  // source clip has the name.
  if (!resolve) return pair->overrideClip;
  return ResolveReference(pair->overrideClip) != nullptr ? pair->overrideClip : source;
}

// Goes through the clip's name, so any clip named like a source clip finds that source's pair,
// even if it is a different object.
GlobalObjectId ControllerOverrideAsset::GetOverrideClip(GlobalObjectId source, bool resolve) {
  Object* clip = ResolveReference(source);
  return clip != nullptr ? GetOverrideClipByName(clip->GetName(), resolve) : 0;
}

void ControllerOverrideAsset::SetOverrideClipByName(const char* name, GlobalObjectId overrideClip,
                                                    bool clearCompiled) {
  const GlobalObjectId source = FindSourceClipByName(name);
  if (source == 0) return;
  // Setting a replacement of 0 keeps the pair, and the source clip is used again in the effective
  // list.
  if (ClipOverridePair* pair = FindPair(source)) {
    pair->overrideClip = overrideClip;
  } else if (overrides_.pairs.PushBack(ClipOverridePair{source, overrideClip}) == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Could not add a clip replacement to override controller '%s'", GetName());
    return;
  }
  // With clearCompiled false the existing bindings remain, and GetClipBindings goes on returning
  // them until another call clears them.
  if (clearCompiled) ClearCompiledData();
  GetUsers().BroadcastNoData(kMessageControllerChanged);
}

void ControllerOverrideAsset::SetOverrideClip(GlobalObjectId source, GlobalObjectId overrideClip,
                                              bool clearCompiled) {
  Object* clip = ResolveReference(source);
  if (clip != nullptr) SetOverrideClipByName(clip->GetName(), overrideClip, clearCompiled);
}

void ControllerOverrideAsset::OnSourceChanged() {
  ClearCompiledData();
  GetUsers().BroadcastNoData(kMessageControllerChanged);
}

void ControllerOverrideAsset::HandleSourceChanged(Object* receiver, int32_t, const MessagePayload&) {
  if (auto* asset = dynamic_cast<ControllerOverrideAsset*>(receiver)) asset->OnSourceChanged();
}

// All three messages lead to the same reaction, because a changed or released clip makes the
// bindings as outdated as a changed controller does.
void ControllerOverrideAsset::RegisterMessageHandlers() {
  MessageRegistry& registry = GetMessageRegistry();
  for (const MessageDescriptor* message : {&kMessageControllerChanged, &kMessageMotionChanged, &kMessageMotionReleased}) {
    registry.RegisterHandler(&typeInfo, *message, &HandleSourceChanged, nullptr);
  }
}

// Stores the reference and the pairs after the base class's fields. The bindings are not stored;
// CompleteSetup builds them after loading.
template <class Archive>
void ControllerOverrideAsset::Transfer(Archive& archive) {
  ControllerAssetBase::Transfer(archive);
  archive.TransferReference(controller_, "controller");
  TransferArrayField(overrides_.pairs, "clips", archive);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(ControllerOverrideAsset)
ENGINE_INSTANTIATE_TRANSFERS(ControllerOverrideAsset);

// Can be called repeatedly: a class id that is already known ends the call before a second
// registration. The parent class is registered first because its type record is handed over as the
// parent below.
void RegisterControllerOverrideAssetClass() {
  TypeRegistry* registry = GetTypeRegistry();
  if (registry == nullptr || registry->IsFinalized()) return;
  RegisterControllerAssetBaseClass();
  AppendControllerMessages();
  if (FindTypeById(kClassIdControllerOverrideAsset) != nullptr) return;
  TypeRegistration registration =
      MakeTypeRegistration<ControllerOverrideAsset>(kClassIdControllerOverrideAsset, "ControllerOverrideAsset",
                                                    &ControllerAssetBase::typeInfo, &ControllerOverrideAsset::typeInfo);
  registration.initializeClass = &ControllerOverrideAsset::RegisterMessageHandlers;
  RegisterType(registration);
}
