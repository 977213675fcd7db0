/*
 * Wraps the runtime's entry table in queries on classes, methods, fields and attributes that the
 * engine can use directly. Searches climb from a class through its parents with the runtime's
 * iterators, and methods found by name are turned into references that also record whether they
 * take an instance. Three pieces of state are shared: the installed class finder, the helper
 * methods of the common types table, and the engine's word per class. Of these only the words are
 * guarded by a lock. The words must be cleared when a runtime shuts down, because they are tied to
 * its class addresses.
 */
#include "scripting/managed_class_helpers.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "foundation/reporting/report.h"
#include "foundation/threads/mutex.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting/managed_strings.h"
#include "scripting/serialization/managed_field_selection.h"
#include "scripting/script_runtime_api.h"

namespace {

// While this is null, look-ups by text go to FindClassInLoadedAssembly.
ScriptClassFinder gClassFinder = nullptr;

// The lock covers the map and the cached offset alike. The map is used only when the runtime's
// offset is negative; otherwise the words lie in the class records.
struct ClassUserData {
  Mutex lock;
  std::unordered_map<ManagedClass*, void*> words;
  int32_t offset = 0;
  bool offsetRead = false;
};
// A local static is built on first use, so the data is ready even for a call made while other
// globals are still being constructed.
ClassUserData& GetClassUserData() {
  static ClassUserData data;
  return data;
}
// The offset is the runtime's and read once per runtime.
int32_t ClassUserDataOffset(ClassUserData& data) {
  // The callers hold data.lock here; the flag and the offset have no protection of their own.
  if (!data.offsetRead) {
    data.offset = gScriptRuntimeApi.RuntimeGetClassUserDataOffset();
    data.offsetRead = true;
  }
  return data.offset;
}
// Indexed by entry number minus 11, so entry 11 is at 0 and entry 13 at 2. An empty reference
// means that the helper is not installed.
ManagedMethodRef gCommonTypesHelpers[3];

ManagedSignature* SignatureOf(ManagedMethod* method) { return gScriptRuntimeApi.RuntimeMethodGetSignature(method); }

// One candidate of a method search. The name is compared first, so signatures are read only for
// methods whose name matches exactly.
bool Accepts(ManagedMethod* method, const char* name, int32_t parameterCount, int32_t flags) {
  if (std::strcmp(gScriptRuntimeApi.RuntimeMethodGetName(method), name) != 0) return false;
  ManagedSignature* signature = SignatureOf(method);
  if (signature == nullptr) return false;
  int32_t count = static_cast<int32_t>(gScriptRuntimeApi.RuntimeSignatureGetParamCount(signature));
  // A parameterCount of -1 accepts any number of parameters.
  if (parameterCount != -1 && count != parameterCount) return false;
  // A method is turned down only when predicate 94 says no and predicate 93 says yes; a yes from
  // 94 is enough to let it through.
  if (gScriptRuntimeApi.RuntimeMethodPredicate94(method) == 0 && gScriptRuntimeApi.RuntimeMethodPredicate93(method) != 0) {
    return false;
  }
  bool instance = gScriptRuntimeApi.RuntimeSignatureIsInstance(signature) != 0;
  // The static-only and instance-only flags exclude each other: with both set, no method passes.
  if ((flags & kMethodSearchStaticOnly) != 0 && instance) return false;
  if ((flags & kMethodSearchInstanceOnly) != 0 && !instance) return false;
  // Useful together with a parameterCount of -1; with a count above 0 this flag leaves nothing to
  // find.
  if ((flags & kMethodSearchNoParameters) != 0 && count > 0) return false;
  return true;
}

// Calls one installed helper with the type object of klass. An exception is not reported here but
// only flagged in threw, which is set to false before the early return so that callers can read it
// in either case. entry must be 11, 12 or 13, as it indexes the array directly.
ManagedObject* InvokeCommonTypesHelper(int32_t entry, ManagedClass* klass, bool* threw) {
  ManagedObject* exception = nullptr;
  ManagedMethodRef method = gCommonTypesHelpers[entry - kCommonTypesWordEntry];
  *threw = false;
  if (method.IsEmpty()) return nullptr;
  ManagedMethodCall call;
  call.Construct(method.method, method.IsInstance());
  call.AddManagedObject(GetTypeObjectOfClass(klass));
  ManagedObject* result = call.Invoke(&exception, 0);
  *threw = exception != nullptr;
  return result;
}

}  // namespace

