// The derived GI keys: the extension rule against the hash called directly, the quantisation, the
// sky keys of the render settings, light keys under moves and rotations, and the material key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/hashes/spooky_hash.h"
#include "foundation/math/color_space.h"
#include "gi/integration/gi_integration_constants.h"
#include "gi/integration/gi_keys.h"
#include "gi/tests/integration/support/gi_render_classes_fixture.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/tests/lighting/lights/light_test_support.h"
#include "render/textures/materials/material.h"
#include "serialization/shader/shader.h"

namespace {

// The two seeds go in by value and the hash overwrites them with its result halves, so a caller's
// key is never altered. Zero seeds start a fresh key; the halves of an earlier key continue it.
GiHashKey SpookyOf(const void* bytes, size_t length, uint64_t first = 0, uint64_t second = 0) {
  SpookyHash128(bytes, length, &first, &second);
  return MakeGiHashKey(first, second);
}

TEST(GiKeyExtension, IsOneHashCallPerExtension) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  GiHashKey once;
  ExtendGiHashKey(&once, bytes, 8);
  // A default-constructed key has to act as the zero seeds of a direct call, or a first extension
  // would differ from a plain hash.
  EXPECT_EQ(once, SpookyOf(bytes, 8));
  GiHashKey twice;
  ExtendGiHashKey(&twice, bytes, 4);
  ExtendGiHashKey(&twice, bytes + 4, 4);
  const GiHashKey first = SpookyOf(bytes, 4);
  // The second extension is seeded with both halves left by the first. This chaining makes the key
  // depend on the order of the fields hashed.
  EXPECT_EQ(twice, SpookyOf(bytes + 4, 4, first.Half(0), first.Half(1)));
  // The same eight bytes hashed as 4 + 4 and as 8 give different keys, so splitting or merging
  // extension calls changes the resulting keys even when the data is the same.
  EXPECT_FALSE(twice == once);
}

TEST(GiKeyExtension, QuantisesByTruncationTowardZero) {
  // 1.2 + 0.5 -> 1, -1.2 + 0.5 -> 0 (not -1), 2500.5 -> 2500.
  const float values[3] = {0.0012f, -0.0012f, 2.5f};
  // The integers worked out by hand hold only for this scale and offset, so a changed constant
  // stops the test here instead of showing up as an unexplained hash mismatch.
  ASSERT_EQ(kGiKeyQuantScale, 1000.0);
  ASSERT_EQ(kGiKeyQuantOffset, 0.5);
  const int32_t quantised[3] = {1, 0, 2500};
  // The hash sees three packed 32-bit integers, 12 bytes in one call, not the floats themselves.
  EXPECT_EQ(HashQuantizedVector3(values), SpookyOf(quantised, sizeof quantised));
}

class GiKeysTest : public GiRenderClassesTest {
 protected:
  SceneRenderSettings* NewSettings() {
    auto* settings = static_cast<SceneRenderSettings*>(
        CreateObjectOfType(&SceneRenderSettings::typeInfo, 0, kMemoryTagDefault, 0));
    // Starting from the defaults, a test sets just the fields it is about, and two keys of the
    // same settings differ by those alone.
    settings->ResetToDefaults();
    loose.push_back(settings);
    return settings;
  }
  Material* NewMaterial() {
    Material* material = Material::CreateRuntime();
    loose.push_back(material);
    return material;
  }
  // The saved property tables are indexed by integer id, so names are turned into ids before use.
  static int32_t Id(const char* name) { return ShaderPropertyName::IdFromString(name); }
};

