/*
 * Carries terrain prototypes between managed memory and the engine's own structs. Tree templates
 * and splat layers are managed objects whose fields are found by name on each conversion, with
 * object references translated between wrappers and object ids. Detail kinds are structs inside a
 * managed array and are copied as whole records, so their layout is compared with the native
 * record before a copy in either direction. References written into managed memory go through the
 * collector's barrier, while plain values are copied as bytes. Creating a script's terrain asset
 * and rounding its heightmap size are also done here.
 */
#include "terrain/scripting/terrain_script_support.h"

#include <cstddef>
#include <cstring>

#include "foundation/reporting/report.h"
#include "objects/core/object.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "terrain/data/heightmap.h"
#include "terrain/data/terrain_asset.h"

namespace {

constexpr MemoryTag kScriptTerrainAssetTag = 50;
constexpr const char* kTreeTemplatePrefabField = "prefab";
constexpr const char* kTreeTemplateWindBendField = "windBend";

// The address of a named instance field of the object's class; null when the class has none.
char* FieldAddress(ManagedObject* object, ManagedClass* klass, const char* name) {
  ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(klass, name);
  if (field == nullptr) return nullptr;
  // For an object the runtime's field offset counts from the object's start, header included, so
  // it is added to the object's address unchanged.
  return reinterpret_cast<char*>(object) + gScriptRuntimeApi.RuntimeFieldGetOffset(field);
}

// The named fields of one managed class; false (reported) when one is missing.
template <size_t N>
bool FieldAddresses(ManagedObject* object, ManagedClass* klass, const char* const (&names)[N], char* (&out)[N],
                    const char* what) {
  // The addresses come out in the order of the names, and callers pick them by position. After a
  // failure the later entries are not set, so none may be used when this returns false.
  for (size_t i = 0; i < N; ++i) {
    out[i] = FieldAddress(object, klass, names[i]);
    if (out[i] == nullptr) {
      ENGINE_ERROR("A managed %s was expected (no field '%s')", what, names[i]);
      return false;
    }
  }
  return true;
}

// The object's wrapper into a reference field, through the collector's barrier.
void StoreWrapperOfId(ManagedObject* owner, char* field, GlobalObjectId id) {
  ManagedObject* wrapper = GetScriptObjectForObjectId(id);
  ManagedObject* exception = nullptr;
  // The call takes the field's address, the object that holds it and the new reference. A plain
  // copy of the pointer would leave the collector unaware of it.
  gScriptRuntimeApi.RuntimeEntry046(field, reinterpret_cast<uintptr_t>(owner), reinterpret_cast<uintptr_t>(wrapper),
                                    &exception);
}

// The id of the object a reference field's wrapper stands for; 0 for null or a gone object.
GlobalObjectId IdOfWrapperField(const char* field) {
  ManagedObject* wrapper = nullptr;
  // Reading a reference needs no barrier, so the pointer is simply copied out of the raw field
  // address.
  std::memcpy(&wrapper, field, sizeof wrapper);
  const Object* object = wrapper != nullptr ? GetNativeObjectOfWrapper(wrapper) : nullptr;
  return object != nullptr ? object->GetObjectId() : 0;
}

// The order is fixed by use: both tree template conversions take entry 0 as the prefab and entry 1
// as the bend.
constexpr const char* kTreeTemplateFields[] = {kTreeTemplatePrefabField, kTreeTemplateWindBendField};

// What one field of the managed detail kind must be to be the record's.
enum class DetailKindFieldType : uint8_t { kEntity, kTexture, kColour, kFloat, kInteger };

// One expected field: the name to look up in the managed struct, the byte offset it must have in
// the native record and the type it must be of.
struct DetailKindField {
  const char* name;
  size_t offset;
  DetailKindFieldType type;
};

// The layout check walks this table. A field added to the record, renamed or moved must be matched
// here and in the managed struct, or the conversion stops matching or leaves the new field
// unchecked.
constexpr DetailKindField kDetailKindFields[] = {
    {"sourceObject", offsetof(DetailKindRecord, sourceObject), DetailKindFieldType::kEntity},
    {"sourceTexture", offsetof(DetailKindRecord, sourceTexture), DetailKindFieldType::kTexture},
    {"noiseColourHigh", offsetof(DetailKindRecord, noiseColourHigh), DetailKindFieldType::kColour},
    {"noiseColourLow", offsetof(DetailKindRecord, noiseColourLow), DetailKindFieldType::kColour},
    {"widthLow", offsetof(DetailKindRecord, widthLow), DetailKindFieldType::kFloat},
    {"widthHigh", offsetof(DetailKindRecord, widthHigh), DetailKindFieldType::kFloat},
    {"heightLow", offsetof(DetailKindRecord, heightLow), DetailKindFieldType::kFloat},
    {"heightHigh", offsetof(DetailKindRecord, heightHigh), DetailKindFieldType::kFloat},
    {"noiseScale", offsetof(DetailKindRecord, noiseScale), DetailKindFieldType::kFloat},
    {"spareFactor", offsetof(DetailKindRecord, spareFactor), DetailKindFieldType::kFloat},
    {"shape", offsetof(DetailKindRecord, shape), DetailKindFieldType::kInteger},
    {"fromObject", offsetof(DetailKindRecord, fromObject), DetailKindFieldType::kInteger},
};

// The runtime's element type codes of the two word types.
constexpr int32_t kManagedTypeCodeInt32 = 8;
constexpr int32_t kManagedTypeCodeFloat = 12;
constexpr MemoryTag kDetailKindListTag = 62;

// Reference and colour fields must be of exactly the expected class, while numbers are compared by
// the runtime's type code. The integer case accepts only Int32, so fromObject cannot be a managed
// bool.
bool DetailKindFieldHasType(ManagedField* field, DetailKindFieldType type) {
  const CommonManagedTypes& common = GetCommonManagedTypes();
  ManagedType* fieldType = gScriptRuntimeApi.RuntimeFieldGetType(field);
  if (fieldType == nullptr) return false;
  switch (type) {
    case DetailKindFieldType::kEntity:
      // The null test matters: if the common class was not found and the field's class is null
      // too, the two would compare equal and the field would wrongly match.
      return common.entityClass != nullptr && GetFieldTypeClass(field) == common.entityClass;
    case DetailKindFieldType::kTexture:
      return common.texture2DClass != nullptr && GetFieldTypeClass(field) == common.texture2DClass;
    case DetailKindFieldType::kColour:
      return common.colorClass != nullptr && GetFieldTypeClass(field) == common.colorClass;
    case DetailKindFieldType::kFloat: return gScriptRuntimeApi.RuntimeTypeGetKind(fieldType) == kManagedTypeCodeFloat;
    case DetailKindFieldType::kInteger: return gScriptRuntimeApi.RuntimeTypeGetKind(fieldType) == kManagedTypeCodeInt32;
  }
  // Reached only by a value outside the enum, which then counts as a mismatch.
  return false;
}

// A handle of the record into its field of an element, through the collector's barrier (an array
// the collector has promoted must learn of young wrappers in its elements).
void StoreElementHandle(ManagedObject* array, char* element, size_t offset, ManagedObject* value) {
  ManagedObject* exception = nullptr;
  // The array is passed as the owner because a struct element has no object header of its own. The
  // address is that of the handle inside the element.
  gScriptRuntimeApi.RuntimeEntry046(element + offset, reinterpret_cast<uintptr_t>(array),
                                    reinterpret_cast<uintptr_t>(value), &exception);
}
// Both splat layer conversions use these names by position, 0 to 5, so the order here and the
// indices there must change together.
constexpr const char* kSplatLayerFields[] = {"texture", "normalMap", "tileSize", "tileOffset", "color", "scalar"};

}  // namespace