ManagedMethodRef FindMethodInClass(ManagedClass* klass, const char* name, int32_t parameterCount, int32_t flags) {
  if (name == nullptr) return {};
  // Starts at the class itself and climbs, so a method in a derived class hides one of the same
  // name and shape in a base. A null class gives the empty reference.
  for (ManagedClass* level = klass; level != nullptr; level = gScriptRuntimeApi.RuntimeClassGetParent(level)) {
    // The iterator belongs to one class's list and must start at null again on each level.
    void* iterator = nullptr;
    while (ManagedMethod* method = gScriptRuntimeApi.RuntimeClassNextMethod(level, &iterator)) {
      if (Accepts(method, name, parameterCount, flags)) return MakeMethodRef(method);
    }
    // Tested after the first level has been searched, so the flag leaves out the bases and not the
    // class itself.
    if ((flags & kMethodSearchThisClassOnly) != 0) break;
  }
  return {};
}

ManagedMethodRef FindMethodInClassAnyKind(ManagedClass* klass, const char* name, int32_t parameterCount) {
  return FindMethodInClass(klass, name, parameterCount, 0);
}

bool IsMethodOfClassOrBase(ManagedClass* klass, const ManagedMethod* method) {
  if (method == nullptr) return false;
  for (ManagedClass* level = klass; level != nullptr; level = gScriptRuntimeApi.RuntimeClassGetParent(level)) {
    void* iterator = nullptr;
    // Every method of every level may be visited, so the cost grows with the depth and size of the
    // hierarchy.
    while (ManagedMethod* known = gScriptRuntimeApi.RuntimeClassNextMethod(level, &iterator)) {
      if (known == method) return true;
    }
  }
  return false;
}

ManagedMethodRef MakeMethodRef(ManagedMethod* method) {
  if (method == nullptr) return {};
  ManagedSignature* signature = SignatureOf(method);
  if (signature == nullptr) {
    // A signature that cannot be read leaves a loader error in the runtime; it is turned into an
    // exception and reported with context object 0.
    ManagedObject* exception =
        gScriptRuntimeApi.RuntimeLoaderErrorToException(gScriptRuntimeApi.RuntimeGetLoaderError());
    GetScriptRuntimeInterface().ReportScriptException(exception, 0);
    return {};
  }
  // The instance flag is stored with the method so that callers can set up a call without reading
  // the signature again.
  return {method, static_cast<uint8_t>(gScriptRuntimeApi.RuntimeSignatureIsInstance(signature) != 0 ? 1 : 0)};
}

// Asks the runtime which override of method applies to this object's class, so the reference may
// name a different method from the one passed in.
ManagedMethodRef GetVirtualMethodRef(ManagedObject* object, ManagedMethod* method) {
  return MakeMethodRef(gScriptRuntimeApi.RuntimeObjectGetVirtualMethod(object, method));
}

// Covers the class's own list and does not climb to its bases. Methods without a readable
// signature are left out, after MakeMethodRef has reported them.
void CollectMethodRefs(ManagedClass* klass, DynamicArray<ManagedMethodRef>& out) {
  void* iterator = nullptr;
  while (ManagedMethod* method = gScriptRuntimeApi.RuntimeClassNextMethod(klass, &iterator)) {
    ManagedMethodRef ref = MakeMethodRef(method);
    if (!ref.IsEmpty()) out.PushBack(ref);
  }
}

