/*
 * Builds and manages the shared record of a script class, whose main part is a table from callback
 * slots and message ids to managed methods. CreateScriptClassRecord classifies the class, and for
 * a usable kind BuildCallbackTable collects the methods of the class and its bases by name and
 * checks each candidate's signature before storing it. A refused method is reported and leaves its
 * slot empty, so dispatch needs no checks of its own. Slot names, validators and two hooks are
 * process-wide state, and they affect a record through the values they hold when it is built or
 * freed.
 */
#include "scripting/classes/script_class_record.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component_messages.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// One fixed slot. A null name means that nothing is looked up for it; a null validator means that
// BuildCallbackTable applies its general rule of no parameters.
struct CallbackSlot {
  const char* name;
  ScriptCallbackValidator validator;
};

// The defaults are written once, on first use. SetCallbackSlot also comes through here, so a slot
// it changes is set after the defaults and is not overwritten by them. Slots absent from the macro
// list keep a null name.
CallbackSlot* Slots() {
  static CallbackSlot slots[kFixedCallbackSlotCount] = {};
  static bool filled = false;
  if (!filled) {
    filled = true;
#define SCRIPT_CALLBACK_SLOT_ENTRY(slot, name, validator) slots[slot] = {name, validator};
    SCRIPT_CALLBACK_SLOTS(SCRIPT_CALLBACK_SLOT_ENTRY)
#undef SCRIPT_CALLBACK_SLOT_ENTRY
  }
  return slots;
}

SerializationCacheRelease gSerializationCacheRelease = nullptr;
AttributedMethodCallback gAttributedMethodCallback = nullptr;

// Gives an empty string for a null class, because the result goes straight into %s arguments, also
// when an expected class was not found.
const char* ClassName(ManagedClass* klass) { return klass != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(klass) : ""; }
const char* MethodName(ManagedMethod* method) { return gScriptRuntimeApi.RuntimeMethodGetName(method); }

// Null when the parameter has no type or the type has no class; both signature checks treat that
// as a mismatch.
ManagedClass* ParameterClass(ManagedMethod* method, int32_t index) {
  ManagedType* type = GetMethodParameterType(method, nullptr, index);
  return type != nullptr ? gScriptRuntimeApi.RuntimeTypeGetClass(type) : nullptr;
}

// A null on either side answers false, so a base class whose lookup failed matches nothing instead
// of matching every class that is also null.
bool IsSameOrDerived(ManagedClass* klass, ManagedClass* base) {
  return klass != nullptr && base != nullptr && (klass == base || IsClassSubclassOf(klass, base));
}

// Null while there is no script manager. Callers then go on with null classes, which switches off
// the coroutine check and narrows what the signature checks accept.
const CoreScriptClasses* CoreClasses() {
  ScriptManager* manager = GetScriptManager();
  return manager != nullptr ? &manager->coreScriptClasses : nullptr;
}

// The classes whose methods count for a script class: the class, then its bases up to and with the
// script root class (or the engine object class for scripts that are not components).
void CollectClassChain(ManagedClass* klass, std::vector<ManagedClass*>& chain) {
  const CommonManagedTypes& types = GetCommonManagedTypes();
  for (ManagedClass* level = klass; level != nullptr; level = gScriptRuntimeApi.RuntimeClassGetParent(level)) {
    chain.push_back(level);
    // The test follows the push, so the root itself is in the chain: for B deriving from A
    // deriving from the root, the chain is B, A, root. A class that reaches neither root is
    // followed until it has no parent.
    if (level == types.componentScriptBaseClass || level == types.engineObjectClass) break;
  }
}

// The method map is keyed by character pointers; without this comparison two equal names at
// different addresses would be different keys.
bool ByteOrder(const char* a, const char* b) { return std::strcmp(a, b) < 0; }

// The order matters: the hook gets the serialisation cache while the record still exists, then the
// table's storage goes, and the destructor is called by hand because the record was made with
// placement new.
void FreeRecord(ScriptClassRecord* record) {
  if (record->serializationCache != nullptr && gSerializationCacheRelease != nullptr) {
    gSerializationCacheRelease(record->serializationCache);
  }
  record->callbacks.FreeStorage();
  record->~ScriptClassRecord();
  ENGINE_FREE(record, kMemoryTagScriptClassRecord);
}

