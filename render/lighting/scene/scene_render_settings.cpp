/*
 * Holds a scene's fog, ambient, sky, reflection, halo and flare settings and pushes them to the
 * global shader state, the device, the lights and the reflection receiver. Apply runs the full
 * push when the active settings finish their setup or the active scene changes, while a setter
 * stores one value and refreshes what depends on it. The sky material yields skyHarmonics, and
 * these feed both ambientProbe and skyTint, so the capture has to come before the other two. The
 * free functions near the end read the active object through its global slot and fall back to
 * defaults when there is none.
 */
#include "render/lighting/scene/scene_render_settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "app/modules/builtin_asset_table.h"
#include "foundation/math/color_space.h"
#include "foundation/math/gradient.h"
#include "foundation/reporting/report.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "render/lighting/lights/builtin_light_values.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/lights/light_list.h"
#include "render/lighting/lights/lighting_services.h"
#include "render/lighting/probes/cube_probe_manager.h"
#include "render/lighting/scene/scene_render_settings_names.h"
#include "render/lighting/scene/sky_ambient.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/shader_render_state.h"
#include "render/textures/builtin_textures.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "serialization/layouts/named_field_reader.h"

class SceneRecord;

TypeInfo SceneRenderSettings::typeInfo;

namespace {

// The default ambient colours: a blue-grey sky, a darker horizon, a brown-grey ground.
constexpr FloatColor kDefaultAmbientSky{0.212f, 0.227f, 0.259f, 1.0f};
constexpr FloatColor kDefaultAmbientEquator{0.114f, 0.125f, 0.133f, 1.0f};
constexpr FloatColor kDefaultAmbientGround{0.047f, 0.043f, 0.035f, 1.0f};
// The world's up and down axes of the three-colour ambient.
constexpr Float3 kAmbientUp{0.0f, 1.0f, 0.0f};
constexpr Float3 kAmbientDown{0.0f, -1.0f, 0.0f};
constexpr float kShaderAmbientScale = 0.5f;

// Converts the three colour channels only when the project renders in linear space; alpha is
// passed through either way.
FloatColor Linearised(const FloatColor& c) {
  if (!IsLinearColorSpace()) return c;
  return {SrgbToLinear(c.r), SrgbToLinear(c.g), SrgbToLinear(c.b), c.a};
}

Float4 AsFloat4(const FloatColor& c) { return {c.r, c.g, c.b, c.a}; }

// Walks the ring until it is back at the sentinel; the null test also ends the walk on a list that
// was never linked. The next pointer is read after the update, so an update must not unlink its
// own light.
void ForEachLight(void (Light::*update)()) {
  LightListNode& sentinel = GetLightList();
  for (LightListNode* node = sentinel.next; node != nullptr && node != &sentinel; node = node->next) {
    if (node->light != nullptr) (node->light->*update)();
  }
}

// Fits the event's signature only: both scenes are ignored, because ApplyActive finds the settings
// through the global slot.
void ApplyActiveOnSceneChange(SceneRecord*, SceneRecord*) { SceneRenderSettings::ApplyActive(); }

std::atomic<DefaultReflectionReceiver> gDefaultReflectionReceiver{nullptr};

// Asks for the manager on each call instead of keeping a pointer, so a call made after the manager
// is destroyed does nothing.
void ReceiveSkyReflection(GlobalObjectId texture, float intensity) {
  if (CubeProbeManager* manager = GetCubeProbeManager()) manager->SetSkyReflection(texture, intensity);
}

}  // namespace

void SetDefaultReflectionReceiver(DefaultReflectionReceiver receiver) {
  gDefaultReflectionReceiver.store(receiver, std::memory_order_release);
}

SceneRenderSettings::SceneRenderSettings(MemoryTag memoryTag, int32_t creationMode)
    : PerSceneManager(memoryTag, creationMode) {
  // What the create function clears; the reset gives the rest.
  defaultTexture = sceneTexture = skyMaterial = customReflection = skyReflection = sun = 0;
  skyHarmonics.Clear();
  ambientProbe.Clear();
  ResetToDefaults();
}

Object* SceneRenderSettings::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(SceneRenderSettings), memoryTag, 16, __FILE__, __LINE__);
  return memory != nullptr ? new (memory) SceneRenderSettings(memoryTag, creationMode) : nullptr;
}

