#include "tools/content/sample_data_folder.h"

#include <cstdio>
#include <map>
#include <string>

#include "app/application_settings.h"
#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "app/queries/resource_index.h"
#include "files/builtin_resource_registry.h"
#include "app/services/service_settings.h"
#include "foundation/reporting/report.h"
#include "app/startup/data_folder.h"
#include "files/archives/pack_writer.h"
#include "files/objectfiles/object_file_writer.h"
#include "foundation/files/path_operations.h"
#include "graphics/device/graphics_capabilities.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "input/vr/built_in_vr_devices.h"
#include "input/vr/signature_checked_vr_backend.h"
#include "input/vr/vr_session.h"
#include "render/textures/splash/splash_logos.h"
#include "render/textures/texture.h"
#include "input/vr/vr_device_manager.h"
#include "objects/interfaces/global_slots.h"
#include "objects/manifest/content_manifest.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "objects/updates/timed_call_scheduler.h"
#include "physics/system/physics3d_system.h"
#include "physics2d/module/physics2d_module.h"
#include "physics2d/module/physics2d_system.h"
#include "physics/system/physics_module.h"
#include "tools/content/sample_script_manager.h"
#include "serialization/managers/scene_load_method_table.h"
#include "serialization/shader/shader.h"
#include "tools/content/builtin_resources_file.h"
#include "tools/content/sample_audio_objects.h"
#include "tools/content/sample_mixer.h"
#include "tools/content/sample_resource_index.h"
#include "tools/content/sample_scripts.h"
#include "tools/content/sample_sounds.h"
#include "tools/content/sample_tone.h"
#include "tools/content/sample_tracker.h"
#include "navigation/navigation_area_table.h"
#include "render/lighting/settings/graphics_config.h"
#include "render/pipeline/deferred/deferred_light_pass.h"
#include "render/pipeline/deferred/deferred_shading_path.h"
#include "render/lighting/settings/render_preset_table.h"
#include "render/pipeline/shaders/shader_variant_list.h"
#include "network/session/network_manager.h"
#include "network/telemetry/analytics_manager.h"
#include "network/telemetry/exception_reporter_manager.h"
#include "network/telemetry/upload_channel_registry.h"

namespace {

// The built-in shader slots the variants asked for, with the scene's shaders for them.
std::map<int32_t, int64_t>& SampleBuiltinShaders() {
  static std::map<int32_t, int64_t> slots;
  return slots;
}

bool gVrSplashImage = false;
bool gPackUncompressed = false;
bool gUsageReporting = false;
bool gMessageService = false;
// The second scene listed in the build settings and packed beside the first (none when its name is empty).
std::string gSecondSceneName;
std::vector<uint8_t> gSecondSceneBytes;
std::string gUsageServer;
std::string gExceptionServer;

void DefineSampleClasses() {
  DefineApplicationSettingsClass();
  DefineFrameClockClass();
  DefineInputConfigClass();
  DefineResourceIndexClass();
  DefineBuiltinResourceRegistryClass();
  DefineSceneLoadMethodTableClass();
  DefineShaderClass();
  RegisterContentManifestClass();
  RegisterTagAndLayerRegistryClass();
  DefineSampleScriptManagerClass();
  DefineSampleScriptClasses();
  DefineGraphicsConfigClass();
  DefineRenderPresetTableClass();
  DefineShaderVariantListClass();
  DefineNetworkManagerClass();
}

Object* NewManager(const TypeInfo* type) {
  Object* object = CreateObjectOfType(type, 0, kMemoryTagDefault, kCreateRegisterLocked);
  if (object != nullptr) object->ResetToDefaults();
  return object;
}

bool WriteArchive(const std::string& path, const char* member, const std::vector<uint8_t>& bytes) {
  PackWriter writer;
  bool written = writer.Open(path.c_str(), false) &&
                 (gPackUncompressed ? writer.ConfigureStreamed(kCompressionNone, 1)
                                    : writer.ConfigureBlocks(kCompressionLz4, 5, 65536)) &&
                 writer.WriteData(bytes.data(), bytes.size()) && writer.AddEntry(member, 0, 0, bytes.size());
  // The second scene's bytes follow the first's in the same data stream.
  if (!gSecondSceneName.empty()) {
    written = written && writer.WriteData(gSecondSceneBytes.data(), gSecondSceneBytes.size()) &&
              writer.AddEntry(gSecondSceneName.c_str(), 0, bytes.size(), gSecondSceneBytes.size());
  }
  return written && writer.Finalize(nullptr);
}

// The physics classes register too (the tool writes the 3D and 2D physics settings), and the audio
// classes.
void RegisterFurtherSampleClasses() {
  RegisterPhysicsClasses();
  RegisterPhysics2DClasses();
  RegisterSampleAudioClasses();
  NavigationAreaTable::RegisterClass();
  RegisterUploadChannelRegistryClass();
  RegisterServiceSettingsClass();
  RegisterAnalyticsManagerClasses();
  RegisterExceptionReporterManagerClass();
}

}  // namespace

