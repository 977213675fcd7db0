/*
 * Binds a native component to an instance of a managed class and forwards engine events to that
 * instance's methods. A script asset or class leads BindScriptClass to a class record, in which
 * SlotMethod looks up each callback. BecameActive joins the update lists, the GUI and the camera,
 * which call back through RunListUpdate, CallGui and CallCameraImage; BecameInactive leaves them
 * again. Managed code can destroy the component during a callback, so methods save the object id
 * first and test Survives before going on. A read on a loading thread only stores the reference
 * and the captured fields, and CompleteSetup binds them later.
 */
#include "scripting/components/script_component.h"

#include <cstring>
#include <new>

#include "app/queries/audio_module_interface.h"
#include "foundation/reporting/report.h"
#include "foundation/system/platform_services.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/gui_module_interface.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/updates/timed_call_scheduler.h"
#include "render/lighting/cameras/camera.h"
#include "render/lighting/cameras/effects/image_effect_chain.h"
#include "render/textures/targets/render_target.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/assets/script_asset.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/coroutines/script_coroutines.h"
#include "scripting/messages/script_messages.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/serialization/deferred_managed_fields.h"
#include "scripting/serialization/managed_transfer_programs.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/object_pointer_transfers.h"

TypeInfo ScriptComponent::typeInfo;

namespace {

constexpr const char* kMissingScriptOwnerText = "a standalone script";

ScriptAsset* ResolveAsset(GlobalObjectId reference) {
  return reference != 0 ? AsScriptAsset(ResolveReadReference(reference, false)) : nullptr;
}

// The asset of the reference when it is loaded, without loading it.
ScriptAsset* LoadedAsset(GlobalObjectId reference) {
  return reference != 0 ? AsScriptAsset(FindRegisteredObjectById(reference)) : nullptr;
}

// The address of this function also identifies the pending call: BecameInactive cancels by object
// id and this pointer, so both places must name the same function.
uint32_t RunFirstUpdatePairCall(Object* target, void*) {
  if (ScriptComponent* component = IsScriptComponentObject(target)) component->RunFirstUpdatePair();
  return 1;
}

// The list is complete before the first operation runs, so binding or releasing scripts does not
// happen inside the enumeration. Its storage is given back by hand at the end.
template <class Operation>
void ForEachScriptComponent(Operation operation) {
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(&ScriptComponent::typeInfo, objects, 0);
  for (Object* object : objects) {
    if (ScriptComponent* component = IsScriptComponentObject(object)) operation(*component);
  }
  objects.FreeStorage();
}

}  // namespace

// The three list nodes point back to their component before BecameActive can link them. The
// coroutine list needs a valid empty head because the destructor stops coroutines even if none was
// started.
ScriptComponent::ScriptComponent(MemoryTag memoryTag, int32_t creationMode)
    : EnableableComponent(memoryTag, creationMode) {
  updateNode.owner = this;
  coroutines_.MakeEmptyHead();
  fixedUpdateNode.owner = this;
  lateUpdateNode.owner = this;
}

// Repeats steps of CleanupBeforeDestroy, for a component that never went through it. A second run
// finds the filter and record pointers already null. The captured fields are freed here in case
// CompleteSetup never took them.
ScriptComponent::~ScriptComponent() {
  DestroyAudioFilter();
  // Records that outlive the component (held by a pending wait or a managed object) lose their owner.
  StopAllCoroutines(this);
  UnlinkAll();
  DropClassRecord();
  FreeDeferredManagedFields(deferredFields_);
}

Object* ScriptComponent::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(ScriptComponent), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) ScriptComponent(memoryTag, creationMode) : nullptr;
}

// Needs callbacks as well as the record. BindScriptClass keeps the record of a class it refuses
// but leaves callbacks null, so such a component knows its class and still answers an empty method
// for every slot.
ManagedMethodRef ScriptComponent::SlotMethod(int32_t slot) const {
  return callbacks != nullptr && classRecord != nullptr ? classRecord->GetCallback(slot) : ManagedMethodRef{};
}

// Message methods sit behind the fixed callbacks in one table: message 3 is slot
// kFixedCallbackSlotCount + 3.
ManagedMethodRef ScriptComponent::GetMessageMethod(int32_t messageId) const {
  return SlotMethod(kFixedCallbackSlotCount + messageId);
}

bool ScriptComponent::IsSpecial() const { return classRecord != nullptr && classRecord->derivesFromSpecialBase != 0; }

