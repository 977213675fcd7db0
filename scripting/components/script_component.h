// ScriptComponent (class 114): runs one managed script object. On an Entity it is the behaviour
// component: it owns the managed instance of a script class, binds it through the class's shared
// ScriptClassRecord, joins the per-frame, fixed-step and late update lists for the callbacks the class
// defines, and calls the callbacks at their moments (first activation, activation and deactivation,
// the updates, the once-only first-update pair, destruction). Without an Entity it holds a standalone
// script object. Every step that calls managed code checks afterwards that the component and its
// instance still live: a callback may destroy either. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/entities/enableable_component.h"
#include "objects/interfaces/gui_participant.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "objects/updates/ordered_update_registries.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/coroutines/coroutine_list.h"

struct ScriptClassRecord;
struct DeferredManagedFields;
class ScriptAsset;
class RenderTarget;

constexpr MemoryTag kMemoryTagScriptComponent = 50;
// The delay of the first-update timed call (seconds): the next phase that runs timed calls.
constexpr float kFirstUpdateDelay = 0.0f;
// The timed call's phases: frame start, frame and fixed step.
constexpr uint32_t kFirstUpdateCallFlags = 7;
// ObjectFlags bit of objects that belong to an asset file.
constexpr uint32_t kObjectFlagInAssetFile = 1u << 20;
// Stored field names.
constexpr const char* kScriptComponentScriptField = "script";
constexpr const char* kScriptComponentNameField = "name";
constexpr const char* kScriptAssetReferenceTypeName = "Ref<ScriptAsset>";
// The method the named notification calls.
constexpr const char* kScriptNotificationMethodName = "OnEngineNotification";

// Callback slots the component calls by number.
enum ScriptCallbackSlot : int32_t {
  kSlotUpdate = 0,
  kSlotLateUpdate = 1,
  kSlotFixedUpdate = 2,
  kSlotInitialize = 3,
  kSlotAwake = 4,
  kSlotDrawOverlay = 7,
  kSlotEnable = 8,
  kSlotDisable = 9,
  kSlotUnload = 10,
  kSlotStart = 11,
  kSlotFirstUpdate = 12,
  kSlotCameraImage = 13,
  kSlotInterface = 15,
  kSlotNetworkState = 17,
  kSlotDestroy = 19,
  kSlotAnimatedFieldsChanged = 21,
};
// The activation flag that asks for the animated-fields callback.
constexpr int32_t kActivationAnimatedFields = 0x10;

class EffectUnit;
// The managed method a script class gives to process the audio passing through its entity.
constexpr char kAudioReadMethodName[] = "ProcessAudio";

class ScriptComponent : public EnableableComponent {
 public:
  // With a camera-image method, the script is one of its entity's camera's image effects while it
  // is active (added with join, else taken out); a camera added later joins through this too.
  void JoinCameraImageEffects(bool join);
  ScriptComponent(MemoryTag memoryTag, int32_t creationMode);
  ~ScriptComponent() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Object operations.
  void CleanupBeforeDestroy() override;
  void CompleteSetup(int32_t flags) override;
  void Deactivate(int32_t flags) override;
  const char* GetName() const override;
  void SetName(const char* text) override;
  uint32_t GetComponentFlags() const override;
  // Whether the GUI method also runs its layout pass; a component already taking part follows at once.
  bool UsesGuiLayout() const { return guiFlag != 0; }
  void SetUsesGuiLayout(bool value) {
    guiFlag = value ? 1 : 0;
    guiParticipant.usesLayout = guiFlag;
  }
  // Will-destroy: the destruction callbacks, once.
  void OnOwnerWillBeDestroyed() override;
  void FrameUpdate() override;
  void FixedStepUpdate() override;
  void LateFrameUpdate() override;
  void BecameActive() override;
  void BecameInactive() override;

  // Binding.
  void SetScriptReference(GlobalObjectId reference, ManagedObject* instance);
  // Binds again to the stored reference's asset (after the assemblies were loaded again).
  void RebindFromReference(ManagedObject* instance);
  void SetScriptClass(ManagedClass* scriptClass, ManagedObject* instance);
  void CopyScriptFrom(const ScriptComponent& other);
  bool IsScriptAssignable(GlobalObjectId reference) const;
  void BindScriptClass(ManagedClass* scriptClass, ManagedObject* instance, ScriptAsset* asset);
  // Before the assemblies are unloaded: the instance detached, the record released.
  void ReleaseScript();

  ManagedClass* GetScriptClass() const;
  int32_t GetScriptKind() const;
  int32_t GetExecutionOrder() const;
  bool IsStandaloneScript() const;
  // The script class derives from the special script base (such scripts get no messages).
  bool IsSpecial() const;
  // The handler of the engine message bound in the class's callback table; empty when none.
  ManagedMethodRef GetMessageMethod(int32_t messageId) const;
  // The method of a fixed callback slot; empty without one.
  ManagedMethodRef GetSlotMethod(int32_t slot) const { return SlotMethod(slot); }
  bool RunsAsSpecialScriptNow() const;
  GlobalObjectId GetScriptReference() const { return scriptReference; }
  // The managed instance, or null; it lives while its native field points at this component.
  ManagedObject* GetInstance() const;
  bool IsInstanceAlive() const;

