// Every index constant through which engine code writes or reads a built-in value of the device
// must be the index that the built-in name table gives the value's name: shaders read built-ins by
// name, so a constant off by one slot silently feeds them another value.
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/device/render_device.h"
#include "render/pipeline/instancing/instancing_layout.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/pipeline/shaders/shader_property_lookup.h"
#include "render/pipeline/shadows/forward_shadow_setup.h"

namespace {

enum class Table { kVector, kMatrix, kTexture };

struct IndexCase {
  const char* constant;
  int32_t index;
  Table table;
  const char* name;
};

const IndexCase kCases[] = {
    // the device's own
    {"kBuiltinVectorProjectionParameters", kBuiltinVectorProjectionParameters, Table::kVector, "_ProjectionInfo"},
    {"kBuiltinVectorStereo", kBuiltinVectorStereo, Table::kVector, "_StereoEyeIndex"},
    {"kBuiltinVectorLightPosition0", kBuiltinVectorLightPosition0, Table::kVector, "_LightPosition0"},
    {"kBuiltinMatrixDeviceProjection", kBuiltinMatrixDeviceProjection, Table::kMatrix, "_Projection"},
    {"kBuiltinMatrixView", kBuiltinMatrixView, Table::kMatrix, "_View"},
    {"kBuiltinMatrixInverseView", kBuiltinMatrixInverseView, Table::kMatrix, "_InverseView"},
    {"kBuiltinMatrixViewProjection", kBuiltinMatrixViewProjection, Table::kMatrix, "_ViewProjection"},
    // the clock
    {"kBuiltinVectorTime", kBuiltinVectorTime, Table::kVector, "_Clock"},
    {"kBuiltinVectorSinTime", kBuiltinVectorSinTime, Table::kVector, "_ClockSine"},
    {"kBuiltinVectorCosTime", kBuiltinVectorCosTime, Table::kVector, "_ClockCosine"},
    {"kBuiltinVectorWrappedTime", kBuiltinVectorWrappedTime, Table::kVector, "_ClockWrapped"},
    {"kBuiltinVectorDeltaTime", kBuiltinVectorDeltaTime, Table::kVector, "_ClockDelta"},
    // per-draw values of the forward loop
    {"kBuiltinLodFade", kBuiltinLodFade, Table::kVector, "_LodFade"},
    {"kBuiltinLightmapScaleOffset", kBuiltinLightmapScaleOffset, Table::kVector, "_LightmapScaleOffset"},
    {"kBuiltinRealtimeLightmapScaleOffset", kBuiltinRealtimeLightmapScaleOffset, Table::kVector,
     "_DynamicLightmapScaleOffset"},
    {"kBuiltinProbeSh", kBuiltinProbeSh, Table::kVector, "_HarmonicAr"},
    // shadows
    {"kBuiltinVectorMainLightPosition", kBuiltinVectorMainLightPosition, Table::kVector, "_MainLightPosition"},
    {"kBuiltinVectorMainLightShadowInfo", kBuiltinVectorMainLightShadowInfo, Table::kVector, "_MainLightShadowInfo"},
    {"kBuiltinVectorLightShadowBias", kBuiltinVectorLightShadowBias, Table::kVector, "_LightShadowBias"},
    {"kBuiltinVectorShadowFadeInfo", kBuiltinVectorShadowFadeInfo, Table::kVector, "_ShadowFadeInfo"},
    {"kBuiltinMatrixWorldToShadow", kBuiltinMatrixWorldToShadow, Table::kMatrix, "_WorldToShadow0"},
    {"kBuiltinTextureShadowMap", kBuiltinTextureShadowMap, Table::kTexture, "_ShadowMapTexture"},
    // instancing
    {"kBuiltinMatrixObjectToWorld", kBuiltinMatrixObjectToWorld, Table::kMatrix, "_ObjectToWorld"},
    {"kBuiltinMatrixWorldToObject", kBuiltinMatrixWorldToObject, Table::kMatrix, "_WorldToObject"},
    // lightmaps
    {"kBuiltinTextureStaticLightmap", kBuiltinTextureStaticLightmap, Table::kTexture, "_Lightmap"},
    {"kBuiltinTextureStaticLightmapSecond", kBuiltinTextureStaticLightmapSecond, Table::kTexture, "_LightmapDirection"},
    {"kBuiltinTextureDynamicLightmap", kBuiltinTextureDynamicLightmap, Table::kTexture, "_DynamicLightmap"},
    {"kBuiltinTextureDynamicLightmapSecond", kBuiltinTextureDynamicLightmapSecond, Table::kTexture,
     "_DynamicDirectionality"},
    {"kBuiltinTextureDynamicLightmapThird", kBuiltinTextureDynamicLightmapThird, Table::kTexture, "_DynamicNormal"},
};

bool FindInTable(Table table, const char* name, int32_t* index) {
  switch (table) {
    case Table::kVector: return FindBuiltinVectorName(name, index);
    case Table::kMatrix: return FindBuiltinMatrixName(name, index);
    case Table::kTexture: return FindBuiltinTextureName(name, index);
  }
  return false;
}

// The name tables for one case: built when absent and released again only then, so that the cases
// after it in the process still find the tables the engine built before it.
struct NameTables {
  NameTables() {
    int32_t probe = -1;
    built = !FindBuiltinVectorName("_Clock", &probe);
    BuildBuiltinPropertyNameTables();
  }
  ~NameTables() {
    if (built) ReleaseBuiltinPropertyNameTables();
  }
  NameTables(const NameTables&) = delete;
  NameTables& operator=(const NameTables&) = delete;
  bool built = false;
};

TEST(BuiltinValueIndicesTest, EveryIndexConstantSitsAtItsNameInTheNameTable) {
  const NameTables tables;
  for (const IndexCase& c : kCases) {
    int32_t index = -1;
    ASSERT_TRUE(FindInTable(c.table, c.name, &index)) << c.name << " is not a built-in name";
    EXPECT_EQ(c.index, index) << c.constant << " should be the index of " << c.name;
  }
  // The seven harmonics vectors follow one another from the first.
  const char* const harmonics[] = {"_HarmonicAr", "_HarmonicAg", "_HarmonicAb", "_HarmonicBr",
                                   "_HarmonicBg", "_HarmonicBb", "_HarmonicC"};
  for (int32_t k = 0; k < 7; ++k) {
    int32_t index = -1;
    ASSERT_TRUE(FindBuiltinVectorName(harmonics[k], &index)) << harmonics[k];
    EXPECT_EQ(index, kBuiltinProbeSh + k) << harmonics[k];
  }
}

// The positions the device layer and the draw loops agree on with every program: the device writes
// them by index, shaders read them by name, so a name must sit at exactly this index.
TEST(BuiltinValueIndicesTest, TheFixedPositionsHoldTheirValues) {
  const NameTables tables;
  const struct {
    int32_t position;
    const char* name;
    int32_t constant;
  } fixed[] = {
      {8, "_LightPosition0", kBuiltinVectorLightPosition0},
      {38, "_ProjectionInfo", kBuiltinVectorProjectionParameters},
      {60, "_LodFade", kBuiltinLodFade},
      {61, "_LightmapScaleOffset", kBuiltinLightmapScaleOffset},
      {62, "_DynamicLightmapScaleOffset", kBuiltinRealtimeLightmapScaleOffset},
      {63, "_HarmonicAr", kBuiltinProbeSh},
      {70, "_Clock", kBuiltinVectorTime},
      {71, "_ClockSine", kBuiltinVectorSinTime},
      {72, "_ClockCosine", kBuiltinVectorCosTime},
      {73, "_ClockWrapped", kBuiltinVectorWrappedTime},
      {74, "_ClockDelta", kBuiltinVectorDeltaTime},
      {95, "_ReflectionBoxMax0", -1},
      {96, "_ReflectionBoxMin0", -1},
      {97, "_ReflectionBoxPosition0", -1},
      {98, "_ReflectionDecode0", -1},
      {99, "_ReflectionBoxMax1", -1},
      {102, "_ReflectionDecode1", -1},
      {106, "_ProbeVolumeParams", -1},
      {107, "_ProbeVolumeSizeInverse", -1},
      {108, "_ProbeVolumeMin", -1},
      {109, "_StereoEyeIndex", kBuiltinVectorStereo},
  };
  for (const auto& f : fixed) {
    int32_t index = -1;
    ASSERT_TRUE(FindBuiltinVectorName(f.name, &index)) << f.name;
    EXPECT_EQ(index, f.position) << f.name;
    EXPECT_STREQ(GetBuiltinVectorName(f.position), f.name);
    if (f.constant >= 0) {
      EXPECT_EQ(f.constant, f.position) << f.name;
    }
  }
  // The device starts the eight vectors from 8 with 1.0.
  RenderDevice device;
  for (int32_t i = 8; i < 16; ++i) EXPECT_EQ(device.builtins.vectors[i][0], 1.0f) << i;
  EXPECT_EQ(device.builtins.vectors[16][0], 0.0f);
}

// Every alias names the index of the base name it stands for.
TEST(BuiltinValueIndicesTest, AliasesFindTheirBaseNamesIndex) {
  const NameTables tables;
  const char* const pairs[][2] = {
      {"_ElapsedTime", "_Clock"},         {"_SineTime", "_ClockSine"},
      {"_CosineTime", "_ClockCosine"},    {"_DeltaTime", "_ClockDelta"},
      {"_CameraPosition", "_ViewPosition"}, {"_ScreenSize", "_ScreenInfo"},
      {"_LightPosition", "_LightPosition0"}, {"_LightColor", "_LightColor0"},
      {"_MainLightDirection", "_MainLightPosition"}, {"_AmbientTop", "_AmbientSky"},
      {"_AmbientMiddle", "_AmbientEquator"}, {"_AmbientBottom", "_AmbientGround"},
      {"_FogParameters", "_FogParams"},   {"_LightmapST", "_LightmapScaleOffset"},
      {"_DynamicLightmapST", "_DynamicLightmapScaleOffset"}, {"_ObjectLodFade", "_LodFade"},
      {"_ClipPlanes", "_ClipPlane0"},     {"_LightPositions", "_LightPosition0"},
      {"_LightColors", "_LightColor0"},   {"_LightAttenuations", "_LightAttenuation0"},
      {"_LightSpotDirections", "_LightSpotDirection0"}, {"_CascadeSpheres", "_CascadeSphere0"},
      {"_ShadowOffsets", "_ShadowOffset0"}};
  for (const auto& pair : pairs) {
    int32_t alias = -1;
    int32_t base = -2;
    ASSERT_TRUE(FindBuiltinVectorName(pair[0], &alias)) << pair[0];
    ASSERT_TRUE(FindBuiltinVectorName(pair[1], &base)) << pair[1];
    EXPECT_EQ(alias, base) << pair[0];
  }
}

}  // namespace
