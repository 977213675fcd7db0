// The commands of script fields whose managed object wraps a native value by pointer, for any such
// value: a traits record names the native type, its array element policy and its field transfer.
// The native value is transferred in exactly its native stored form, a null field is written as a
// freshly constructed value and left null, and a reader gives a null field a new wrapper. Arrays go
// through a native vector copied from and back into the managed array.
#pragma once

#include <cstring>

#include "serialization/archives/archive_kind_dispatch.h"
#include "serialization/archives/archives.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"
#include "serialization/script/script_field_commands.h"
#include "serialization/transfers/array_transfers.h"

// Traits: Type; Element (the array element policy); Transfer(value, name, archive, flags), the
// value as a field; kHoldsReferences (the remapper walks the value); kCallsStyleAfterRead;
// kHasJsonForm (the JSON kinds get commands).
namespace script_wrapped_detail {

template <class T>
T* NativeValueOf(ManagedObject* wrapper) {
  return wrapper != nullptr ? static_cast<T*>(GetScriptFieldRuntime().GetWrappedNativeValue(wrapper)) : nullptr;
}

// The wrapper in the field, or a new constructed one (not stored).
inline ManagedObject* GetOrCreateWrapper(const ScriptFieldContext& context, const char* address) {
  ManagedObject* wrapper = LoadFieldReference(address);
  return wrapper != nullptr ? wrapper : GetScriptFieldRuntime().NewObjectConstructed(context.fieldClass);
}

// The read value into the field's wrapper (made when the field is null), stored into the field.
template <class Traits>
void StoreWrapped(const ScriptFieldContext& context, const ScriptTransferTarget& target, char* address,
                  const typename Traits::Type& value) {
  using T = typename Traits::Type;
  ManagedObject* wrapper = GetOrCreateWrapper(context, address);
  if (T* native = NativeValueOf<T>(wrapper)) *native = value;
  StoreFieldReference(context, target, wrapper);
  if constexpr (Traits::kCallsStyleAfterRead) GetScriptFieldRuntime().CallGuiStyleAfterRead(wrapper);
}

template <class Traits, class Archive>
void WrappedFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  using T = typename Traits::Type;
  constexpr ArchiveKind kArchive = Archive::kKind;
  auto& archive = *static_cast<Archive*>(frame.archive);
  char* address = frame.target.base != nullptr ? LocateScriptField(context, frame.target) : nullptr;
  T value;
  if constexpr (kArchive == ArchiveKind::kBinaryWriter || kArchive == ArchiveKind::kJsonWriter) {
    if (address != nullptr) {
      if (const T* native = NativeValueOf<T>(GetOrCreateWrapper(context, address))) value = *native;
    }
    Traits::Transfer(value, context.fieldName, archive, context.metaFlags);
  } else if constexpr (kArchive == ArchiveKind::kLayoutTreeBuilder) {
    Traits::Transfer(value, context.fieldName, archive, context.metaFlags);
  } else if constexpr (kArchive == ArchiveKind::kReferenceRemapper) {
    if (address == nullptr) return;
    if (const T* native = NativeValueOf<T>(GetOrCreateWrapper(context, address))) value = *native;
    if (context.metaFlags != 0) archive.PushFlags(context.metaFlags);
    if constexpr (Traits::kHoldsReferences) value.Transfer(archive);
    if (context.metaFlags != 0) archive.PopFlags();
    ManagedObject* wrapper = GetOrCreateWrapper(context, address);
    if (T* native = NativeValueOf<T>(wrapper)) *native = value;
    StoreFieldReference(context, frame.target, wrapper);
  } else {
    Traits::Transfer(value, context.fieldName, archive, context.metaFlags);
    bool read = true;
    if constexpr (kArchive == ArchiveKind::kNamedFieldReader) read = archive.WasLastFieldFound();
    if constexpr (kArchive == ArchiveKind::kJsonReader) read = archive.found != 0;
    if (read && address != nullptr) StoreWrapped<Traits>(context, frame.target, address, value);
  }
}

// The managed array into a native vector: null elements give default values.
template <class T>
bool CopyManagedArrayToVector(const ManagedArraySlot& slot, DynamicArray<T>& vector) {
  const uint32_t count = slot.array != nullptr && slot.length > 0 ? static_cast<uint32_t>(slot.length) : 0;
  if (!ResizeArrayElements(vector, count, kMemoryTagThreadTemp)) return false;
  const char* data = reinterpret_cast<const char*>(slot.array) + GetScriptFieldRuntime().arrayDataOffset;
  for (uint32_t i = 0; i < count; ++i) {
    if (const T* native = NativeValueOf<T>(LoadFieldReference(data + size_t(i) * sizeof(void*)))) vector.data[i] = *native;
  }
  return true;
}