// Appends this class's own fields without filtering; a caller that wants the bases' fields or no
// static ones has to see to that itself.
void CollectFields(ManagedClass* klass, DynamicArray<ManagedField*>& out) {
  void* iterator = nullptr;
  while (ManagedField* field = gScriptRuntimeApi.RuntimeClassNextField(klass, &iterator)) out.PushBack(field);
}

void CollectNestedClasses(ManagedClass* klass, DynamicArray<ManagedClass*>& out) {
  void* iterator = nullptr;
  while (ManagedClass* nested = gScriptRuntimeApi.RuntimeClassNextNestedClass(klass, &iterator)) out.PushBack(nested);
}

ManagedType* GetMethodParameterType(ManagedMethod* method, void*, int32_t index) {
  if (index < 0) return nullptr;
  ManagedSignature* signature = SignatureOf(method);
  if (signature == nullptr) return nullptr;
  void* iterator = nullptr;
  ManagedType* type = nullptr;
  // Parameters can only be reached by stepping through them, so index 2 takes three steps. A null
  // type on the way means that the signature has fewer parameters.
  for (int32_t i = 0; i <= index; ++i) {
    type = gScriptRuntimeApi.RuntimeSignatureNextParam(signature, &iterator);
    if (type == nullptr) return nullptr;
  }
  return type;
}

int32_t GetMethodParameterCount(ManagedMethod* method) {
  ManagedSignature* signature = SignatureOf(method);
  // -1 keeps an unreadable signature apart from a method with 0 parameters.
  return signature != nullptr ? static_cast<int32_t>(gScriptRuntimeApi.RuntimeSignatureGetParamCount(signature)) : -1;
}

ManagedType* GetMethodReturnType(ManagedMethod* method) {
  ManagedSignature* signature = SignatureOf(method);
  return signature != nullptr ? gScriptRuntimeApi.RuntimeSignatureGetReturnType(signature) : nullptr;
}

ManagedClass* GetFieldTypeClass(ManagedField* field) {
  return gScriptRuntimeApi.RuntimeTypeGetClass(gScriptRuntimeApi.RuntimeFieldGetType(field));
}

ManagedField* FindManagedFieldOrReport(ManagedClass* klass, const char* name) {
  if (klass == nullptr) return nullptr;
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, name);
  if (field == nullptr) {
    // The class name can be read here because a null class has already returned, without a report.
    ENGINE_ERROR("The managed class %s has no field '%s'", gScriptRuntimeApi.RuntimeClassGetName(klass), name);
  }
  return field;
}

// The runtime's offset counts from the start of the object, header included, so nothing is added
// for the header. Neither argument is tested for null, and the address is good only as long as the
// object stays where it is.
char* ManagedFieldAddress(ManagedObject* object, ManagedField* field) {
  return reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
}

void StoreManagedFieldReference(ManagedObject* object, ManagedField* field, ManagedObject* value) {
  if (object == nullptr || field == nullptr) return;
  ManagedObject* exception = nullptr;
  // The collector has to learn of a reference stored in an object, so the store goes through the
  // runtime's entry instead of a plain memory copy.
  gScriptRuntimeApi.RuntimeEntry046(ManagedFieldAddress(object, field), reinterpret_cast<uintptr_t>(object),
                                    reinterpret_cast<uintptr_t>(value), &exception);
}

ManagedObject* ReadManagedFieldReference(ManagedObject* object, ManagedField* field) {
  ManagedObject* value = nullptr;
  // Reading needs no barrier, so a plain copy of the pointer is enough here.
  if (object != nullptr && field != nullptr) std::memcpy(&value, ManagedFieldAddress(object, field), sizeof value);
  return value;
}

