// The scene render settings: the consistency rules, fog keywords and values, the ambient probe in its
// modes, the sky harmonics threshold, the slot-25 object as the environment's ambient source, what
// apply resets and publishes (light values, the scene texture, the default texture found again), the
// default reflection's hand-over, the built-in textures the class makes after class initialisation, and
// the stored form: exact bytes, every reader, the layout's order, the remapper's references, the
// upgrades of versions 1, 4, 5 and 6 (written by our writer from records of those layouts) and
// damaged data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "app/modules/builtin_asset_table.h"
#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "render/lighting/lights/forward_light_assignment.h"
#include "render/lighting/lights/lighting_services.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/lighting/scene/scene_render_settings_names.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/tests/loose_objects.h"
#include "render/tests/named_read_back.h"
#include "render/tests/remapped_references.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/texture2d.h"
#include "render/tests/lighting/lights/light_test_support.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/stored_words.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_transfers.h"

namespace {

// Checks the scene render settings from their setters to the values shaders read, and from the
// object to its stored bytes and back. The fixture supplies a device, a global shader state and a
// colour space source; the tests change settings and read the results from that state by name.
// Some tests also place the settings in a global slot, from which lights and environment take
// them. The stored form is checked against a stream assembled by hand, and older layouts are
// written by a small template and read into current settings. The constant below is the first
// harmonic basis value, 1 / (2 * sqrt(pi)).
constexpr float kBasisConstant = 0.282094792f;

// The colour space is asked for through a function pointer, so each space needs a function of its
// own: 1 is linear and 0 is gamma.
int LinearColorSpace() { return 1; }
int GammaColorSpace() { return 0; }

class SceneRenderSettingsTest : public LightTestBase {
 protected:
  void SetUp() override {
    // The class is defined ahead of the base set-up and undefined after the base tear-down, so it
    // exists for as long as objects of it can.
    DefineSceneRenderSettingsClass();
    LightTestBase::SetUp();
    ShaderPropertyName::InitializeRegistry();
    ASSERT_TRUE(CreateGlobalShaderRenderState());
    SetCurrentRenderDevice(device);
    // Gamma is the default for these tests. The upgrade test switches to linear for one block and
    // has to switch back.
    SetColorSpaceSettingSource(&GammaColorSpace);
  }
  void TearDown() override {
    // The slot is emptied first, so it does not go on naming a settings object that the base
    // tear-down destroys.
    SetGlobalSlot(kSlotSceneRenderSettings, nullptr);
    SetColorSpaceSettingSource(nullptr);
    DestroyGlobalShaderRenderState();
    LightTestBase::TearDown();
    UndefineSceneRenderSettingsClass();
  }
  // The object is registered in loose, which is why the tests never destroy their settings
  // themselves.
  SceneRenderSettings* NewSettings() {
    return NewLooseObject<SceneRenderSettings>(loose);
  }
  // Reads back what the settings published under this name in the global shader state.
  Float4 Published(const char* name) {
    return ReadLightVector(*device, *GetGlobalShaderRenderState(), ShaderPropertyName::IdFromString(name));
  }
  // Packs the three fog keywords into one number: linear 1, exponential 2, squared 4. Comparing
  // the whole number also proves that the other two keywords are off.
  static uint32_t FogKeywordBits() {
    const ShaderKeywordSet& keywords = GetGlobalShaderRenderState()->keywords;
    return (keywords.Has(kKeywordFogLinear) ? 1u : 0u) | (keywords.Has(kKeywordFogExponential) ? 2u : 0u) |
           (keywords.Has(kKeywordFogExponentialSquared) ? 4u : 0u);
  }
};

TEST_F(SceneRenderSettingsTest, ConsistencyCheckBringsValuesIntoRange) {
  struct Case {
    int32_t bounces, resolution;
    float fogStart, fogEnd, density, halo;
    int32_t wantBounces, wantResolution;
    float wantEnd, wantDensity, wantHalo;
  };
  // In the first row 0 bounces become 1, resolution 1 becomes 2, and a fog end of 5 below the
  // start of 10 moves to just past 10. The second row shows 9 bounces cut to 5 with the rest left
  // alone. The third shows that an end equal to the start is moved as well.
  const Case cases[] = {
      {0, 1, 10.0f, 5.0f, 2.0f, -1.0f, 1, 2, 10.0f + kFogEndMinimumGap, 1.0f, 0.0f},
      {9, 3, 0.0f, 50.0f, 0.5f, 0.25f, 5, 3, 50.0f, 0.5f, 0.25f},
      {3, 128, 5.0f, 5.0f, -1.0f, 7.0f, 3, 128, 5.0f + kFogEndMinimumGap, 0.0f, 1.0f},
  };
  SceneRenderSettings* s = NewSettings();
  for (const Case& c : cases) {
    s->reflectionBounces = c.bounces;
    s->reflectionResolution = c.resolution;
    s->fogStart = c.fogStart;
    s->fogEnd = c.fogEnd;
    s->fogDensity = c.density;
    s->haloStrength = c.halo;
    s->CheckConsistency();
    EXPECT_EQ(s->reflectionBounces, c.wantBounces);
    EXPECT_EQ(s->reflectionResolution, c.wantResolution);
    EXPECT_FLOAT_EQ(s->fogEnd, c.wantEnd);
    EXPECT_EQ(s->fogDensity, c.wantDensity);
    EXPECT_EQ(s->haloStrength, c.wantHalo);
  }
  // The setter applies the lower limit itself, without a call to CheckConsistency.
  s->SetReflectionBounces(0);
  EXPECT_EQ(s->reflectionBounces, 1);
}

TEST_F(SceneRenderSettingsTest, FogModeSetsItsOneKeywordAndThePublishedValues) {
  SceneRenderSettings* s = NewSettings();
  s->fogStart = 10.0f;
  s->fogEnd = 30.0f;
  s->fogDensity = 0.5f;
  s->SetFogEnabled(true);
  struct Case {
    int32_t mode;
    uint32_t bits;
  };
  for (const Case& c : {Case{kFogModeLinear, 1u}, Case{kFogModeExponential, 2u}, Case{kFogModeExponentialSquared, 4u}}) {
    // Two keywords are switched on beforehand, so the mode has to clear the wrong ones as well as
    // set its own.
    GetGlobalShaderRenderState()->keywords.Set(kKeywordFogLinear);
    GetGlobalShaderRenderState()->keywords.Set(kKeywordFogExponential);
    s->SetFogMode(c.mode);
    EXPECT_EQ(FogKeywordBits(), c.bits) << c.mode;
  }
  s->SetFogMode(kFogModeLinear);
  const Float4 parameters = Published(kSceneValueFogParameters);
  // Linear fog is published as a slope and an offset over the range 30 - 10 = 20. With z = -0.05
  // and w = 1.5, distance * z + w gives 1 at the start distance 10 and 0 at the end distance 30.
  EXPECT_FLOAT_EQ(parameters.z, -1.0f / 20.0f);
  EXPECT_FLOAT_EQ(parameters.w, 30.0f / 20.0f);
  EXPECT_FLOAT_EQ(Published(kSceneValueFogStart).y, 10.0f);
  EXPECT_FLOAT_EQ(Published(kSceneValueFogDensity).w, 0.5f);
  s->SetFogMode(kFogModeExponential);
  // The linear slope is zeroed outside linear mode, so nothing of the earlier mode is left behind.
  EXPECT_EQ(Published(kSceneValueFogParameters).z, 0.0f);
  // Switching fog off clears the keyword and also zeroes the published density and parameters.
  s->SetFogEnabled(false);
  EXPECT_EQ(FogKeywordBits(), 0u);
  EXPECT_EQ(Published(kSceneValueFogDensity).x, 0.0f);
  EXPECT_EQ(Published(kSceneValueFogParameters).x, 0.0f);
}

TEST_F(SceneRenderSettingsTest, AmbientProbeInEachMode) {
  SceneRenderSettings* s = NewSettings();
  const FloatColor c{0.25f, 0.5f, 0.75f, 1.0f};
  // Three equal colours have no direction to them, so the three colour mode must give a probe with
  // only a constant term.
  s->ambientSkyColor = s->ambientEquatorColor = s->ambientGroundColor = c;
  s->SetAmbientMode(kAmbientModeThreeColor);
  const float rgb[3] = {c.r, c.g, c.b};
  for (int channel = 0; channel < 3; ++channel) {
    // The 27 coefficients are three runs of nine, one run for each colour channel.
    const float* coefficients = s->GetAmbientProbe().coefficients + channel * 9;
    EXPECT_FLOAT_EQ(coefficients[0], rgb[channel]);
    // Seen from any direction: the colour times the constant basis value.
    float basis[9];
    // The direction has unit length, since 0.36 + 0.64 = 1, as the basis functions expect.
    SphericalHarmonicsL2::EvaluateBasis({0.6f, 0.0f, 0.8f}, basis);
    float value = 0.0f;
    for (int k = 0; k < 9; ++k) value += coefficients[k] * basis[k];
    EXPECT_NEAR(value, rgb[channel] * kBasisConstant, 1e-6f);
    for (int k = 1; k < 9; ++k) EXPECT_NEAR(coefficients[k], 0.0f, 1e-7f) << k;
  }

  // Three colours: brighter from above than from below.
  s->SetAmbientGroundColor({0, 0, 0, 1});
  // The setters refresh the probe at once. With white above, black below and the old equator
  // colour between, the probe now depends on direction.
  s->SetAmbientSkyColor({1, 1, 1, 1});
  float up[9], down[9];
  SphericalHarmonicsL2::EvaluateBasis({0, 1, 0}, up);
  SphericalHarmonicsL2::EvaluateBasis({0, -1, 0}, down);
  float fromUp = 0.0f, fromDown = 0.0f;
  // Only the first nine coefficients are summed, so this compares the red channel.
  for (int k = 0; k < 9; ++k) {
    fromUp += s->GetAmbientProbe().coefficients[k] * up[k];
    fromDown += s->GetAmbientProbe().coefficients[k] * down[k];
  }
  EXPECT_GT(fromUp, fromDown);

  // Mode 0 without a sky material and mode 3: flat ambient in the sky colour.
  for (int32_t mode : {kAmbientModeSky, kAmbientModeFlat}) {
    s->SetAmbientMode(mode);
    // The sky colour was set to white above, so the constant coefficient is 1 and the directional
    // ones vanish.
    EXPECT_FLOAT_EQ(s->GetAmbientProbe().coefficients[0], 1.0f) << mode;
    for (int k = 1; k < 9; ++k) EXPECT_NEAR(s->GetAmbientProbe().coefficients[k], 0.0f, 1e-7f) << mode;
  }

  // Mode 4: the harmonics as given; a change within the threshold does not recompute the probe.
  SphericalHarmonicsL2 h;
  for (int k = 0; k < 27; ++k) h.coefficients[k] = 0.1f * static_cast<float>(k);
  s->SetAmbientMode(kAmbientModeCustom);
  s->SetSkyHarmonics(h);
  EXPECT_EQ(std::memcmp(&s->GetAmbientProbe(), &h, sizeof h), 0);
  // Clearing the probe by hand leaves a marker: zeros that survive the next call prove that
  // nothing was recomputed.
  s->ambientProbe.Clear();
  SphericalHarmonicsL2 near = h;
  near.coefficients[5] += kSkyHarmonicsThreshold * 0.5f;
  s->SetSkyHarmonics(near);
  EXPECT_EQ(s->GetAmbientProbe().coefficients[5], 0.0f);
  // Now the difference is clearly above the threshold, so the new harmonics must reach the probe.
  near.coefficients[5] += 0.5f;
  s->SetSkyHarmonics(near);
  EXPECT_FLOAT_EQ(s->GetAmbientProbe().coefficients[5], near.coefficients[5]);
}

TEST_F(SceneRenderSettingsTest, TheActiveSettingsGiveTheEnvironmentItsAmbient) {
  ForwardLightingHooks hooks;
  // With no settings in the slot the environment's ambient is zero in each coefficient.
  for (float c : hooks.GetEnvironmentSources().ambientSh.coefficients) EXPECT_EQ(c, 0.0f);
  SceneRenderSettings* s = NewSettings();
  s->ambientSkyColor = {0.5f, 0.5f, 0.5f, 1.0f};
  SetGlobalSlot(kSlotSceneRenderSettings, s);
  EXPECT_EQ(GetGlobalSlot25(), s);
  s->CompleteSetup(0);  // applies the slot's object
  EXPECT_FLOAT_EQ(hooks.GetEnvironmentSources().ambientSh.coefficients[0], 0.5f);
  s->SetHaloStrength(0.25f);
  EXPECT_EQ(GetLightingServices().GetHaloStrength(), 0.25f) << "lights read the active settings' halo strength";
  s->ApplyAmbientToDevice();
  // The four components come out halved: the colour 0.5 is published as 0.25 and the alpha 1 as
  // 0.5.
  EXPECT_FLOAT_EQ(Published(kSceneValueAmbientColor).x, 0.25f);
  EXPECT_FLOAT_EQ(Published(kSceneValueAmbientColor).w, 0.5f);
}

// Returns 0 when the sheet has no texture under the name, which is also how a test sees that none
// is bound. The cast is valid because Find was asked for texture entries only.
uint32_t PublishedTexture(const char* name) {
  const ShaderValueSheet& sheet = GetGlobalShaderRenderState()->globalValues;
  const int32_t index = sheet.Find(kSheetTexture, ShaderPropertyName::IdFromString(name));
  if (index < 0) return 0;
  return reinterpret_cast<const ShaderTextureValue*>(sheet.ValueAt(index))->binding.textureId;
}

// Built-in textures made for one test and forgotten after it, whatever it asserts.
struct BuiltinTexturesForTest {
  BuiltinTexturesForTest() { CreateBuiltinTextures(); }
  ~BuiltinTexturesForTest() { ForgetBuiltinTextures(); }
};

TEST_F(SceneRenderSettingsTest, ApplyResetsTheLightValuesAndPublishesTheSceneTexture) {
  BuiltinTexturesForTest builtins;
  SceneRenderSettings* s = NewSettings();
  Texture2D* scene = NewTexture2D();
  Texture2D* fallback = NewTexture2D();
  ASSERT_NE(scene, nullptr);
  ASSERT_NE(fallback, nullptr);
  // The ids have to be nonzero and different, or the comparisons further down could pass without
  // the right texture being published.
  ASSERT_NE(scene->textureId, 0);
  ASSERT_NE(fallback->textureId, scene->textureId);
  ShaderRenderState& state = *GetGlobalShaderRenderState();
  // Old light values are planted first, so a zero read later is the work of Apply and not the
  // initial state.
  WriteLightVector(*device, state, ShaderPropertyName::IdFromString(kSceneValueVertexLightX), {1, 2, 3, 4});
  WriteLightVector(*device, state, ShaderPropertyName::IdFromString(kSceneValueMainLightColor), {5, 5, 5, 5});
  s->sceneTexture = scene->GetObjectId();
  s->defaultTexture = fallback->GetObjectId();
  s->Apply();
  EXPECT_EQ(PublishedTexture(kSceneValueLightTexture), GetWhiteTexture()->textureId);
  EXPECT_EQ(PublishedTexture(kSceneValueLightCookie), GetWhiteTexture()->textureId);
  // The falloff slot gets the attenuation lookup, while the light texture and the cookie get plain
  // white.
  EXPECT_EQ(PublishedTexture(kSceneValueLightFalloff), GetAttenuationLookupTexture()->textureId);
  const Float4 x = Published(kSceneValueVertexLightX);
  EXPECT_EQ(x.x + x.y + x.z + x.w, 0.0f);
  const Float4 color = Published(kSceneValueMainLightColor);
  EXPECT_EQ(color.x, 0.0f);
  // The reset colour is black, but its w is 1 and not 0.
  EXPECT_EQ(color.w, 1.0f);
  EXPECT_EQ(Published(kSceneValueMainLightPosition).z, 1.0f);
  EXPECT_EQ(PublishedTexture(kSceneValueSceneTexture), scene->textureId);

  // Without a scene texture the default one is published; with neither, none.
  s->sceneTexture = 0;
  s->Apply();
  EXPECT_EQ(PublishedTexture(kSceneValueSceneTexture), fallback->textureId);
  s->defaultTexture = 0;
  s->Apply();
  EXPECT_EQ(PublishedTexture(kSceneValueSceneTexture), 0u);
}

namespace {
// Kept at namespace scope because the receiver is a plain function pointer and has no object to
// record into.
std::vector<std::pair<GlobalObjectId, float>> gReflectionsHandedOver;
void ReceiveReflection(GlobalObjectId texture, float intensity) { gReflectionsHandedOver.emplace_back(texture, intensity); }
}  // namespace

TEST_F(SceneRenderSettingsTest, TheDefaultReflectionIsHandedOverByApplyAndTheReflectionSetters) {
  SceneRenderSettings* s = NewSettings();
  s->Apply();  // nothing installed: nowhere to go
  SetDefaultReflectionReceiver(&ReceiveReflection);
  // The list outlives a single test, so it is emptied before anything is counted.
  gReflectionsHandedOver.clear();
  using Handed = std::vector<std::pair<GlobalObjectId, float>>;
  const GlobalObjectId generated = 5, custom = 7;
  s->skyReflection = generated;
  s->customReflection = custom;
  s->Apply();  // mode 0: the generated sky reflection
  s->SetReflectionMode(1);
  s->SetCustomReflection(8);
  s->SetReflectionIntensity(1.0f);  // unchanged: not handed over
  s->SetReflectionIntensity(0.5f);
  // Apply hands over 5 in mode 0. Mode 1 switches to the custom 7, the new custom texture gives 8,
  // and the changed intensity sends 8 again with 0.5. The unchanged intensity adds no entry.
  EXPECT_EQ(gReflectionsHandedOver, (Handed{{generated, 1.0f}, {custom, 1.0f}, {8, 1.0f}, {8, 0.5f}}));

  // Without a sky material: nothing in mode 1; in mode 0 a generated reflection that still resolves
  // is dropped before the hand-over, one that does not is kept.
  gReflectionsHandedOver.clear();
  s->SetSkyMaterial(0);
  EXPECT_TRUE(gReflectionsHandedOver.empty());
  // Assigned directly and not through SetReflectionMode, so the change itself hands nothing over.
  s->reflectionMode = 0;
  s->SetSkyMaterial(0);
  Texture2D* made = NewTexture2D();
  ASSERT_NE(made, nullptr);
  s->skyReflection = made->GetObjectId();
  s->SetSkyMaterial(0);
  // The id 5 names no live object, so it is kept and handed over. The live texture made above
  // resolves, so it is dropped and 0 is sent in its place.
  EXPECT_EQ(gReflectionsHandedOver, (Handed{{generated, 0.5f}, {0, 0.5f}}));
  // The receiver is global, so it is removed to keep later tests from writing into this list.
  SetDefaultReflectionReceiver(nullptr);
}

TEST_F(SceneRenderSettingsTest, TheClassMakesTheBuiltinTexturesOnceEveryClassIsInitialised) {
  // The test needs to start without built-in textures, otherwise finding them after the callbacks
  // would prove nothing.
  ASSERT_EQ(GetWhiteTexture(), nullptr);
  GetTypeRegistry()->CallPostInitializeClassCallbacks();
  ASSERT_NE(GetWhiteTexture(), nullptr);
  EXPECT_NE(GetAttenuationLookupTexture(), nullptr);
  ForgetBuiltinTextures();
}

TEST_F(SceneRenderSettingsTest, AnUnresolvedDefaultTextureIsFoundAgainInTheBuiltinAssets) {
  Texture2D* asset = NewTexture2D();
  ASSERT_NE(asset, nullptr);
  ASSERT_NE(asset->textureId, 0);
  CreateBuiltinAssetTable();
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  ASSERT_NE(table, nullptr);
  // The search goes by this name, so the entry must carry it for the texture to be found.
  ASSERT_NE(table->entries.PushBack({kDefaultSceneTextureName, &Texture2D::typeInfo, 1, 0, asset->GetObjectId(), 0}),
            nullptr);
  SceneRenderSettings* s = NewSettings();
  s->defaultTexture = 0x7777;  // names nothing live
  s->Apply();
  // The found id is written back into the settings as well as published, so the reference resolves
  // from now on.
  EXPECT_EQ(s->defaultTexture, asset->GetObjectId());
  EXPECT_EQ(PublishedTexture(kSceneValueSceneTexture), asset->textureId);
  // One that resolves is kept.
  Texture2D* own = NewTexture2D();
  s->defaultTexture = own->GetObjectId();
  s->Apply();
  EXPECT_EQ(s->defaultTexture, own->GetObjectId());
  DestroyBuiltinAssetTable();
}

// The ids differ from one another, so two references swapped in storing or remapping are noticed.
constexpr GlobalObjectId kSky = 0x11, kSceneTexture = 0x12, kDefaultTexture = 0x13, kCustom = 0x14,
                         kSkyReflection = 0x15, kSun = 0x16;

// Neighbouring fields get different values, so an exchange of two fields shows. ExpectStored and
// HandBuiltStream repeat these numbers, and a change here has to be made in both.
void FillStored(SceneRenderSettings& s) {
  s.fogEnabled = 1;
  s.fogColor = {0.1f, 0.2f, 0.3f, 1.0f};
  s.fogMode = kFogModeLinear;
  s.fogDensity = 0.25f;
  s.fogStart = 2.0f;
  s.fogEnd = 40.0f;
  s.ambientSkyColor = {0.5f, 0.6f, 0.7f, 1.0f};
  s.ambientEquatorColor = {0.4f, 0.3f, 0.2f, 1.0f};
  s.ambientGroundColor = {0.05f, 0.04f, 0.03f, 1.0f};
  s.ambientIntensity = 1.5f;
  s.ambientMode = kAmbientModeThreeColor;
  s.skyMaterial = kSky;
  s.haloStrength = 0.75f;
  s.flareStrength = 0.5f;
  s.flareFadeSpeed = 2.0f;
  s.sceneTexture = kSceneTexture;
  s.defaultTexture = kDefaultTexture;
  s.reflectionMode = 1;
  s.reflectionResolution = 64;
  s.reflectionBounces = 2;
  s.reflectionIntensity = 0.8f;
  s.customReflection = kCustom;
  for (int k = 0; k < 27; ++k) s.skyHarmonics.coefficients[k] = static_cast<float>(k) * 0.01f;
  s.skyReflection = kSkyReflection;
  s.sun = kSun;
  s.skyTint = {0.9f, 0.8f, 0.7f, 1.0f};
}

// One component stands for each colour, and the last coefficient stands for the harmonics, since
// it is right only when the 26 before it were read at the proper size.
void ExpectStored(const SceneRenderSettings& s) {
  EXPECT_EQ(s.fogEnabled, 1);
  EXPECT_EQ(s.fogColor.g, 0.2f);
  EXPECT_EQ(s.fogMode, kFogModeLinear);
  EXPECT_EQ(s.fogDensity, 0.25f);
  EXPECT_EQ(s.fogStart, 2.0f);
  EXPECT_EQ(s.fogEnd, 40.0f);
  EXPECT_EQ(s.ambientSkyColor.b, 0.7f);
  EXPECT_EQ(s.ambientEquatorColor.r, 0.4f);
  EXPECT_EQ(s.ambientGroundColor.g, 0.04f);
  EXPECT_EQ(s.ambientIntensity, 1.5f);
  EXPECT_EQ(s.ambientMode, kAmbientModeThreeColor);
  EXPECT_EQ(s.skyMaterial, kSky);
  EXPECT_EQ(s.haloStrength, 0.75f);
  EXPECT_EQ(s.flareStrength, 0.5f);
  EXPECT_EQ(s.flareFadeSpeed, 2.0f);
  EXPECT_EQ(s.sceneTexture, kSceneTexture);
  EXPECT_EQ(s.defaultTexture, kDefaultTexture);
  EXPECT_EQ(s.reflectionMode, 1);
  EXPECT_EQ(s.reflectionResolution, 64);
  EXPECT_EQ(s.reflectionBounces, 2);
  EXPECT_EQ(s.reflectionIntensity, 0.8f);
  EXPECT_EQ(s.customReflection, kCustom);
  EXPECT_EQ(s.skyHarmonics.coefficients[26], 0.26f);
  EXPECT_EQ(s.skyReflection, kSkyReflection);
  EXPECT_EQ(s.sun, kSun);
  EXPECT_EQ(s.skyTint.r, 0.9f);
}

// Assembled without the settings' own transfer code, so a mistake there cannot cancel itself out.
// The order is the stored order, and DamagedStoresFailCleanlyAndTheCheckRepairsWhatTheyHold relies
// on the byte offsets that follow from it.
std::vector<uint8_t> HandBuiltStream() {
  std::vector<uint8_t> b;
  PutWord(b, 1);  // fog enabled, padded
  for (float v : {0.1f, 0.2f, 0.3f, 1.0f}) PutFloat(b, v);
  PutWord(b, kFogModeLinear);
  for (float v : {0.25f, 2.0f, 40.0f}) PutFloat(b, v);
  for (float v : {0.5f, 0.6f, 0.7f, 1.0f, 0.4f, 0.3f, 0.2f, 1.0f, 0.05f, 0.04f, 0.03f, 1.0f}) PutFloat(b, v);
  PutFloat(b, 1.5f);
  PutWord(b, kAmbientModeThreeColor);
  PutReference(b, kSky);
  for (float v : {0.75f, 0.5f, 2.0f}) PutFloat(b, v);
  PutReference(b, kSceneTexture);
  PutReference(b, kDefaultTexture);
  for (uint32_t v : {1u, 64u, 2u}) PutWord(b, v);
  PutFloat(b, 0.8f);
  PutReference(b, kCustom);
  for (int k = 0; k < 27; ++k) PutFloat(b, static_cast<float>(k) * 0.01f);
  PutReference(b, kSkyReflection);
  PutReference(b, kSun);
  for (float v : {0.9f, 0.8f, 0.7f, 1.0f}) PutFloat(b, v);
  return b;
}

TEST_F(SceneRenderSettingsTest, StoredFormIsExactAndEveryReaderGivesTheSameSettings) {
  SceneRenderSettings* source = NewSettings();
  FillStored(*source);
  StoredObject stored;
  stored.Store(*source, "SceneRenderSettings");
  const std::vector<uint8_t> expected = HandBuiltStream();
  EXPECT_EQ(stored.Bytes(), expected);

  LayoutTreeIterator root = stored.tree.Root();
  EXPECT_EQ(root.Node().version, SceneRenderSettings::kTransferVersion);
  std::vector<std::string> names;
  // Collects the names in layout order, so a renamed or moved field fails even if the bytes happen
  // to agree.
  for (LayoutTreeIterator child = root.FirstChild(); !child.IsNull(); child = child.NextSibling()) {
    names.push_back(child.FieldName());
  }
  const std::vector<std::string> fields = {
      kSceneFieldFogEnabled, kSceneFieldFogColor, kSceneFieldFogMode, kSceneFieldFogDensity, kSceneFieldFogStart,
      kSceneFieldFogEnd, kSceneFieldAmbientSky, kSceneFieldAmbientEquator, kSceneFieldAmbientGround,
      kSceneFieldAmbientIntensity, kSceneFieldAmbientMode, kSceneFieldSkyMaterial, kSceneFieldHaloStrength,
      kSceneFieldFlareStrength, kSceneFieldFlareFadeSpeed, kSceneFieldSceneTexture, kSceneFieldDefaultTexture,
      kSceneFieldReflectionMode, kSceneFieldReflectionResolution, kSceneFieldReflectionBounces,
      kSceneFieldReflectionIntensity, kSceneFieldCustomReflection, kSceneFieldSkyHarmonics,
      kSceneFieldSkyReflection, kSceneFieldSun, kSceneFieldSkyTint};
  EXPECT_EQ(names, fields);

  // Reverses each four byte word to imitate the other byte order. The first word is left out
  // because its flag is a single byte at offset 0, and reversing would move it into the padding.
  std::vector<uint8_t> swapped = expected;
  for (size_t at = 4; at + 4 <= swapped.size(); at += 4) ReverseRange(swapped, at, 4);  // not the fog byte's word
  ReadStoredByEveryReader(
      stored, "SceneRenderSettings", swapped, [&] { return NewSettings(); },
      [](const SceneRenderSettings& read) { ExpectStored(read); });
}

TEST_F(SceneRenderSettingsTest, RemapperVisitsTheReferencesInOrder) {
  SceneRenderSettings* s = NewSettings();
  FillStored(*s);
  // Each id is raised by 100 and the returned list holds the ids as they were before, in the order
  // visited.
  EXPECT_EQ(RemapReferencesBy(*s, 100, true),
            (std::vector<GlobalObjectId>{kSky, kSceneTexture, kDefaultTexture, kCustom, kSkyReflection, kSun}));
  EXPECT_EQ(s->sun, kSun + 100);
}

// The settings as the stored layouts of versions 1 to 6 held them.
template <int16_t kVersion>
struct OldSettings {
  // The version stored with the layout, which decides the upgrade steps taken on reading.
  static constexpr int16_t kTransferVersion = kVersion;
  uint8_t fogEnabled = 0;
  FloatColor fogColor{0.5f, 0.5f, 0.5f, 1.0f};
  int32_t fogMode = 3;
  float fogDensity = 0.01f, fogStart = 0.0f, fogEnd = 300.0f;
  FloatColor sky{0.2f, 0.4f, 0.6f, 1.0f};
  FloatColor equator{0.1f, 0.2f, 0.3f, 1.0f};
  FloatColor ground{0.4f, 0.4f, 0.4f, 1.0f};
  float ambientIntensity = 0.5f;
  int32_t ambientMode = kAmbientModeFlat;
  float reflectionIntensity = 0.25f;

