/*
 * Brings the sample's managed scripts into the game's data: the assembly file into the data
 * folder, its name into the script manager's list, and script assets with their components into a
 * scene file. All three use the same assembly name.
 */
#include "tools/content/sample_scripts.h"

#include <cstdio>
#include <fstream>
#include <string>

#include "files/objectfiles/object_file_writer.h"
#include "foundation/files/path_operations.h"
#include "objects/core/core_classes.h"
#include "scripting/assets/script_asset.h"
#include "scripting/components/script_component.h"
#include "scripting/game_script_runtime.h"
#include "scripting/manager/script_manager.h"
#include "tools/content/stored_record.h"

void DefineSampleScriptClasses() {
  DefineScriptAssetClasses();
  DefineScriptComponentClass();
}

void FillSampleScriptAsset(ScriptAsset& asset, const char* className) {
  asset.SetName(className);
  asset.className.Assign(className);
  asset.assemblyName.Assign(kSampleScriptsAssembly);
}

bool CopySampleScriptsAssembly(const char* folder) {
  const std::string managed = std::string(folder) + "/" + kManagedCodeFolderName;
  const std::string target = managed + "/" + kSampleScriptsAssembly;
  bool copied = CreateDirectoryRecursive(CoreString(managed.c_str()));
  if (copied) {
    std::ifstream in(SAMPLE_SCRIPTS_ASSEMBLY_PATH, std::ios::binary);
    std::ofstream out(target, std::ios::binary);
    out << in.rdbuf();
    // Reading through rdbuf leaves in's state alone, so in.good() tells whether the source opened.
    // An out that did not open or received no byte is not good, so an empty source fails too.
    copied = in.good() && out.good();
  }
  if (!copied) std::fprintf(stderr, "make_scene: could not copy %s to %s\n", SAMPLE_SCRIPTS_ASSEMBLY_PATH, target.c_str());
  return copied;
}

bool ListSampleScriptsAssembly(Object* scriptManager) {
  auto* manager = static_cast<ScriptManager*>(scriptManager);
  // Fills the engine's unused slots with empty names: with a count of 2 and one name listed, one
  // blank is added and the sample assembly gets index 2.
  while (manager->assemblyNames.size < static_cast<size_t>(kEngineAssemblyCount)) {
    if (manager->assemblyNames.PushBack(CoreString("")) == nullptr) return false;
  }
  return manager->assemblyNames.PushBack(CoreString(kSampleScriptsAssembly)) != nullptr;
}

// Takes up two ids, assetId and assetId + 1; index 0 in the references means the file being
// written.
void AddSampleScript(ObjectFileWriter& writer, const char* className, int64_t entityId, int64_t assetId,
                     bool bigEndian) {
  ScriptAsset asset(kMemoryTagDefault, 0);
  FillSampleScriptAsset(asset, className);
  writer.AddStored(content_tools::Store(asset, "ScriptAsset", kClassIdScriptAsset, assetId, bigEndian));
  FieldlessScriptComponentRecord script;
  script.owner = {0, entityId};
  script.script = {0, assetId};
  writer.AddStored(content_tools::Store(script, "ScriptComponent", kClassIdScriptComponent, assetId + 1, bigEndian));
}
