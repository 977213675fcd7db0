// Script fields of the engine-backed classes whose managed object wraps a native value by pointer
// (the four-integer record, the colour gradient, the GUI style): the native value is transferred in
// exactly its native stored form, a null field is written as a freshly constructed value, and a
// reader gives a null field a new wrapper. Arrays of them go through a native vector that is copied
// from and back into the managed array.
#include <cstring>

#include "serialization/archives/archives.h"
#include "serialization/json/json_reader.h"
#include "serialization/json/json_writer.h"
#include "serialization/script/script_value_commands.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/gradient_transfers.h"
#include "serialization/transfers/gui_style_transfers.h"
#include "serialization/transfers/int4_transfers.h"
#include "serialization/transfers/value_field_transfers.h"

namespace {

template <ScriptValueKind kKind>
struct WrappedTraits;
template <>
struct WrappedTraits<ScriptValueKind::kInt4> {
  using Type = Int4;
  using Element = Int4Element;
};
template <>
struct WrappedTraits<ScriptValueKind::kGradient> {
  using Type = Gradient;
  using Element = GradientElement;
};
template <>
struct WrappedTraits<ScriptValueKind::kGuiStyle> {
  using Type = ImmediateGuiStyle;
  using Element = RecordElement<ImmediateGuiStyle>;
};

template <ScriptValueKind kKind, class Archive>
void TransferWrappedValue(typename WrappedTraits<kKind>::Type& value, const char* fieldName, Archive& archive,
                          FieldMetaFlags metaFlags) {
  if constexpr (kKind == ScriptValueKind::kGuiStyle) {
    archive.Transfer(value, fieldName, metaFlags);
  } else {
    TransferValueField<typename WrappedTraits<kKind>::Element>(value, fieldName, archive, metaFlags);
  }
}

template <class T>
T* NativeValueOf(ManagedObject* wrapper) {
  return wrapper != nullptr ? static_cast<T*>(GetScriptFieldRuntime().GetWrappedNativeValue(wrapper)) : nullptr;
}

// The wrapper in the field, or a new constructed one (not stored).
ManagedObject* GetOrCreateWrapper(const ScriptFieldContext& context, const char* address) {
  ManagedObject* wrapper = LoadFieldReference(address);
  return wrapper != nullptr ? wrapper : GetScriptFieldRuntime().NewObjectConstructed(context.fieldClass);
}

// The read value into the field's wrapper (made when the field is null), stored into the field.
template <ScriptValueKind kKind>
void StoreWrapped(const ScriptFieldContext& context, const ScriptTransferTarget& target, char* address,
                  const typename WrappedTraits<kKind>::Type& value) {
  using T = typename WrappedTraits<kKind>::Type;
  ManagedObject* wrapper = GetOrCreateWrapper(context, address);
  if (T* native = NativeValueOf<T>(wrapper)) *native = value;
  StoreFieldReference(context, target, wrapper);
  if constexpr (kKind == ScriptValueKind::kGuiStyle) GetScriptFieldRuntime().CallGuiStyleAfterRead(wrapper);
}

template <ScriptValueKind kKind, class Archive>
void WrappedFieldCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  using T = typename WrappedTraits<kKind>::Type;
  constexpr ArchiveKind kArchive = Archive::kKind;
  auto& archive = *static_cast<Archive*>(frame.archive);
  char* address = frame.target.base != nullptr ? LocateScriptField(context, frame.target) : nullptr;
  T value;
  if constexpr (kArchive == ArchiveKind::kBinaryWriter || kArchive == ArchiveKind::kJsonWriter) {
    if (address != nullptr) {
      if (const T* native = NativeValueOf<T>(GetOrCreateWrapper(context, address))) value = *native;
    }
    TransferWrappedValue<kKind>(value, context.fieldName, archive, context.metaFlags);
  } else if constexpr (kArchive == ArchiveKind::kLayoutTreeBuilder) {
    TransferWrappedValue<kKind>(value, context.fieldName, archive, context.metaFlags);
  } else if constexpr (kArchive == ArchiveKind::kReferenceRemapper) {
    if (address == nullptr) return;
    if (const T* native = NativeValueOf<T>(GetOrCreateWrapper(context, address))) value = *native;
    if (context.metaFlags != 0) archive.PushFlags(context.metaFlags);
    if constexpr (kKind == ScriptValueKind::kGuiStyle) value.Transfer(archive);
    if (context.metaFlags != 0) archive.PopFlags();
    ManagedObject* wrapper = GetOrCreateWrapper(context, address);
    if (T* native = NativeValueOf<T>(wrapper)) *native = value;
    StoreFieldReference(context, frame.target, wrapper);
  } else {
    TransferWrappedValue<kKind>(value, context.fieldName, archive, context.metaFlags);
    bool read = true;
    if constexpr (kArchive == ArchiveKind::kNamedFieldReader) read = archive.WasLastFieldFound();
    if constexpr (kArchive == ArchiveKind::kJsonReader) read = archive.found != 0;
    if (read && address != nullptr) StoreWrapped<kKind>(context, frame.target, address, value);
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
template <ScriptValueKind kKind>
void CopyVectorToManagedArray(const DynamicArray<typename WrappedTraits<kKind>::Type>& vector, ManagedArraySlot& slot,
                              ManagedClass* elementClass) {
  using T = typename WrappedTraits<kKind>::Type;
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
    if constexpr (kKind == ScriptValueKind::kGuiStyle) runtime.CallGuiStyleAfterRead(element);
  }
}

template <ScriptValueKind kKind, class Archive>
void WrappedArrayCommand(const ScriptFieldContext& context, ScriptTransferFrame& frame) {
  using T = typename WrappedTraits<kKind>::Type;
  using Element = typename WrappedTraits<kKind>::Element;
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
      CopyVectorToManagedArray<kKind>(vector, slot, context.elementClass);
    }
  } else if constexpr (kArchive == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    int found = archive.BeginField(context.fieldName, kTypeNameVector, &converter, true);
    if (found != kFieldAbsent) {
      if (found > 0) TransferArray<T, Element>(vector, archive);
      archive.EndField();
      CopyVectorToManagedArray<kKind>(vector, slot, context.elementClass);
    }
  } else if constexpr (kArchive == ArchiveKind::kJsonReader) {
    archive.ReadField(context.fieldName, context.metaFlags, kTypeNameVector,
                      [&] { TransferArray<T, Element>(vector, archive); });
    if (archive.found != 0) CopyVectorToManagedArray<kKind>(vector, slot, context.elementClass);
  } else {
    TransferArray<T, Element>(vector, archive);
    CopyVectorToManagedArray<kKind>(vector, slot, context.elementClass);
  }
  DestroyArrayElements(vector);
}