// For arrays whose elements are references, such as those NewPrototypeArray makes. Detail kinds
// lie in their array as structs and are stored field by field instead.
void StorePrototypeArrayElement(ManagedObject* array, uintptr_t index, ManagedObject* value) {
  ManagedArraySetReference(array, index, value);
}

ManagedObject* NewPrototypeArray(ManagedClass* elementClass, uintptr_t count) {
  // Elements are pointer-sized because the array holds references to objects. A missing class
  // takes the same path as a failed allocation: an error is reported and null returned.
  ManagedObject* array = elementClass != nullptr ? NewManagedArray(elementClass, sizeof(void*), count) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("A managed array of %zu terrain prototypes could not be made", static_cast<size_t>(count));
  }
  return array;
}

ManagedObject* TreeTemplateToManaged(const TreeTemplate& prototype, ManagedClass* elementClass) {
  ManagedObject* managed = elementClass != nullptr ? NewManagedObject(elementClass) : nullptr;
  char* fields[2];
  // The address array is filled by this call, so it must succeed before any field is written. If a
  // field is missing, the new object is dropped and null returned.
  if (managed == nullptr || !FieldAddresses(managed, elementClass, kTreeTemplateFields, fields, "tree template")) {
    return nullptr;
  }
  // The prefab is a reference and takes the barrier; the bend is a plain value and is copied as
  // bytes.
  StoreWrapperOfId(managed, fields[0], prototype.prefab);
  std::memcpy(fields[1], &prototype.windBend, sizeof prototype.windBend);
  return managed;
}