TEST_F(GiKeysTest, BlackFlatAmbientHasNoFlatKeyButASkyKey) {
  SceneRenderSettings* settings = NewSettings();
  settings->ambientMode = kAmbientModeFlat;
  settings->ambientSkyColor = {0.0f, 0.0f, 0.0f, 1.0f};
  // A zero key stands for no flat ambient light, whereas the sky key of the same black colour must
  // stay distinct from the zero key of having no settings at all.
  EXPECT_TRUE(ComputeFlatAmbientKey(*settings).IsZero());
  const GiHashKey sky = ComputeSkyKey(*settings);
  EXPECT_FALSE(sky.IsZero());
  // The active scene's settings give the same key; without settings there is no sky.
  EXPECT_TRUE(ComputeSkyKey().IsZero());
  // The slot is filled only after the check without settings above; the overload without arguments
  // reads its settings from here.
  SetGlobalSlot(kSlotSceneRenderSettings, settings);
  EXPECT_EQ(ComputeSkyKey(), sky);

  settings->ambientSkyColor = {0.5f, 0.0f, 0.0f, 1.0f};
  const float linear[4] = {SrgbToLinear(0.5f), 0.0f, 0.0f, 1.0f};
  // The flat key is one hash over four floats, the colour converted to linear and the alpha as it
  // is. Only red needs converting here, since 0 and 1 map to themselves.
  EXPECT_EQ(ComputeFlatAmbientKey(*settings), SpookyOf(linear, sizeof linear));
  EXPECT_FALSE(ComputeSkyKey(*settings) == sky);
  // Three colours: all three count, black included.
  settings->ambientMode = kAmbientModeThreeColor;
  const GiHashKey trilight = ComputeSkyKey(*settings);
  settings->ambientGroundColor = {0.0f, 0.0f, 0.25f, 1.0f};
  EXPECT_FALSE(ComputeSkyKey(*settings) == trilight);
}

TEST_F(GiKeysTest, SkyMaterialKeyIgnoresTheTextureButNotItsPlacement) {
  Texture2D* first = NewTexture2D();
  Texture2D* second = NewTexture2D();
  Material* a = NewMaterial();
  Material* b = NewMaterial();
  // The stored properties, as a loaded material holds them.
  a->savedProperties.textures[Id("_SkyTex")] = {2.0f, 1.0f, 0.25f, 0.0f, first->GetObjectId()};
  // The four placement numbers match those of the first material and only the texture's object id
  // differs, so equal keys below mean that the id is not hashed.
  b->savedProperties.textures[Id("_SkyTex")] = {2.0f, 1.0f, 0.25f, 0.0f, second->GetObjectId()};
  SceneRenderSettings* settings = NewSettings();
  settings->ambientMode = kAmbientModeSky;
  settings->skyMaterial = a->GetObjectId();
  const GiHashKey withA = ComputeSkyKey(*settings);
  settings->skyMaterial = b->GetObjectId();
  EXPECT_EQ(ComputeSkyKey(*settings), withA);

  // The settings still point at this material, so the edit reaches the next key without assigning
  // the material again.
  b->savedProperties.textures[Id("_SkyTex")].offsetX = 0.5f;
  EXPECT_FALSE(ComputeSkyKey(*settings) == withA);
  // The sun's direction is part of the sky: turned, a new key; moved, the same.
  Light* sun = NewLight(kLightTypeDirectional);
  settings->SetSun(sun);
  // This is a new baseline, taken after the offset edit and with the sun set, so the two
  // comparisons below isolate the move and the turn.
  const GiHashKey withSun = ComputeSkyKey(*settings);
  auto* transform =
      static_cast<TransformComponent*>(FindComponentOfType(sun->GetOwner(), &TransformComponent::typeInfo));
  transform->SetLocalPosition({1.0f, 2.0f, 3.0f});
  EXPECT_EQ(ComputeSkyKey(*settings), withSun);
  // A quaternion holds the half angle, so 0.2 here is a turn of 0.4 radians about x.
  transform->SetLocalRotation({std::sin(0.2f), 0.0f, 0.0f, std::cos(0.2f)});
  EXPECT_FALSE(ComputeSkyKey(*settings) == withSun);
  // Without a material that resolves, mode 0 is flat ambient in the sky colour.
  settings->skyMaterial = 0;
  EXPECT_FALSE(ComputeSkyKey(*settings) == withA);
}

