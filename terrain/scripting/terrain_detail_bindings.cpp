// GameEngine.TerrainAsset's ground cover: the hand bodies of the terrain details block. The store
// checks kinds and patches itself (reporting); the bindings check the windows and array lengths so
// that nothing is read or written past either.
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/scripting/terrain_script_classes.h"
#include "terrain/scripting/terrain_script_support.h"

#include "terrain_bindings.gen.h"

namespace {

// Null while there is no class cache. The getter below then returns null, and the setter hands the
// null on to the conversion, which rejects it.
ManagedClass* DetailKindClass() {
  const TerrainScriptClasses* classes = GetTerrainScriptClasses();
  return classes != nullptr ? classes->detailKindClass : nullptr;
}

// A window may reach past the terrain (those cells read 0), but no side may be negative or longer
// than any cover grid can be, so that no array of absurd size is asked for.
bool CheckCoverWindow(int32_t width, int32_t height) {
  // Both limits are inclusive: a side of 0 passes, and so does one of exactly
  // kDetailMaxCellsPerSide. The position is not looked at.
  if (width < 0 || height < 0 || width > kDetailMaxCellsPerSide || height > kDetailMaxCellsPerSide) {
    // The exception is only made pending here, so a caller has to return at once on false.
    SetPendingBindingException(kBindingRaiseArgument, "The window %d x %d has a side below 0 or above %lld", width,
                               height, static_cast<long long>(kDetailMaxCellsPerSide));
    return false;
  }
  return true;
}

}  // namespace

ManagedObject* Body_TerrainAsset_GetDetailPrototypes(TerrainAsset& native) {
  ManagedClass* klass = DetailKindClass();
  if (klass == nullptr) return nullptr;
  // The conversion checks the managed struct's layout against the native record first and gives
  // null when they differ.
  return PrototypeArrayToManaged(native.detailDatabase.kinds, klass, &DetailKindToScript);
}

void Body_TerrainAsset_SetDetailPrototypes(TerrainAsset& native, ManagedObject* kinds) {
  DynamicArray<DetailKind> list;
  list.tag = kMemoryTagThreadTemp;
  // The whole array is converted before the store is touched: if the conversion fails, SetKinds is
  // not called and the terrain keeps the kinds it had.
  if (DetailKindsFromManaged(kinds, DetailKindClass(), list)) native.detailDatabase.SetKinds(list.data, list.size);
  DestroyArrayElements(list);
}

ManagedObject* Body_TerrainAsset_GetSupportedLayers(TerrainAsset& native, int32_t x, int32_t y, int32_t width,
                                                    int32_t height) {
  if (!CheckCoverWindow(width, height)) return nullptr;
  const TerrainDetailStore& store = native.detailDatabase;
  // The first pass, without a buffer, only counts. The second pass below asks for the same window
  // and writes into an array of exactly that length, so nothing may change the store between the
  // two.
  const int32_t count = store.GetUsedKinds(x, y, width, height, nullptr);
  // A count of 0 or less gives an empty array rather than null. With 3 used kinds the script gets
  // an Int32 array of length 3.
  ManagedObject* array = CreateManagedArrayOfWords(FindManagedClass(kCoreLibraryName, "System", "Int32"),
                                                   static_cast<uintptr_t>(count > 0 ? count : 0));
  if (array != nullptr && count > 0) {
    store.GetUsedKinds(x, y, width, height, reinterpret_cast<int32_t*>(ManagedArrayElementAddress(array, 0, 4)));
  }
  return array;
}

ManagedObject* Body_TerrainAsset_GetDetailLayer(TerrainAsset& native, int32_t x, int32_t y, int32_t width,
                                                int32_t height, int32_t layer) {
  if (!CheckCoverWindow(width, height)) return nullptr;
  // Rows come first: a window 5 wide and 2 high becomes an array of [2, 5].
  ManagedObject* array = NewManagedArray2D(FindManagedClass(kCoreLibraryName, "System", "Int32"), 4,
                                           static_cast<uintptr_t>(height), static_cast<uintptr_t>(width));
  // An empty window returns its empty array here, since there is no first element whose address
  // could be taken.
  if (array == nullptr || width == 0 || height == 0) return array;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  native.detailDatabase.GetCover(x, y, width, height, layer,
                                 reinterpret_cast<int32_t*>(ManagedArrayElementAddress(array, 0, 4)), count);
  return array;
}

void Body_TerrainAsset_SetDetailLayer(TerrainAsset& native, int32_t x, int32_t y, int32_t width, int32_t height,
                                      int32_t layer, ManagedObject* values) {
  if (!CheckCoverWindow(width, height)) return;
  // The sides are known not to be negative by now; a negative one would turn into a huge unsigned
  // value in this cast.
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // A longer array is accepted, and only the window's count is passed on to the store. A null
  // array is refused even for an empty window, because this test comes before the one for 0.
  if (values == nullptr || GetManagedArrayLength(values) < count) {
    SetPendingBindingException(kBindingRaiseArgument, "The array holds fewer than the window's %llu densities",
                               static_cast<unsigned long long>(count));
    return;
  }
  if (count == 0) return;
  native.detailDatabase.SetCover(x, y, width, height, layer,
                                 reinterpret_cast<const int32_t*>(ManagedArrayElementAddress(values, 0, 4)),
                                 static_cast<size_t>(count));
}
