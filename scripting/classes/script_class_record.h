// The shared record of one script class: what kind of script class it is, its update order and its
// callback table, which maps each engine callback (29 fixed slots) and each engine message (slot
// 29 + message id) to the managed method that handles it, or to nothing. The table is built once
// per class from the methods' names and signatures, so that dispatch is an array look-up. Records
// are reference counted and kept in the script manager's map from class to record; the map's entry
// holds one reference.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"

constexpr MemoryTag kMemoryTagScriptClassRecord = 76;
constexpr MemoryTag kMemoryTagCallbackTable = 68;
constexpr int32_t kFixedCallbackSlotCount = 29;
// Callback methods whose signature is refused: an error without stopping the script.
constexpr uint32_t kReportCallbackRefused = 0x804;

enum ScriptClassKind : int32_t {
  kScriptClassComponent = 0,    // derives from the component-script base class
  kScriptClassStandalone = 1,   // derives from the standalone-script base class
  kScriptClassUnclassified = -1,
  kScriptClassNotAScript = -2,  // derives from neither
  kScriptClassAbstract = -4,
  kScriptClassDelegateOrArray = -6,
  kScriptClassMissing = -7,
};

// A fixed slot's check of a found method: the method, or the empty reference after a report.
using ScriptCallbackValidator = ManagedMethodRef (*)(ManagedMethodRef method, ManagedClass* scriptClass,
                                                     int32_t contextObjectId);

// The fixed callback slots: (slot, method name, validator). Slots 22 to 28 belong to the animation
// runtime, which names them at start-up (SetCallbackSlot); until then they stay empty.
#define SCRIPT_CALLBACK_SLOTS(SLOT)                                \
  SLOT(0, "OnFrameStep", nullptr)                                  \
  SLOT(1, "OnLateFrameStep", nullptr)                              \
  SLOT(2, "OnPhysicsStep", nullptr)                                \
  SLOT(3, "OnInitialize", nullptr)                                 \
  SLOT(4, "OnCreated", nullptr)                                    \
  SLOT(5, "OnDefaultsRestored", nullptr)                           \
  SLOT(6, "OnFieldsChecked", nullptr)                              \
  SLOT(7, "OnDrawOverlay", nullptr)                                \
  SLOT(8, "OnActivated", nullptr)                                  \
  SLOT(9, "OnDeactivated", nullptr)                                \
  SLOT(10, "OnUnload", nullptr)                                    \
  SLOT(11, "OnFirstFrame", nullptr)                                \
  SLOT(12, "OnFirstUpdate", nullptr)                               \
  SLOT(13, "OnCameraImage", &ValidateTwoSameEngineObjects)         \
  SLOT(14, "OnBeforeCameraCull", nullptr)                          \
  SLOT(15, "OnInterface", nullptr)                                 \
  SLOT(16, "OnCameraVisible", nullptr)                             \
  SLOT(17, "OnNetworkStateStream", &ValidateOneOrTwoEngineObjects) \
  SLOT(18, "OnNetworkCreated", &ValidateOneEngineObject)           \
  SLOT(19, "OnDestroyed", nullptr)                                 \
  SLOT(20, "OnAudioSamples", &ValidateSampleBuffer)                \
  SLOT(21, "OnAnimatedFieldsChanged", nullptr)

// Slots that may hold a coroutine, and slots where a coroutine is dropped without a report.
constexpr int32_t kFirstCoroutineSlot = 11;
constexpr int32_t kSecondCoroutineSlot = 12;
constexpr int32_t kFirstSilentCoroutineSlot = 5;
constexpr int32_t kSecondSilentCoroutineSlot = 6;

// The one callback name that is obsolete, and what replaces it.
constexpr const char* kObsoleteCallbackName = "OnSceneArrived";
constexpr const char* kObsoleteCallbackReplacement = "use the scene manager's scene-loaded event";