uint32_t GetManagedInstanceExtent(ManagedClass* klass) {
  uint32_t extent = 0;
  for (ManagedClass* level = klass; level != nullptr; level = gScriptRuntimeApi.RuntimeClassGetParent(level)) {
    void* iterator = nullptr;
    while (ManagedField* field = gScriptRuntimeApi.RuntimeClassNextField(level, &iterator)) {
      // A static field is not stored in the instance, so its offset says nothing about the
      // instance's extent.
      if ((gScriptRuntimeApi.RuntimeFieldGetFlags(field) & kFieldAttributeStatic) != 0) continue;
      ManagedClass* type = GetFieldTypeClass(field);
      // An element's size is the value's for value types and a reference's for the others.
      const int32_t size = type != nullptr ? gScriptRuntimeApi.RuntimeClassGetArrayElementSize(type) : 0;
      const uint32_t end = gScriptRuntimeApi.RuntimeFieldGetOffset(field) + static_cast<uint32_t>(size > 0 ? size : 0);
      // Takes the furthest end and not a sum, since field order is the runtime's own and gaps may
      // occur: a 4-byte field at offset 16 ends at 20, a reference of 8 bytes at 24 ends at 32,
      // and the extent is 32. A class without instance fields gives 0.
      if (end > extent) extent = end;
    }
  }
  return extent;
}

CoreString& FormatManagedFieldDescription(CoreString& out, ManagedField* field) {
  ManagedClass* typeClass = GetFieldTypeClass(field);
  char* typeName = gScriptRuntimeApi.RuntimeTypeGetName(gScriptRuntimeApi.RuntimeClassGetType(typeClass));
  ManagedClass* owner = gScriptRuntimeApi.RuntimeFieldGetParent(field);
  char text[1024];
  // Longer texts are cut to 1023 characters plus the closing zero.
  std::snprintf(text, sizeof text, "field '%s' of type '%s' in class '%s'", gScriptRuntimeApi.RuntimeFieldGetName(field),
                typeName != nullptr ? typeName : "?", gScriptRuntimeApi.RuntimeClassGetName(owner));
  // The type name is a string handed over by the runtime and is freed here, after its last use;
  // the field and class names are not freed.
  if (typeName != nullptr) gScriptRuntimeApi.RuntimeFree(typeName);
  out.Assign(text);
  return out;
}

// Passing null brings back the direct look-up in the runtime's assemblies.
void SetScriptClassFinder(ScriptClassFinder finder) { gClassFinder = finder; }

ManagedClass* FindClassInLoadedAssembly(const CoreString& className, const CoreString& nameSpace,
                                        const CoreString& assemblyName) {
  ManagedAssemblyNameRecord record;
  // Parsing fills the record that the load below takes. A name that cannot be parsed and an
  // assembly that cannot be loaded both give null, without a report.
  if (gScriptRuntimeApi.RuntimeAssemblyNameParse(assemblyName.CStr(), &record) == 0) return nullptr;
  ManagedAssembly* assembly = gScriptRuntimeApi.RuntimeAssemblyLoadByName(&record);
  if (assembly == nullptr) return nullptr;
  return gScriptRuntimeApi.RuntimeClassFromName(gScriptRuntimeApi.RuntimeAssemblyGetImage(assembly), nameSpace.CStr(),
                                                className.CStr());
}

ManagedClass* FindClassInAssemblyByText(const char* assemblyName, const char* nameSpace, const char* className) {
  // Null texts become empty strings, since finders take references to strings and could not be
  // given a null.
  CoreString assembly(assemblyName != nullptr ? assemblyName : "");
  CoreString space(nameSpace != nullptr ? nameSpace : "");
  CoreString name(className != nullptr ? className : "");
  // The order turns round here: this function takes the assembly first, a finder takes the class
  // name first.
  return (gClassFinder != nullptr ? gClassFinder : FindClassInLoadedAssembly)(name, space, assembly);
}

namespace {
// Takes over the attribute set and frees it, so callers must not use it afterwards. A null set
// counts as having no attributes.
bool HasAttribute(ManagedAttributeSet* set, ManagedClass* attribute) {
  if (set == nullptr) return false;
  bool has = gScriptRuntimeApi.RuntimeAttributesHas(set, attribute) != 0;
  gScriptRuntimeApi.RuntimeAttributesFree(set);
  return has;
}
}  // namespace