void SceneRenderSettings::InitializeClass() {
  const char* name = typeInfo.className != nullptr ? typeInfo.className : "SceneRenderSettings";
  // Maps the former field names to the present ones, so data stored under an old name still
  // reaches its field.
  RegisterFieldRename(name, kSceneFieldFormerHaloStrength, kSceneFieldHaloStrength);
  RegisterFieldRename(name, kSceneFieldFormerSkyHarmonics, kSceneFieldSkyHarmonics);
  AddCallbackOnce(GetEngineEventList(kEventListActiveSceneChanged), &ApplyActiveOnSceneChange);
  // The probe manager lives as long as the class, and takes the default reflection as the sky's.
  if (CubeProbeManager::Create()) SetDefaultReflectionReceiver(&ReceiveSkyReflection);
}

void SceneRenderSettings::CleanupClass() {
  GetEngineEventList(kEventListActiveSceneChanged).Remove(&ApplyActiveOnSceneChange);
  // Clears the receiver only if it is still the one installed here, so one set by someone else
  // stays. This happens before the manager is destroyed.
  if (gDefaultReflectionReceiver.load(std::memory_order_acquire) == &ReceiveSkyReflection) {
    SetDefaultReflectionReceiver(nullptr);
  }
  CubeProbeManager::Destroy();
}

// Leaves defaultTexture alone: the constructor clears it, and Apply looks it up when it does not
// resolve.
void SceneRenderSettings::ResetToDefaults() {
  PerSceneManager::ResetToDefaults();
  ambientSkyColor = kDefaultAmbientSky;
  ambientEquatorColor = kDefaultAmbientEquator;
  ambientGroundColor = kDefaultAmbientGround;
  skyHarmonics.Clear();
  ambientIntensity = 1.0f;
  // Together with the zero skyMaterial below, this makes UpdateAmbientProbe light evenly with
  // ambientSkyColor until a sky is set.
  ambientMode = kAmbientModeSky;
  ambientProbe.Clear();
  haloStrength = kDefaultHaloStrength;
  flareStrength = 1.0f;
  flareFadeSpeed = kDefaultFlareFadeSpeed;
  fogEnabled = 0;
  fogMode = kFogModeExponentialSquared;
  // The halo constant also serves as the grey level of the fog, so changing it changes both
  // defaults.
  fogColor = {kDefaultHaloStrength, kDefaultHaloStrength, kDefaultHaloStrength, 1.0f};
  fogStart = 0.0f;
  fogEnd = kDefaultFogEnd;
  fogDensity = kDefaultFogDensity;
  sceneTexture = 0;
  skyMaterial = 0;
  reflectionIntensity = 1.0f;
  reflectionMode = 0;
  reflectionResolution = kDefaultReflectionResolution;
  reflectionBounces = 1;
  customReflection = 0;
  skyReflection = 0;
  sun = 0;
  skyTint = {0.0f, 0.0f, 0.0f, 1.0f};
}

// Brings the numeric fields into range without pushing anything to the device or the lights.
void SceneRenderSettings::CheckConsistency() {
  PerSceneManager::CheckConsistency();
  // std::clamp would hand a NaN straight back, since its comparisons are false for NaN, so NaN is
  // turned into 0 beforehand.
  fogDensity = std::clamp(std::isnan(fogDensity) ? 0.0f : fogDensity, 0.0f, 1.0f);
  haloStrength = std::clamp(std::isnan(haloStrength) ? 0.0f : haloStrength, 0.0f, 1.0f);
  if (reflectionResolution < kMinReflectionResolution) reflectionResolution = kMinReflectionResolution;
  // Written as a negated comparison so that a NaN fogEnd is replaced as well. With fogStart 10 and
  // fogEnd 5, fogEnd becomes 10 plus the minimum gap, which keeps the linear fog span above zero.
  if (!(fogEnd >= fogStart + kFogEndMinimumGap)) fogEnd = fogStart + kFogEndMinimumGap;
  reflectionBounces = std::clamp(reflectionBounces, kMinReflectionBounces, kMaxReflectionBounces);
}

void SceneRenderSettings::CompleteSetup(int32_t mode) {
  PerSceneManager::CompleteSetup(mode);
  // Settings of a scene that is not active must not apply themselves, as they would overwrite the
  // global values of the active one.
  if (mode == 0 && GetGlobalSlot(kSlotSceneRenderSettings) == this) Apply();
}

bool SceneRenderSettings::SkyMaterialResolves() const {
  return skyMaterial != 0 && ResolveObjectReference(&skyMaterial) != nullptr;
}

