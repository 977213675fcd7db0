// GameEngine.TerrainAsset's heightmap: the hand bodies of the terrain heights block. Windows are
// checked against the grid here, before the heightmap's own reads and writes (which would clip), so a
// bad window is one argument exception and never a partial read or write.
#include <cstdint>
#include <cstring>

#include "foundation/reporting/report.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_strings.h"
#include "terrain/components/terrain_component.h"
#include "terrain/data/heightmap.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/scripting/terrain_script_support.h"

#include "terrain_bindings.gen.h"

namespace {

// What a level-of-detail scale not above 0 is replaced by.
constexpr float kFallbackLodScale = 1.0f;

// True when the window lies inside a grid of columns x rows; raises the argument exception
// (pending) otherwise.
bool CheckWindowIn(const char* what, int32_t columns, int32_t rows, int32_t x, int32_t y, int32_t width,
                   int32_t height) {
  // The sums are made in 64 bits: x = 2147483647 with a width of 1 gives 2147483648, which fails
  // the test below, where a 32-bit sum would overflow.
  const int64_t right = static_cast<int64_t>(x) + width;
  const int64_t bottom = static_cast<int64_t>(y) + height;
  // A window may touch the far edge. On a grid of 513 columns, x = 500 with a width of 13 ends at
  // 513 and passes, while a width of 14 fails. An empty window at x = 513 passes too.
  if (x < 0 || y < 0 || width < 0 || height < 0 || right > columns || bottom > rows) {
    // The exception stays pending while this function returns normally, so callers must stop on
    // false before they touch the grid or make an array.
    SetPendingBindingException(kBindingRaiseArgument, "The window (%d, %d, %d x %d) does not lie inside the %s of %d x %d",
                               x, y, width, height, what, columns, rows);
    return false;
  }
  return true;
}

// The script's x runs along the heightmap's X resolution and its y along the Z resolution.
bool CheckWindow(const Heightmap& heightmap, int32_t x, int32_t y, int32_t width, int32_t height) {
  return CheckWindowIn("heightmap", heightmap.GetResolutionX(), heightmap.GetResolutionZ(), x, y, width, height);
}

// The shared body of the immediate and the delayed setter, which differ only in the flag passed
// through to the heightmap. The window is checked before the array, so a call that is wrong in
// both ways raises the window's exception.
void WriteHeights(TerrainAsset& asset, int32_t x, int32_t y, int32_t width, int32_t height, ManagedObject* values,
                  bool delayed) {
  if (!CheckWindow(asset.heightmap, x, y, width, height)) return;
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // The length is compared in 64 bits with the full product: a window of 4 x 3 needs at least 12
  // floats. Extra elements are ignored. Without this test the heightmap would read past the
  // managed array's end.
  if (values == nullptr || GetManagedArrayLength(values) < count) {
    SetPendingBindingException(kBindingRaiseArgument, "The array holds fewer than the window's %llu heights",
                               static_cast<unsigned long long>(count));
    return;
  }
  // An empty window ends here without notifying anyone, after the array test, so a null array
  // raises even when there is nothing to write.
  if (count == 0) return;
  const auto* in = reinterpret_cast<const float*>(ManagedArrayElementAddress(values, 0, sizeof(float)));
  // The heightmap tells its users and its physics height field itself.
  asset.heightmap.WriteHeightRect(x, y, width, height, in, delayed);
}

}  // namespace

// The requested size goes through ScriptHeightmapResolution first, so what the heightmap is given
// can differ from the number the script passed.
void Body_TerrainAsset_SetHeightmapResolution(TerrainAsset& native, int32_t samples) {
  // The heightmap takes the script's rounding as it stands and tells its users.
  native.heightmap.SetResolution(ScriptHeightmapResolution(samples));
}

ManagedObject* Body_TerrainAsset_GetHeights(TerrainAsset& native, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!CheckWindow(native.heightmap, x, y, width, height)) return nullptr;
  ManagedClass* single = FindManagedClass(kCoreLibraryName, "System", "Single");
  // The first dimension is the height, so a script indexes the result as [y, x]: a window 4 wide
  // and 3 high gives [3, 4].
  ManagedObject* array = NewManagedArray2D(single, sizeof(float), static_cast<uintptr_t>(height),
                                           static_cast<uintptr_t>(width));
  // This covers both a failed allocation, which returns null, and an empty window, which returns
  // an empty array. Neither has a first element to read into.
  if (array == nullptr || width == 0 || height == 0) return array;
  auto* out = reinterpret_cast<float*>(ManagedArrayElementAddress(array, 0, sizeof(float)));
  native.heightmap.ReadHeightRect(x, y, width, height, out);
  return array;
}

