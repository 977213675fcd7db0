// SceneRenderSettings: the per-scene manager (global slot 25) that holds the scene's lighting
// environment: fog, the ambient light (flat, three-colour, from the sky or given as harmonics, kept
// as the ambient probe in L2 spherical harmonics), the sky material, halo and flare strengths, the
// default reflection and the sun. It publishes fog and ambient values to the device's built-in
// values and the global render state.
//
// The default reflection (the custom one, or the generated sky reflection) goes to whichever
// reflection system installed its receiver; without one it goes nowhere.
//
// Not built yet, and absent here: the sky's own harmonics (mode 0 with a sky material keeps the
// harmonics scripts or the stored form gave), the reflection system that receives the default
// reflection, and the global-illumination hook. Mode 0 without a sky material is flat ambient in
// the sky colour.
#pragma once

#include <cstdint>

#include "foundation/math/small_value_types.h"
#include "foundation/math/spherical_harmonics.h"
#include "objects/core/archive_types.h"
#include "objects/core/manager_object.h"

class Light;
class RenderDevice;
struct ShaderRenderState;

constexpr ClassId kClassIdSceneRenderSettings = 104;
constexpr int32_t kSlotSceneRenderSettings = 25;

// Ambient modes; other values behave as three-colour.
constexpr int32_t kAmbientModeSky = 0;
constexpr int32_t kAmbientModeThreeColor = 1;
constexpr int32_t kAmbientModeFlat = 3;
constexpr int32_t kAmbientModeCustom = 4;
// Fog modes.
constexpr int32_t kFogModeLinear = 1;
constexpr int32_t kFogModeExponential = 2;
constexpr int32_t kFogModeExponentialSquared = 3;
// Fog keywords of the global render state.
constexpr int32_t kKeywordFogLinear = 15;
constexpr int32_t kKeywordFogExponential = 16;
constexpr int32_t kKeywordFogExponentialSquared = 17;

// The fixed numbers of the settings.
constexpr float kDefaultHaloStrength = 0.5f;  // also the grey of the default fog colour
constexpr float kDefaultFlareFadeSpeed = 3.0f;
constexpr float kDefaultFogEnd = 300.0f;
constexpr float kDefaultFogDensity = 0.01f;
constexpr float kFogEndMinimumGap = 0.01f;
constexpr float kLinearFogThreshold = 1e-4f;
// The fog parameter vector's density factors: density / ln 2 and density / sqrt(ln 2), the forms the
// exponential curves take with exp2.
constexpr double kFogDensityFactor1 = 1.4426950408889634;
constexpr double kFogDensityFactor2 = 1.2011224087864498;
// Start and end without fog.
constexpr float kNoFogStart = 0.0f;
constexpr float kNoFogEnd = 10000.0f;
// Sky harmonics closer than this in every value count as unchanged.
constexpr float kSkyHarmonicsThreshold = 1e-5f;
constexpr int32_t kMinReflectionResolution = 2;
constexpr int32_t kDefaultReflectionResolution = 128;
constexpr int32_t kMinReflectionBounces = 1;
constexpr int32_t kMaxReflectionBounces = 5;
// The built-in texture asset that is the default texture.
constexpr const char* kDefaultSceneTextureName = "HaloGlow";

// What receives the default reflection: the texture's object id (0 for none) and the reflection
// intensity. Null installs none.
using DefaultReflectionReceiver = void (*)(GlobalObjectId texture, float intensity);
void SetDefaultReflectionReceiver(DefaultReflectionReceiver receiver);

class SceneRenderSettings : public PerSceneManager {
 public:
  static constexpr int16_t kTransferVersion = 7;