// Writes the complete fog state each time, so every fog setter can simply call it. Disabled fog is
// treated as mode 0: no keyword is set, and the vectors get neutral values in place of the stored
// ones.
void SceneRenderSettings::ApplyFog() {
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  const int32_t mode = fogEnabled != 0 ? fogMode : 0;
  if (state != nullptr) {
    // All three are cleared first, so at most one fog keyword is set afterwards whatever the mode
    // was before.
    for (int32_t keyword : {kKeywordFogLinear, kKeywordFogExponential, kKeywordFogExponentialSquared}) {
      state->keywords.Clear(keyword);
    }
    if (mode == kFogModeLinear) state->keywords.Set(kKeywordFogLinear);
    if (mode == kFogModeExponential) state->keywords.Set(kKeywordFogExponential);
    if (mode == kFogModeExponentialSquared) state->keywords.Set(kKeywordFogExponentialSquared);
  }
  // The keywords above need only the shader state, so they are updated even without a device; the
  // vectors need both.
  if (device == nullptr || state == nullptr) return;
  float density = 0.0f;
  float start = kNoFogStart;
  float end = kNoFogEnd;
  Float4 parameters{0, 0, 0, 0};
  if (mode != 0) {
    density = fogDensity;
    start = fogStart;
    end = fogEnd;
    const float span = end - start;
    // For linear fog from 10 to 60 the span is 50 and s is 0.02, which makes the last two
    // parameters -0.02 and 1.2. Distance * -0.02 + 1.2 is then 1 at distance 10 and 0 at 60. A
    // span within the threshold gives s = 0, which avoids a division by zero or nearly zero.
    const float s = mode == kFogModeLinear && std::fabs(span) > kLinearFogThreshold ? 1.0f / span : 0.0f;
    parameters = {static_cast<float>(density * kFogDensityFactor1), static_cast<float>(density * kFogDensityFactor2),
                  -s, end * s};
  }
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueFogStart), {start, start, start, start});
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueFogEnd), {end, end, end, end});
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueFogDensity),
                   {density, density, density, density});
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueFogParameters), parameters);
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueFogColor), AsFloat4(Linearised(fogColor)));
}

// Rebuilds the probe from stored values only and captures nothing, which keeps it cheap enough for
// the ambient setters. UpdateAmbientFromSky is the path that renews the sky harmonics first.
void SceneRenderSettings::UpdateAmbientProbe() {
  if (ambientMode == kAmbientModeSky && SkyMaterialResolves()) {
    ambientProbe.Clear();
    // The intensity is read as an sRGB value: 1 stays 1, but 0.5 scales the harmonics by about
    // 0.214.
    ambientProbe.AddWeighted(skyHarmonics, SrgbToLinear(ambientIntensity));
    return;
  }
  if (ambientMode == kAmbientModeCustom) {
    // Custom harmonics are taken as they are, without ambientIntensity.
    ambientProbe = skyHarmonics;
    return;
  }
  const FloatColor sky = Linearised(ambientSkyColor);
  FloatColor equator = Linearised(ambientEquatorColor);
  FloatColor ground = Linearised(ambientGroundColor);
  // Sky mode gets this far only when its material does not resolve, and it is then treated like
  // flat mode: both differences below become zero and only the even term is left.
  if (ambientMode == kAmbientModeFlat || ambientMode == kAmbientModeSky) equator = ground = sky;
  ambientProbe.Clear();
  ambientProbe.AddAmbient({equator.r, equator.g, equator.b});
  // The equator colour lights all directions, and the two lights add only the difference to it.
  // With sky 0.5, equator 0.3 and ground 0.1, the upper light is 0.2 and the lower one -0.2, so a
  // light can be negative.
  ambientProbe.AddDirectionalLight({sky.r - equator.r, sky.g - equator.g, sky.b - equator.b}, kAmbientUp);
  ambientProbe.AddDirectionalLight({ground.r - equator.r, ground.g - equator.g, ground.b - equator.b}, kAmbientDown);
}

void SceneRenderSettings::UpdateAmbientFromSky() {
  if (ambientMode == kAmbientModeSky && SkyMaterialResolves() && GetCurrentOrMainRenderDevice() != nullptr) {
    GlobalObjectId id = skyMaterial;
    auto* material = dynamic_cast<Material*>(ResolveObjectReference(&id));
    SphericalHarmonicsL2 captured;
    // A capture that could not run keeps the stored harmonics.
    if (ComputeSkyAmbient(material, captured)) {
      skyHarmonics = captured;
      // The coefficients lie channel after channel, nine for each, so 0, 9 and 18 are the constant
      // terms of red, green and blue.
      LogFormatted("scene ambient: captured from the sky material '%s' (constant term %.3f %.3f %.3f)\n",
                   material->GetName(), captured.coefficients[0], captured.coefficients[9], captured.coefficients[18]);
    }
  }
  // Runs whether or not a capture took place, so the probe also follows the other ambient modes
  // and the stored harmonics.
  UpdateAmbientProbe();
}