bool TreeTemplateFromManaged(ManagedObject* managed, TreeTemplate& out) {
  char* fields[2];
  // The class is taken from the object itself, so what counts is that it has fields of the
  // expected names. A null object or a missing field returns false with the output untouched.
  if (managed == nullptr ||
      !FieldAddresses(managed, gScriptRuntimeApi.RuntimeObjectGetClass(managed), kTreeTemplateFields, fields,
                      "tree template")) {
    return false;
  }
  out.prefab = IdOfWrapperField(fields[0]);
  std::memcpy(&out.windBend, fields[1], sizeof out.windBend);
  return true;
}

void DetailKindFromScript(const DetailKindRecord& record, DetailKind& kind) {
  // Everything is reset first, so a member the record does not carry gets its default instead of
  // keeping an old value.
  kind = DetailKind();
  // A wrapper that is null, or whose native object is gone, gives id 0, which the opposite
  // conversion turns back into null.
  auto idOf = [](ManagedObject* wrapper) {
    const Object* object = wrapper != nullptr ? GetNativeObjectOfWrapper(wrapper) : nullptr;
    return object != nullptr ? object->GetObjectId() : 0;
  };
  kind.sourceObject = idOf(record.sourceObject);
  kind.sourceTexture = idOf(record.sourceTexture);
  kind.noiseColourHigh = record.noiseColourHigh;
  kind.noiseColourLow = record.noiseColourLow;
  kind.widthLow = record.widthLow;
  kind.widthHigh = record.widthHigh;
  kind.heightLow = record.heightLow;
  kind.heightHigh = record.heightHigh;
  kind.noiseScale = record.noiseScale;
  kind.spareFactor = record.spareFactor;
  kind.shape = record.shape;
  kind.fromObject = record.fromObject;
}

void DetailKindToScript(const DetailKind& kind, DetailKindRecord& record) {
  // The ids are copied into locals because the resolver is given their address and the kind itself
  // is const.
  GlobalObjectId source = kind.sourceObject, texture = kind.sourceTexture;
  // Id 0 means no object, so it becomes a null handle without a lookup. Other ids are resolved to
  // the object, whose wrapper is made if it has none yet.
  record.sourceObject = source != 0 ? GetOrCreateScriptObject(ResolveObjectReference(&source)) : nullptr;
  record.sourceTexture = texture != 0 ? GetOrCreateScriptObject(ResolveObjectReference(&texture)) : nullptr;
  record.noiseColourHigh = kind.noiseColourHigh;
  record.noiseColourLow = kind.noiseColourLow;
  record.widthLow = kind.widthLow;
  record.widthHigh = kind.widthHigh;
  record.heightLow = kind.heightLow;
  record.heightHigh = kind.heightHigh;
  record.noiseScale = kind.noiseScale;
  record.spareFactor = kind.spareFactor;
  record.shape = kind.shape;
  record.fromObject = kind.fromObject;
}