bool WriteSampleDataFolder(const char* folder, const char* sceneName, const std::vector<uint8_t>& sceneBytes,
                           const std::vector<std::string>& pluginNames, bool linearColorSpace,
                           int64_t litShaderLocalId, bool withMixer) {
  if (!CreateDirectoryRecursive(CoreString(folder))) {
    std::fprintf(stderr, "make_scene: could not create the folder %s\n", folder);
    return false;
  }
  // The classes are defined before the core classes register.
  DefineSampleClasses();
  if (!StartObjectSystem(&RegisterFurtherSampleClasses)) return false;
  auto* settings = static_cast<ApplicationSettings*>(NewManager(&ApplicationSettings::typeInfo));
  Object* input = NewManager(&InputConfig::typeInfo);
  Object* clock = NewManager(&FrameClock::typeInfo);
  auto* manifest = static_cast<ContentManifest*>(NewManager(&ContentManifest::typeInfo));
  auto* index = static_cast<ResourceIndex*>(NewManager(&ResourceIndex::typeInfo));
  Object* scripts = NewSampleScriptManager();
  Object* builtins = NewManager(&BuiltinResourceRegistry::typeInfo);
  Object* sceneLoadMethods = NewManager(&SceneLoadMethodTable::typeInfo);
  // Scripts of the first scene schedule their calls while it loads: the scheduler is there before.
  Object* timedCalls = NewManager(&TimedCallScheduler::typeInfo);
  // The built-in shader slots and tiers as reset gives them; the six built-in presets.
  Object* graphics = NewManager(&GraphicsConfig::typeInfo);
  Object* presets = NewManager(&RenderPresetTable::typeInfo);
  auto* physics = static_cast<Physics3DSystem*>(NewManager(&Physics3DSystem::typeInfo));
  auto* physics2d = static_cast<Physics2DSystem*>(NewManager(&Physics2DSystem::typeInfo));
  // The navigation areas with their built-in names and costs.
  Object* navigationAreas = NewManager(&NavigationAreaTable::typeInfo);
  // The session manager logs its sessions; state goes out 15 times a second.
  auto* network = static_cast<NetworkManager*>(NewManager(&NetworkManager::typeInfo));
  // The upload channels' registry: nothing stored, and no channel sends until a client configures one.
  Object* uploadChannels = NewManager(&UploadChannelRegistry::typeInfo);
  // The web-service settings as constructed: services off and every address empty, so the sample
  // sends nothing anywhere.
  Object* serviceSettings = NewManager(&ServiceSettings::typeInfo);
  // The analytics and exception-report managers store nothing of their own.
  Object* analytics = NewManager(&AnalyticsManager::typeInfo);
  Object* exceptionReports = NewManager(&ExceptionReporterManager::typeInfo);
  // The project's own tag, layer and sort layer beside the built-in ones; the sample's script reads
  // the tag and the layer back by name.
  auto* tagsAndLayers = static_cast<TagAndLayerRegistry*>(NewManager(&TagAndLayerRegistry::typeInfo));
  if (tagsAndLayers != nullptr) {
    tagsAndLayers->AddTag(kFirstUserTag, kSampleUserTagName);
    tagsAndLayers->SetLayerName(kSampleUserLayer, kSampleUserLayerName);
    DynamicArray<SortLayer> sortLayers;
    sortLayers.PushBack(SortLayer{FlexString(kDefaultSortLayerName), 0});
    sortLayers.PushBack(SortLayer{FlexString(kSampleSortLayerName), kSampleSortLayerId});
    tagsAndLayers->ApplyStoredSortLayers(sortLayers);
  }
  if (network != nullptr) {
    network->SetLogLevel(1);
    network->SetSendRate(15.0f);
  }
  // The lit shader lives in the scene: the list of its variants is stored here with the
  // configuration, which lists it by its local id, and refers to the shader in the scene.
  ShaderVariantList* warmUp =
      litShaderLocalId != 0 ? static_cast<ShaderVariantList*>(NewManager(&ShaderVariantList::typeInfo)) : nullptr;
  if (physics != nullptr) physics->SetGravity(Float3{0.0f, -9.81f, 0.0f});
  if (physics2d != nullptr) physics2d->SetGravity(Float2{0.0f, -9.81f});
  bool written = settings != nullptr && input != nullptr && clock != nullptr && manifest != nullptr &&
                 index != nullptr && builtins != nullptr && sceneLoadMethods != nullptr && scripts != nullptr &&
                 timedCalls != nullptr &&
                 graphics != nullptr && presets != nullptr && physics != nullptr && physics2d != nullptr &&
                 navigationAreas != nullptr && network != nullptr && uploadChannels != nullptr &&
                 serviceSettings != nullptr && analytics != nullptr && exceptionReports != nullptr &&
                 (litShaderLocalId == 0 || warmUp != nullptr) &&
                 ListSampleScriptsAssembly(scripts) && CopySampleScriptsAssembly(folder);
  std::vector<Object*> audioObjects;
  if (written) {
    settings->productName = "Sample";
    // The sample logs to standard output, never reports usage, and runs unattended.
    settings->writeLogFile = false;
    settings->usageReportingEnabled = false;
    // Every report carries the managed frames of the script that raised it and nothing more: a
    // report of the engine's own code reads as one line (-report-stacktrace full asks for the
    // native stack).
    for (size_t severity = 0; severity < settings->stackTraceModes.size; ++severity) {
      settings->stackTraceModes[severity] = kStackTraceProvider;
    }
    if (gUsageReporting) {
      auto* services = static_cast<ServiceSettings*>(serviceSettings);
      settings->usageReportingEnabled = true;
      services->useCustomEndpoints = 1;
      if (!gUsageServer.empty()) {
        services->configAddressOverride = CoreString((gUsageServer + "/cfg").c_str());
        services->eventsAddressOverride = CoreString((gUsageServer + "/events").c_str());
      }
    }
    if (!gExceptionServer.empty()) {
      // Reports name the project: the sample gets a project text with its report address.
      auto* services = static_cast<ServiceSettings*>(serviceSettings);
      services->reportSettings.enabled = 1;
      services->reportSettings.baseAddress = CoreString(gExceptionServer.c_str());
      settings->identifierText = kSampleProjectText;
    }
    settings->runInBackground = false;
    // The configuration dialog only on request (a modifier key held at start, or -show-config-dialog).
    settings->configDialogMode = 2;
    settings->colorSpace = linearColorSpace ? 1 : 0;
    if (gVrSplashImage) {
      settings->splash.vrSplashImage = BuiltinReferenceId(kVrDefaultSplashTextureName, kClassIdTexture2D);
    }
    // The deferred paths' slots name our built-in shaders of the built-in resources file.
    auto* config = static_cast<GraphicsConfig*>(graphics);
    const char* const pathShaders[3] = {kDeferredShadingShaderName, kDeferredReflectionsShaderName,
                                        kPrePassLightingShaderName};
    const int32_t pathSlots[3] = {kBuiltinShaderDeferredShading, kBuiltinShaderDeferredReflections,
                                  kBuiltinShaderPrePassLighting};
    for (int32_t i = 0; i < 3; ++i) {
      config->GetBuiltinShaderSetting(pathSlots[i])->shader = BuiltinReferenceId(pathShaders[i], kClassIdShader);
    }
    for (const auto& [kind, localId] : SampleBuiltinShaders()) {
      config->GetBuiltinShaderSetting(kind)->shader = SceneReferenceId(localId);
    }
    if (warmUp != nullptr) {
      warmUp->SetName(kSampleVariantListName);
      std::vector<ShaderVariantEntry>& entries = warmUp->shaders[SceneReferenceId(litShaderLocalId)];
      for (int32_t mode : kSampleWarmUpLightModes) entries.push_back(ShaderVariantEntry{ShaderKeywordSet{}, mode});
      config->prewarmSets.PushBack(static_cast<GlobalObjectId>(kSampleVariantListLocalId));
    }
    manifest->ScenePaths().PushBack(CoreString(sceneName));
    if (!gSecondSceneName.empty()) manifest->ScenePaths().PushBack(CoreString(gSecondSceneName.c_str()));
    manifest->SetSwitch(kManifestMessageServiceSwitch, gMessageService);
    // The sample runs on OpenGL (core, then the older and the embedded contexts) wherever a window is;
    // Vulkan, the Direct3D 11 and 9 layers (which check and count but draw nothing) and Direct3D 12
    // (over the translation layer on the Vulkan driver) come after them, so that they run only when
    // asked for.
    for (int32_t kind : {kRendererOpenGLCore, kRendererOpenGLLegacy, kRendererOpenGLEmbedded, kRendererVulkan,
                         kRendererDirect3D11, kRendererDirect3D9, kRendererDirect3D12}) {
      manifest->AllowedRendererKinds().PushBack(kind);
    }
    for (const std::string& name : pluginNames) manifest->PreloadedPluginNames().PushBack(CoreString(name.c_str()));
    // No VR device unless -vr-devices names one; the built-in stereo display and split view and the
    // two runtimes' headsets are the ones listed.
    for (const char* name : {kVrEmptyDeviceName, kFirstBuiltInVrDeviceName, kSecondBuiltInVrDeviceName,
                             kSignatureCheckedVrDeviceName, kSecondVrDeviceName}) {
      manifest->NamedEntries().PushBack(CoreString(name));
    }
    // The object of slot i has local id i + 1.
    ObjectFileWriter writer;
    ObjectFileWriteOptions options;
    // The settings refer into the built-in resources file when they name its VR splash image.
    written = FillSampleResourceIndex(*index) &&
              (gVrSplashImage ? AddWithBuiltinReferences(1, *settings, writer) : writer.AddObject(1, *settings)) && writer.AddObject(2, *input) &&
              tagsAndLayers != nullptr && writer.AddObject(kSlotTagAndLayerRegistry + 1, *tagsAndLayers) &&
              writer.AddObject(8, *clock) &&
              writer.AddObject(5, *builtins) && writer.AddObject(11, *manifest) &&
              StoreSampleResourceIndex(*index, 13, writer, options) &&
              writer.AddObject(20, *sceneLoadMethods) && writer.AddObject(6, *scripts) &&
              writer.AddObject(9, *timedCalls) &&
              AddWithSceneReferences(7, *graphics, writer) && writer.AddObject(12, *presets) && writer.AddObject(10, *physics) &&
              writer.AddObject(17, *physics2d) && writer.AddObject(16, *navigationAreas) &&
              writer.AddObject(14, *network) && writer.AddObject(kSlotUploadChannelRegistry + 1, *uploadChannels) &&
              writer.AddObject(kServiceSettingsSlot + 1, *serviceSettings) &&
              writer.AddObject(kSlotAnalyticsManager + 1, *analytics) &&
              writer.AddObject(kSlotExceptionReporterManager + 1, *exceptionReports);
    written = written && (warmUp == nullptr || AddWithSceneReferences(kSampleVariantListLocalId, *warmUp, writer));
    if (warmUp != nullptr) {
      // The scene is the second external, after the built-in resources file.
      ExternalFileReference scene;
      scene.path = CoreString(sceneName);
      options.externals.push_back(scene);
    }
    written = written && AddSampleAudioObjects(writer, audioObjects);
    written = written && (!withMixer || AddSampleMixerObjects(writer, audioObjects));
    const std::string managers = std::string(folder) + "/" + kGlobalManagersFileName;
    written = written && writer.WriteToPath(CoreString(managers.c_str()), options);
    written = written && WriteArchive(std::string(folder) + "/" + kMainArchiveName, sceneName, sceneBytes);
    written = written && WriteBuiltinResourcesFile(std::string(folder) + "/" + kBuiltinResourcesFileName);
    written = written && WriteSampleSounds(folder);
    written = written && WriteSampleTone(folder);
    written = written && WriteSampleTracker(folder);
  }
  for (Object* object : audioObjects) DestroyObjectNow(object);
  if (warmUp != nullptr) DestroyObjectNow(warmUp);
  if (network != nullptr) DestroyObjectNow(network);
  if (uploadChannels != nullptr) DestroyObjectNow(uploadChannels);
  if (serviceSettings != nullptr) DestroyObjectNow(serviceSettings);
  if (analytics != nullptr) DestroyObjectNow(analytics);
  if (exceptionReports != nullptr) DestroyObjectNow(exceptionReports);
  if (tagsAndLayers != nullptr) DestroyObjectNow(tagsAndLayers);
  for (Object* object : {navigationAreas, static_cast<Object*>(physics2d), static_cast<Object*>(physics), presets, graphics, scripts, sceneLoadMethods, timedCalls, builtins, static_cast<Object*>(index), static_cast<Object*>(manifest),
                         clock, input, static_cast<Object*>(settings)}) {
    if (object != nullptr) DestroyObjectNow(object);
  }
  StopObjectSystem();
  if (!written) std::fprintf(stderr, "make_scene: could not write the data folder %s\n", folder);
  return written;
}

void SetSampleBuiltinShader(int32_t kind, int64_t sceneLocalId) { SampleBuiltinShaders()[kind] = sceneLocalId; }

void SetSampleVrSplashImage(bool builtin) { gVrSplashImage = builtin; }
void SetSamplePackUncompressed(bool uncompressed) { gPackUncompressed = uncompressed; }
void SetSampleUsageReporting(bool enabled, const std::string& base) {
  gUsageReporting = enabled;
  gUsageServer = base;
}
void SetSampleExceptionReports(const std::string& base) { gExceptionServer = base; }

void SetSampleMessageService(bool enabled) { gMessageService = enabled; }

void SetSampleSecondScene(const std::string& name, const std::vector<uint8_t>& bytes) {
  gSecondSceneName = name;
  gSecondSceneBytes = bytes;
}