// Has to run again whenever skyHarmonics, reflectionIntensity or skyMaterial changes. It only
// stores the result; ApplyAmbientToDevice writes it out.
void SceneRenderSettings::UpdateSkyTint() {
  if (!SkyMaterialResolves()) {
    skyTint = {0.0f, 0.0f, 0.0f, 1.0f};
    return;
  }
  const float* c = skyHarmonics.coefficients;
  constexpr int kStride = SphericalHarmonicsL2::kCoefficients;
  // Uses just the constant term of each channel, scaled by the reflection intensity. Alpha carries
  // the intensity itself and is not converted.
  skyTint = ConvertToOutputColorSpace({c[0] * reflectionIntensity, c[kStride] * reflectionIntensity,
                                       c[2 * kStride] * reflectionIntensity, reflectionIntensity});
}

FloatColor SceneRenderSettings::GetAmbientSkyColorForShaders() const {
  const FloatColor c = Linearised(ambientSkyColor);
  return {c.r * kShaderAmbientScale, c.g * kShaderAmbientScale, c.b * kShaderAmbientScale, c.a * kShaderAmbientScale};
}

// Apply and the ambient setters do not call this; they only update the members it reads, so a
// changed colour or tint reaches the device with the next call. The three colours are written
// whatever the ambient mode is.
void SceneRenderSettings::ApplyAmbientToDevice() {
  RenderDevice* device = GetCurrentRenderDevice();
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (device == nullptr || state == nullptr) return;
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueAmbientSky),
                   AsFloat4(Linearised(ambientSkyColor)));
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueAmbientEquator),
                   AsFloat4(Linearised(ambientEquatorColor)));
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueAmbientGround),
                   AsFloat4(Linearised(ambientGroundColor)));
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueAmbientColor),
                   AsFloat4(GetAmbientSkyColorForShaders()));
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueSkyTint), AsFloat4(skyTint));
}

// The order matters in two places: the default texture is settled before PublishSceneTexture,
// which may fall back to it, and the sky is captured before UpdateSkyTint, which reads the
// harmonics.
void SceneRenderSettings::Apply() {
  ResetLightValues();
  if (ResolveObjectReference(&defaultTexture) == nullptr) {
    // The stored reference may name an asset of another build; the table's own one is looked up.
    const BuiltinAssetTable* table = GetBuiltinAssetTable();
    if (table != nullptr) defaultTexture = table->FindId(&Texture2D::typeInfo, kDefaultSceneTextureName);
  }
  UpdateAmbientFromSky();
  ApplyFog();
  PublishSceneTexture();
  ForEachLight(&Light::UpdateHalo);
  ForEachLight(&Light::UpdateFlare);
  HandOverDefaultReflection();
  UpdateSkyTint();
}

void SceneRenderSettings::HandOverDefaultReflection() const {
  // The pointer is loaded once into a local, so the null test and the call see the same receiver
  // even if another thread replaces it in between.
  if (DefaultReflectionReceiver receiver = gDefaultReflectionReceiver.load(std::memory_order_acquire)) {
    receiver(GetDefaultReflection(), reflectionIntensity);
  }
}

// Puts the per-light shader values back to a state without lights, so a draw does not pick up what
// an earlier scene left behind.
void SceneRenderSettings::ResetLightValues() {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return;
  RenderDevice* device = GetCurrentRenderDevice();
  // Without the built-in textures (no device made them) the light textures are left as they are.
  // Their names are built-in ones: the device's slots hold them for the programs.
  auto setTexture = [&](const char* name, const Texture2D* texture) {
    const int32_t id = ShaderPropertyName::IdFromString(name);
    // Without a device the texture is only recorded in the global values; with one,
    // WriteLightTexture takes its id and dimension. The texture is used unchecked, so callers test
    // it for null first.
    if (device == nullptr) {
      state->globalValues.SetTexture(id, texture);
      return;
    }
    WriteLightTexture(*device, *state, id, static_cast<uint32_t>(texture->textureId), texture->GetDimension());
  };
  if (const Texture2D* white = GetWhiteTexture()) {
    setTexture(kSceneValueLightTexture, white);
    setTexture(kSceneValueLightCookie, white);
  }
  if (const Texture2D* falloff = GetAttenuationLookupTexture()) setTexture(kSceneValueLightFalloff, falloff);
  // Comes before the device test, so the light count is reset even when there is no device to
  // write the vectors to.
  state->globalValues.SetFloat(ShaderPropertyName::IdFromString(kSceneValueLightCount), 0.0f);
  if (device == nullptr) return;
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueMainLightColor), {0, 0, 0, 1});
  WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(kSceneValueMainLightPosition), {0, 0, 1, 0});
  for (const char* name : {kSceneValueVertexLightX, kSceneValueVertexLightY, kSceneValueVertexLightZ}) {
    WriteLightVector(*device, *state, ShaderPropertyName::IdFromString(name), {0, 0, 0, 0});
  }
}