// Guards the raw copies of detail kinds: the managed struct must agree with the native record in
// total size and, for each field in the table, in name, type and offset. The first difference is
// reported by name and ends the check.
bool ManagedStructMatchesDetailKindRecord(ManagedClass* structClass) {
  if (structClass == nullptr) {
    ENGINE_ERROR("No managed detail kind struct was given");
    return false;
  }
  const char* className = gScriptRuntimeApi.RuntimeClassGetName(structClass);
  const int32_t valueSize = gScriptRuntimeApi.RuntimeClassGetArrayElementSize(structClass);
  // The size is tested as well as the fields, because elements are stepped over and copied in
  // units of the record's size. One extra managed field would shift each element after the first.
  if (valueSize != static_cast<int32_t>(sizeof(DetailKindRecord))) {
    ENGINE_ERROR("The managed detail kind %s holds %d bytes where the engine's record holds %zu", className,
                 static_cast<int>(valueSize), sizeof(DetailKindRecord));
    return false;
  }
  for (const DetailKindField& expected : kDetailKindFields) {
    ManagedField* field = gScriptRuntimeApi.RuntimeClassGetFieldByName(structClass, expected.name);
    if (field == nullptr || !DetailKindFieldHasType(field, expected.type)) {
      ENGINE_ERROR("The managed detail kind %s has no field '%s' of the type the engine's record holds", className,
                   expected.name);
      return false;
    }
    // Field offsets count the object header of a boxed value; elements hold the value alone.
    const uint32_t boxed = gScriptRuntimeApi.RuntimeFieldGetOffset(field);
    // With a header of 16 bytes, a field reported at 24 lies at byte 8 of the value and must have
    // record offset 8. The first test keeps the unsigned subtraction from wrapping when the offset
    // is smaller than the header.
    if (boxed < kManagedObjectHeaderSize || boxed - kManagedObjectHeaderSize != expected.offset) {
      ENGINE_ERROR("The field '%s' of the managed detail kind %s lies at byte %d, the engine's record has it at %zu",
                   expected.name, className, static_cast<int>(boxed) - static_cast<int>(kManagedObjectHeaderSize),
                   expected.offset);
      return false;
    }
  }
  return true;
}

ManagedObject* PrototypeArrayToManaged(const DynamicArray<DetailKind>& kinds, ManagedClass* structClass,
                                       DetailKindToRecordConverter converter) {
  // Checked before the array is made, since the elements are written by the native record's
  // offsets.
  if (!ManagedStructMatchesDetailKindRecord(structClass)) return nullptr;
  ManagedObject* array = NewManagedArray(structClass, sizeof(DetailKindRecord), kinds.size);
  if (array == nullptr) {
    ENGINE_ERROR("A managed array of %zu detail kinds could not be made", kinds.size);
    return nullptr;
  }
  for (size_t i = 0; i < kinds.size; ++i) {
    // Zeroed anew for each element, so nothing of the previous kind, or of the stack, is copied
    // into managed memory.
    DetailKindRecord record{};
    converter(kinds[i], record);
    char* element = ManagedArrayElementAddress(array, i, sizeof(DetailKindRecord));
    // The words straight in; the handles through the barrier.
    const size_t words = offsetof(DetailKindRecord, noiseColourHigh);
    // Copies everything from noiseColourHigh to the record's end. This relies on both handles
    // lying before that member: a handle placed after it would be written here without the
    // barrier.
    std::memcpy(element + words, reinterpret_cast<const char*>(&record) + words, sizeof record - words);
    StoreElementHandle(array, element, offsetof(DetailKindRecord, sourceObject), record.sourceObject);
    StoreElementHandle(array, element, offsetof(DetailKindRecord, sourceTexture), record.sourceTexture);
  }
  return array;
}

// Replaces the output with the converted elements only when the whole array is good. On each
// failure it reports the reason and returns false with the output as it was.
bool DetailKindsFromManaged(ManagedObject* array, ManagedClass* structClass, DynamicArray<DetailKind>& out) {
  if (array == nullptr) {
    ENGINE_ERROR("No array of detail kinds was given");
    return false;
  }
  ManagedClass* elementClass = gScriptRuntimeApi.RuntimeClassGetElementClass(gScriptRuntimeApi.RuntimeObjectGetClass(array));
  // The element class must be the very class given, not merely one of the same shape. A null class
  // is refused here too, which is how a call made without the class cache ends.
  if (structClass == nullptr || elementClass != structClass) {
    ENGINE_ERROR("An array of detail kinds was expected, not one of %s",
                 elementClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(elementClass) : "no class");
    return false;
  }
  if (!ManagedStructMatchesDetailKindRecord(structClass)) return false;
  const uintptr_t count = GetManagedArrayLength(array);
  // Converted into an array of its own, so that a failed allocation does not cost the caller the
  // contents of the output.
  DynamicArray<DetailKind> kinds;
  if (!ResizeArrayElements(kinds, count, out.data != nullptr ? out.tag : kDetailKindListTag)) {
    ENGINE_REPORT(kReportMemoryError, "No memory for %zu detail kinds", static_cast<size_t>(count));
    return false;
  }
  for (uintptr_t i = 0; i < count; ++i) {
    DetailKindRecord record;
    // The whole element, handles included, is copied to a local record. The conversion then turns
    // the handles into object ids, so the native list holds no managed pointers.
    std::memcpy(&record, ManagedArrayElementAddress(array, i, sizeof record), sizeof record);
    DetailKindFromScript(record, kinds[i]);
  }
  // The old storage is released only now, with the new elements complete.
  out.FreeStorage();
  out = kinds;
  return true;
}