// The first matching test decides, so the order is part of the result: an abstract class deriving
// from the component base gives kScriptClassAbstract (-4), not kScriptClassComponent (0). Negative
// results make CreateScriptClassRecord stop before it looks at any methods.
int32_t Classify(ManagedClass* klass) {
  if (klass == nullptr) return kScriptClassMissing;
  if (IsAbstractClass(klass)) return kScriptClassAbstract;
  if (IsDelegateClass(klass) || IsArrayClass(klass)) return kScriptClassDelegateOrArray;
  const CommonManagedTypes& types = GetCommonManagedTypes();
  if (IsSameOrDerived(klass, types.componentScriptBaseClass)) return kScriptClassComponent;
  if (IsSameOrDerived(klass, types.standaloneScriptBaseClass)) return kScriptClassStandalone;
  return kScriptClassNotAScript;
}

// Passes the type object of the class to a managed method and narrows the returned word to 32
// bits. If that method was not found the answer is 0, the same value that stands for no explicit
// order.
int32_t AskExecutionOrder(ManagedClass* klass) {
  const ManagedMethodRef& method = GetCommonManagedTypes().executionOrderMethod;
  if (method.IsEmpty()) return 0;
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  call.AddManagedObject(GetTypeObjectOfClass(klass));
  ManagedObject* exception = nullptr;
  return static_cast<int32_t>(call.InvokeReturningWord(&exception, 0));
}

}  // namespace

// Replaces both name and validator; a slot outside 0 to 28 is ignored. The name pointer is stored,
// not the text, so it must stay valid as long as the slot uses it. Tables that are already built
// keep their methods, so a slot has to be named before the records that should use it are created.
void SetCallbackSlot(int32_t slot, ScriptCallbackValidator validator, const char* name) {
  if (slot < 0 || slot >= kFixedCallbackSlotCount) return;
  Slots()[slot] = {name, validator};
}

const char* GetCallbackSlotName(int32_t slot) {
  return slot >= 0 && slot < kFixedCallbackSlotCount ? Slots()[slot].name : nullptr;
}

void SetSerializationCacheRelease(SerializationCacheRelease release) { gSerializationCacheRelease = release; }

ScriptClassRecord* CreateScriptClassRecord(ManagedClass* scriptClass, int32_t contextObjectId, int32_t executionOrder) {
  void* memory = ENGINE_ALLOCATE_ALIGNED(sizeof(ScriptClassRecord), alignof(ScriptClassRecord), kMemoryTagScriptClassRecord);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "The record of script class %s could not be allocated", ClassName(scriptClass));
    return nullptr;
  }
  // The empty braces zero the fields, so the early return below leaves a record with no callbacks,
  // both flags 0 and no serialisation cache.
  auto* record = new (memory) ScriptClassRecord{};
  record->refCount.store(1);
  record->scriptClass = scriptClass;
  record->mapKey = scriptClass;
  // Set before BuildCallbackTable reserves the table's storage.
  record->callbacks.tag = kMemoryTagCallbackTable;
  record->kind = Classify(scriptClass);
  record->executionOrder = executionOrder;
  // An unusable class still gets a record, so the caller can read the kind and pass it to
  // DescribeScriptClassKind. GetCallback answers empty for it, since the table has size 0.
  if (record->kind < 0) return record;
  BuildCallbackTable(record, scriptClass, contextObjectId);
  ReportAttributedMethods(record);
  // An order of 0 counts as not given, and just then is managed code asked. With 50 passed in, 50
  // stays and no call is made.
  if (record->executionOrder == 0) record->executionOrder = AskExecutionOrder(scriptClass);
  const CommonManagedTypes& types = GetCommonManagedTypes();
  record->derivesFromSpecialBase = IsSameOrDerived(scriptClass, types.specialScriptBaseClass) ? 1 : 0;
  record->runsInAssetFiles = ClassHasAttribute(scriptClass, types.runInAssetFilesAttribute) ? 1 : 0;
  return record;
}

// An order of 0 leaves a found record's order alone, while any other value changes it for everyone
// sharing the record. This function adds no reference to a record it finds; a new record starts
// with a count of 1 and still has to be passed to RetainAndRegisterScriptClassRecord to enter the
// map.
ScriptClassRecord* GetOrCreateScriptClassRecord(ManagedClass* scriptClass, int32_t, int32_t contextObjectId,
                                                int32_t executionOrder) {
  ScriptManager* manager = GetScriptManager();
  if (manager != nullptr) {
    if (ScriptClassRecord* record = manager->FindScriptClassRecord(scriptClass)) {
      if (executionOrder != 0) record->executionOrder = executionOrder;
      return record;
    }
  }
  return CreateScriptClassRecord(scriptClass, contextObjectId, executionOrder);
}