  // Writes only a part of the settings. That is enough because the result is read by field name,
  // so fields absent here need no place in the stream.
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(fogEnabled, kSceneFieldFogEnabled, kFieldBool);
    // The flag takes one byte; aligning pads it to the four byte boundary where the colour starts.
    archive.Align();
    TransferValueField(fogColor, kSceneFieldFogColor, archive);
    archive.Transfer(fogMode, kSceneFieldFogMode);
    archive.Transfer(fogDensity, kSceneFieldFogDensity);
    archive.Transfer(fogStart, kSceneFieldFogStart);
    archive.Transfer(fogEnd, kSceneFieldFogEnd);
    // Version 1 knew a single ambient colour under an older name and had no ambient mode, so
    // neither is written in the newer form.
    if (kVersion <= 1) {
      TransferValueField(sky, kSceneFieldOldAmbientColor, archive);
    } else {
      TransferValueField(sky, kSceneFieldAmbientSky, archive);
      TransferValueField(equator, kSceneFieldAmbientEquator, archive);
      TransferValueField(ground, kSceneFieldAmbientGround, archive);
    }
    archive.Transfer(ambientIntensity, kSceneFieldAmbientIntensity);
    if (kVersion > 1) archive.Transfer(ambientMode, kSceneFieldAmbientMode);
    archive.Transfer(reflectionIntensity, kSceneFieldReflectionIntensity);
  }
};

