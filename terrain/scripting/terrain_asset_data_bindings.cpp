// GameEngine.TerrainAsset's heightmap queries, surface layers and users: the hand bodies of the
// terrain asset data block.
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "objects/entities/entity.h"
#include "terrain/components/terrain_component.h"
#include "terrain/data/heightmap.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/scripting/terrain_script_classes.h"
#include "terrain/scripting/terrain_script_support.h"

#include "terrain_bindings.gen.h"

// The box is in the terrain's own space, with its corner at the origin, and extent holds half
// sizes. With size.y 200 and samples from a quarter to three quarters of kHeightSampleMax, bottom
// is 50 and top 150, which gives a centre height of 100 and a vertical extent of 50.
void Body_TerrainAsset_GetBounds(TerrainAsset& native, AABB* out) {
  // From the lowest to the highest sample over the grid's whole extent.
  const Heightmap& map = native.heightmap;
  const Float3 size = map.GetSize();
  const DynamicArray<HeightSample>& heights = map.GetHeights();
  // Both start at the opposite end of the range, so the first sample sets them.
  HeightSample low = static_cast<HeightSample>(kHeightSampleMax);
  HeightSample high = 0;
  for (const HeightSample sample : heights) {
    if (sample < low) low = sample;
    if (sample > high) high = sample;
  }
  // Without samples low would stay at the maximum above high and the vertical extent would be
  // negative; 0 gives a flat box.
  if (heights.size == 0) low = 0;
  const float bottom = static_cast<float>(low) * size.y / static_cast<float>(kHeightSampleMax);
  const float top = static_cast<float>(high) * size.y / static_cast<float>(kHeightSampleMax);
  AABB bounds;
  bounds.center = Float3{size.x * 0.5f, (bottom + top) * 0.5f, size.z * 0.5f};
  bounds.extent = Float3{size.x * 0.5f, (top - bottom) * 0.5f, size.z * 0.5f};
  *out = bounds;
}

ManagedObject* Body_TerrainAsset_GetLayerPrototypes(TerrainAsset& native) {
  const TerrainScriptClasses* classes = GetTerrainScriptClasses();
  ManagedClass* klass = classes != nullptr ? classes->splatLayerClass : nullptr;
  // Returns null when the managed layer class is not available.
  if (klass == nullptr) return nullptr;
  return PrototypeArrayToManaged<SplatLayer>(native.splatDatabase.splatLayers, klass, &SplatLayerToManaged);
}

void Body_TerrainAsset_SetLayerPrototypes(TerrainAsset& native, ManagedObject* layers) {
  DynamicArray<SplatLayer> list;
  int32_t bad = -1;
  const bool taken = PrototypeArrayFromManaged<SplatLayer>(layers, &SplatLayerFromManaged, list, &bad);
  // Nothing is replaced when one element is not a splat layer.
  if (taken) native.splatDatabase.SetSplatLayers(list.data, list.size);
  // Runs on success and failure alike, after SetSplatLayers has read the list and before an
  // exception is set.
  DestroyArrayElements(list);
  // A bad index of 0 or more names the rejected element; a failure that leaves it at -1 is
  // reported as lack of memory.
  if (bad >= 0) {
    SetPendingBindingException(kBindingRaiseArgument, "The surface layer %d is null or not a splat layer", bad);
  } else if (!taken) {
    ENGINE_ERROR("No memory to take the surface layers");
  }
}

// Users are looked up by the entity that owns the component, not by the component itself. The
// position found is not needed.
bool Body_TerrainAsset_HasUser(TerrainAsset& native, TerrainComponent* user) {
  size_t position = 0;
  return native.FindUser(user != nullptr ? user->GetOwner() : nullptr, position);
}