// Adds the caller's reference even when there is no script manager to register with, so each call
// needs its own release.
void RetainAndRegisterScriptClassRecord(ScriptClassRecord* record) {
  if (record == nullptr) return;
  record->refCount.fetch_add(1);
  if (ScriptManager* manager = GetScriptManager()) manager->RegisterScriptClassRecord(record);
}

void ReleaseScriptClassRecord(ScriptClassRecord* record) {
  if (record == nullptr) return;
  // fetch_sub returns the count from before the subtraction: with 2 references it gives 2, the
  // remaining count is 1, and the record is not freed here.
  if (record->refCount.fetch_sub(1) - 1 <= 0) {
    FreeRecord(record);
    return;
  }
  ScriptManager* manager = GetScriptManager();
  // The map may hold a different record for the same class, or none. Comparing the pointers first
  // keeps this release from dropping an entry that belongs to another record.
  if (manager != nullptr && manager->FindScriptClassRecord(record->mapKey) == record) {
    manager->DropScriptClassRecordIfUnused(record->mapKey);
  }
}

// Fills the table in two passes over one name map: first the fixed slots, then the messages. The
// table has a place for every message id, used or not, so GetMessageMethod can index it directly.
void BuildCallbackTable(ScriptClassRecord* record, ManagedClass* scriptClass, int32_t contextObjectId) {
  MessageRegistry& messages = GetMessageRegistry();
  const uint32_t messageCount = messages.GetMessageCount();
  DynamicArray<ManagedMethodRef>& table = record->callbacks;
  // With 100 messages the table has 129 slots, and message 4 sits in slot 33. The message count is
  // read once here, so messages must be registered before the records are built.
  const size_t slotCount = kFixedCallbackSlotCount + messageCount;
  // On failure the size stays as it was, so for a new record each look-up through GetCallback
  // answers empty; the class simply receives no callbacks.
  if (!table.ReserveElements(slotCount)) {
    ENGINE_REPORT(kReportMemoryError, "The callback table of %s could not be allocated", ClassName(scriptClass));
    return;
  }
  // The reserved storage is raw memory, so each new element is constructed before the size covers
  // it. Elements already in the table are not reset.
  for (size_t i = table.size; i < slotCount; ++i) new (table.data + i) ManagedMethodRef{};
  table.size = slotCount;

  // Most derived class first, each class's methods in declaration order.
  std::vector<ManagedClass*> chain;
  CollectClassChain(scriptClass, chain);
  std::vector<ManagedMethod*> methods;
  for (ManagedClass* level : chain) {
    void* iterator = nullptr;
    while (ManagedMethod* method = gScriptRuntimeApi.RuntimeClassNextMethod(level, &iterator)) methods.push_back(method);
  }
  // Walking backwards and overwriting: the most derived class wins, and within one class the first
  // declared overload. Static methods are never callbacks.
  std::map<const char*, ManagedMethodRef, bool (*)(const char*, const char*)> byName(&ByteOrder);
  // The index runs from the last method to 0. One method survives per name, and just that one is
  // checked later: if a class declares OnCreated(int) before OnCreated(), the first is found and
  // refused, and neither the other overload nor a base class's method takes its place.
  for (size_t i = methods.size(); i-- > 0;) {
    ManagedMethodRef method = MakeMethodRef(methods[i]);
    if (method.IsEmpty() || !method.IsInstance()) continue;
    byName[MethodName(methods[i])] = method;
  }
  // Searches without inserting, so a missing name gives an empty reference and adds no key to the
  // map.
  auto find = [&byName](const char* name) {
    auto found = byName.find(name);
    return found != byName.end() ? found->second : ManagedMethodRef{};
  };

  const CoreScriptClasses* core = CoreClasses();
  ManagedClass* enumeratorClass = core != nullptr ? core->enumeratorClass : nullptr;
  for (int32_t slot = 0; slot < kFixedCallbackSlotCount; ++slot) {
    const CallbackSlot& fixed = Slots()[slot];
    if (fixed.name == nullptr) continue;
    ManagedMethodRef method = find(fixed.name);
    if (method.IsEmpty()) continue;
    if (fixed.validator != nullptr) {
      // A validator replaces both general checks below. It returns an empty reference after a
      // refusal, so its result can be stored unconditionally.
      table.data[slot] = fixed.validator(method, scriptClass, contextObjectId);
      continue;
    }
    // Slots without a validator are called with no arguments, so a method that expects some cannot
    // be bound.
    if (GetMethodParameterCount(method.method) != 0) {
      ReportFormatted(kReportCallbackRefused, __FILE__, __LINE__, contextObjectId,
                      "Script %s: the callback %s must not take parameters; it is not called", ClassName(scriptClass),
                      fixed.name);
      continue;
    }
    ManagedType* returnType = GetMethodReturnType(method.method);
    ManagedClass* returnClass = returnType != nullptr ? gScriptRuntimeApi.RuntimeTypeGetClass(returnType) : nullptr;
    // A method returning IEnumerator is a coroutine. Slots 5 and 6 drop it silently, slots 11 and
    // 12 fall through and store it, and the remaining slots without a validator report it. If the
    // enumerator class is unknown, the method is stored like any other.
    if (enumeratorClass != nullptr && returnClass == enumeratorClass) {
      if (slot == kFirstSilentCoroutineSlot || slot == kSecondSilentCoroutineSlot) continue;
      if (slot != kFirstCoroutineSlot && slot != kSecondCoroutineSlot) {
        ReportFormatted(kReportCallbackRefused, __FILE__, __LINE__, contextObjectId,
                        "Script %s: the callback %s cannot be a coroutine; it is not called", ClassName(scriptClass),
                        fixed.name);
        continue;
      }
    }
    table.data[slot] = method;
  }

  for (uint32_t id = 0; id < messageCount; ++id) {
    MessageDescriptor descriptor = messages.GetMessageDescriptor(static_cast<int32_t>(id));
    // Messages without the flag or without a name keep an empty slot, even if the script has a
    // method that would fit.
    if ((descriptor.flags & kMessageDefaultHandled) == 0 || descriptor.name == nullptr) continue;
    ManagedMethodRef method = find(descriptor.name);
    if (method.IsEmpty()) continue;
    // Warns before the signature check, so the script hears about the old name even when the
    // method is then refused.
    WarnObsoleteCallbackName(descriptor.name, scriptClass, contextObjectId);
    if (CheckMessageMethod(method.method, static_cast<int32_t>(id), contextObjectId)) {
      table.data[kFixedCallbackSlotCount + id] = method;
    }
  }
}