// Stores the old layout under the current class name, then reads it by name into the target so
// that the upgrade runs. It returns the target, which lets callers create and read in one line.
template <int16_t kVersion>
SceneRenderSettings* ReadOld(SceneRenderSettings* target, OldSettings<kVersion>& old) {
  StoredObject stored;
  stored.Store(old, "SceneRenderSettings");
  stored.ReadNamed(*target, "SceneRenderSettings");
  EXPECT_FALSE(stored.failed) << "version " << kVersion;
  return target;
}

TEST_F(SceneRenderSettingsTest, OlderStoresAreUpgraded) {
  {
    // Version 1: one ambient colour, flat; every later rule applies too (gamma space: the
    // reflection intensity still goes through LinearToSrgb, the colours take the intensity).
    OldSettings<1> old;
    SceneRenderSettings* s = ReadOld(NewSettings(), old);
    EXPECT_EQ(s->ambientMode, kAmbientModeFlat);
    // The single colour also fills equator and ground. Its green 0.4 times the intensity 0.5 gives
    // 0.2, and its blue 0.6 gives 0.3.
    EXPECT_FLOAT_EQ(s->ambientEquatorColor.g, 0.4f * 0.5f);
    EXPECT_FLOAT_EQ(s->ambientGroundColor.b, 0.6f * 0.5f);
    // The alpha is scaled along with the colour, from 1 to 0.5.
    EXPECT_FLOAT_EQ(s->ambientSkyColor.a, 0.5f);
    EXPECT_FLOAT_EQ(s->reflectionIntensity, LinearToSrgb(0.25f));
    EXPECT_EQ(s->ambientIntensity, 0.5f);
  }
  {
    // Version 4, flat: the sky colour takes the equator colour.
    OldSettings<4> old;
    SceneRenderSettings* s = ReadOld(NewSettings(), old);
    // The red comes from the equator's 0.1, not the sky's 0.2, and is then halved to 0.05. The
    // ground keeps its own colour and is only scaled.
    EXPECT_FLOAT_EQ(s->ambientSkyColor.r, 0.1f * 0.5f);
    EXPECT_FLOAT_EQ(s->ambientGroundColor.r, 0.4f * 0.5f);
  }
  {
    // Version 5 in linear space: the ambient intensity (mode not 1) and the reflection intensity
    // through LinearToSrgb, then the colours scaled by the converted intensity.
    SetColorSpaceSettingSource(&LinearColorSpace);
    OldSettings<5> old;
    SceneRenderSettings* s = ReadOld(NewSettings(), old);
    const float intensity = LinearToSrgb(0.5f);
    EXPECT_FLOAT_EQ(s->ambientIntensity, intensity);
    EXPECT_FLOAT_EQ(s->ambientSkyColor.g, 0.4f * intensity) << "version 5 keeps the sky colour";
    // Same version and colour space but three colour mode, where the ambient intensity must stay
    // as stored.
    old.ambientMode = kAmbientModeThreeColor;
    s = ReadOld(NewSettings(), old);
    EXPECT_EQ(s->ambientIntensity, 0.5f);
    SetColorSpaceSettingSource(&GammaColorSpace);
  }
  {
    // Version 6: only the colours scale; version 7 reads everything as stored.
    OldSettings<6> old;
    SceneRenderSettings* s = ReadOld(NewSettings(), old);
    // The stored blue 0.6 times the intensity 0.5 gives 0.3, while the reflection intensity is
    // left unconverted.
    EXPECT_FLOAT_EQ(s->ambientSkyColor.b, 0.3f);
    EXPECT_EQ(s->reflectionIntensity, 0.25f);
    OldSettings<7> current;
    s = ReadOld(NewSettings(), current);
    // Version 7 is the first whose colours are taken unscaled, so 0.6 stays 0.6.
    EXPECT_EQ(s->ambientSkyColor.b, 0.6f);
  }
}