void SceneRenderSettings::PublishSceneTexture() {
  ShaderRenderState* state = GetGlobalShaderRenderState();
  if (state == nullptr) return;
  Object* object = ResolveObjectReference(&sceneTexture);
  // Falls back when the scene's reference is unset, does not resolve or names something other than
  // a texture. The type is tested again below, because the default may fail in the same ways.
  if (object == nullptr || !IsA(object, &Texture::typeInfo)) object = ResolveObjectReference(&defaultTexture);
  const Texture* texture = object != nullptr && IsA(object, &Texture::typeInfo) ? static_cast<Texture*>(object) : nullptr;
  // A null texture is set too, so the texture of a previous scene does not stay in place.
  state->globalValues.SetTexture(ShaderPropertyName::IdFromString(kSceneValueSceneTexture), texture);
}

void SceneRenderSettings::ApplyActive() {
  if (SceneRenderSettings* settings = GetGlobalSlot25()) settings->Apply();
}

void SceneRenderSettings::SetFogEnabled(bool enabled) {
  fogEnabled = enabled ? 1 : 0;
  ApplyFog();
}
void SceneRenderSettings::SetFogMode(int32_t mode) {
  fogMode = mode;
  ApplyFog();
}
void SceneRenderSettings::SetFogColor(const FloatColor& color) {
  fogColor = color;
  ApplyFog();
}
// Stores the value as given; the range of 0 to 1 is enforced only when CheckConsistency runs.
void SceneRenderSettings::SetFogDensity(float density) {
  fogDensity = density;
  ApplyFog();
}
void SceneRenderSettings::SetFogStart(float start) {
  fogStart = start;
  ApplyFog();
}
void SceneRenderSettings::SetFogEnd(float end) {
  fogEnd = end;
  ApplyFog();
}
void SceneRenderSettings::SetAmbientSkyColor(const FloatColor& color) {
  ambientSkyColor = color;
  UpdateAmbientProbe();
}
void SceneRenderSettings::SetAmbientEquatorColor(const FloatColor& color) {
  ambientEquatorColor = color;
  UpdateAmbientProbe();
}
void SceneRenderSettings::SetAmbientGroundColor(const FloatColor& color) {
  ambientGroundColor = color;
  UpdateAmbientProbe();
}
// Switching to sky mode uses the harmonics already stored; a new capture comes with
// UpdateAmbientFromSky.
void SceneRenderSettings::SetAmbientMode(int32_t mode) {
  ambientMode = mode;
  UpdateAmbientProbe();
}
void SceneRenderSettings::SetAmbientIntensity(float intensity) {
  ambientIntensity = intensity;
  UpdateAmbientProbe();
}

void SceneRenderSettings::SetSkyHarmonics(const SphericalHarmonicsL2& harmonics) {
  bool differs = false;
  for (int k = 0; k < SphericalHarmonicsL2::kChannels * SphericalHarmonicsL2::kCoefficients && !differs; ++k) {
    // The negated test makes a NaN on either side count as a difference, and the loop stops at the
    // first one found. Changes within the threshold are dropped, so the stored values stay exactly
    // as they were.
    differs = !(std::fabs(harmonics.coefficients[k] - skyHarmonics.coefficients[k]) <= kSkyHarmonicsThreshold);
  }
  if (!differs) return;
  skyHarmonics = harmonics;
  UpdateSkyTint();
  UpdateAmbientProbe();
}

