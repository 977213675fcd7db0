// Helpers over the runtime's class, method, field and attribute queries: method search by name with
// filters, method references, member lists, parameter types, attribute tests, descriptive texts,
// and the small wrappers that add behaviour to single entries.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "serialization/script/script_value_commands.h"

// Method-search flags.
constexpr int32_t kMethodSearchInstanceOnly = 1;
constexpr int32_t kMethodSearchStaticOnly = 2;
constexpr int32_t kMethodSearchNoParameters = 4;
constexpr int32_t kMethodSearchThisClassOnly = 8;

// The text for a reference-type record without buffer.
constexpr const char* kScriptReferenceTypeUnnamed = "Ref<$Object>";
// The core library's generic list class, and the class kept out of managed-field serialisation.
constexpr const char* kCoreListClassName = "List`1";
constexpr const char* kExcludedCoreClassName = "Dictionary`2";
// The list's element array field, found by name: field order is the runtime's own.
constexpr const char* kCoreListItemsFieldName = "_items";

ManagedMethodRef FindMethodInClass(ManagedClass* klass, const char* name, int32_t parameterCount, int32_t flags);
// Entry point for callers outside the engine: nothing in game calls it.
ManagedMethodRef FindMethodInClassAnyKind(ManagedClass* klass, const char* name, int32_t parameterCount);
// Whether the method is one of the class's or its bases' own: the address is only compared with
// the methods the runtime lists, never read.
bool IsMethodOfClassOrBase(ManagedClass* klass, const ManagedMethod* method);
// Empty for null; a method whose signature cannot be read is reported and gives the empty result.
ManagedMethodRef MakeMethodRef(ManagedMethod* method);
ManagedMethodRef GetVirtualMethodRef(ManagedObject* object, ManagedMethod* method);
// Entry point for callers outside the engine: nothing in game calls it.
void CollectMethodRefs(ManagedClass* klass, DynamicArray<ManagedMethodRef>& out);
void CollectFields(ManagedClass* klass, DynamicArray<ManagedField*>& out);
// Entry point for callers outside the engine: nothing in game calls it.
void CollectNestedClasses(ManagedClass* klass, DynamicArray<ManagedClass*>& out);
// Null for a negative index or one past the last parameter.
ManagedType* GetMethodParameterType(ManagedMethod* method, void* unused, int32_t index);
// -1 when the signature cannot be read.
int32_t GetMethodParameterCount(ManagedMethod* method);
ManagedType* GetMethodReturnType(ManagedMethod* method);
ManagedClass* GetFieldTypeClass(ManagedField* field);
// The bytes from an instance's start to the end of its last instance field (the class's and its
// bases'), from the runtime's field offsets; 0 for null.
uint32_t GetManagedInstanceExtent(ManagedClass* klass);
// Native builders of managed records: an instance field by name (null, reported, when a class that
// exists lacks it; null without report for a null class), its address in an object, and a reference
// stored into it through the collector's write barrier (nothing for a null field).
ManagedField* FindManagedFieldOrReport(ManagedClass* klass, const char* name);
char* ManagedFieldAddress(ManagedObject* object, ManagedField* field);
void StoreManagedFieldReference(ManagedObject* object, ManagedField* field, ManagedObject* value);
// The reference a field holds (null for a null object or field).
ManagedObject* ReadManagedFieldReference(ManagedObject* object, ManagedField* field);
CoreString& FormatManagedFieldDescription(CoreString& out, ManagedField* field);

// The class of that name in the named assembly (through the installed finder), or null.
ManagedClass* FindClassInAssemblyByText(const char* assemblyName, const char* nameSpace, const char* className);
// The ScriptManager installs its own look-up when it exists; until then the runtime's loaded
// assemblies are asked directly.
using ScriptClassFinder = ManagedClass* (*)(const CoreString& className, const CoreString& nameSpace,
                                            const CoreString& assemblyName);
void SetScriptClassFinder(ScriptClassFinder finder);
ManagedClass* FindClassInLoadedAssembly(const CoreString& className, const CoreString& nameSpace,
                                        const CoreString& assemblyName);

bool MethodHasAttribute(ManagedMethod* method, void* unused, ManagedClass* attribute);
bool ClassHasAttribute(ManagedClass* klass, ManagedClass* attribute);
bool FieldHasAttribute(ManagedClass* klass, ManagedField* field, ManagedClass* attribute);
inline bool IsPublicFieldFlags(uint32_t flags) { return (flags & 0xF) == 6; }
bool IsCoreListClass(ManagedClass* klass);
ManagedField* GetCoreWrapperValueField(ManagedClass* klass);
bool IsExcludedCoreClass(ManagedClass* klass);

struct ScriptReferenceTypeRecord {
  uint32_t flags;
  char* buffer;
  size_t bufferSize;
  ManagedClass* klass;
};
// Entry point for callers outside the engine: nothing in game calls it.
const char* GetReferenceTypeName(ScriptReferenceTypeRecord& record);

// The engine's word per managed class (its type record). Read at the runtime's class-record offset
// when the runtime has one; Mono has none (offset -1), so the bridge keeps the words itself. Null
// clears a class's word.
void SetManagedClassUserData(ManagedClass* klass, void* word);
void* GetManagedClassUserData(ManagedClass* klass);
// Forgets every word (runtime shutdown).
void ClearManagedClassUserData();

// Single-entry wrappers that add behaviour: the class predicates as booleans.
bool IsValueTypeClass(ManagedClass* klass);  // slot 59
bool IsDelegateClass(ManagedClass* klass);   // slot 91
bool IsArrayClass(ManagedClass* klass);      // slot 92
bool IsEnumClass(ManagedClass* klass);       // slot 158
bool IsInterfaceClass(ManagedClass* klass);  // slot 172
bool IsAbstractClass(ManagedClass* klass);   // slot 173
bool IsClassSubclassOf(ManagedClass* klass, ManagedClass* other);          // flag 1
bool IsClassSubclassOfNoInterfaces(ManagedClass* klass, ManagedClass* other);  // flag 0
ManagedClass* GetClassOfTypeObject(ManagedObject* typeObject);
ManagedObject* GetTypeObjectOfClass(ManagedClass* klass);
// Entry point for callers outside the engine: nothing in game calls it.
const char* GetClassAssemblyName(ManagedClass* klass);

// The three fixed managed helper methods of the common managed types table, entries 11, 12 and
// 13, called with a class's type object. The table installs the methods; without them the calls
// answer null or 0.
constexpr int32_t kCommonTypesWordEntry = 11;
constexpr int32_t kCommonTypesClassEntry = 12;
constexpr int32_t kCommonTypesObjectEntry = 13;
void SetCommonTypesHelperMethod(int32_t entry, ManagedMethodRef method);
ManagedClass* CallCommonTypesMethodForClass(ManagedClass* klass);
ManagedObject* CallCommonTypesMethodForObject(ManagedClass* klass);
uintptr_t CallCommonTypesMethodForWord(ManagedClass* klass);