// A component without an owner counts as inactive here, so a standalone script never passes this
// test.
bool ScriptComponent::EntityActive() const {
  Entity* owner = GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

ManagedObject* ScriptComponent::GetInstance() const { return GetScriptWrapper(); }

// The link must hold both ways: the component has a wrapper, and that wrapper still names this
// component as its native object.
bool ScriptComponent::IsInstanceAlive() const {
  ManagedObject* instance = GetScriptWrapper();
  return instance != nullptr && GetNativeObjectOfWrapper(instance) == this;
}

// The id must be saved before the managed call, since reading it from self afterwards could touch
// freed memory. The answer is also false when the component still exists but has lost its
// instance.
bool ScriptComponent::Survives(const ScriptComponent* self, GlobalObjectId id) {
  // The pointer is compared before anything of the object is touched: it may be gone.
  return FindRegisteredObjectById(id) == self && self->IsInstanceAlive();
}

ManagedClass* ScriptComponent::GetScriptClass() const { return classRecord != nullptr ? classRecord->scriptClass : nullptr; }
// Without a record the kind is -1, so IsStandaloneScript is false for an unbound component.
int32_t ScriptComponent::GetScriptKind() const { return classRecord != nullptr ? classRecord->kind : -1; }
int32_t ScriptComponent::GetExecutionOrder() const { return classRecord != nullptr ? classRecord->executionOrder : 0; }
bool ScriptComponent::IsStandaloneScript() const { return GetScriptKind() == kScriptClassStandalone; }

bool ScriptComponent::RunsAsSpecialScriptNow() const {
  return IsSpecial() && (classRecord->runsInAssetFiles != 0 || (GetObjectFlags() & kObjectFlagInAssetFile) == 0);
}

void ScriptComponent::ReportMissingScript() const {
  if (!GetGlobalModeFlag()) return;
  Entity* owner = GetOwner();
  ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(), "The script of %s is missing",
                  owner != nullptr ? owner->GetName() : kMissingScriptOwnerText);
}

// A reference that resolves to no asset is accepted, which allows clearing the script. A component
// on an entity refuses standalone scripts. Without an entity the current script decides: with
// none, any kind is accepted; a standalone one may not become a component script, and another kind
// may not become standalone.
bool ScriptComponent::IsScriptAssignable(GlobalObjectId reference) const {
  ScriptAsset* asset = ResolveAsset(reference);
  if (asset == nullptr) return true;
  const int32_t kind = asset->GetKind();
  if (GetOwner() != nullptr) return kind != kScriptClassStandalone;
  if (ResolveAsset(scriptReference) == nullptr) return true;
  if (GetScriptKind() == kScriptClassStandalone) return kind != kScriptClassComponent;
  return kind != kScriptClassStandalone;
}

// Drops the old wrapper and record, then takes the class from the asset if there is one and from
// scriptClass otherwise. An early return leaves the component without an instance, and callers see
// that through IsInstanceAlive.
void ScriptComponent::BindScriptClass(ManagedClass* scriptClass, ManagedObject* instance, ScriptAsset* asset) {
  if (GetScriptWrapper() != nullptr) SetScriptWrapper(nullptr);
  DropClassRecord();
  // Without a script manager no assembly is loaded: the component stays unbound.
  if (GetScriptManager() == nullptr) return;
  ScriptClassRecord* record =
      asset != nullptr
          ? GetOrCreateScriptClassRecord(asset->GetManagedClass(), asset->kindHint, GetObjectId(), asset->executionOrder)
          : GetOrCreateScriptClassRecord(scriptClass, 0, GetObjectId(), 0);
  if (record == nullptr) return;
  // This reference is given back in DropClassRecord, so each successful bind must be matched by
  // one drop.
  RetainAndRegisterScriptClassRecord(record);
  classRecord = record;
  CoreString fullName;
  GetScriptFullName(fullName);
  if (GetGlobalModeFlag() && !IsValidScriptClassKind(record->kind)) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(), "%s",
                    DescribeScriptClassKind(record->kind, fullName.CStr()).CStr());
  }
  if (!IsValidScriptClassKind(record->kind)) return;
  if (record->kind == kScriptClassStandalone && GetOwner() != nullptr) return;
  // Set only past both kind checks. Until then SlotMethod finds nothing, so a refused class runs
  // no callbacks.
  callbacks = record->callbacks.data;
  // The caller already has the managed object, for example one created from script, so it is
  // linked to this component and no second one is made.
  if (instance != nullptr) {
    BindScriptObject(instance, this);
    return;
  }
  ManagedObject* exception = nullptr;
  ManagedObject* made = NewScriptObjectForNativeConstructed(record->scriptClass, this, &exception);
  if (exception != nullptr) GetScriptRuntimeInterface().ReportScriptException(exception, GetObjectId());
  if (made == nullptr && GetGlobalModeFlag()) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, GetObjectId(), "The script %s could not be instantiated",
                    fullName.CStr());
  }
}

// An equal reference returns without rebinding, and instance is not used then. A refused one
// becomes 0 and still goes through the rebind, which removes the former script.
void ScriptComponent::SetScriptReference(GlobalObjectId reference, ManagedObject* instance) {
  if (reference == scriptReference) {
    if (classRecord == nullptr || classRecord->scriptClass == nullptr) ReportMissingScript();
    return;
  }
  if (IsScriptAssignable(reference)) {
    scriptReference = reference;
  } else {
    if (ScriptAsset* refused = ResolveAsset(reference)) refused->ReleaseClassRecord();
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                    "A standalone script cannot be put on the Entity '%s'", GetName());
    scriptReference = 0;
  }
  RebindFromReference(instance);
}