  // Calls.
  ManagedMethodRef FindScriptMethod(const char* methodName) const;
  bool CallMethodByName(const char* methodName);
  void CallCallbackIfActive(int32_t slot);
  bool CallCallback(ManagedMethodRef method);
  bool CallSlot(int32_t slot) { return CallCallback(SlotMethod(slot)); }
  // The once-only first-update pair (slot 12, then 11).
  void RunFirstUpdatePair();
  // The unload notification of objects deleted in the background together: whether the instance lives.
  bool NotifyUnload();
  void RunNamedNotification();

  void GetScriptClassName(CoreString& out) const;
  void GetScriptFullName(CoreString& out) const;

  // The running coroutines, oldest first.
  CoroutineListNode& GetCoroutineList() { return coroutines_; }
  const CoroutineListNode& GetCoroutineList() const { return coroutines_; }

  bool IsAwakeDone() const { return awakeDone != 0; }
  // The component's place among the GUI's participants (linked while active with a GUI method).
  const GuiParticipant& GetGuiParticipant() const { return guiParticipant; }
  bool IsFirstUpdateDone() const { return firstUpdateDone != 0; }

  // The audio filter of a class with the audio-read method: made through the audio module on first
  // use, destroyed with the component. The unit (an engine effect unit) or null.
  EffectUnit* GetOrCreateFilterUnit();
  EffectUnit* PeekFilterUnit() const;
  void* GetAudioFilter() const { return audioFilter_; }
  void DestroyAudioFilter();

  static TypeInfo typeInfo;

 private:
  ManagedMethodRef SlotMethod(int32_t slot) const;
  bool HasSlot(int32_t slot) const { return !SlotMethod(slot).IsEmpty(); }
  bool EntityActive() const;
  // First activation: slot 4, then slot 3; an exception of slot 3 disables the component.
  void RunFirstActivation();
  void UnlinkAll();
  void JoinGui();
  static void CallCameraImage(Object* component, RenderTarget* source, RenderTarget* destination);
  static bool CallGui(GuiParticipant* participant, bool layout, int32_t modeValue, int32_t display);
  void DropClassRecord();
  // The three list updates: the first-update pair, then the slot's callback.
  void RunListUpdate(int32_t slot);
  // The calling thread is the main thread and the runtime has attached it.
  static bool IsMainThreadAttached();
  // The component and its instance both still live (id is the component's own).
  // Static, so that it can be asked of a component a callback destroyed.
  static bool Survives(const ScriptComponent* self, GlobalObjectId id);
  void ReportMissingScript() const;

  // What the list passes read comes first, so that a pass touches few of each component's lines.
  OrderedListNode updateNode;
  ScriptClassRecord* classRecord = nullptr;
  const ManagedMethodRef* callbacks = nullptr;
  uint8_t firstUpdateDone = 0;
  uint8_t awakeDone = 0;
  GlobalObjectId scriptReference = 0;
  OrderedListNode fixedUpdateNode;
  OrderedListNode lateUpdateNode;
  CoreString name_;
  int32_t guiClassToken = 1;
  uint8_t guiFlag = 1;
  // In the GUI's participant list while active with a GUI method.
  GuiParticipant guiParticipant;
  uint8_t destroyNotified = 0;
  // Read on a loading thread: the binding waits for the activation.
  uint8_t bindPending = 0;
  // The instance's stored fields read on a loading thread, read into it once it is bound.
  DeferredManagedFields* deferredFields_ = nullptr;
  CoroutineListNode coroutines_;
  // The audio module's filter wrapper, or null.
  void* audioFilter_ = nullptr;
};

// The object when its class lies in the ScriptComponent subtree, else null.
ScriptComponent* IsScriptComponentObject(Object* object);
// A standalone script object of the type's class: null when none; asks for the new-object
// initialisation when activate is set. Answers the managed instance: the given one when it is not
// null (a managed object made without a native object), else a new one.
ManagedObject* CreateStandaloneScriptObject(ManagedClass* scriptClass, bool activate, ManagedObject* instance = nullptr);
// The loaded script asset whose class name, bare or with its namespace, is the text; null when none.
ScriptAsset* FindScriptAssetByClassName(const char* name);
// The script asset of a class among the script manager's assets; null (an error reported for an
// unusable asset) when there is none.
ScriptAsset* FindScriptAssetForClass(ManagedClass* scriptClass);
// Every live script component's ReleaseScript, before the assemblies are unloaded, and the bindings
// rebuilt from the references after loading.
void ReleaseAllScriptComponents();
void RebindAllScriptComponents();

// Supplies the class to the object model; call before the core classes register.
bool DefineScriptComponentClass();