// Compares the count first, then each parameter in turn, and stops at the first mismatch with one
// report. The fit runs from the expected class to the parameter: a parameter declared as a base of
// the expected class is accepted, while one declared as a class derived from it is refused,
// because the engine's argument need not be of that derived class.
bool CheckCallbackSignature(ManagedMethod* method, ManagedClass* scriptClass, ManagedClass* const* expected,
                            int32_t count, int32_t contextObjectId) {
  // Built up front because both reports print the full expected list.
  CoreString expectedNames;
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0) expectedNames.Append(", ");
    expectedNames.Append(ClassName(expected[i]));
  }
  if (GetMethodParameterCount(method) != count) {
    ReportFormatted(kReportCallbackRefused, __FILE__, __LINE__, contextObjectId,
                    "Script %s: %s must take %d parameters (%s); it is not called", ClassName(scriptClass),
                    MethodName(method), count, expectedNames.CStr());
    return false;
  }
  const CoreScriptClasses* core = CoreClasses();
  ManagedClass* objectClass = core != nullptr ? core->objectClass : nullptr;
  for (int32_t i = 0; i < count; ++i) {
    ManagedClass* parameter = ParameterClass(method, i);
    // An expected class that is null fits nothing but a parameter of the root object class.
    if (parameter != nullptr && (parameter == objectClass || IsSameOrDerived(expected[i], parameter))) continue;
    ReportFormatted(kReportCallbackRefused, __FILE__, __LINE__, contextObjectId,
                    "Script %s: the parameters of %s must be (%s); it is not called", ClassName(scriptClass),
                    MethodName(method), expectedNames.CStr());
    return false;
  }
  return true;
}