// Order matters: the old script is deactivated while its methods can still be found, then the
// class is exchanged, then the new script is activated.
void ScriptComponent::RebindFromReference(ManagedObject* instance) {
  ScriptAsset* asset = ResolveAsset(scriptReference);
  // An asset read with this component is not activated yet: it resolves its class now.
  if (asset != nullptr && asset->classRecord == nullptr) asset->ResolveClass();
  const GlobalObjectId id = GetObjectId();
  if (IsActiveAndEnabled()) {
    BecameInactive();
    // Only existence is tested, not Survives: a lost instance does not matter because the bind
    // below replaces it.
    if (FindRegisteredObjectById(id) != this) return;
  }
  BindScriptClass(asset != nullptr ? asset->GetManagedClass() : nullptr, instance, asset);
  // Asked again instead of remembered, because the callbacks of the deactivation may have disabled
  // the component.
  if (IsActiveAndEnabled()) BecameActive();
}

// Searches only assets that are already loaded. The first one with this class decides: if its kind
// is not valid the answer is null and the search does not go on.
ScriptAsset* FindScriptAssetForClass(ManagedClass* scriptClass) {
  ScriptManager* manager = GetScriptManager();
  if (manager == nullptr || scriptClass == nullptr) return nullptr;
  for (GlobalObjectId id : manager->scripts) {
    ScriptAsset* asset = LoadedAsset(id);
    if (asset == nullptr || asset->GetManagedClass() != scriptClass) continue;
    if (!IsValidScriptClassKind(asset->GetKind())) {
      ReportFormatted(kReportError, __FILE__, __LINE__, id, "The script asset of %s is not usable",
                      asset->className.CStr());
      return nullptr;
    }
    return asset;
  }
  return nullptr;
}

// Prefers the asset that stands for the class, so the component gets a reference it can save. Only
// without such an asset is the class bound directly. A null class is reported and leaves the
// current binding alone.
void ScriptComponent::SetScriptClass(ManagedClass* scriptClass, ManagedObject* instance) {
  if (scriptClass == nullptr) {
    ReportMissingScript();
    return;
  }
  if (ScriptAsset* asset = FindScriptAssetForClass(scriptClass)) {
    SetScriptReference(asset->GetObjectId(), instance);
    return;
  }
  const GlobalObjectId id = GetObjectId();
  const bool active = IsActiveAndEnabled();
  if (active) {
    BecameInactive();
    if (FindRegisteredObjectById(id) != this) return;
  }
  BindScriptClass(scriptClass, instance, ResolveAsset(scriptReference));
  if (active && IsActiveAndEnabled()) BecameActive();
}

// The reference is copied when its asset has a class; otherwise the other component's class is
// taken directly, which covers scripts that were bound without an asset.
void ScriptComponent::CopyScriptFrom(const ScriptComponent& other) {
  if (ScriptAsset* asset = ResolveAsset(other.scriptReference); asset != nullptr && asset->GetManagedClass() != nullptr) {
    SetScriptReference(other.scriptReference, nullptr);
  } else {
    SetScriptClass(other.GetScriptClass(), nullptr);
  }
}

// Both members are cleared before the release, so the component no longer points at the record
// while it is given up.
void ScriptComponent::DropClassRecord() {
  callbacks = nullptr;
  if (classRecord == nullptr) return;
  ScriptClassRecord* old = classRecord;
  classRecord = nullptr;
  ReleaseScriptClassRecord(old);
}

// Leaves scriptReference in place, which is what RebindAllScriptComponents later uses to bind the
// component again.
void ScriptComponent::ReleaseScript() {
  if (GetScriptWrapper() != nullptr) SetScriptWrapper(nullptr);
  DropClassRecord();
}

ManagedMethodRef ScriptComponent::FindScriptMethod(const char* methodName) const {
  if (!IsInstanceAlive() || GetScriptClass() == nullptr) return {};
  return FindManagedMethodInHierarchy(GetScriptClass(), methodName, 1);
}

// True means that a method was found and called. It is true even if the method raised, as the
// result of CallCallback is not passed on.
bool ScriptComponent::CallMethodByName(const char* methodName) {
  if (!IsInstanceAlive()) return false;
  ManagedMethodRef method = FindManagedMethodInHierarchy(GetScriptClass(), methodName, 4);
  if (method.IsEmpty()) return false;
  CallCallback(method);
  return true;
}

void ScriptComponent::CallCallbackIfActive(int32_t slot) {
  const ManagedMethodRef method = SlotMethod(slot);
  if (method.IsEmpty() || !EntityActive() || !IsInstanceAlive()) return;
  ManagedMethodCall call;
  call.ConstructForObject(GetScriptWrapper(), method.method, method.IsInstance());
  call.contextObjectId = GetObjectId();
  ManagedObject* exception = nullptr;
  call.InvokeDefault(&exception);
}

