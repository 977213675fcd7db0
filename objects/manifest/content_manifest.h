// The content manifest: the global manager (global slot 10) that describes the built content as a
// whole: the scenes in build order, the native plug-ins to announce at graphics start, a name list
// for the VR runtime, the layout hashes loaded files must match, the data version (older data ends
// the program), fourteen switches read by other modules and the graphics interfaces the program may
// try. Loaded at start-up and only read afterwards.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"
#include "objects/core/manager_object.h"

constexpr ClassId kClassIdContentManifest = 141;
constexpr int32_t kManifestSwitchCount = 14;
constexpr int32_t kManifestMessageServiceSwitch = 14;
// The two switches the start-up screen sequence reads, and the build-information flag byte.
constexpr int32_t kManifestStartupScreenSwitchA = 2;
constexpr int32_t kManifestStartupScreenSwitchB = 3;
constexpr int32_t kManifestBuildInfoSwitch = 4;
constexpr MemoryTag kMemoryTagRendererKinds = 68;

extern const char* const kSceneFolderPrefix;   // "Content/"
extern const char* const kSceneFileSuffix;     // 6 characters
extern const char* const kGeneratedSceneNamePattern;
extern const char* const kDefaultDataVersion;  // 5 characters
extern const char* const kOldestAcceptedDataVersion;

struct ClassHashRecord {
  TypeInfo* type;
  Hash128 hash;
};
struct ScriptTypeHashRecord {
  Hash128 key;
  Hash128 value;
};

class ContentManifest : public GlobalManager {
 public:
  ContentManifest(MemoryTag memoryTag, int32_t creationMode);
  ~ContentManifest() override;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  // Generates the scene names.
  void CompleteSetup(int32_t mode) override;

  int32_t FindSceneIndex(const char* name) const;
  const char* GetGeneratedSceneName(int32_t index) const;  // "" outside the list
  Hash128 FindClassHash(const TypeInfo* typeInfo) const;
  Hash128 FindScriptTypeHash(const Hash128& key) const;
  void GenerateSceneNames();
  // Switches 1..14.
  bool GetSwitch(int32_t number) const { return switches_[number - 1] != 0; }
  void SetSwitch(int32_t number, bool value) { switches_[number - 1] = value ? 1 : 0; }

  DynamicArray<CoreString>& ScenePaths() { return scenePaths_; }
  DynamicArray<CoreString>& PreloadedPluginNames() { return preloadedPluginNames_; }
  DynamicArray<CoreString>& NamedEntries() { return namedEntries_; }
  DynamicArray<ClassHashRecord>& ClassHashes() { return classHashes_; }
  DynamicArray<ScriptTypeHashRecord>& ScriptTypeHashes() { return scriptTypeHashes_; }
  DynamicArray<int32_t>& AllowedRendererKinds() { return allowedRendererKinds_; }
  CoreString& DataVersion() { return dataVersion_; }
  CoreString& Text() { return text_; }
  // Puts the class hashes in their look-up order: by TypeInfo address, then by hash.
  void SortClassHashes();

  // Announces the preloaded plug-ins (list 10 of the callback table).
  static void OnGraphicsStarted();

  static constexpr int16_t kTransferVersion = 2;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static TypeInfo typeInfo;

 private:
  DynamicArray<CoreString> scenePaths_;
  DynamicArray<CoreString> generatedSceneNames_;
  DynamicArray<CoreString> preloadedPluginNames_;
  DynamicArray<CoreString> namedEntries_;
  DynamicArray<ClassHashRecord> classHashes_;
  DynamicArray<ScriptTypeHashRecord> scriptTypeHashes_;
  uint8_t switches_[kManifestSwitchCount];
  CoreString text_;
  CoreString dataVersion_;
  DynamicArray<int32_t> allowedRendererKinds_;
};

// The object in global slot 10, or null.
ContentManifest* GetContentManifest();
// The scene folder prefix in front unless present, the scene suffix behind unless present (both
// tests ignore the case of A-Z).
CoreString NormalizeScenePath(const char* path);
// Ends the program (exit code 1, after a report) when dataVersion is older than the oldest accepted
// version.
void CheckContentDataVersion(const char* dataVersion);

// Native plug-ins: the manifest names them; the application layer finds or creates their records
// and announces graphics-device events. Until it installs its hooks, nothing is announced.
struct ManifestPluginHooks {
  void* (*findOrCreatePlugin)(const char* name, const char* libraryPath);
  void (*notifyGraphicsDeviceEvent)(void* device, int32_t rendererKind, int32_t event);
};
// Tests replace the hooks here; `game` installs none: the program preloads the manifest's plug-ins through the
// plug-in loader (PreloadListedPlugins) once the device has started.
void SetManifestPluginHooks(const ManifestPluginHooks* hooks);
// The folder plug-in libraries are loaded from.
// Tests replace the folder here; `game` resolves plug-ins through the plug-in loader, in the data folder's plug-in
// folder.
void SetNativePluginFolder(const char* folder);
// A plug-in name is a plain file name: not empty, not "." or "..", no '/', '\\' or ':'. The
// library path is then that name inside the plug-in folder; false (reported) otherwise.
bool ResolveNativePluginPath(const char* name, CoreString& path);

void RegisterContentManifestClass();