TEST_F(GiKeysTest, LightKeysFollowWhatTheRuntimeSees) {
  Light* sun = NewLight(kLightTypeDirectional);
  Light* lamp = NewLight(kLightTypePoint);
  auto transformOf = [](Light* light) {
    return static_cast<TransformComponent*>(FindComponentOfType(light->GetOwner(), &TransformComponent::typeInfo));
  };
  // Changes the transform, notifies the light, then takes the key, in that order, so the key is
  // read after the light has heard of the change. Changes stay in place: a later call starts from
  // the light as the previous one left it.
  auto keyAfter = [&](Light* light, auto change) {
    change(transformOf(light));
    light->OnTransformChanged();
    return ComputeLightKey(*light);
  };
  const GiHashKey sunKey = ComputeLightKey(*sun);
  EXPECT_EQ(keyAfter(sun, [](TransformComponent* t) { t->SetLocalPosition({5.0f, -3.0f, 12.0f}); }), sunKey);
  const Quat turned{0.0f, std::sin(0.15f), 0.0f, std::cos(0.15f)};  // 0.3 radians about y
  // The sun is still at its moved position, but that left the key as it was, so the difference
  // comes from the rotation alone.
  EXPECT_FALSE(keyAfter(sun, [&](TransformComponent* t) { t->SetLocalRotation(turned); }) == sunKey);

  const GiHashKey lampKey = ComputeLightKey(*lamp);
  // Ten quantisation steps are 0.01 units: 0.01 * 1000 + 0.5 truncates to 10. A coordinate of
  // 0.0004 would give 0.9 and truncate to 0, the same as no move.
  const float tenSteps = static_cast<float>(10.0 / kGiKeyQuantScale);
  EXPECT_FALSE(keyAfter(lamp, [&](TransformComponent* t) { t->SetLocalPosition({tenSteps, 0.0f, 0.0f}); }) ==
               lampKey);
  // The bounce value and the shadow type are part of the key.
  const GiHashKey moved = ComputeLightKey(*lamp);
  // The key to compare with was taken after the move, so the shadow type is the one thing that
  // changes.
  lamp->SetShadowType(1);
  EXPECT_FALSE(ComputeLightKey(*lamp) == moved);
  // This overload takes the bounce value as an argument. Both sides read the same lamp, shadow
  // type included, so only the bounce can separate them.
  EXPECT_FALSE(ComputeLightKey(*lamp->GetRenderData(), 2.0f) == ComputeLightKey(*lamp));
}

TEST_F(GiKeysTest, MaterialKeyDoesNotDependOnTheOrderOfProperties) {
  Material* forward = NewMaterial();
  Material* backward = NewMaterial();
  // Added in opposite orders.
  forward->savedProperties.floats[Id("_Gloss")] = 0.5f;
  forward->savedProperties.vectors[Id("_Tint")] = {1.0f, 0.5f, 0.25f, 1.0f};
  forward->savedProperties.textures[Id("_Detail")] = {3.0f, 3.0f, 0.0f, 0.5f, 0};
  backward->savedProperties.textures[Id("_Detail")] = {3.0f, 3.0f, 0.0f, 0.5f, 0};
  backward->savedProperties.vectors[Id("_Tint")] = {1.0f, 0.5f, 0.25f, 1.0f};
  backward->savedProperties.floats[Id("_Gloss")] = 0.5f;
  const GiHashKey key = ComputeMaterialKey(forward);
  EXPECT_FALSE(key.IsZero());
  EXPECT_EQ(ComputeMaterialKey(backward), key);
  // No material gives the zero key, which the check above keeps apart from the key of a real one.
  EXPECT_TRUE(ComputeMaterialKey(nullptr).IsZero());

  backward->savedProperties.floats[Id("_Gloss")] = 0.75f;
  EXPECT_FALSE(ComputeMaterialKey(backward) == key);
  // The float is put back first so that the flags are the only difference left; 0.5 is exact in
  // binary, so the old value returns bit for bit.
  backward->savedProperties.floats[Id("_Gloss")] = 0.5f;
  // Exclusive or flips the lowest bit whatever it was, so the word is certain to change.
  backward->flagsWord ^= 1;
  EXPECT_FALSE(ComputeMaterialKey(backward) == key);
}

}  // namespace
