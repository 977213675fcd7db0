/*
 * Managed arrays are read and written in place at byte offsets measured on the running runtime,
 * while new strings and arrays come from its entry points. The layout check has to run before
 * other array accesses, because it replaces the two default offsets they share. References are
 * stored through a runtime call; native pointers and lengths are plain memory copies.
 */
#include "scripting/managed_strings.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "scripting/script_runtime_api.h"

namespace {
// 64-bit Mono: {vtable, sync} header, bounds pointer, uintptr length, elements.
size_t gArrayDataOffset = 32;
// The 16-byte header and the 8-byte bounds pointer come first, which gives 24; the 8-byte length
// then puts the elements at 32.
size_t gArrayLengthOffset = 24;

// The string makers below pass their results through here, so a null from the runtime becomes an
// empty text for the script.
ManagedObject* EmptyStringIfNull(ManagedObject* string) {
  return string != nullptr ? string : gScriptRuntimeApi.RuntimeStringNewFromUtf8("");
}

// The word position between the header and the elements that holds the element count of both
// arrays; 0 when there is none.
size_t FindLengthOffset(ManagedObject* first, uintptr_t firstCount, ManagedObject* second, uintptr_t secondCount) {
  // Two arrays of different counts rule out a word that holds the first count by chance. With the
  // elements at 32 the candidates are 16 and 24, and 24 is returned when it reads 3 in one array
  // and 5 in the other. The search starts past the header, so 0 is free to mean not found.
  for (size_t offset = kManagedObjectHeaderSize; offset + sizeof(uintptr_t) <= gArrayDataOffset;
       offset += sizeof(uintptr_t)) {
    uintptr_t a, b;
    std::memcpy(&a, reinterpret_cast<char*>(first) + offset, sizeof a);
    std::memcpy(&b, reinterpret_cast<char*>(second) + offset, sizeof b);
    if (a == firstCount && b == secondCount) return offset;
  }
  return 0;
}
}  // namespace

bool ReadManagedObjectLayouts() {
  ManagedImage* core = gScriptRuntimeApi.RuntimeGetCoreImage();
  ManagedClass* intClass = core != nullptr ? gScriptRuntimeApi.RuntimeClassFromName(core, "System", "Int32") : nullptr;
  ManagedClass* objectClass = core != nullptr ? gScriptRuntimeApi.RuntimeClassFromName(core, "System", "Object") : nullptr;
  if (intClass == nullptr || objectClass == nullptr) return true;

  ManagedDomain* domain = gScriptRuntimeApi.RuntimeDomainGetCurrent();
  ManagedObject* three = gScriptRuntimeApi.RuntimeArrayNew(domain, intClass, 3);
  ManagedObject* five = gScriptRuntimeApi.RuntimeArrayNew(domain, intClass, 5);
  if (three == nullptr || five == nullptr) {
    ENGINE_ERROR("The script runtime could not make an array");
    return false;
  }
  // The address of element 0 less the object's own address is the data offset; at index 0 the
  // element size of 4 plays no part. This must come before the length search, which stops at this
  // offset.
  gArrayDataOffset = static_cast<size_t>(gScriptRuntimeApi.RuntimeArrayElementAddress(three, 4, 0) -
                                         reinterpret_cast<char*>(three));
  gArrayLengthOffset = FindLengthOffset(three, 3, five, 5);
  if (gArrayLengthOffset == 0) {
    ENGINE_ERROR("The script runtime's arrays hold their length where the engine does not read it");
    return false;
  }

  // System.Object has no fields of its own, so its size is compared with the header size that
  // native code assumes.
  uintptr_t headerSize = gScriptRuntimeApi.RuntimeEntry160(objectClass);
  ManagedObject* probe = gScriptRuntimeApi.RuntimeStringNewFromUtf8("ab");
  ManagedStringRef ref{probe};
  // The order matters: the probe is tested for null before it is read, and its length before its
  // characters. Two different letters confirm both where the text starts and that the second
  // character follows at a 16-bit step.
  if (headerSize != kManagedObjectHeaderSize || probe == nullptr || ref.GetLength() != 2 || ref.GetChars()[0] != u'a' ||
      ref.GetChars()[1] != u'b') {
    ENGINE_ERROR("The script runtime's objects are not laid out as the engine reads them (header of %d bytes)",
                 static_cast<int>(headerSize));
    return false;
  }
  return true;
}

size_t GetManagedArrayDataOffset() { return gArrayDataOffset; }
size_t GetManagedArrayLengthOffset() { return gArrayLengthOffset; }

CoreString& ManagedStringToCoreString(CoreString& out, ManagedObject* string) {
  out = ManagedStringToUtf8(string);
  return out;
}

ManagedObject* NewManagedStringFromCString(const char* text) {
  return EmptyStringIfNull(gScriptRuntimeApi.RuntimeStringNewFromUtf8(text));
}