// The vector into the managed array: a new array when the count differs, new wrappers for null
// elements, each element's native value assigned.
template <class Traits>
void CopyVectorToManagedArray(const DynamicArray<typename Traits::Type>& vector, ManagedArraySlot& slot,
                              ManagedClass* elementClass) {
  using T = typename Traits::Type;
  ScriptFieldRuntime& runtime = GetScriptFieldRuntime();
  const uint32_t count = static_cast<uint32_t>(vector.size);
  if (static_cast<int64_t>(count) != slot.length) ReplaceSlotArray(slot, elementClass, count);
  if (slot.array == nullptr) return;
  const char* data = reinterpret_cast<const char*>(slot.array) + runtime.arrayDataOffset;
  for (uint32_t i = 0; i < static_cast<uint32_t>(slot.length); ++i) {
    ManagedObject* element = LoadFieldReference(data + size_t(i) * sizeof(void*));
    if (element == nullptr) {
      element = runtime.NewObjectConstructed(elementClass);
      if (element == nullptr) continue;
      runtime.StoreArrayElement(slot.array, i, element);
    }
    if (T* native = NativeValueOf<T>(element)) *native = vector.data[i];
    if constexpr (Traits::kCallsStyleAfterRead) runtime.CallGuiStyleAfterRead(element);
  }
}

template <class Traits, class Archive>
void WrappedArrayCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  using T = typename Traits::Type;
  using Element = typename Traits::Element;
  constexpr ArchiveKind kArchive = Archive::kKind;
  auto& archive = *static_cast<Archive*>(frame.archive);
  ManagedArraySlot& slot = *frame.arraySlot;
  DynamicArray<T> vector;
  vector.tag = kMemoryTagThreadTemp;
  if constexpr (kArchive == ArchiveKind::kBinaryWriter) {
    CopyManagedArrayToVector(slot, vector);
    TransferArray<T, Element>(vector, archive);
  } else if constexpr (kArchive == ArchiveKind::kJsonWriter) {
    CopyManagedArrayToVector(slot, vector);
    archive.WriteField(context.fieldName, context.metaFlags, [&] { TransferArray<T, Element>(vector, archive); });
  } else if constexpr (kArchive == ArchiveKind::kLayoutTreeBuilder) {
    TransferArrayField<T, Element>(vector, context.fieldName, archive, context.metaFlags);
  } else if constexpr (kArchive == ArchiveKind::kReferenceRemapper) {
    if (CopyManagedArrayToVector(slot, vector)) {
      if (context.metaFlags != 0) archive.PushFlags(context.metaFlags);
      TransferArray<T, Element>(vector, archive);
      if (context.metaFlags != 0) archive.PopFlags();
      CopyVectorToManagedArray<Traits>(vector, slot, context.elementClass);
    }
  } else if constexpr (kArchive == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    int found = archive.BeginField(context.fieldName, kTypeNameVector, &converter, true);
    if (found != kFieldAbsent) {
      if (found > 0) TransferArray<T, Element>(vector, archive);
      archive.EndField();
      CopyVectorToManagedArray<Traits>(vector, slot, context.elementClass);
    }
  } else if constexpr (kArchive == ArchiveKind::kJsonReader) {
    archive.ReadField(context.fieldName, context.metaFlags, kTypeNameVector,
                      [&] { TransferArray<T, Element>(vector, archive); });
    if (archive.found != 0) CopyVectorToManagedArray<Traits>(vector, slot, context.elementClass);
  } else {
    TransferArray<T, Element>(vector, archive);
    CopyVectorToManagedArray<Traits>(vector, slot, context.elementClass);
  }
  DestroyArrayElements(vector);
}

}  // namespace script_wrapped_detail

template <class Traits, class Archive>
constexpr ScriptFieldCommandFunction WrappedCommandOf(bool array) {
  return array ? &script_wrapped_detail::WrappedArrayCommand<Traits, Archive>
               : &script_wrapped_detail::WrappedFieldCommand<Traits, Archive>;
}

// The command of the traits' value for an archive kind (null for the JSON kinds without a JSON form).
template <class Traits>
ScriptFieldCommandFunction GetWrappedValueCommand(ArchiveKind archive, bool array) {
  return VisitArchiveKind(archive, [array]<class Archive>() -> ScriptFieldCommandFunction {
    constexpr bool kJson = Archive::kKind == ArchiveKind::kJsonWriter || Archive::kKind == ArchiveKind::kJsonReader;
    if constexpr (kJson && !Traits::kHasJsonForm) {
      return nullptr;
    } else {
      return WrappedCommandOf<Traits, Archive>(array);
    }
  });
}