bool MethodHasAttribute(ManagedMethod* method, void*, ManagedClass* attribute) {
  return HasAttribute(gScriptRuntimeApi.RuntimeAttributesOfMethod(method), attribute);
}
bool ClassHasAttribute(ManagedClass* klass, ManagedClass* attribute) {
  return HasAttribute(gScriptRuntimeApi.RuntimeAttributesOfClass(klass), attribute);
}
bool FieldHasAttribute(ManagedClass* klass, ManagedField* field, ManagedClass* attribute) {
  return HasAttribute(gScriptRuntimeApi.RuntimeAttributesOfField(klass, field), attribute);
}

namespace {
// Both the name and the image must match, so a class of the game that happens to carry the same
// name is not taken for the core library's.
bool IsCoreClassNamed(ManagedClass* klass, const char* name) {
  return klass != nullptr && std::strcmp(gScriptRuntimeApi.RuntimeClassGetName(klass), name) == 0 &&
         gScriptRuntimeApi.RuntimeClassGetImage(klass) == gScriptRuntimeApi.RuntimeGetCoreImage();
}
}  // namespace

bool IsCoreListClass(ManagedClass* klass) { return IsCoreClassNamed(klass, kCoreListClassName); }
bool IsExcludedCoreClass(ManagedClass* klass) { return IsCoreClassNamed(klass, kExcludedCoreClassName); }

ManagedField* GetCoreWrapperValueField(ManagedClass* klass) {
  // Guards the field look-up: another class could have a field of the same name with a different
  // meaning.
  if (!IsCoreListClass(klass)) return nullptr;
  return gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, kCoreListItemsFieldName);
}

const char* GetReferenceTypeName(ScriptReferenceTypeRecord& record) {
  if (record.buffer == nullptr) return kScriptReferenceTypeUnnamed;
  // Writes the prefix, the class name and ">" into the caller's buffer, cut to bufferSize. The
  // name is left empty for a null class. The returned text is that buffer and lives no longer than
  // it does.
  std::snprintf(record.buffer, record.bufferSize, "%s%s>", kScriptReferenceTypePrefix,
                record.klass != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(record.klass) : "");
  return record.buffer;
}

void SetManagedClassUserData(ManagedClass* klass, void* word) {
  ClassUserData& data = GetClassUserData();
  MutexLock lock(data.lock);
  // The runtime is given the word in every case; the code below stores it where
  // GetManagedClassUserData will look for it.
  gScriptRuntimeApi.RuntimeEntry033(klass, word);
  int32_t offset = ClassUserDataOffset(data);
  // Offset 0 or more means that the class record has room for the word. With -1 the map is used,
  // where a null word removes the entry instead of storing a null.
  if (offset >= 0) {
    std::memcpy(reinterpret_cast<char*>(klass) + offset, &word, sizeof word);
  } else if (word == nullptr) {
    data.words.erase(klass);
  } else {
    data.words[klass] = word;
  }
}

void* GetManagedClassUserData(ManagedClass* klass) {
  ClassUserData& data = GetClassUserData();
  MutexLock lock(data.lock);
  // Must pick the same place as the setter, which holds because both use the one cached offset.
  int32_t offset = ClassUserDataOffset(data);
  if (offset >= 0) {
    void* word;
    std::memcpy(&word, reinterpret_cast<char*>(klass) + offset, sizeof word);
    return word;
  }
  auto found = data.words.find(klass);
  // A class that was never given a word reads as null, just like one whose word was cleared.
  return found != data.words.end() ? found->second : nullptr;
}

void ClearManagedClassUserData() {
  ClassUserData& data = GetClassUserData();
  MutexLock lock(data.lock);
  // The keys are class addresses, and a later runtime could place another class at the same
  // address and so inherit an old word.
  data.words.clear();
  // Makes the next access ask the runtime for its offset again.
  data.offsetRead = false;
}