void Body_TerrainAsset_SetHeights(TerrainAsset& native, int32_t x, int32_t y, int32_t width, int32_t height,
                                  ManagedObject* values) {
  WriteHeights(native, x, y, width, height, values, false);
}

void Body_TerrainAsset_SetHeightsDelayed(TerrainAsset& native, int32_t x, int32_t y, int32_t width, int32_t height,
                                         ManagedObject* values) {
  WriteHeights(native, x, y, width, height, values, true);
}

void Body_TerrainComponent_SetLodScale(TerrainComponent& native, float value) {
  // Written as a negated comparison so that NaN is caught as well: NaN > 0 is false, so NaN is
  // replaced by 1, just like 0 and -2. The test value <= 0 would let it through.
  if (!(value > 0.0f)) {
    ReportFormatted(kReportWarning, __FILE__, __LINE__, static_cast<int32_t>(native.GetObjectId()),
                    "A terrain's level-of-detail scale must be above 0; %g is replaced by %g",
                    static_cast<double>(value), static_cast<double>(kFallbackLodScale));
    value = kFallbackLodScale;
  }
  native.SetTreeLodBiasScale(value);
}

// Replaces one tree's record while holding its prototype and position fixed. All tests come before
// the write, so a refused call leaves the stored tree unchanged.
void Body_TerrainAsset_SetTreeInstance(TerrainAsset& native, int32_t index, const PlacedTree& instance) {
  TreeDatabase& trees = native.treeDatabase;
  if (!trees.IsInstanceIndexValid(index)) {
    SetPendingBindingException(kBindingRaiseIndexRange, "The tree instance %d is not among the %zu", index,
                               trees.instances.size);
    return;
  }
  // Taken only after the index test, since a bad index would read outside the array.
  const PlacedTree& stored = trees.instances[static_cast<size_t>(index)];
  if (instance.prototype != stored.prototype) {
    SetPendingBindingException(kBindingRaiseArgument, "A tree instance's prototype cannot be changed");
    return;
  }
  // The position is compared byte by byte, not by value or within a tolerance. A script must hand
  // back the very position it read: one recomputed with a tiny rounding difference is refused, and
  // so is -0.0 where 0.0 is stored.
  if (std::memcmp(&instance.position, &stored.position, sizeof stored.position) != 0) {
    SetPendingBindingException(kBindingRaiseArgument, "A tree instance's position cannot be changed");
    return;
  }
  trees.SetInstance(index, instance);
}

ManagedObject* Body_TerrainAsset_GetAlphamaps(TerrainAsset& native, int32_t x, int32_t y, int32_t width, int32_t height) {
  SplatDatabase& splat = native.splatDatabase;
  // The alpha maps are square, so the one size serves as both columns and rows.
  const int32_t size = splat.alphaMapSize;
  if (!CheckWindowIn("alpha maps", size, size, x, y, width, height)) return nullptr;
  const int32_t layers = splat.GetLayerCount();
  // The layers are the last dimension, so the weights of one cell lie next to each other: a window
  // 4 wide and 2 high over 3 layers gives [2, 4, 3], 24 floats.
  ManagedObject* array =
      NewManagedArray3D(FindManagedClass(kCoreLibraryName, "System", "Single"), sizeof(float),
                        static_cast<uintptr_t>(height), static_cast<uintptr_t>(width), static_cast<uintptr_t>(layers));
  // A terrain without layers also ends here, with an array whose last dimension is 0.
  if (array == nullptr || width == 0 || height == 0 || layers == 0) return array;
  splat.ReadAlphaRect(x, y, width, height, reinterpret_cast<float*>(ManagedArrayElementAddress(array, 0, sizeof(float))));
  return array;
}

void Body_TerrainAsset_SetAlphamaps(TerrainAsset& native, int32_t x, int32_t y, int32_t width, int32_t height,
                                    ManagedObject* values) {
  SplatDatabase& splat = native.splatDatabase;
  const int32_t size = splat.alphaMapSize;
  if (!CheckWindowIn("alpha maps", size, size, x, y, width, height)) return;
  // Each cell has one weight per layer, so a 16 x 16 window over 4 layers needs 1024 floats. The
  // window test has already ruled out negative sides, which the casts would turn into huge counts.
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) *
                         static_cast<uint64_t>(splat.GetLayerCount());
  if (values == nullptr || GetManagedArrayLength(values) < count) {
    SetPendingBindingException(kBindingRaiseArgument, "The array holds fewer than the window's %llu weights",
                               static_cast<unsigned long long>(count));
    return;
  }
  // The count is 0 for an empty window and also when the terrain has no layers.
  if (count == 0) return;
  splat.WriteAlphaRect(x, y, width, height,
                       reinterpret_cast<const float*>(ManagedArrayElementAddress(values, 0, sizeof(float))));
}