#define SCRIPT_WRAPPED_OF_ARCHIVE(Command, kind, archive)                                \
  switch (archive) {                                                                     \
    case ArchiveKind::kNamedFieldReader: return &Command<kind, NamedFieldReader>;        \
    case ArchiveKind::kSwappedBinaryReader: return &Command<kind, SwappedBinaryReader>;  \
    case ArchiveKind::kLayoutTreeBuilder: return &Command<kind, LayoutTreeBuilder>;      \
    case ArchiveKind::kReferenceRemapper: return &Command<kind, ReferenceRemapper>;      \
    case ArchiveKind::kBinaryReader: return &Command<kind, BinaryReader>;                \
    case ArchiveKind::kBinaryWriter: return &Command<kind, BinaryWriter>;                \
    case ArchiveKind::kJsonWriter: return &Command<kind, JsonWriter>;                    \
    case ArchiveKind::kJsonReader: return &Command<kind, JsonReader>;                    \
  }                                                                                      \
  return nullptr;

template <ScriptValueKind kKind>
ScriptFieldCommandFunction WrappedFieldOf(ArchiveKind archive) {
  SCRIPT_WRAPPED_OF_ARCHIVE(WrappedFieldCommand, kKind, archive)
}
template <ScriptValueKind kKind>
ScriptFieldCommandFunction WrappedArrayOf(ArchiveKind archive) {
  SCRIPT_WRAPPED_OF_ARCHIVE(WrappedArrayCommand, kKind, archive)
}

}  // namespace

ScriptFieldCommandFunction GetScriptWrappedFieldCommand(ArchiveKind archive, ScriptValueKind kind) {
  switch (kind) {
    case ScriptValueKind::kInt4: return WrappedFieldOf<ScriptValueKind::kInt4>(archive);
    case ScriptValueKind::kGradient: return WrappedFieldOf<ScriptValueKind::kGradient>(archive);
    case ScriptValueKind::kGuiStyle: return WrappedFieldOf<ScriptValueKind::kGuiStyle>(archive);
    default: return nullptr;
  }
}

ScriptFieldCommandFunction GetScriptWrappedArrayCommand(ArchiveKind archive, ScriptValueKind kind) {
  switch (kind) {
    case ScriptValueKind::kInt4: return WrappedArrayOf<ScriptValueKind::kInt4>(archive);
    case ScriptValueKind::kGradient: return WrappedArrayOf<ScriptValueKind::kGradient>(archive);
    case ScriptValueKind::kGuiStyle: return WrappedArrayOf<ScriptValueKind::kGuiStyle>(archive);
    default: return nullptr;
  }
}
