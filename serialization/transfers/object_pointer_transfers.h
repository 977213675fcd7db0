// Transfers of object references that classes hold as pointers (an owner, a parent, components,
// children), for every archive kind. In the archives a reference is its GlobalObjectId (the binary
// kinds store a file-local pair under kArchiveFromFile); readers resolve what they read and keep the
// object only when it is of the field's class, so a stored reference to an object of another class
// reads as null rather than as a pointer of the wrong type. The core classes' stored field and type
// names are here too, shared by the describer and the named reader.
#pragma once

#include "foundation/containers/dynamic_array.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/fixed_size_transfers.h"

inline constexpr char kComponentOwnerFieldName[] = "owner";
inline constexpr char kEntityReferenceTypeName[] = "Ref<Entity>";
inline constexpr char kComponentReferenceTypeName[] = "Ref<Component>";
inline constexpr char kTransformReferenceTypeName[] = "Ref<TransformComponent>";
inline constexpr char kEntityComponentsFieldName[] = "components";
inline constexpr char kEntityLayerFieldName[] = "layer";
inline constexpr char kEntityNameFieldName[] = "name";
inline constexpr char kEntityTagFieldName[] = "tag";
inline constexpr char kEntityActiveFieldName[] = "isActive";
inline constexpr char kTransformRotationFieldName[] = "localRotation";
inline constexpr char kTransformPositionFieldName[] = "localPosition";
inline constexpr char kTransformScaleFieldName[] = "localScale";
inline constexpr char kTransformChildrenFieldName[] = "children";
inline constexpr char kTransformParentFieldName[] = "parent";
inline constexpr char kAssetNameFieldName[] = "name";

// Meta flags of owner and component-array fields: carried and followed when dependencies are gathered.
constexpr FieldMetaFlags kFieldOwnedReference = kFieldCarried | kFieldFollowReference;

// Whether references read by this archive go through the object-file registry's deferred resolution.
template <class Archive>
bool ResolvesDeferred(const Archive& archive) {
  return (archive.flags & kArchiveFromFile) != 0 && (archive.flags & kArchiveSecondReadMode) != 0;
}

// The object of id when it is of class T (null for 0, for an id that names nothing, and for an
// object of another class).
template <class T>
T* ResolveStoredPointer(GlobalObjectId id, bool deferred) {
  if (id == 0) return nullptr;
  Object* object = ResolveReadReference(id, deferred);
  return object != nullptr && IsA(object, &T::typeInfo) ? static_cast<T*>(object) : nullptr;
}

// One reference field held as a pointer. The named reader leaves the pointer as it is when the
// field is absent.
template <class T, class Archive>
void TransferObjectPointer(T*& pointer, const char* fieldName, Archive& archive, FieldMetaFlags metaFlags,
                           const char* typeName) {
  GlobalObjectId id = GetGlobalObjectIdOf(pointer);
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kBinaryWriter || kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.TransferReference(id, fieldName, metaFlags, typeName);
  } else if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    archive.RemapReferenceWithFlags(id, metaFlags);
    if (archive.writeBack) pointer = ResolveStoredPointer<T>(id, false);
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    archive.TransferReference(id, fieldName, metaFlags, typeName);
    if (archive.WasLastFieldFound()) pointer = ResolveStoredPointer<T>(id, ResolvesDeferred(archive));
  } else {
    archive.TransferReference(id, fieldName, metaFlags, typeName);
    pointer = ResolveStoredPointer<T>(id, ResolvesDeferred(archive));
  }
}

// An array of references held as pointers: stored as an array of references. A read array takes
// the reader's memory label when it has no storage yet; the named reader leaves an absent array as
// it is. False when a read array could not be sized (reported; the array unchanged).
template <class T, class Archive>
bool TransferObjectPointerArray(DynamicArray<T*>& pointers, const char* fieldName, Archive& archive,
                                FieldMetaFlags metaFlags) {
  constexpr ArchiveKind kKind = Archive::kKind;
  DynamicArray<GlobalObjectId> ids;
  ids.tag = ArrayLabelOf(archive);
  bool ok = true;
  if constexpr (kKind != ArchiveKind::kBinaryReader && kKind != ArchiveKind::kSwappedBinaryReader) {
    if (!ids.ReserveElements(pointers.size > 0 ? pointers.size : 1)) {
      ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu references of '%s'", pointers.size, fieldName);
      return false;
    }
    for (T* pointer : pointers) ids.PushBack(GetGlobalObjectIdOf(pointer));
  }
  TransferReferenceArrayField(ids, fieldName, archive, metaFlags);
  constexpr bool kReads = IsReadingArchiveKind(kKind);
  if constexpr (kReads || kKind == ArchiveKind::kReferenceRemapper) {
    bool store = true;
    if constexpr (kKind == ArchiveKind::kNamedFieldReader) store = archive.WasLastFieldFound();
    if constexpr (kKind == ArchiveKind::kReferenceRemapper) store = archive.writeBack != 0;
    if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
      store = !archive.reader.HasFailed();  // a count the data cannot hold leaves the array as it was
    }
    if (store) {
      if (ResizeArrayElements(pointers, ids.size, ArrayLabelOf(archive))) {
        const bool deferred = kReads && ResolvesDeferred(archive);
        for (size_t i = 0; i < ids.size; ++i) pointers[i] = ResolveStoredPointer<T>(ids[i], deferred);
      } else {
        ENGINE_REPORT(kReportMemoryError, "Could not make room for %zu references of '%s'", ids.size, fieldName);
        ok = false;
      }
    }
  }
  ids.FreeStorage();
  return ok;
}

// A field of count floats (a three-float vector or a quaternion) stored as its words; the meta flags
// are the describer's.
template <class Archive>
void TransferFloatWords(float* values, int count, const char* fieldName, const char* typeName, Archive& archive,
                        FieldMetaFlags metaFlags = 0) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    for (int i = 0; i < count; ++i) archive.WriteScalar(values[i]);
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    for (int i = 0; i < count; ++i) archive.ReadScalar(values[i]);
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, typeName, values, metaFlags);
    if (count == 4) {
      DescribeVector4(values, archive);
    } else {
      DescribeVector3(values, archive);
    }
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    const int found = archive.BeginField(fieldName, typeName, &converter, false);
    if (found == kFieldAbsent) return;
    if (found > 0) {
      if (count == 4) {
        ReadNamedVector4(values, archive);
      } else {
        ReadNamedVector3(values, archive);
      }
    } else if (converter != nullptr) {
      converter(values, archive);
    }
    archive.EndField();
  }
}

// The six transfer operations of a class from its Transfer template, with the object's own class
// name as the stored type name (so subclasses without transfers of their own keep theirs).
#define ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(Class)                                                          \
  void Class::ReadNamed(NamedFieldReader& archive) { ReadObjectNamed(*this, archive, GetTypeInfo()->className); } \
  void Class::ReadSwapped(SwappedBinaryReader& archive) { Transfer(archive); }                              \
  void Class::DescribeLayout(LayoutTreeBuilder& archive) {                                                  \
    DescribeObjectLayout(*this, archive, GetTypeInfo()->className);                                         \
  }                                                                                                         \
  void Class::RemapReferences(ReferenceRemapper& archive) { Transfer(archive); }                            \
  void Class::ReadBinary(BinaryReader& archive) { Transfer(archive); }                                      \
  void Class::WriteBinary(BinaryWriter& archive) { Transfer(archive); }

// ENGINE_INSTANTIATE_TRANSFERS (archives.h) makes the explicit instances that subclasses in other
// files call as their base part.