// Having nothing to call counts as success. False means only that the method raised, so callers
// can treat it as a failed callback.
bool ScriptComponent::CallCallback(ManagedMethodRef method) {
  if (method.IsEmpty() || !IsInstanceAlive()) return true;
  ManagedMethodCall call;
  call.ConstructForObject(GetScriptWrapper(), method.method, method.IsInstance());
  call.contextObjectId = GetObjectId();
  ManagedObject* exception = nullptr;
  call.InvokeChecked(&exception);
  return exception == nullptr;
}

// The mark is set before the first call, so an activation caused by the awake callback itself does
// not run it again. The result of the awake call is ignored, whereas a failed initialize call
// disables the component if it still exists.
void ScriptComponent::RunFirstActivation() {
  const GlobalObjectId id = GetObjectId();
  awakeDone = 1;
  CallSlot(kSlotAwake);
  if (!Survives(this, id)) return;
  const bool initialized = CallSlot(kSlotInitialize);
  if (!initialized && Survives(this, id)) SetEnabled(false);
}

// Finishes a bind left over from a loading thread, then decides which first callbacks are due.
// Each managed call is followed by a Survives test, because the component may be gone by then.
void ScriptComponent::CompleteSetup(int32_t flags) {
  const GlobalObjectId id = GetObjectId();
  if (bindPending != 0) {
    bindPending = 0;
    // The loading thread stored the reference unchecked, so the test that SetScriptReference makes
    // is repeated here before the bind.
    if (!IsScriptAssignable(scriptReference)) {
      ReportFormatted(kReportError, __FILE__, __LINE__, id, "A standalone script cannot be put on the Entity '%s'",
                      GetName());
      scriptReference = 0;
    }
    RebindFromReference(nullptr);
    if (FindRegisteredObjectById(id) != this) return;
    // The component gives up the captured fields before they are applied. With the member cleared,
    // the destructor and a later read no longer free them.
    DeferredManagedFields* fields = deferredFields_;
    deferredFields_ = nullptr;
    ApplyDeferredManagedFields(fields, GetInstance(), GetScriptClass(), classRecord, "ScriptComponent");
  }
  // Comes after the bind because GetComponentFlags answers 0 until the instance and its record are
  // in place.
  if (Entity* owner = GetOwner()) owner->UpdateCombinedComponentFlags();
  if (!IsInstanceAlive()) {
    UpdateActiveState(flags);
    return;
  }
  const bool special = IsSpecial();
  if ((flags & kActivationAnimatedFields) != 0 && EntityActive() && !special) {
    CallCallbackIfActive(kSlotAnimatedFieldsChanged);
    if (!Survives(this, id)) return;
  }
  // The ordinary enabled case. The first activation is left to BecameActive, which runs it when
  // awakeDone is still 0.
  if (!special && GetEnabled() && EntityActive()) {
    UpdateActiveState(flags);
    return;
  }
  // Three cases reach the first activation here. In a, an ordinary component is disabled on an
  // active entity, as an enabled one has already returned above. In b the script is standalone and
  // has no active entity; in c it is special, enabled and allowed to run where it lies.
  const bool a = !special && awakeDone == 0 && EntityActive();
  const bool b = awakeDone == 0 && !special && GetScriptKind() == kScriptClassStandalone;
  const bool c = special && (classRecord->runsInAssetFiles != 0 || (GetObjectFlags() & kObjectFlagInAssetFile) == 0) &&
                 awakeDone == 0 && GetEnabled();
  if (a || b || c) {
    RunFirstActivation();
    if (!Survives(this, id)) return;
    // Case a stays disabled, so it is woken without the enable callback. The other two get it
    // here: BecameActive returns early for special scripts and asks for an active entity before
    // calling the slot.
    if (b || c) {
      CallSlot(kSlotEnable);
      if (!Survives(this, id)) return;
    }
  }
  UpdateActiveState(flags);
}

// Joins only what the class has a callback for, so a script without an update method costs the
// frame pass nothing. First activation and the enable callback come after the joining.
void ScriptComponent::BecameActive() {
  if (!IsInstanceAlive() || IsSpecial()) return;
  const GlobalObjectId id = GetObjectId();
  if (HasSlot(kSlotStart) || HasSlot(kSlotFirstUpdate)) {
    // Scheduled at each activation, not just the first. Once the pair has run, RunFirstUpdatePair
    // returns at once on firstUpdateDone.
    ScheduleTimedCall(&RunFirstUpdatePairCall, id, kFirstUpdateDelay, nullptr, 0.0f, nullptr, kFirstUpdateCallFlags);
  }
  const int32_t order = GetExecutionOrder();
  if (HasSlot(kSlotUpdate)) {
    if (OrderedListRegistry* registry = GetFrameUpdateRegistry()) registry->Link(&updateNode, order);
  }
  if (HasSlot(kSlotFixedUpdate)) {
    if (OrderedListRegistry* registry = GetFixedStepUpdateRegistry()) registry->Link(&fixedUpdateNode, order);
  }
  if (HasSlot(kSlotLateUpdate)) {
    if (OrderedListRegistry* registry = GetLateUpdateRegistry()) registry->Link(&lateUpdateNode, order);
  }
  JoinGui();
  JoinCameraImageEffects(true);
  // The camera list and the audio filter chain join when their modules exist.
  if (awakeDone == 0) {
    RunFirstActivation();
    // A script may disable itself while waking, or be disabled by a failed initialize call. It
    // then gets no enable callback from here.
    if (!Survives(this, id) || !GetEnabled()) return;
  }
  if (HasSlot(kSlotEnable)) {
    CallCallbackIfActive(kSlotEnable);
    if (!Survives(this, id) || !GetEnabled()) return;
  }
}

