// The splat material set over a real asset and real materials: one pass material per alpha map with
// its layers' values, the base-map material with the surface map, custom-material copies that follow
// value changes in place and shader changes by remaking, and the fallback when a shader is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "files/builtin_resource_registry.h"
#include "objects/interfaces/global_slots.h"
#include "render/pipeline/shaders/shader_data.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/pipeline/shaders/shader_system.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"
#include "terrain/rendering/terrain_material_set.h"
#include "terrain/tests/data/splat_test_support.h"

namespace {

// Set on every shader made here. Pass p of a set is expected at this value plus p.
constexpr int32_t kShaderQueue = 2000;

// Builds shaders by hand from value sheets and registers them as built-ins, so a material set can
// look them up by name without any shader being compiled. The fixture owns all of it, and teardown
// order matters.
class TerrainMaterialSetTest : public SplatTest {
 protected:
  // Classes are defined before objects of them are created, and the property names are ready
  // before ids are asked for. Making a shader needs those ids, so the built-ins come last.
  void SetUp() override {
    ASSERT_TRUE(DefineShaderClass());
    ASSERT_TRUE(DefineMaterialClass());
    ASSERT_TRUE(DefineBuiltinResourceRegistryClass());
    SplatTest::SetUp();
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(InitializeShaderSystem());
    ids = GetTerrainMaterialPropertyIds();
    extra = ShaderPropertyName::IdFromString("_TestGloss");
    registry = static_cast<BuiltinResourceRegistry*>(
        CreateObjectOfType(&BuiltinResourceRegistry::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    ASSERT_NE(registry, nullptr);
    // Published globally because the set is not given the registry; it has to find it through this
    // slot.
    SetGlobalSlot(kBuiltinResourceRegistrySlot, registry);
    addPass = Builtin("Test/TerrainAdd");
    baseMap = Builtin("Test/TerrainBase");
    fallback = Builtin(kTerrainFallbackShaderName);
  }
  // The set goes first, while the shaders and textures its materials use still exist. The registry
  // leaves the global slot before it is destroyed, so the slot does not dangle.
  void TearDown() override {
    set.reset();
    SetGlobalSlot(kBuiltinResourceRegistrySlot, nullptr);
    // Teardown also runs when an assertion in SetUp failed, in which case the registry may still
    // be null.
    if (registry != nullptr) DestroyObjectNow(registry);
    for (Object* object : objects) DestroyObjectNow(object);
    for (Shader* shader : shaders) {
      // The state points at ShaderData owned by this fixture. Clearing it keeps the shader's
      // destruction away from that memory, which is freed once after all shaders are gone.
      shader->compiledState = nullptr;
      DestroyObjectNow(shader);
    }
    for (ShaderData* data : data) DeleteTagged(data, kMemoryTagShaderRuntime);
    ShutdownShaderSystem();
    SplatTest::TearDown();
    UndefineMaterialClass();
  }

  // A shader declaring every value the set writes (without layerW when asked), and _TestGloss.
  Shader* Builtin(const char* name) {
    Shader* shader = MakeTerrainShader(name);
    EXPECT_TRUE(registry->Add(name, shader->GetObjectId()));
    return shader;
  }
  // The shader with its add-pass and base-map shaders named as dependencies.
  Shader* WithDependencies(Shader* shader) {
    // Undoes the cast in MakeTerrainShader, so it works only for shaders made there.
    ShaderData* shaderData = reinterpret_cast<ShaderData*>(shader->compiledState);
    // Dependencies name shaders rather than point at them; both names were registered in SetUp.
    shaderData->dependencies.push_back({CoreString(kTerrainAddPassDependency), CoreString("Test/TerrainAdd")});
    shaderData->dependencies.push_back({CoreString(kTerrainBaseMapDependency), CoreString("Test/TerrainBase")});
    return shader;
  }
  // A shader whose defaults are written directly. The shader and its data go into separate lists
  // because teardown frees them separately.
  Shader* MakeTerrainShader(const char* name, bool withLayerW = true) {
    auto* shaderData = NewTagged<ShaderData>(kMemoryTagShaderRuntime);
    auto* sheet = NewTagged<ShaderValueSheet>(kMemoryTagShaderRuntime);
    sheet->Construct(kMemoryTagShaderRuntime);
    sheet->referenceCount = 0;
    const Texture* none = nullptr;
    // Null textures still declare the property, which is what lets a material of this shader hold
    // a value for it.
    for (int32_t id : {ids.baseMap, ids.control, ids.surfaceGrey, ids.surfaceColor}) sheet->SetTexture(id, none);
    for (int32_t k = 0; k < 4; ++k) {
      sheet->SetTexture(ids.splat[k], none);
      sheet->SetTexture(ids.normal[k], none);
      sheet->SetVector(ids.layerColor[k], {0, 0, 0, 0});
      // Whether this value is declared decides where the surface map goes: under surfaceGrey with
      // it, under surfaceColor without it.
      if (withLayerW) sheet->SetFloat(ids.layerW[k], 0.5f);
      // 0.5 differs from the scalars most layers get, and shows up again in pass slots that have
      // no layer.
      sheet->SetFloat(ids.layerScalar[k], 0.5f);
    }
    sheet->SetVector(ids.tintColor, {1, 1, 1, 1});
    sheet->SetFloat(ids.tintScalar, 1.0f);
    sheet->SetFloat(extra, 0.0f);
    shaderData->SetDefaultValues(sheet);
    shaderData->queue = kShaderQueue;
    data.push_back(shaderData);
    auto* shader = static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    shader->SetName(name);
    shader->compiledState = reinterpret_cast<CompiledShader*>(shaderData);
    shaders.push_back(shader);
    return shader;
  }
  Material* MakeCustom(Shader* shader) {
    Material* material = Material::CreateForShader(shader);
    objects.push_back(material);
    return material;
  }
  // Layers with textures of their own and scalars 0.1, 0.2, ...
  void GiveLayers(int32_t count) {
    // Each layer gets its own tile size, colour and w, so a value bound to the wrong slot is
    // noticed. Layer 2, for example, has tile size 12, w 0.5 and scalar 0.3.
    std::vector<SplatLayer> layers;
    for (int32_t i = 0; i < count; ++i) {
      Texture2D* texture = MakeTexture(2, 2, kPixelFormatRGB24, std::vector<ColorRGBA32>(4, {10, 20, 30, 255}));
      ASSERT_NE(texture, nullptr);
      objects.push_back(texture);
      SplatLayer layer = Layer(texture, 10.0f + i);
      layer.color = {0.1f * i, 0.2f, 0.3f, 0.25f * i};
      layer.scalar = 0.1f * (i + 1);
      layers.push_back(layer);
    }
    Splat().SetSplatLayers(layers.data(), layers.size());
  }
  // Assets and materials are passed by object id, with 0 meaning no custom material. The tint here
  // is just a starting value that tests may replace.
  void MakeSet(Material* custom) {
    set.reset(new SplatMaterialSet(asset->GetObjectId(), custom != nullptr ? custom->GetObjectId() : 0,
                                   GetTerrainShaderNames(3), {127, 127, 127, 255}, 1.0f));
  }
  // Copies the pointers out so that the array's storage can be freed by hand. The materials stay
  // with the set and may be gone after its next Refresh.
  std::vector<Material*> Passes() const {
    DynamicArray<Material*> out;
    set->CollectPassMaterials(out);
    std::vector<Material*> passes(out.begin(), out.end());
    out.FreeStorage();
    return passes;
  }
  // Passes in order, then the base-map material if there is one. Ids can still be compared and
  // looked up after their objects are destroyed, which pointers could not.
  std::vector<GlobalObjectId> AllIds() {
    std::vector<GlobalObjectId> all;
    for (Material* pass : Passes()) all.push_back(pass->GetObjectId());
    if (Material* base = set->GetBaseMapMaterial()) all.push_back(base->GetObjectId());
    return all;
  }

  BuiltinResourceRegistry* registry = nullptr;
  Shader* addPass = nullptr;
  Shader* baseMap = nullptr;
  Shader* fallback = nullptr;
  TerrainMaterialPropertyIds ids{};
  // Id of _TestGloss, which the set does not write itself, so a value found in its materials must
  // have been copied from the custom material.
  int32_t extra = -1;
  std::unique_ptr<SplatMaterialSet> set;
  // Textures and custom materials made by the tests, destroyed in TearDown after the set.
  std::vector<Object*> objects;
  std::vector<Shader*> shaders;
  std::vector<ShaderData*> data;
};

TEST_F(TerrainMaterialSetTest, NineLayersGiveThreePassesEachBindingItsFourLayers) {
  GiveLayers(9);
  ASSERT_EQ(Splat().GetAlphaMapCount(), 3);
  Material* custom = MakeCustom(WithDependencies(MakeTerrainShader("Test/Terrain")));
  // Differs from the shader's default of 0.5, so the unused slots of the last pass show whether
  // the custom material was copied.
  custom->SetFloat(ids.layerScalar[1], 0.75f);
  MakeSet(custom);
  const std::vector<Material*> passes = Passes();
  ASSERT_EQ(passes.size(), 3u);
  Material* base = set->GetBaseMapMaterial();
  ASSERT_NE(base, nullptr);
  const Float3 size = asset->heightmap.GetSize();
  for (int32_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    Material& pass = *passes[p];
    EXPECT_EQ(pass.GetPerObjectBits(), kTerrainMaterialObjectBits);
    // Consecutive queues, 2000, 2001 and 2002, keep the passes drawing in order.
    EXPECT_EQ(pass.GetRenderQueue(), kShaderQueue + p);
    EXPECT_EQ(pass.GetTexture(ids.control), Splat().GetAlphaMapTexture(p));
    EXPECT_EQ(pass.GetTexture(ids.baseMap), Splat().GetBaseMap());
    for (int32_t k = 0; k < 4; ++k) {
      // Pass 2 covers indices 8 to 11, of which only layer 8 exists; its slots 1 to 3 take the
      // other branch.
      const int32_t index = 4 * p + k;
      if (index < 9) {
        const SplatLayer& layer = Splat().splatLayers[static_cast<size_t>(index)];
        EXPECT_EQ(pass.GetTexture(ids.splat[k])->GetObjectId(), layer.texture);
        // The scale is how often a tile fits across the terrain, so a larger tile size gives a
        // smaller scale.
        const ShaderVector scaleOffset = pass.GetTextureScaleOffset(ids.splat[k]);
        EXPECT_FLOAT_EQ(scaleOffset.x, size.x / layer.tileSize.x);
        // The colour's fourth component travels as a float of its own, and the colour vector below
        // carries 0 in its place.
        EXPECT_FLOAT_EQ(pass.GetFloat(ids.layerW[k]), layer.color.w);
        // An RGB texture has no alpha: the layer's scalar.
        EXPECT_FLOAT_EQ(pass.GetFloat(ids.layerScalar[k]), layer.scalar);
        EXPECT_EQ(pass.GetVector(ids.layerColor[k]), (ShaderVector{layer.color.x, layer.color.y, layer.color.z, 0}));
      } else {
        // Beyond the layers: cleared, and the scalar copied from the custom material is kept.
        EXPECT_EQ(pass.GetTexture(ids.splat[k]), nullptr);
        EXPECT_FLOAT_EQ(pass.GetFloat(ids.layerW[k]), 0.0f);
        EXPECT_FLOAT_EQ(pass.GetFloat(ids.layerScalar[k]), k == 1 ? 0.75f : 0.5f);
      }
    }
  }
  EXPECT_EQ(base->GetPerObjectBits(), kTerrainMaterialObjectBits);
  EXPECT_EQ(passes[0]->GetShader(), custom->GetShader());
  EXPECT_EQ(passes[1]->GetShader(), addPass) << "the first-pass shader's dependency";
  EXPECT_EQ(base->GetShader(), baseMap);
  // The passes read layerW 0: the surface map goes under the grey id, and the database hears of it.
  EXPECT_EQ(base->GetTexture(ids.surfaceGrey), Splat().GetSurfaceMap());
  EXPECT_EQ(Splat().baseMapFromLayerW, 1);
  // The RGB layer textures bring no alpha, so the base map takes its alpha from the layer scalars.
  EXPECT_EQ(Splat().baseMapAlphaFromLayerScalar, 1);

  // Two layers: the passes beyond the first are destroyed at once.
  const GlobalObjectId third = passes[2]->GetObjectId();
  // Two layers fit in one alpha map, so one pass remains. The id was saved beforehand because the
  // pointers in passes are stale after Refresh.
  GiveLayers(2);
  set->Refresh();
  EXPECT_EQ(Passes().size(), 1u);
  EXPECT_EQ(FindRegisteredObjectById(third), nullptr);
}

TEST_F(TerrainMaterialSetTest, ACustomMaterialsValuesAreCopiedInPlaceAndAShaderChangeRemakesEverything) {
  GiveLayers(5);
  Material* custom = MakeCustom(WithDependencies(MakeTerrainShader("Test/Terrain")));
  // Set before the set is built, so the copied tint can be told from both the default and the one
  // passed in below.
  custom->SetVector(ids.tintColor, {0.5f, 0.5f, 0.5f, 1.0f});
  MakeSet(custom);
  const std::vector<GlobalObjectId> before = AllIds();
  // Five layers need two alpha maps: two passes and the base-map material.
  ASSERT_EQ(before.size(), 3u);
  // With a custom material the tint values never reach the materials.
  set->SetTintValues({255, 0, 0, 255}, 4.0f);
  for (Material* pass : Passes()) {
    EXPECT_EQ(pass->GetVector(ids.tintColor), (ShaderVector{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_FLOAT_EQ(pass->GetFloat(ids.tintScalar), 1.0f);
  }

  custom->SetFloat(extra, 3.0f);
  set->Refresh();
  // Equal ids prove that the values were written into the existing materials, so whoever holds one
  // of them sees the change.
  EXPECT_EQ(AllIds(), before) << "the same objects";
  for (Material* pass : Passes()) EXPECT_FLOAT_EQ(pass->GetFloat(extra), 3.0f);
  EXPECT_FLOAT_EQ(set->GetBaseMapMaterial()->GetFloat(extra), 3.0f);
  // The custom material sits at 2000; copying its queue along with its values would put this pass
  // level with the first.
  EXPECT_EQ(Passes()[1]->GetRenderQueue(), kShaderQueue + 1) << "the copy keeps the pass's queue";

  // A shader without layerW: every material is made again and the database is told.
  custom->SetShader(WithDependencies(MakeTerrainShader("Test/TerrainNoW", false)));
  set->Refresh();
  const std::vector<GlobalObjectId> after = AllIds();
  ASSERT_EQ(after.size(), 3u);
  // No old id may be registered any longer or turn up among the new ones, so none of the three was
  // kept.
  for (GlobalObjectId id : before) {
    EXPECT_EQ(FindRegisteredObjectById(id), nullptr);
    EXPECT_EQ(std::count(after.begin(), after.end(), id), 0);
  }
  // The new shader does not declare layerW, so the flag drops back and the surface map moves to
  // the colour id.
  EXPECT_EQ(Splat().baseMapFromLayerW, 0);
  EXPECT_EQ(set->GetBaseMapMaterial()->GetTexture(ids.surfaceColor), Splat().GetSurfaceMap());
}

TEST_F(TerrainMaterialSetTest, AMissingShaderFallsBackWithOneReport) {
  GiveLayers(1);
  Material* custom = MakeCustom(MakeTerrainShader("Test/NoDependencies"));
  // Dropping earlier reports leaves only those caused by building the set.
  reports().clear();
  MakeSet(custom);
  // The add-pass and base-map shaders are both missing, yet a single error covers them.
  EXPECT_EQ(CountReports(kReportError), 1u);
  ASSERT_FALSE(reports().empty());
  EXPECT_NE(reports().back().text.find(kTerrainFallbackShaderName), std::string::npos) << reports().back().text;
  // The custom material's own shader is present and stays; the fallback replaces just the two that
  // are not named.
  EXPECT_EQ(set->GetFirstPassShader(), custom->GetShader());
  EXPECT_EQ(set->GetAddPassShader(), fallback);
  EXPECT_EQ(set->GetBaseMapShader(), fallback);
  set->Refresh();
  EXPECT_EQ(CountReports(kReportError), 1u) << "no new report while the shader stays";
  // Without an asset the pass keeps no textures and there is no base-map material.
  set->SetAsset(0);
  // One pass remains even with no alpha map to draw, so callers still find a material.
  ASSERT_EQ(Passes().size(), 1u);
  EXPECT_EQ(Passes()[0]->GetTexture(ids.control), nullptr);
  EXPECT_EQ(set->GetBaseMapMaterial(), nullptr);
}

// Without a custom material the kind's built-in shaders are found by name, and the tint reaches
// every material.
TEST_F(TerrainMaterialSetTest, WithoutACustomMaterialTheKindsBuiltinsAreUsedAndTinted) {
  // The names must come from the same kind as the set built below, or the lookups would miss the
  // shaders registered here. MakeSet uses kind 3.
  const TerrainShaderNames* names = GetTerrainShaderNames(1);
  Shader* first = Builtin(names->firstPass);
  Shader* add = Builtin(names->addPass);
  Shader* base = Builtin(names->baseMap);
  // Six layers give two passes, so the add-pass shader is really put to use.
  GiveLayers(6);
  reports().clear();
  MakeSet(nullptr);
  // All three names resolve, so nothing falls back and nothing is reported.
  EXPECT_EQ(CountReports(kReportError), 0u);
  EXPECT_EQ(set->GetFirstPassShader(), first);
  EXPECT_EQ(set->GetAddPassShader(), add);
  EXPECT_EQ(set->GetBaseMapShader(), base);
  // Colour bytes are divided by 255, so 51 arrives as 0.2. This is the opposite of the custom
  // material case, where these values are ignored.
  set->SetTintValues({255, 51, 0, 255}, 2.0f);
  std::vector<Material*> all = Passes();
  ASSERT_EQ(all.size(), 2u);
  all.push_back(set->GetBaseMapMaterial());
  for (Material* material : all) {
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetVector(ids.tintColor), (ShaderVector{1.0f, 0.2f, 0.0f, 1.0f}));
    EXPECT_FLOAT_EQ(material->GetFloat(ids.tintScalar), 2.0f);
  }
}

}  // namespace
