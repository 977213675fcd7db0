// GameEngine.TerrainComponent's settings: the hand bodies of the terrain component settings block.
#include <cstdint>
#include <cstring>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/unit_float.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "scripting/managed_list_fill.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"
#include "terrain/components/component_world_position.h"
#include "terrain/components/terrain_component.h"
#include "terrain/scripting/terrain_script_classes.h"

#include "terrain_bindings.gen.h"

namespace {

// A lightmap index half: 0xFFFF (none) reads -1.
int32_t IndexOfHalf(uint16_t half) { return half == 0xFFFF ? -1 : static_cast<int32_t>(half); }

// The division is linear, so a byte of 0 reads 0.0 and each further step of the byte adds the same
// amount.
float ByteToUnit(uint8_t value) { return static_cast<float>(value) / kUnitFloatQuantizeScale; }

}  // namespace

// The tint is kept as four bytes, so a script that sets a colour and reads it back gets it in byte
// steps, not necessarily the exact floats it passed.
void Body_TerrainComponent_GetColour(TerrainComponent& native, FloatColor* out) {
  const Rgba8Color& c = native.tintColorBytes;
  *out = FloatColor{ByteToUnit(c.r), ByteToUnit(c.g), ByteToUnit(c.b), ByteToUnit(c.a)};
}

void Body_TerrainComponent_SetColour(TerrainComponent& native, const FloatColor& colour) {
  native.SetTintColorBytes(Rgba8Color{QuantizeUnitFloat(colour.r), QuantizeUnitFloat(colour.g),
                                      QuantizeUnitFloat(colour.b), QuantizeUnitFloat(colour.a)});
}

// The halves are unsigned, so 0xFFFE still reads 65534 and only 0xFFFF becomes -1.
int32_t Body_TerrainComponent_GetFirstIndex(TerrainComponent& native) { return IndexOfHalf(native.lightmapIndexPair[0]); }

int32_t Body_TerrainComponent_GetSecondIndex(TerrainComponent& native) {
  return IndexOfHalf(native.lightmapIndexPair[1]);
}

void Body_TerrainComponent_GetFirstScaleOffset(TerrainComponent& native, Float4* value) {
  // Managed memory aligns the record only as its floats: copied byte-wise.
  if (value != nullptr) std::memcpy(static_cast<void*>(value), &native.lightmapTransformA, sizeof(Float4));
}

void Body_TerrainComponent_GetSecondScaleOffset(TerrainComponent& native, Float4* value) {
  // A null destination is passed over without an exception, as in the getter of the first
  // transform.
  if (value != nullptr) std::memcpy(static_cast<void*>(value), &native.lightmapTransformB, sizeof(Float4));
}

void Body_TerrainComponent_GetPosition(TerrainComponent& native, Float3* out) { *out = GetComponentWorldPosition(native); }

// Fills the script's own list in place. The probes are gathered in a native array first, because
// their number must be known before the managed list is prepared for it.
void Body_TerrainComponent_GetReflectionProbes(TerrainComponent& native, ManagedObject* probes) {
  // The managed record: the probe's wrapper, its weight and a reserved word (16 bytes).
  constexpr size_t kWeightRecordSize = 16;
  const TerrainScriptClasses* classes = GetTerrainScriptClasses();
  ManagedClass* klass = classes != nullptr ? classes->probeWeightClass : nullptr;
  // This return comes before the list is touched, so the script's list stays as it was when the
  // record class is not known.
  if (klass == nullptr) return;
  DynamicArray<ProbeWeight> found{nullptr, kMemoryTagThreadTemp, 0, 0};
  AABB bounds;
  const CubeProbeManager* manager = GetCubeProbeManager();
  // Without a manager or bounds nothing is gathered, yet the fill below still runs, with a count
  // of 0.
  if (manager != nullptr && native.GetBounds(bounds)) {
    manager->GetProbesAffecting(bounds, native.GetOwner(), native.patchRenderMode, &found);
  }
  ManagedObject* items = PrepareManagedListItems(probes, klass, kWeightRecordSize, found.size);
  if (items != nullptr) {
    for (size_t i = 0; i < found.size; ++i) {
      char* slot = ManagedArrayElementAddress(items, i, kWeightRecordSize);
      // The reference goes in through the collector's barrier; the weight and the reserved word plainly.
      ManagedArraySetReferenceAt(items, slot, GetOrCreateScriptObject(found[i].probe));
      // With 8-byte pointers the weight lands at byte 8 of the record and the zero at byte 12,
      // which fills the 16 bytes.
      const float words[2] = {found[i].weight, 0.0f};
      std::memcpy(slot + sizeof(void*), words, sizeof words);
    }
    // Called only after the last record is in place, with the same count the list was prepared
    // for.
    FinishManagedListFill(probes, found.size);
  }
  // Needed also when the list could not be prepared, so it stands outside the branch.
  found.FreeStorage();
}