// Also called for components that joined only some of the lists or none, so unlinking a node that
// is not linked must stay harmless.
void ScriptComponent::UnlinkAll() {
  OrderedListRegistry::Unlink(&updateNode);
  OrderedListRegistry::Unlink(&fixedUpdateNode);
  OrderedListRegistry::Unlink(&lateUpdateNode);
  guiParticipant.Unlink();
}

// The participant is filled in before it is registered, since the GUI module calls CallGui through
// it and finds the component in its owner field.
void ScriptComponent::JoinGui() {
  GuiModuleInterface* gui = GetGuiModuleInterface();
  if (gui == nullptr || !HasSlot(kSlotInterface)) return;
  guiParticipant.owner = this;
  guiParticipant.call = &ScriptComponent::CallGui;
  guiParticipant.displayMask = static_cast<uint32_t>(guiClassToken);
  guiParticipant.usesLayout = guiFlag;
  gui->RegisterParticipant(&guiParticipant);
}

// Static because the GUI module holds only the participant. The method is looked up at each call,
// so a component that has since lost its class answers false.
bool ScriptComponent::CallGui(GuiParticipant* participant, bool layout, int32_t modeValue, int32_t display) {
  auto* self = static_cast<ScriptComponent*>(participant->owner);
  GuiModuleInterface* gui = GetGuiModuleInterface();
  if (gui == nullptr || self == nullptr) return false;
  const ManagedMethodRef method = self->SlotMethod(kSlotInterface);
  if (method.IsEmpty()) return false;
  ControlIdList* list = participant->getList != nullptr ? participant->getList(participant) : nullptr;
  GlobalObjectId reference = self->GetObjectId();
  return gui->CallGuiMethod(display, list, layout, modeValue, method, reference);
}

// The component leaves the lists and the camera before any managed code runs. Disable and unload
// are called only if the awake callback has run, and in that order.
void ScriptComponent::BecameInactive() {
  UnlinkAll();
  // Always left, the instance gone or not: the camera must not keep calling this component.
  JoinCameraImageEffects(false);
  if (IsSpecial() || !IsInstanceAlive()) return;
  const GlobalObjectId id = GetObjectId();
  if (HasSlot(kSlotDisable) && awakeDone != 0) {
    CallSlot(kSlotDisable);
    if (!Survives(this, id)) return;
  }
  if (HasSlot(kSlotUnload) && awakeDone != 0) {
    CallSlot(kSlotUnload);
    if (!Survives(this, id)) return;
  }
  // If the first update has not happened yet, firstUpdateDone stays 0 and the next activation
  // schedules the pair again.
  if (HasSlot(kSlotStart) || HasSlot(kSlotFirstUpdate)) {
    if (TimedCallScheduler* scheduler = GetTimedCallScheduler()) {
      scheduler->Cancel(id, &RunFirstUpdatePairCall, nullptr, nullptr);
    }
  }
}

// Does nothing unless the owner also has a camera. Joining additionally needs the image callback,
// while leaving does not.
void ScriptComponent::JoinCameraImageEffects(bool join) {
  Entity* owner = GetOwner();
  auto* camera = owner != nullptr ? static_cast<Camera*>(FindComponentOfType(owner, &Camera::typeInfo)) : nullptr;
  if (camera == nullptr) return;
  if (!join) {
    // Entries match by component and call alone, so leaving needs no managed method.
    camera->RemoveImageEffect(ImageEffectEntry{this, &ScriptComponent::CallCameraImage, 0, 0});
    return;
  }
  const ManagedMethodRef method = SlotMethod(kSlotCameraImage);
  if (method.IsEmpty()) return;
  // The method's attributes choose the effect's format switch and its stage.
  const CommonManagedTypes& types = GetCommonManagedTypes();
  const auto marked = [&](ManagedClass* attribute) {
    return attribute != nullptr && MethodHasAttribute(method.method, nullptr, attribute);
  };
  // A method marked only with the opaque attribute gives 0 and 1 for the last two members. An
  // attribute class that is not available counts as not marked.
  const ImageEffectEntry entry{this, &ScriptComponent::CallCameraImage,
                               static_cast<uint8_t>(marked(types.imageEffectFormatAttribute) ? 1 : 0),
                               static_cast<uint8_t>(marked(types.imageEffectOpaqueAttribute) ? 1 : 0)};
  camera->AddImageEffect(entry);
}

