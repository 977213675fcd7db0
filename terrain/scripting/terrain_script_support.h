// What the script interface of terrains needs beside its bindings: native prototype lists turned into
// managed arrays (and tree kinds back again), arrays of 4-byte words, and a terrain asset made for a
// managed object that scripts created.
#pragma once

#include <cstdint>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "scripting/managed_strings.h"
#include "platform/script_runtime/script_runtime_entries.h"
#include "terrain/data/splat_database.h"
#include "terrain/data/tree_database.h"
#include "terrain/detail/terrain_detail_store.h"

class TerrainAsset;

// The resolution a script's request for n samples a side gives: q = n / 17 - 1 taken up to a power
// of two 2^k (k at least 1), 2^k x 16 + 1. A step below the heightmap's own rounding of n, which its
// other callers keep; a request above the largest resolution is left to the heightmap's report.
int32_t ScriptHeightmapResolution(int32_t n);

// One native prototype as a managed object of the array's element class; null stores null.
template <class Prototype>
using PrototypeToManagedConverter = ManagedObject* (*)(const Prototype& prototype, ManagedClass* elementClass);

// Stores a managed reference in an element of a reference array (through the collector's barrier).
void StorePrototypeArrayElement(ManagedObject* array, uintptr_t index, ManagedObject* value);
// A managed array of reference elements of the class, one per prototype in order, each made by the
// converter; null (reported) when the runtime gives no array.
ManagedObject* NewPrototypeArray(ManagedClass* elementClass, uintptr_t count);

template <class Prototype>
ManagedObject* PrototypeArrayToManaged(const DynamicArray<Prototype>& prototypes, ManagedClass* elementClass,
                                       PrototypeToManagedConverter<Prototype> converter) {
  ManagedObject* array = NewPrototypeArray(elementClass, prototypes.size);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < prototypes.size; ++i) {
    StorePrototypeArrayElement(array, i, converter(prototypes[i], elementClass));
  }
  return array;
}

// A managed reference array back into prototypes, element by element through the converter, into
// out (temporary memory, resized to the array's length). False, with *badIndex the first element the
// converter refused (or -1 when the memory could not be had), otherwise.
template <class Prototype>
bool PrototypeArrayFromManaged(ManagedObject* array, bool (*converter)(ManagedObject*, Prototype&),
                               DynamicArray<Prototype>& out, int32_t* badIndex) {
  const uintptr_t count = GetManagedArrayLength(array);
  *badIndex = -1;
  out.tag = kMemoryTagThreadTemp;
  if (!ResizeArrayElements(out, count, kMemoryTagThreadTemp)) return false;
  for (uintptr_t i = 0; i < count; ++i) {
    ManagedObject* element;
    std::memcpy(&element, ManagedArrayElementAddress(array, i, sizeof(void*)), sizeof element);
    if (!converter(element, out[i])) {
      *badIndex = static_cast<int32_t>(i);
      return false;
    }
  }
  return true;
}

// A tree kind as a managed tree template: the prefab as its entity's wrapper (null when the prefab
// is gone or has none), the wind bend as it is.
ManagedObject* TreeTemplateToManaged(const TreeTemplate& prototype, ManagedClass* elementClass);
// A managed tree template back into a tree kind: the wrapper's object id (0 for null or a wrapper
// whose object is gone). False, with nothing changed, for a null template or one of another class.
bool TreeTemplateFromManaged(ManagedObject* managed, TreeTemplate& out);

// A surface layer as a managed splat layer (textures as their wrappers, null when gone), and back
// (false, nothing changed, for null or another class).
ManagedObject* SplatLayerToManaged(const SplatLayer& layer, ManagedClass* elementClass);
bool SplatLayerFromManaged(ManagedObject* managed, SplatLayer& out);

// A detail kind as scripts exchange it: the managed wrappers of its source object and texture (null
// for none), then 16 four-byte words. The handles are pointer-sized, so the record is
// 2 x 8 + 16 x 4 = 80 bytes, and the managed GameEngine.DetailKind has the same layout (checked
// against the running runtime before any element is read or written in place).
struct DetailKindRecord {
  ManagedObject* sourceObject;
  ManagedObject* sourceTexture;
  FloatColor noiseColourHigh;
  FloatColor noiseColourLow;
  float widthLow;
  float widthHigh;
  float heightLow;
  float heightHigh;
  float noiseScale;
  float spareFactor;
  int32_t shape;
  int32_t fromObject;
};
static_assert(sizeof(DetailKindRecord) == 2 * sizeof(void*) + 16 * 4, "the managed layout of a detail kind record");

// The record as a kind: each handle's engine object id (0 for null or a wrapper without an object)
// and the words; the kind's other fields keep the values of a new kind.
void DetailKindFromScript(const DetailKindRecord& record, DetailKind& kind);
// The kind as a record: both references resolved and wrapped (null when they resolve to nothing).
void DetailKindToScript(const DetailKind& kind, DetailKindRecord& record);

// Whether the managed struct (GameEngine.DetailKind) is the record: its value size is the record's
// and each field lies at the record's offset with the record's type (entity, texture, colours,
// floats, integers). Read from the loaded assembly on every call; false (reported) when they differ,
// so that no record is ever copied into a value of another shape.
bool ManagedStructMatchesDetailKindRecord(ManagedClass* structClass);

// The detail-kind form: a managed array of the struct (elements held in place), one per kind in
// order, each made by the converter and copied in with the collector's barrier on its two handles.
// Null (reported) when the struct is not the record or the runtime gives no array.
using DetailKindToRecordConverter = void (*)(const DetailKind& kind, DetailKindRecord& record);
ManagedObject* PrototypeArrayToManaged(const DynamicArray<DetailKind>& kinds, ManagedClass* structClass,
                                       DetailKindToRecordConverter converter);
// A managed array of the struct back into kinds, one per element in order (DetailKindFromScript).
// False (reported, out unchanged) for a null array, one of another element class, a struct that is
// not the record, or no memory for the kinds.
bool DetailKindsFromManaged(ManagedObject* array, ManagedClass* structClass, DynamicArray<DetailKind>& out);

// A managed array of count 4-byte elements of the class (an integer or float type); null (reported)
// when the runtime gives none.
ManagedObject* CreateManagedArrayOfWords(ManagedClass* elementClass, uintptr_t count);

// A new run-time terrain asset at the smallest height resolution, bound to the managed object and
// activated as a new object; null (reported) when it cannot be made or the object is null.
// Entry point for scripts: a terrain asset's constructor, which no binding row of game gives yet.
TerrainAsset* CreateTerrainAssetForScript(ManagedObject* self);