TEST_F(SceneRenderSettingsTest, DamagedStoresFailCleanlyAndTheCheckRepairsWhatTheyHold) {
  const std::vector<uint8_t> whole = HandBuiltStream();
  SceneRenderSettings* source = NewSettings();
  FillStored(*source);
  StoredObject stored;
  // Storing once gives the layout that the reader by name needs; the loop then replaces only the
  // bytes.
  stored.Store(*source, "SceneRenderSettings");
  // The cuts fall at no data, inside the padded fog flag, one byte into the sky colour at 36,
  // inside the bounces at 148, and one byte before the end. Both readers must report failure at
  // each.
  for (size_t length : {size_t{0}, size_t{2}, size_t{37}, size_t{150}, whole.size() - 1}) {
    stored.SetBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
    SceneRenderSettings* binary = NewSettings();
    stored.ReadBinary<BinaryReader>(*binary);
    EXPECT_TRUE(stored.failed) << length;
    SceneRenderSettings* named = NewSettings();
    stored.ReadNamed(*named, "SceneRenderSettings");
    EXPECT_TRUE(stored.failed) << length;
  }
  std::vector<uint8_t> corrupt = whole;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int32_t huge = 1 << 30;
  // The offsets follow from the stream: flag 4, colour 16 and mode 4 bytes put the density at 24,
  // and the end comes two floats later at 32.
  std::memcpy(corrupt.data() + 24, &nan, 4);   // fog density
  std::memcpy(corrupt.data() + 32, &nan, 4);   // fog end
  std::memcpy(corrupt.data() + 148, &huge, 4);  // reflection bounces
  stored.SetBytes(corrupt);
  SceneRenderSettings* s = NewSettings();
  stored.ReadBinary<BinaryReader>(*s);
  // Reading succeeds because any bit pattern is a valid float or integer to the reader; judging
  // the values is left to CheckConsistency.
  EXPECT_FALSE(stored.failed);
  s->CheckConsistency();
  // NaN compares false with everything, so the range check has to catch it explicitly or by the
  // way it is phrased. Density falls to 0 and the fog end to just past the start.
  EXPECT_EQ(s->fogDensity, 0.0f);
  EXPECT_FLOAT_EQ(s->fogEnd, s->fogStart + kFogEndMinimumGap);
  EXPECT_EQ(s->reflectionBounces, kMaxReflectionBounces);
}

}  // namespace