void ScriptComponent::CallCameraImage(Object* component, RenderTarget* source, RenderTarget* destination) {
  auto* self = static_cast<ScriptComponent*>(component);
  if (self == nullptr || self->IsSpecial() || !self->IsInstanceAlive()) return;
  const GlobalObjectId id = self->GetObjectId();
  // A camera can render before the first update has run, so the pair is run here first. The image
  // method is looked up afterwards, as the pair may have changed the binding.
  self->RunFirstUpdatePair();
  if (!Survives(self, id)) return;
  const ManagedMethodRef method = self->SlotMethod(kSlotCameraImage);
  if (method.IsEmpty()) return;
  ManagedMethodCall call;
  call.ConstructForObject(self->GetScriptWrapper(), method.method, method.IsInstance());
  call.contextObjectId = id;
  // A null destination is the back buffer: the method sees null.
  call.AddManagedObject(source != nullptr ? GetOrCreateScriptObject(source) : nullptr);
  call.AddManagedObject(destination != nullptr ? GetOrCreateScriptObject(destination) : nullptr);
  ManagedObject* exception = nullptr;
  call.InvokeDefault(&exception);
}

// Reached from the timed call, from RunListUpdate and from CallCameraImage, whichever comes first.
// The mark is set before the calls, so a nested entry returns and the pair runs once.
void ScriptComponent::RunFirstUpdatePair() {
  if (firstUpdateDone != 0 || !IsInstanceAlive()) return;
  firstUpdateDone = 1;
  const GlobalObjectId id = GetObjectId();
  // Both may be coroutines.
  StartCallbackCoroutine(this, SlotMethod(kSlotFirstUpdate), nullptr);
  if (!Survives(this, id)) return;
  StartCallbackCoroutine(this, SlotMethod(kSlotStart), nullptr);
}

void ScriptComponent::RunListUpdate(int32_t slot) {
  if (IsSpecial() || !IsInstanceAlive()) return;
  // The common case, every frame after the first: no managed call before the slot's own.
  if (firstUpdateDone == 0) {
    const GlobalObjectId id = GetObjectId();
    RunFirstUpdatePair();
    if (!Survives(this, id)) return;
  }
  if (!IsMainThreadAttached()) {
    CallCallbackIfActive(slot);  // the general call, which reports the unattached thread
    return;
  }
  // The list passes run every frame for every component: the slot's method is invoked straight on
  // the instance, with the same checks as CallCallbackIfActive and no call record built. Nothing
  // follows the call, so nothing needs the re-check.
  // A linked component is active and enabled (both unlink it); the cached state says so without
  // reading the Entity.
  const ManagedMethodRef method = SlotMethod(slot);
  if (method.IsEmpty() || !IsActiveAndEnabled()) return;
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeInvokeMethod(method.method, GetScriptWrapper(), nullptr, &exception);
  // An exception is reported and not passed on, so the list pass continues with the next
  // component.
  if (exception != nullptr) GetScriptRuntimeInterface().ReportScriptException(exception, GetObjectId());
}

bool ScriptComponent::IsMainThreadAttached() {
  // The main thread stays attached from the runtime's start to its end, so its one positive answer
  // is kept; other threads are asked each time.
  static thread_local bool mainAttached = false;
  if (mainAttached) return true;
  if (!IsMainThread() || gScriptRuntimeApi.RuntimeThreadCurrent == nullptr ||
      gScriptRuntimeApi.RuntimeThreadCurrent() == nullptr) {
    return false;
  }
  mainAttached = true;
  return true;
}

void ScriptComponent::FrameUpdate() { RunListUpdate(kSlotUpdate); }
void ScriptComponent::LateFrameUpdate() { RunListUpdate(kSlotLateUpdate); }
void ScriptComponent::FixedStepUpdate() { RunListUpdate(kSlotFixedUpdate); }

// Runs its callbacks at most once; a second notification is only reported. A script that was never
// woken gets no destroy callback, for example one whose entity was never active.
void ScriptComponent::OnOwnerWillBeDestroyed() {
  if (destroyNotified != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "The script component of '%s' is destroyed twice",
                    GetName());
    return;
  }
  destroyNotified = 1;
  if (!IsInstanceAlive() || awakeDone == 0) return;
  const GlobalObjectId id = GetObjectId();
  // A standalone script has no entity whose deactivation would bring these two callbacks, so they
  // are sent here, ahead of destroy.
  if (IsStandaloneScript()) {
    CallSlot(kSlotDisable);
    if (!Survives(this, id)) return;
    CallSlot(kSlotUnload);
    if (!Survives(this, id)) return;
  }
  CallSlot(kSlotDestroy);
}