bool IsValueTypeClass(ManagedClass* klass) { return gScriptRuntimeApi.RuntimeClassPredicate59(klass) != 0; }
bool IsDelegateClass(ManagedClass* klass) { return gScriptRuntimeApi.RuntimeClassPredicate91(klass) != 0; }
bool IsArrayClass(ManagedClass* klass) { return gScriptRuntimeApi.RuntimeClassPredicate92(klass) != 0; }
bool IsEnumClass(ManagedClass* klass) { return gScriptRuntimeApi.RuntimeClassIsEnum(klass) != 0; }
bool IsInterfaceClass(ManagedClass* klass) { return gScriptRuntimeApi.RuntimeClassPredicate172(klass) != 0; }
bool IsAbstractClass(ManagedClass* klass) { return gScriptRuntimeApi.RuntimeClassPredicate173(klass) != 0; }

bool IsClassSubclassOf(ManagedClass* klass, ManagedClass* other) {
  // The last argument makes interfaces count as well; the variant below passes 0 and follows base
  // classes only.
  return gScriptRuntimeApi.RuntimeClassIsSubclassOf(klass, other, 1) != 0;
}
bool IsClassSubclassOfNoInterfaces(ManagedClass* klass, ManagedClass* other) {
  return gScriptRuntimeApi.RuntimeClassIsSubclassOf(klass, other, 0) != 0;
}

ManagedClass* GetClassOfTypeObject(ManagedObject* typeObject) {
  if (typeObject == nullptr) return nullptr;
  ManagedType* type;
  // Relies on the type object keeping its type pointer as the first field, directly after the
  // object header.
  std::memcpy(&type, reinterpret_cast<char*>(typeObject) + kManagedObjectHeaderSize, sizeof type);
  return gScriptRuntimeApi.RuntimeTypeGetClass(type);
}

ManagedObject* GetTypeObjectOfClass(ManagedClass* klass) {
  if (klass == nullptr) return nullptr;
  ManagedType* type = gScriptRuntimeApi.RuntimeClassGetType(klass);
  if (type == nullptr) return nullptr;
  // Type objects belong to a domain, so the one returned is that of the current domain.
  return gScriptRuntimeApi.RuntimeTypeGetObject(gScriptRuntimeApi.RuntimeDomainGetCurrent(), type);
}

const char* GetClassAssemblyName(ManagedClass* klass) {
  return gScriptRuntimeApi.RuntimeImageGetName(gScriptRuntimeApi.RuntimeClassGetImage(klass));
}

void SetCommonTypesHelperMethod(int32_t entry, ManagedMethodRef method) {
  // Entries outside 11 to 13 are ignored, which keeps the index within the three slots.
  if (entry >= kCommonTypesWordEntry && entry <= kCommonTypesObjectEntry) {
    gCommonTypesHelpers[entry - kCommonTypesWordEntry] = method;
  }
}

ManagedClass* CallCommonTypesMethodForClass(ManagedClass* klass) {
  bool threw;
  // The helper answers with a type object, which is turned back into a class; a null answer, as
  // when no helper is installed, stays null.
  return GetClassOfTypeObject(InvokeCommonTypesHelper(kCommonTypesClassEntry, klass, &threw));
}

ManagedObject* CallCommonTypesMethodForObject(ManagedClass* klass) {
  bool threw;
  return InvokeCommonTypesHelper(kCommonTypesObjectEntry, klass, &threw);
}

uintptr_t CallCommonTypesMethodForWord(ManagedClass* klass) {
  bool threw;
  ManagedObject* result = InvokeCommonTypesHelper(kCommonTypesWordEntry, klass, &threw);
  // 0 stands for a missing helper, an exception or a null result, but may also be the helper's
  // real answer, so callers cannot tell these apart.
  if (threw || result == nullptr) return 0;
  uintptr_t word;
  // The result is a boxed value, whose content starts right after the object header.
  std::memcpy(&word, reinterpret_cast<char*>(result) + kManagedObjectHeaderSize, sizeof word);
  return word;
}