bool CheckCallbackSignature2(ManagedMethod* method, ManagedClass* scriptClass, ManagedClass* first, ManagedClass* second,
                             int32_t contextObjectId) {
  ManagedClass* expected[] = {first, second};
  return CheckCallbackSignature(method, scriptClass, expected, 2, contextObjectId);
}
bool CheckCallbackSignature3(ManagedMethod* method, ManagedClass* scriptClass, ManagedClass* first, ManagedClass* second,
                             ManagedClass* third, int32_t contextObjectId) {
  ManagedClass* expected[] = {first, second, third};
  return CheckCallbackSignature(method, scriptClass, expected, 3, contextObjectId);
}
bool CheckCallbackSignature4(ManagedMethod* method, ManagedClass* scriptClass, ManagedClass* first, ManagedClass* second,
                             ManagedClass* third, ManagedClass* fourth, int32_t contextObjectId) {
  ManagedClass* expected[] = {first, second, third, fourth};
  return CheckCallbackSignature(method, scriptClass, expected, 4, contextObjectId);
}

// A method with one parameter is checked against the stream class alone. Any other count is
// checked as two, so a method with none or three is refused with a report that asks for 2
// parameters.
ManagedMethodRef ValidateOneOrTwoEngineObjects(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId) {
  const CommonManagedTypes& types = GetCommonManagedTypes();
  ManagedClass* expected[] = {types.stateStreamClass, types.stateInfoClass};
  const int32_t count = GetMethodParameterCount(method.method) == 1 ? 1 : 2;
  return CheckCallbackSignature(method.method, scriptClass, expected, count, contextObjectId) ? method : ManagedMethodRef{};
}
ManagedMethodRef ValidateOneEngineObject(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId) {
  ManagedClass* expected[] = {GetCommonManagedTypes().stateInfoClass};
  return CheckCallbackSignature(method.method, scriptClass, expected, 1, contextObjectId) ? method : ManagedMethodRef{};
}
ManagedMethodRef ValidateTwoSameEngineObjects(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId) {
  ManagedClass* same = GetCommonManagedTypes().callbackClassC;
  return CheckCallbackSignature2(method.method, scriptClass, same, same, contextObjectId) ? method : ManagedMethodRef{};
}
// Expects a Single array followed by an Int32. Without a script manager both expected classes are
// null, and just methods taking two root objects pass.
ManagedMethodRef ValidateSampleBuffer(ManagedMethodRef method, ManagedClass* scriptClass, int32_t contextObjectId) {
  const CoreScriptClasses* core = CoreClasses();
  ManagedClass* samples = core != nullptr ? core->singleArrayClass : nullptr;
  ManagedClass* channels = core != nullptr ? core->int32Class : nullptr;
  return CheckCallbackSignature2(method.method, scriptClass, samples, channels, contextObjectId) ? method
                                                                                               : ManagedMethodRef{};
}