// Calls disable and unload for standalone scripts and for special ones allowed to run; ordinary
// scripts on entities get nothing here. After those calls, false tells the caller that the
// component or its instance is gone.
bool ScriptComponent::NotifyUnload() {
  if (!IsInstanceAlive() || ResolveAsset(scriptReference) == nullptr) return true;
  const GlobalObjectId id = GetObjectId();
  if ((IsStandaloneScript() && !IsSpecial()) || RunsAsSpecialScriptNow()) {
    CallSlot(kSlotDisable);
    if (Survives(this, id)) CallSlot(kSlotUnload);
  }
  return Survives(this, id);
}

void ScriptComponent::RunNamedNotification() {
  if (IsInstanceAlive() && !GetGlobalModeFlag()) CallMethodByName(kScriptNotificationMethodName);
}

// Coroutines end here even if the component was not active. BecameInactive does not stop them, so
// merely disabling a component leaves them running.
void ScriptComponent::Deactivate(int32_t flags) {
  StopAllCoroutines(this);
  DeactivateIfActive(flags);
}

// The filter is created on first demand, and only for a script that has the audio read method.
// PeekFilterUnit never creates one.
EffectUnit* ScriptComponent::GetOrCreateFilterUnit() {
  AudioModuleInterface* audio = GetAudioModuleInterface();
  if (audio == nullptr) return nullptr;
  if (audioFilter_ == nullptr) {
    if (FindScriptMethod(kAudioReadMethodName).IsEmpty()) return nullptr;
    audioFilter_ = audio->CreateScriptFilterWrapper(this);
    if (audioFilter_ == nullptr) return nullptr;
  }
  return static_cast<EffectUnit*>(audio->GetScriptFilterUnit(audioFilter_));
}

EffectUnit* ScriptComponent::PeekFilterUnit() const {
  AudioModuleInterface* audio = GetAudioModuleInterface();
  if (audio == nullptr || audioFilter_ == nullptr) return nullptr;
  return static_cast<EffectUnit*>(audio->PeekScriptFilterUnit(audioFilter_));
}

// The member is cleared first, so a repeated call from the destructor finds nothing left to
// destroy.
void ScriptComponent::DestroyAudioFilter() {
  void* filter = audioFilter_;
  audioFilter_ = nullptr;
  if (filter == nullptr) return;
  if (AudioModuleInterface* audio = GetAudioModuleInterface()) audio->DestroyScriptFilterWrapper(filter);
}

// Whatever can still call into the component is cut off before the base class cleans up.
void ScriptComponent::CleanupBeforeDestroy() {
  DestroyAudioFilter();
  StopAllCoroutines(this);
  UnlinkAll();
  DropClassRecord();
  EnableableComponent::CleanupBeforeDestroy();
}

// On an entity the name comes from the base class; name_ is used only by scripts without an owner.
// SetName makes the same choice, so the two must change together.
const char* ScriptComponent::GetName() const {
  if (GetOwner() != nullptr) return Component::GetName();
  return name_.CStr();
}

void ScriptComponent::SetName(const char* text) {
  if (GetOwner() != nullptr) {
    Component::SetName(text);
  } else {
    name_.Assign(text != nullptr ? text : "");
  }
}

// Reports as bits which built-in messages the script handles. A script handling positions 5 and 35
// gives 0x1 | 0x40 = 0x41. Positions 3 and 4 share the bit 0x2, so either one sets it.
uint32_t ScriptComponent::GetComponentFlags() const {
  if (!IsInstanceAlive() || classRecord == nullptr) return 0;
  // Positions of the built-in list, whose ids come from the numbering by name.
  auto handles = [this](int32_t position) {
    const int32_t id = GetBuiltinMessage(position).messageId;
    return id >= 0 && !classRecord->GetMessageMethod(id).IsEmpty();
  };
  uint32_t flags = 0;
  if (handles(2)) flags |= 0x200;
  if (handles(3) || handles(4)) flags |= 0x2;
  if (handles(5)) flags |= 0x1;
  if (handles(30)) flags |= 0x10;
  if (handles(35)) flags |= 0x40;
  if (handles(37)) flags |= 0x80;
  if (handles(6) || handles(7) || handles(8)) flags |= 0x100;
  return flags;
}

// The asset's name comes first, so a script whose class could not be found can still be named.
// Only a loaded asset is used, so asking for the name loads nothing.
void ScriptComponent::GetScriptClassName(CoreString& out) const {
  if (ScriptAsset* asset = LoadedAsset(scriptReference)) {
    out.Assign(asset->className.CStr());
  } else if (ManagedClass* scriptClass = GetScriptClass()) {
    out.Assign(gScriptRuntimeApi.RuntimeClassGetName(scriptClass));
  } else {
    out.Assign("");
  }
}

