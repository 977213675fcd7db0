// Every index constant through which engine code writes or reads a built-in value of the device
// must be the index that the built-in name table gives the value's name: shaders read built-ins by
// name, so a constant off by one slot silently feeds them another value.
#include <gtest/gtest.h>

#include <cstdint>

#include "graphics/device/render_device.h"
#include "render/pipeline/instancing/instancing_layout.h"
#include "render/pipeline/loop/forward_draw_loop.h"
#include "render/pipeline/nodes/node_lightmaps.h"
#include "render/pipeline/shaders/builtin_property_names.h"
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

TEST(BuiltinValueIndicesTest, EveryIndexConstantSitsAtItsNameInTheNameTable) {
  BuildBuiltinPropertyNameTables();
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
  ReleaseBuiltinPropertyNameTables();
}

}  // namespace