ManagedObject* SplatLayerToManaged(const SplatLayer& layer, ManagedClass* elementClass) {
  ManagedObject* managed = elementClass != nullptr ? NewManagedObject(elementClass) : nullptr;
  char* fields[6];
  if (managed == nullptr || !FieldAddresses(managed, elementClass, kSplatLayerFields, fields, "splat layer")) {
    return nullptr;
  }
  // Both textures are stored as wrappers through the barrier; the remaining fields are plain
  // values.
  StoreWrapperOfId(managed, fields[0], layer.texture);
  StoreWrapperOfId(managed, fields[1], layer.normalMap);
  // The copies take the native members' sizes, and the lookup above goes by name alone, so the
  // managed fields must have the same sizes as these members.
  std::memcpy(fields[2], &layer.tileSize, sizeof layer.tileSize);
  std::memcpy(fields[3], &layer.tileOffset, sizeof layer.tileOffset);
  std::memcpy(fields[4], &layer.color, sizeof layer.color);
  std::memcpy(fields[5], &layer.scalar, sizeof layer.scalar);
  return managed;
}

// The reverse of SplatLayerToManaged, with the same field positions. Nothing is written to the
// output unless every field was found, and a texture that is null or gone is read as id 0.
bool SplatLayerFromManaged(ManagedObject* managed, SplatLayer& out) {
  char* fields[6];
  if (managed == nullptr ||
      !FieldAddresses(managed, gScriptRuntimeApi.RuntimeObjectGetClass(managed), kSplatLayerFields, fields,
                      "splat layer")) {
    return false;
  }
  out.texture = IdOfWrapperField(fields[0]);
  out.normalMap = IdOfWrapperField(fields[1]);
  std::memcpy(&out.tileSize, fields[2], sizeof out.tileSize);
  std::memcpy(&out.tileOffset, fields[3], sizeof out.tileOffset);
  std::memcpy(&out.color, fields[4], sizeof out.color);
  std::memcpy(&out.scalar, fields[5], sizeof out.scalar);
  return true;
}

// Elements are 4 bytes, so the class must be a type of that size, such as the Int32 the detail
// bindings pass. A count of 0 is an ordinary request; null means a missing class or a failed
// allocation and is reported.
ManagedObject* CreateManagedArrayOfWords(ManagedClass* elementClass, uintptr_t count) {
  ManagedObject* array = elementClass != nullptr ? NewManagedArray(elementClass, 4, count) : nullptr;
  if (array == nullptr) ENGINE_ERROR("A managed array of %zu words could not be made", static_cast<size_t>(count));
  return array;
}

TerrainAsset* CreateTerrainAssetForScript(ManagedObject* self) {
  // Tested before anything is created, so a call without a managed object leaves no native asset
  // behind.
  if (self == nullptr) {
    ENGINE_ERROR("A terrain asset needs its managed object");
    return nullptr;
  }
  Object* object = CreateObjectOfType(&TerrainAsset::typeInfo, 0, kScriptTerrainAssetTag, kCreateRegisterLocked);
  if (object == nullptr) {
    ENGINE_ERROR("A terrain asset could not be made");
    return nullptr;
  }
  auto* asset = static_cast<TerrainAsset*>(object);
  // The order matters to what follows: the asset gets its defaults and its heightmap size, is then
  // bound to the managed object, and only after that completes its setup, which therefore runs on
  // an asset that already has its script object.
  asset->ResetToDefaults();
  asset->heightmap.SetResolution(0);
  BindScriptObject(self, asset);
  asset->CompleteSetup(kSetupCreatedAtRunTime);
  return asset;
}

// Rounds a script's requested size by the heightmap's own rule, shifted down by 17: a request of
// 530 is adjusted as 513. Anything below 17, negative numbers included, is adjusted as 0, which
// also keeps the subtraction from overflowing.
int32_t ScriptHeightmapResolution(int32_t n) {
  // Adjusting the largest integer gives the upper end of the heightmap's rule. A request above it
  // is returned unrounded, and the caller passes that number on to the heightmap.
  if (n > Heightmap::AdjustResolution(INT32_MAX)) return n;
  // q - 1 of the heightmap's rule is its rule applied to n - 17; every result maps to itself there.
  return Heightmap::AdjustResolution(n < 17 ? 0 : n - 17);
}
