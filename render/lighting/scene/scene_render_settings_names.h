// The stored field names of the scene render settings (one per field; two replace older names,
// and the single ambient colour of the oldest stores), and the shader value names it publishes.
#pragma once

constexpr const char* kSceneFieldFogEnabled = "fogEnabled";
constexpr const char* kSceneFieldFogColor = "fogColor";
constexpr const char* kSceneFieldFogMode = "fogMode";
constexpr const char* kSceneFieldFogDensity = "fogDensity";
constexpr const char* kSceneFieldFogStart = "fogStart";
constexpr const char* kSceneFieldFogEnd = "fogEnd";
constexpr const char* kSceneFieldAmbientSky = "ambientSkyColor";
constexpr const char* kSceneFieldAmbientEquator = "ambientEquatorColor";
constexpr const char* kSceneFieldAmbientGround = "ambientGroundColor";
constexpr const char* kSceneFieldAmbientIntensity = "ambientIntensity";
constexpr const char* kSceneFieldAmbientMode = "ambientMode";
constexpr const char* kSceneFieldSkyMaterial = "skyMaterial";
constexpr const char* kSceneFieldHaloStrength = "haloStrength";
constexpr const char* kSceneFieldFlareStrength = "flareStrength";
constexpr const char* kSceneFieldFlareFadeSpeed = "flareFadeSpeed";
constexpr const char* kSceneFieldSceneTexture = "sceneTexture";
constexpr const char* kSceneFieldDefaultTexture = "defaultTexture";
constexpr const char* kSceneFieldReflectionMode = "reflectionMode";
constexpr const char* kSceneFieldReflectionResolution = "reflectionResolution";
constexpr const char* kSceneFieldReflectionBounces = "reflectionBounces";
constexpr const char* kSceneFieldReflectionIntensity = "reflectionIntensity";
constexpr const char* kSceneFieldCustomReflection = "customReflection";
constexpr const char* kSceneFieldSkyHarmonics = "skyHarmonics";
constexpr const char* kSceneFieldSkyReflection = "skyReflection";
constexpr const char* kSceneFieldSun = "sun";
constexpr const char* kSceneFieldSkyTint = "skyTint";
// Older names.
constexpr const char* kSceneFieldFormerHaloStrength = "haloIntensity";
constexpr const char* kSceneFieldFormerSkyHarmonics = "ambientHarmonics";
constexpr const char* kSceneFieldOldAmbientColor = "ambientLight";

// Shader values.
constexpr const char* kSceneValueFogStart = "_FogStart";
constexpr const char* kSceneValueFogEnd = "_FogEnd";
constexpr const char* kSceneValueFogDensity = "_FogDensity";
constexpr const char* kSceneValueFogParameters = "_FogParams";
constexpr const char* kSceneValueFogColor = "_FogColor";
constexpr const char* kSceneValueAmbientSky = "_AmbientSky";
constexpr const char* kSceneValueAmbientEquator = "_AmbientEquator";
constexpr const char* kSceneValueAmbientGround = "_AmbientGround";
constexpr const char* kSceneValueAmbientColor = "_AmbientColor";
constexpr const char* kSceneValueSkyTint = "_SkyTint";
constexpr const char* kSceneValueSceneTexture = "_SceneTexture";
// What Apply resets before any light is set up: the light textures, the light count and the main
// and vertex light values, so that nothing of the scene before shows through.
constexpr const char* kSceneValueLightTexture = "_LightTexture";
constexpr const char* kSceneValueLightCookie = "_LightCookie";
constexpr const char* kSceneValueLightFalloff = "_LightTextureB";
constexpr const char* kSceneValueLightCount = "_LightCount";
constexpr const char* kSceneValueMainLightColor = "_MainLightColor";
constexpr const char* kSceneValueMainLightPosition = "_MainLightPosition";
constexpr const char* kSceneValueVertexLightX = "_VertexLightX";
constexpr const char* kSceneValueVertexLightY = "_VertexLightY";
constexpr const char* kSceneValueVertexLightZ = "_VertexLightZ";