ManagedObject* NewManagedString(const char* text, uint32_t length) {
  return EmptyStringIfNull(
      gScriptRuntimeApi.RuntimeStringNewFromUtf8Length(gScriptRuntimeApi.RuntimeDomainGetCurrent(), text, length));
}

ManagedObject* NewManagedStringFromUtf16(const char16_t* text) {
  return EmptyStringIfNull(gScriptRuntimeApi.RuntimeStringNewFromUtf16(text));
}

uintptr_t GetManagedArrayLength(ManagedObject* array) {
  if (array == nullptr) return 0;
  uintptr_t length;
  std::memcpy(&length, reinterpret_cast<char*>(array) + gArrayLengthOffset, sizeof length);
  return length;
}

// Goes from the array to its class, then to the element class and its size. 0 also comes back when
// a class is missing or the runtime reports no positive size, so test the result before dividing
// by it.
size_t GetManagedArrayElementSize(ManagedObject* array) {
  if (array == nullptr) return 0;
  ManagedClass* arrayClass = gScriptRuntimeApi.RuntimeObjectGetClass(array);
  ManagedClass* elementClass = arrayClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetElementClass(arrayClass) : nullptr;
  const int32_t size = elementClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetArrayElementSize(elementClass) : 0;
  return size > 0 ? static_cast<size_t>(size) : 0;
}

// Only the count changes. The elements stay where they are, so writing the old length back makes
// them reachable again.
void SetManagedArrayLength(ManagedObject* array, uintptr_t length) {
  if (array == nullptr) return;
  std::memcpy(reinterpret_cast<char*>(array) + gArrayLengthOffset, &length, sizeof length);
}

// A plain copy the collector is not told about, so it does not suit managed references. With the
// data at 32, index 2 is written at 32 + 2 * 8 = 48.
void ManagedArraySetPointer(ManagedObject* array, uintptr_t index, void* value) {
  std::memcpy(ManagedArrayElementAddress(array, index, sizeof(void*)), &value, sizeof value);
}

void ManagedArraySetReference(ManagedObject* array, uintptr_t index, ManagedObject* value) {
  ManagedArraySetReferenceAt(array, ManagedArrayElementAddress(array, index, sizeof(void*)), value);
}

// The runtime's store takes the owning array as well as the address, so slot must lie inside that
// same array.
void ManagedArraySetReferenceAt(ManagedObject* array, void* slot, ManagedObject* value) {
  ManagedObject* exception = nullptr;
  gScriptRuntimeApi.RuntimeEntry046(slot, reinterpret_cast<uintptr_t>(array), reinterpret_cast<uintptr_t>(value),
                                    &exception);
}

void* ManagedArrayGetPointer(ManagedObject* array, uintptr_t index) {
  void* value;
  std::memcpy(&value, ManagedArrayElementAddress(array, index, sizeof(void*)), sizeof value);
  return value;
}

void** ManagedArrayPointerAddress(ManagedObject* array, uintptr_t index) {
  return reinterpret_cast<void**>(ManagedArrayElementAddress(array, index, sizeof(void*)));
}

ManagedObject* NewManagedArray(ManagedClass* elementClass, size_t, uintptr_t count) {
  return gScriptRuntimeApi.RuntimeArrayNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), elementClass, count);
}

namespace {
// The array class is derived from the element class and the rank, and lengths must hold rank
// entries. A null result means that either the class or the array could not be made.
ManagedObject* NewManagedArrayOfRank(ManagedClass* elementClass, uint32_t rank, uintptr_t* lengths) {
  ManagedClass* arrayClass = gScriptRuntimeApi.RuntimeEntry088(elementClass, rank);
  if (arrayClass == nullptr) return nullptr;
  return gScriptRuntimeApi.RuntimeEntry087(gScriptRuntimeApi.RuntimeDomainGetCurrent(), arrayClass, lengths, nullptr);
}
}  // namespace

ManagedObject* NewManagedArray2D(ManagedClass* elementClass, size_t, uintptr_t length0, uintptr_t length1) {
  uintptr_t lengths[2] = {length0, length1};
  return NewManagedArrayOfRank(elementClass, 2, lengths);
}

ManagedObject* NewManagedArray3D(ManagedClass* elementClass, size_t, uintptr_t length0, uintptr_t length1,
                                 uintptr_t length2) {
  uintptr_t lengths[3] = {length0, length1, length2};
  return NewManagedArrayOfRank(elementClass, 3, lengths);
}

ManagedObject* NewManagedPointerArray(ManagedObject* const* objects, uintptr_t count, ManagedClass* elementClass) {
  ManagedObject* array = NewManagedArray(elementClass, sizeof(void*), count);
  if (array == nullptr) return nullptr;
  // Each object goes through the reference store, since a block copy of the pointers would bypass
  // the collector. With count 0 the objects pointer is not read.
  for (uintptr_t i = 0; i < count; ++i) ManagedArraySetReference(array, i, objects[i]);
  return array;
}