  SceneRenderSettings(MemoryTag memoryTag, int32_t creationMode);
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  // Field renames and the active-scene-changed callback; the cleanup takes the callback away.
  static void InitializeClass();
  static void CleanupClass();

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  void ResetToDefaults() override;
  void CheckConsistency() override;
  void CompleteSetup(int32_t mode) override;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // Publishing.
  // Publishes everything: resets the light values, finds the default texture again when it does not
  // resolve, then ambient, fog, the scene texture (the default texture without one), halos, flares,
  // reflection and sky tint.
  void Apply();
  // The light textures to the built-in white and falloff textures, the light count and the main and
  // vertex light values to their unlit values.
  void ResetLightValues();
  // The scene texture, else the default texture, else none, as the global scene texture.
  void PublishSceneTexture();
  static void ApplyActive();
  void ApplyFog();
  void UpdateAmbientProbe();
  void UpdateAmbientFromSky();
  void UpdateSkyTint();
  void ApplyAmbientToDevice();
  // The custom reflection in reflection mode 1 (any mode but 0), else the generated sky reflection.
  GlobalObjectId GetDefaultReflection() const { return reflectionMode != 0 ? customReflection : skyReflection; }
  // Hands it, with the reflection intensity, to the installed receiver.
  void HandOverDefaultReflection() const;

  // Script-facing setters and getters.
  void SetFogEnabled(bool enabled);
  void SetFogMode(int32_t mode);
  void SetFogColor(const FloatColor& color);
  void SetFogDensity(float density);
  void SetFogStart(float start);
  void SetFogEnd(float end);
  void SetAmbientSkyColor(const FloatColor& color);
  void SetAmbientEquatorColor(const FloatColor& color);
  void SetAmbientGroundColor(const FloatColor& color);
  void SetAmbientMode(int32_t mode);
  void SetAmbientIntensity(float intensity);
  void SetSkyHarmonics(const SphericalHarmonicsL2& harmonics);
  void SetSkyMaterial(GlobalObjectId material);
  void SetHaloStrength(float value);
  void SetFlareStrength(float value);
  void SetFlareFadeSpeed(float value);
  void SetReflectionMode(int32_t mode);
  void SetCustomReflection(GlobalObjectId texture);
  void SetReflectionIntensity(float value);
  void SetReflectionBounces(int32_t value);
  void SetReflectionResolution(int32_t value);
  void SetSun(const Light* light);
  // The sun when it resolves, else the brightest directional light.
  Light* GetSunLight() const;
  GlobalObjectId GetCustomReflection() const { return customReflection; }
  const FloatColor& GetAmbientSkyColorRaw() const { return ambientSkyColor; }
  FloatColor GetAmbientSkyColorForShaders() const;
  const SphericalHarmonicsL2& GetAmbientProbe() const { return ambientProbe; }

  static TypeInfo typeInfo;

  FloatColor ambientSkyColor;
  FloatColor ambientEquatorColor;
  FloatColor ambientGroundColor;
  SphericalHarmonicsL2 skyHarmonics;
  float ambientIntensity;
  int32_t ambientMode;
  SphericalHarmonicsL2 ambientProbe;
  float haloStrength;
  float flareStrength;
  float flareFadeSpeed;
  uint8_t fogEnabled;
  int32_t fogMode;
  FloatColor fogColor;
  float fogStart;
  float fogEnd;
  float fogDensity;
  GlobalObjectId defaultTexture;
  GlobalObjectId sceneTexture;
  GlobalObjectId skyMaterial;
  float reflectionIntensity;
  int32_t reflectionMode;
  int32_t reflectionResolution;
  int32_t reflectionBounces;
  GlobalObjectId customReflection;
  GlobalObjectId skyReflection;
  GlobalObjectId sun;
  FloatColor skyTint;

 private:
  bool SkyMaterialResolves() const;
};

// The scene render settings of the active scene (global slot 25); null when there are none.
SceneRenderSettings* GetGlobalSlot25();
// The colour unchanged unless the project colour space is gamma (0): then RGB through LinearToSrgb.
FloatColor ConvertToOutputColorSpace(const FloatColor& color);
// 1 - e^(-(distance x density)²).
float ExpSquaredFogAmount(float distance, float density);

// Adds the definition to the core class registration (before RegisterCoreClasses).
bool DefineSceneRenderSettingsClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineSceneRenderSettingsClass();
