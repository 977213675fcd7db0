// The sample data folder: the global-managers file (the application settings, the input manager,
// the frame clock, the build settings naming the first scene, an empty resource index, built-in
// resource registry and scene-load method table), the main archive holding that scene and the
// built-in resources file, written with the engine's own object-file and pack writers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes folder/globalmanagers, folder/data.pack (the scene bytes as its member sceneName) and
// folder/builtin_resources; the build settings list the plug-ins named, to be loaded at start-up.
// With linearColorSpace the settings ask for the linear colour space. With the scene's local id of
// the sample lit shader, the graphics configuration's prewarm sets hold a variant list of its
// main-light and G-buffer passes, stored beside the configuration and referring into the scene.
// False (with a message on standard error) when a file cannot be written.
bool WriteSampleDataFolder(const char* folder, const char* sceneName, const std::vector<uint8_t>& sceneBytes,
                           const std::vector<std::string>& pluginNames = {}, bool linearColorSpace = false,
                           int64_t litShaderLocalId = 0, bool withMixer = false);

// Makes the graphics configuration's built-in shader slot kind name the scene's shader of that local
// id when the folder is written (the sample's own shaders of variants that need one).
void SetSampleBuiltinShader(int32_t kind, int64_t sceneLocalId);

// Makes the settings' VR splash image the built-in default splash image when the folder is written.
void SetSampleVrSplashImage(bool builtin);
// Makes the main archive store its member uncompressed when the folder is written, so that a damage
// to its bytes reaches the objects' readers rather than the decompressor.
void SetSamplePackUncompressed(bool uncompressed);
// Usage reporting on, with the web-service settings' custom addresses: base/cfg and base/events (a
// test's loopback server), or empty without a base.
void SetSampleUsageReporting(bool enabled, const std::string& base);
// The build settings' message-service switch on when the folder is written: the program then runs
// the cluster service (its master and slave options).
void SetSampleMessageService(bool enabled);
// A second scene the build settings list after the first, packed into the main archive beside it
// (its member name), when the folder is written: scripts load it by name or by build index 1.
void SetSampleSecondScene(const std::string& name, const std::vector<uint8_t>& bytes);
// Exception reports on, posted below base (a test's loopback server), with the project text below.
void SetSampleExceptionReports(const std::string& base);
constexpr const char* kSampleProjectText = "org.sample.game";

// The project's own vocabulary in the tag-and-layer registry of global slot 2 (the sample script
// logs the tag and the layer by name).
constexpr const char* kSampleUserTagName = "Collectible";
constexpr int32_t kSampleUserLayer = 8;
constexpr const char* kSampleUserLayerName = "Scenery";
constexpr const char* kSampleSortLayerName = "Foreground";
constexpr int32_t kSampleSortLayerId = 4177;

// The local id of the variant list in the global-managers file, its name, and the light modes it
// lists for the lit shader (no keywords).
constexpr int64_t kSampleVariantListLocalId = 30;
constexpr const char* kSampleVariantListName = "Sample/Lit warm-up";
constexpr int32_t kSampleWarmUpLightModes[] = {4, 10};
