// GameEngine.TerrainComponent's settings: the hand bodies of the terrain component settings block.
#include <cstdint>
#include <cstring>

#include "foundation/math/unit_float.h"
#include "terrain/components/component_world_position.h"
#include "terrain/components/terrain_component.h"

#include "terrain_bindings.gen.h"

namespace {

// A lightmap index half: 0xFFFF (none) reads -1.
int32_t IndexOfHalf(uint16_t half) { return half == 0xFFFF ? -1 : static_cast<int32_t>(half); }

float ByteToUnit(uint8_t value) { return static_cast<float>(value) / kUnitFloatQuantizeScale; }

}  // namespace

void Body_TerrainComponent_GetColour(TerrainComponent& native, FloatColor* out) {
  const Rgba8Color& c = native.tintColorBytes;
  *out = FloatColor{ByteToUnit(c.r), ByteToUnit(c.g), ByteToUnit(c.b), ByteToUnit(c.a)};
}

void Body_TerrainComponent_SetColour(TerrainComponent& native, const FloatColor& colour) {
  native.SetTintColorBytes(Rgba8Color{QuantizeUnitFloat(colour.r), QuantizeUnitFloat(colour.g),
                                      QuantizeUnitFloat(colour.b), QuantizeUnitFloat(colour.a)});
}

int32_t Body_TerrainComponent_GetFirstIndex(TerrainComponent& native) { return IndexOfHalf(native.lightmapIndexPair[0]); }

int32_t Body_TerrainComponent_GetSecondIndex(TerrainComponent& native) {
  return IndexOfHalf(native.lightmapIndexPair[1]);
}

void Body_TerrainComponent_GetFirstScaleOffset(TerrainComponent& native, Float4* value) {
  // Managed memory aligns the record only as its floats: copied byte-wise.
  if (value != nullptr) std::memcpy(static_cast<void*>(value), &native.lightmapTransformA, sizeof(Float4));
}

void Body_TerrainComponent_GetSecondScaleOffset(TerrainComponent& native, Float4* value) {
  if (value != nullptr) std::memcpy(static_cast<void*>(value), &native.lightmapTransformB, sizeof(Float4));
}

void Body_TerrainComponent_GetPosition(TerrainComponent& native, Float3* out) { *out = GetComponentWorldPosition(native); }