void ScriptComponent::GetScriptFullName(CoreString& out) const {
  if (ScriptAsset* asset = LoadedAsset(scriptReference)) {
    asset->GetFullClassName(out);
    return;
  }
  out.Assign("");
  ManagedClass* scriptClass = GetScriptClass();
  if (scriptClass == nullptr) return;
  const char* nameSpace = gScriptRuntimeApi.RuntimeClassGetNamespace(scriptClass);
  // A class without a namespace gives its bare name, with no separator in front.
  if (nameSpace != nullptr && nameSpace[0] != '\0') {
    out.Append(nameSpace);
    out.PushBack(kFullClassNameSeparator);
  }
  out.Append(gScriptRuntimeApi.RuntimeClassGetName(scriptClass));
}

template <class Archive>
void ScriptComponent::Transfer(Archive& archive) {
  EnableableComponent::Transfer(archive);
  // A copy is transferred, not the member. If the new value were already in scriptReference,
  // SetScriptReference would find it equal and return without binding.
  GlobalObjectId reference = scriptReference;
  archive.TransferReference(reference, kScriptComponentScriptField, kFieldCarried, kScriptAssetReferenceTypeName);
  archive.Transfer(name_, kScriptComponentNameField, kFieldCarried);
  archive.Align();
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    if (archive.writeBack && reference != scriptReference) SetScriptReference(reference, nullptr);
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader ||
                       kKind == ArchiveKind::kNamedFieldReader) {
    if (IsMainThread()) {
      // Binding at once creates the instance, which the transfer of its fields at the end of this
      // function needs.
      SetScriptReference(reference, nullptr);
    } else {
      // A loading thread runs no managed code: the activation on the main thread binds, and reads
      // the instance's fields kept from here.
      scriptReference = reference;
      bindPending = 1;
      // A second read before CompleteSetup replaces the earlier capture, which has to be freed
      // first.
      FreeDeferredManagedFields(deferredFields_);
      deferredFields_ = CaptureManagedFields(archive);
      return;
    }
  }
  // The instance's own fields follow, through the transfer programs of its class.
  ManagedObject* instance = GetInstance();
  if (instance == nullptr) return;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    // The description places the instance's fields in the second range: animation binds them by
    // their offsets in the managed object, which holds still under its pinned handle.
    archive.SetSecondRange(instance, GetManagedInstanceExtent(GetScriptClass()));
  }
  TransferManagedObject(archive, instance, GetScriptClass(), classRecord);
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ScriptComponent, "ScriptComponent")
ENGINE_INSTANTIATE_TRANSFERS(ScriptComponent);

// Walks up the type chain, so classes derived from ScriptComponent are accepted too. A null object
// gives null.
ScriptComponent* IsScriptComponentObject(Object* object) {
  if (object == nullptr) return nullptr;
  for (const TypeInfo* type = GetTypeInfoOfObject(object); type != nullptr; type = type->parent) {
    if (type == &ScriptComponent::typeInfo) return static_cast<ScriptComponent*>(object);
  }
  return nullptr;
}

// Accepts the short or the full class name. The first loaded asset wins, so a short name shared by
// two namespaces gives the one listed earlier in the manager.
ScriptAsset* FindScriptAssetByClassName(const char* name) {
  ScriptManager* manager = GetScriptManager();
  if (manager == nullptr || name == nullptr) return nullptr;
  CoreString full;
  for (GlobalObjectId id : manager->scripts) {
    ScriptAsset* asset = LoadedAsset(id);
    if (asset == nullptr) continue;
    if (std::strcmp(asset->className.CStr(), name) == 0) return asset;
    asset->GetFullClassName(full);
    if (std::strcmp(full.CStr(), name) == 0) return asset;
  }
  return nullptr;
}

ManagedObject* CreateStandaloneScriptObject(ManagedClass* scriptClass, bool activate, ManagedObject* instance) {
  if (scriptClass == nullptr) return nullptr;
  Object* object = CreateObjectOfType(&ScriptComponent::typeInfo, 0, kMemoryTagScriptComponent, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "A standalone script object could not be made");
    return nullptr;
  }
  auto* component = static_cast<ScriptComponent*>(object);
  component->SetScriptClass(scriptClass, instance);
  // The class is bound before these steps, so the callbacks run by CompleteSetup find an instance.
  // Without activate the object is returned bound but not yet woken.
  if (activate) {
    component->ResetToDefaults();
    component->InitializeAfterReset();
    component->CompleteSetup(kSetupCreatedAtRunTime);
  }
  return component->GetInstance();
}

void ReleaseAllScriptComponents() {
  ForEachScriptComponent([](ScriptComponent& component) { component.ReleaseScript(); });
}

void RebindAllScriptComponents() {
  ForEachScriptComponent([](ScriptComponent& component) {
    // Only components with a script reference are bound again; one bound by its class alone has no
    // asset to resolve it from.
    if (component.GetScriptReference() != 0) component.RebindFromReference(nullptr);
  });
}

bool DefineScriptComponentClass() {
  return DefineCoreClass(kClassIdScriptComponent, {&ScriptComponent::typeInfo, &ScriptComponent::Create,
                                                   static_cast<int32_t>(sizeof(ScriptComponent)),
                                                   &RegisterScriptMessageHandlers, nullptr, nullptr});
}
