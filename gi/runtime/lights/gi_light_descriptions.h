// The light descriptions a light command carries to the worker: a fixed byte layout per kind (spot
// in a 96-byte slot, point and directional in 64 bytes), four-float vectors on 16-byte boundaries
// and the address of the falloff table the light uses. The worker's light builders read the fields
// at these offsets.
#pragma once
#include <cstddef>
#include <cstdint>

struct GiLightFalloffTable;

constexpr int32_t kGiDescriptionSpot = 0;
constexpr int32_t kGiDescriptionPoint = 1;
constexpr int32_t kGiDescriptionDirectional = 2;

struct alignas(16) GiLightDescriptionHeader {
  int32_t kind;
  uint8_t flag;
  uint8_t unused[3];
  uint32_t zeros[2];
};

struct alignas(16) GiSpotLightDescription {
  GiLightDescriptionHeader header;
  float position[4];
  float direction[4];  // the way the light travels
  float colour[4];
  float zero;
  float range;
  float coneTerm1;  // the outer half-angle in radians
  float coneTerm2;  // the inner half-angle in radians, where the cone's falloff starts
  const GiLightFalloffTable* falloff;
};
static_assert(sizeof(GiSpotLightDescription) == 96 && offsetof(GiSpotLightDescription, position) == 16 &&
              offsetof(GiSpotLightDescription, direction) == 32 && offsetof(GiSpotLightDescription, colour) == 48 &&
              offsetof(GiSpotLightDescription, zero) == 64 && offsetof(GiSpotLightDescription, range) == 68 &&
              offsetof(GiSpotLightDescription, coneTerm1) == 72 && offsetof(GiSpotLightDescription, coneTerm2) == 76 &&
              offsetof(GiSpotLightDescription, falloff) == 80);

struct alignas(16) GiPointLightDescription {
  GiLightDescriptionHeader header;
  float position[4];
  float colour[4];
  float zero;
  float range;
  const GiLightFalloffTable* falloff;
};
static_assert(sizeof(GiPointLightDescription) == 64 && offsetof(GiPointLightDescription, position) == 16 &&
              offsetof(GiPointLightDescription, colour) == 32 && offsetof(GiPointLightDescription, zero) == 48 &&
              offsetof(GiPointLightDescription, range) == 52 && offsetof(GiPointLightDescription, falloff) == 56);

struct alignas(16) GiDirectionalLightDescription {
  GiLightDescriptionHeader header;
  float direction[4];
  float colour[4];
  int32_t minusOne;
};
static_assert(sizeof(GiDirectionalLightDescription) == 64 && offsetof(GiDirectionalLightDescription, direction) == 16 &&
              offsetof(GiDirectionalLightDescription, colour) == 32 &&
              offsetof(GiDirectionalLightDescription, minusOne) == 48);

// The slot a command carries: one of the three, told apart by the kind at +0.
union alignas(16) GiLightDescription {
  GiLightDescriptionHeader header;
  GiSpotLightDescription spot;
  GiPointLightDescription point;
  GiDirectionalLightDescription directional;
  uint8_t bytes[96];
};
static_assert(sizeof(GiLightDescription) == 96);