struct ScriptClassRecord {
  std::atomic<int32_t> refCount;
  ManagedClass* scriptClass;
  DynamicArray<ManagedMethodRef> callbacks;
  int32_t kind;
  ManagedClass* mapKey;
  uint8_t derivesFromSpecialBase;
  uint8_t runsInAssetFiles;
  int32_t executionOrder;
  // Owned by managed-field serialisation; freed with the record through its release hook.
  void* serializationCache;

  // The method of a slot; empty for slots beyond the table.
  ManagedMethodRef GetCallback(int32_t slot) const {
    return slot >= 0 && static_cast<size_t>(slot) < callbacks.size ? callbacks.data[slot] : ManagedMethodRef{};
  }
  ManagedMethodRef GetMessageMethod(int32_t messageId) const { return GetCallback(kFixedCallbackSlotCount + messageId); }
};

// The map's record for the class (its order replaced by a non-zero order), else a new record.
ScriptClassRecord* GetOrCreateScriptClassRecord(ManagedClass* scriptClass, int32_t kindHint, int32_t contextObjectId,
                                                int32_t executionOrder);
// A new record with count 1, classified, with its table; not yet in the map. Null when memory runs
// out (reported).
ScriptClassRecord* CreateScriptClassRecord(ManagedClass* scriptClass, int32_t contextObjectId, int32_t executionOrder);
// One more reference, and the record in the script manager's map unless the map has one already.
void RetainAndRegisterScriptClassRecord(ScriptClassRecord* record);
// One reference less: at zero the record is freed; when only the map still holds it, the map lets
// it go (which frees it).
void ReleaseScriptClassRecord(ScriptClassRecord* record);
// Fills the record's callback table from the class's methods.
void BuildCallbackTable(ScriptClassRecord* record, ManagedClass* scriptClass, int32_t contextObjectId);

// The name and validator of a slot (the animation runtime names slots 22 to 28).
void SetCallbackSlot(int32_t slot, ScriptCallbackValidator validator, const char* name);
const char* GetCallbackSlotName(int32_t slot);
// Hook that frees a record's serialisation cache (managed-field serialisation installs it).
using SerializationCacheRelease = void (*)(void* cache);
void SetSerializationCacheRelease(SerializationCacheRelease release);

// The method's parameters against the expected classes: a parameter of the root object class takes
// anything, otherwise the expected class must be the parameter's class or derive from it.
bool CheckCallbackSignature(ManagedMethod* method, ManagedClass* scriptClass, ManagedClass* const* expected,
                            int32_t count, int32_t contextObjectId);
bool CheckCallbackSignature2(ManagedMethod* method, ManagedClass* scriptClass, ManagedClass* first, ManagedClass* second,
                             int32_t contextObjectId);
bool CheckCallbackSignature3(ManagedMethod* method, ManagedClass* scriptClass, ManagedClass* first, ManagedClass* second,
                             ManagedClass* third, int32_t contextObjectId);
bool CheckCallbackSignature4(ManagedMethod* method, ManagedClass* scriptClass, ManagedClass* first, ManagedClass* second,
                             ManagedClass* third, ManagedClass* fourth, int32_t contextObjectId);
// Whether the method may handle the engine message (at most one parameter, of a class that fits the
// message's argument).
bool CheckMessageMethod(ManagedMethod* method, int32_t messageId, int32_t contextObjectId);
void WarnObsoleteCallbackName(const char* methodName, ManagedClass* scriptClass, int32_t contextObjectId);

// The four validators of the fixed slots.
ManagedMethodRef ValidateOneOrTwoEngineObjects(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId);
ManagedMethodRef ValidateOneEngineObject(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId);
ManagedMethodRef ValidateTwoSameEngineObjects(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId);
ManagedMethodRef ValidateSampleBuffer(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId);

// The warning text of a negative kind (with the script's name); empty for valid kinds.
CoreString DescribeScriptClassKind(int32_t kind, const char* scriptName);
bool IsValidScriptClassKind(int32_t kind);

// The networking layer's callback for the names of a script class's marked methods.
using AttributedMethodCallback = void (*)(const char* methodName);
void SetAttributedMethodCallback(AttributedMethodCallback callback);
void ReportAttributedMethods(const ScriptClassRecord* record);