// Does not capture the new sky: the tint is worked out from the harmonics already stored, or
// becomes black when the material does not resolve.
void SceneRenderSettings::SetSkyMaterial(GlobalObjectId material) {
  skyMaterial = material;
  if (!SkyMaterialResolves() && reflectionMode != 1) {
    // A reflection made from a sky that is gone no longer stands for it.
    if (skyReflection != 0 && ResolveObjectReference(&skyReflection) != nullptr) skyReflection = 0;
    HandOverDefaultReflection();
  }
  UpdateSkyTint();
}

void SceneRenderSettings::SetHaloStrength(float value) {
  haloStrength = value;
  ForEachLight(&Light::UpdateHalo);
}
void SceneRenderSettings::SetFlareStrength(float value) {
  flareStrength = value;
  ForEachLight(&Light::UpdateFlare);
}
void SceneRenderSettings::SetFlareFadeSpeed(float value) {
  flareFadeSpeed = value;
  ForEachLight(&Light::UpdateFlare);
}
void SceneRenderSettings::SetReflectionMode(int32_t mode) {
  reflectionMode = mode;
  HandOverDefaultReflection();
}
void SceneRenderSettings::SetCustomReflection(GlobalObjectId texture) {
  customReflection = texture;
  HandOverDefaultReflection();
}
void SceneRenderSettings::SetReflectionIntensity(float value) {
  // An unchanged value skips the hand-over to the receiver. A NaN never compares equal and so
  // always goes through.
  if (value == reflectionIntensity) return;
  reflectionIntensity = value;
  HandOverDefaultReflection();
  UpdateSkyTint();
}
void SceneRenderSettings::SetReflectionBounces(int32_t value) {
  reflectionBounces = value;
  // The check covers every field, so it can also adjust fogEnd, the fog density or the halo
  // strength.
  CheckConsistency();
}
void SceneRenderSettings::SetReflectionResolution(int32_t value) {
  reflectionResolution = value;
  CheckConsistency();
}
// Keeps the object id and no pointer, so a light that is deleted later simply fails to resolve in
// GetSunLight, which then uses the fallback.
void SceneRenderSettings::SetSun(const Light* light) { sun = light != nullptr ? light->GetObjectId() : 0; }

Light* SceneRenderSettings::GetSunLight() const {
  if (sun != 0) {
    Object* object = ResolveObjectReference(&sun);
    if (object != nullptr && IsA(object, &Light::typeInfo)) return static_cast<Light*>(object);
  }
  return FindSunLightFallback(false);
}

SceneRenderSettings* GetGlobalSlot25() {
  Object* object = GetGlobalSlot(kSlotSceneRenderSettings);
  // The slot holds a plain Object, so its type is checked before the cast; callers must expect
  // null.
  return object != nullptr && IsA(object, &SceneRenderSettings::typeInfo) ? static_cast<SceneRenderSettings*>(object)
                                                                          : nullptr;
}

float GetSceneHaloStrength() {
  const SceneRenderSettings* settings = GetGlobalSlot25();
  return settings != nullptr ? settings->haloStrength : kDefaultHaloStrength;
}
float GetSceneFlareStrength() {
  const SceneRenderSettings* settings = GetGlobalSlot25();
  return settings != nullptr ? settings->flareStrength : 1.0f;
}
float GetSceneFlareFadeSpeed() {
  const SceneRenderSettings* settings = GetGlobalSlot25();
  return settings != nullptr ? settings->flareFadeSpeed : kDefaultFlareFadeSpeed;
}

// Encodes to sRGB only when the colour space setting is 0 and otherwise returns the colour
// unchanged. Alpha is never converted.
FloatColor ConvertToOutputColorSpace(const FloatColor& color) {
  if (GetColorSpaceSetting() != 0) return color;
  return {LinearToSrgb(color.r), LinearToSrgb(color.g), LinearToSrgb(color.b), color.a};
}

// At distance 100 and density 0.01, x is 1 and the amount is 1 - 1/e, about 0.63. Distance 0 gives
// 0, and the amount approaches 1 far away.
float ExpSquaredFogAmount(float distance, float density) {
  const float x = distance * density;
  return 1.0f - std::exp(-(x * x));
}

bool DefineSceneRenderSettingsClass() {
  return DefineCoreClass(kClassIdSceneRenderSettings,
                         {&SceneRenderSettings::typeInfo, &SceneRenderSettings::Create,
                          static_cast<int32_t>(sizeof(SceneRenderSettings)), &SceneRenderSettings::InitializeClass,
                          &CreateBuiltinTextures, &SceneRenderSettings::CleanupClass});
}

void UndefineSceneRenderSettingsClass() { UndefineCoreClass(kClassIdSceneRenderSettings); }