// Accepts or refuses one method for one message. A method without parameters passes even when the
// message carries an argument, so a script may ignore it. With one parameter, the test depends on
// the class id of the argument's type.
bool CheckMessageMethod(ManagedMethod* method, int32_t messageId, int32_t contextObjectId) {
  const int32_t count = GetMethodParameterCount(method);
  MessageDescriptor descriptor = GetMessageRegistry().GetMessageDescriptor(messageId);
  ManagedClass* scriptClass = gScriptRuntimeApi.RuntimeMethodGetClass(method);
  if (count > 1 || count < 0) {
    ReportFormatted(kReportCallbackRefused, __FILE__, __LINE__, contextObjectId,
                    "Script %s: the message method %s takes at most one parameter; it is not called",
                    ClassName(scriptClass), MethodName(method));
    return false;
  }
  if (count == 0) return true;
  TypeInfo* argument = descriptor.parameterType;
  if (argument == nullptr) {
    ReportFormatted(kReportCallbackRefused, __FILE__, __LINE__, contextObjectId,
                    "Script %s: the message %s carries no argument, so %s must not take one", ClassName(scriptClass),
                    descriptor.name != nullptr ? descriptor.name : "", MethodName(method));
    return false;
  }
  ManagedClass* parameter = ParameterClass(method, 0);
  ScriptManager* manager = GetScriptManager();
  const CoreScriptClasses* core = CoreClasses();
  bool accepted = false;
  if (parameter != nullptr) {
    ManagedImage* engineImage = core != nullptr ? core->engineImage : nullptr;
    // Looks for a managed class with the argument's own name in the engine image. A failed search
    // gives null, which cannot match below because the parameter is known to be non-null there.
    ManagedClass* named = engineImage != nullptr && argument->className != nullptr
                              ? gScriptRuntimeApi.RuntimeClassFromName(engineImage, kCommonTypeNamespaces[0], argument->className)
                              : nullptr;
    // Three cases pass without looking at type relations: the class of the same name, the root
    // object class, and an argument that is itself a managed object, for which any parameter class
    // is accepted here.
    if (parameter == named || (core != nullptr && parameter == core->objectClass) ||
        argument->classId == kValueTypeManagedObject) {
      accepted = true;
    } else if (argument->classId >= kFirstValueTypeClassId) {
      // Value types have no base to fall back on, so the parameter's engine type must be exactly
      // the argument's type.
      accepted = manager != nullptr && manager->FindEngineTypeForManagedClass(parameter) == argument;
    } else if (TypeInfo* mirrored = FindNativeTypeForScriptClass(parameter)) {
      // For engine objects the parameter may be a base: the argument's native type must derive
      // from the type that the parameter class mirrors. A parameter class with no native type is
      // refused.
      accepted = IsTypeDerivedFrom(argument, mirrored);
    }
  }
  if (!accepted) {
    ReportFormatted(kReportCallbackRefused, __FILE__, __LINE__, contextObjectId,
                    "Script %s: %s must take a %s for its message; it is not called", ClassName(scriptClass),
                    MethodName(method), argument->className != nullptr ? argument->className : "");
  }
  return accepted;
}

// Compares the whole name, case included; a null name is ignored.
void WarnObsoleteCallbackName(const char* methodName, ManagedClass* scriptClass, int32_t contextObjectId) {
  if (methodName == nullptr || std::strcmp(methodName, kObsoleteCallbackName) != 0) return;
  ReportFormatted(kReportWarning, __FILE__, __LINE__, contextObjectId, "Script %s: %s is obsolete; %s",
                  ClassName(scriptClass), methodName, kObsoleteCallbackReplacement);
}

// The text is cut to fit 512 bytes with its terminator, so a very long script name shortens the
// message. Kinds without a case, kScriptClassUnclassified among them, give an empty string.
CoreString DescribeScriptClassKind(int32_t kind, const char* scriptName) {
  const char* name = scriptName != nullptr ? scriptName : "";
  char text[512];
  switch (kind) {
    case kScriptClassNotAScript:
      std::snprintf(text, sizeof text, "The class %s is neither a component script nor a standalone script", name);
      break;
    case kScriptClassAbstract:
      std::snprintf(text, sizeof text, "The script class %s is abstract and cannot be instantiated", name);
      break;
    case kScriptClassDelegateOrArray:
      std::snprintf(text, sizeof text, "The script %s names a delegate or array type, not a class", name);
      break;
    case kScriptClassMissing:
      std::snprintf(text, sizeof text, "The class of script %s cannot be found", name);
      break;
    default:
      return CoreString();
  }
  return CoreString(text);
}

bool IsValidScriptClassKind(int32_t kind) { return kind >= 0 && kind <= 2; }

void SetAttributedMethodCallback(AttributedMethodCallback callback) { gAttributedMethodCallback = callback; }

// Runs while CreateScriptClassRecord builds a record, so the callback must be installed before
// then to hear of that class. It walks the same chain as the callback table but does not merge
// names: a method marked in both a class and its base is reported once for each, the derived one
// first.
void ReportAttributedMethods(const ScriptClassRecord* record) {
  if (gAttributedMethodCallback == nullptr || record == nullptr || record->scriptClass == nullptr) return;
  ManagedClass* marker = GetCommonManagedTypes().methodMarkerAttribute;
  if (marker == nullptr) return;
  std::vector<ManagedClass*> chain;
  CollectClassChain(record->scriptClass, chain);
  for (ManagedClass* level : chain) {
    void* iterator = nullptr;
    while (ManagedMethod* method = gScriptRuntimeApi.RuntimeClassNextMethod(level, &iterator)) {
      ManagedMethodRef reference = MakeMethodRef(method);
      // Static methods are passed over even when they carry the marker.
      if (reference.IsInstance() && MethodHasAttribute(method, nullptr, marker)) gAttributedMethodCallback(MethodName(method));
    }
  }
}
