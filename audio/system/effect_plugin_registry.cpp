/*
 * Keeps the manager's list of effect types in step with the plug-ins by marking and sweeping its
 * handles. A refresh unmarks the plug-in handles, marks or adds one for each definition name the
 * source reports, and releases those still unmarked; built-in handles stay. Collecting
 * spatializers and looking up a type number both refresh first and then search that list, so the
 * handles they give out remain the manager's and a later refresh may release them.
 */
#include "audio/system/effect_plugin_registry.h"

#include <cstring>

#include "app/plugins/native_plugin_loader.h"
#include "audio/system/audio_system_manager.h"
#include "foundation/reporting/report.h"

namespace {

const EffectPluginSource kLoaderSource = {&GetNativePluginCount, &GetPluginAudioEffects};
const EffectPluginSource* gSource = &kLoaderSource;

const char* HandleName(const EffectPluginHandle* handle) { return handle != nullptr ? handle->Name() : nullptr; }

// Stored names were cut to 31 characters when the type was built, so the caller must pass a name
// cut the same way or a longer one would never match.
EffectPluginHandle* FindByName(DynamicArray<EffectPluginHandle*>& handles, const char* name) {
  for (EffectPluginHandle* handle : handles) {
    if (handle->builtInType == 0 && std::strcmp(handle->Name(), name) == 0) return handle;
  }
  return nullptr;
}

}  // namespace

// Only the pointer is kept, so the source must outlive its use here.
void SetEffectPluginSource(const EffectPluginSource* source) { gSource = source != nullptr ? source : &kLoaderSource; }

EffectPluginHandle** RefreshEffectPluginTypes(uint32_t* count) {
  if (count != nullptr) *count = 0;
  AudioSystemManager* manager = GetAudioSystemManager();
  if (manager == nullptr) return nullptr;
  SetEffectDefinitionNameQuery(&HandleName);
  // Reserved for 1024 handles on first use; PushBack doubles it from there.
  DynamicArray<EffectPluginHandle*>& handles = manager->GetEffectDefinitions();
  // Built-in handles start out marked because no plug-in reports them; otherwise the sweep below
  // would release them.
  for (EffectPluginHandle* handle : handles) handle->seen = handle->builtInType != 0;
  const uint32_t plugins = gSource->pluginCount != nullptr ? gSource->pluginCount() : 0;
  for (uint32_t plugin = 0; plugin < plugins; ++plugin) {
    void* array = nullptr;
    const int32_t found = gSource->pluginEffects != nullptr ? gSource->pluginEffects(plugin, &array) : 0;
    auto* definitions = static_cast<EffectPluginDefinition* const*>(array);
    if (found <= 0 || definitions == nullptr) continue;
    for (int32_t i = 0; i < found; ++i) {
      const EffectPluginDefinition* definition = definitions[i];
      if (definition == nullptr) continue;
      char name[EFFECT_PLUGIN_NAME_LENGTH];
      CopyTerminatedText(name, definition->name, sizeof name);
      // The first definition of a name wins: a second one, from this or another plug-in, only
      // marks the existing handle, whose copied definition is not updated.
      if (EffectPluginHandle* existing = FindByName(handles, name)) {
        existing->seen = true;
        continue;
      }
      EffectPluginHandle* handle = EffectPluginHandle::Construct(*definition);
      if (handle == nullptr) continue;
      if (handles.PushBack(handle) == nullptr) {
        ENGINE_REPORT(kReportMemoryError, "No memory for the list of effect types");
        handle->Release();
      }
    }
  }
  // The last handle fills the gap, so the index stays put to test it too: with A unmarked, A B C
  // becomes C B and slot 0 is looked at again. The order of the list is therefore not stable.
  for (size_t i = 0; i < handles.size;) {
    if (handles[i]->seen) {
      ++i;
      continue;
    }
    handles[i]->Release();
    handles[i] = handles[handles.size - 1];
    --handles.size;
  }
  if (count != nullptr) *count = static_cast<uint32_t>(handles.size);
  return handles.size != 0 ? handles.data : nullptr;
}

void CollectSpatializerPlugins(DynamicArray<EffectPluginHandle*>& handles) {
  uint32_t count = 0;
  EffectPluginHandle** list = RefreshEffectPluginTypes(&count);
  for (uint32_t i = 0; i < count; ++i) {
    if (list[i]->IsSpatializer()) handles.PushBack(list[i]);
  }
}

// Walks from terminator to terminator. In a 10-byte table holding Echo and Gate, index 1 finds the
// first zero at 4 and returns offset 5; index 2 reaches position 10 and gives null.
const char* FindNameTableEntry(const char* nameTable, uint32_t tableSize, uint32_t index) {
  if (nameTable == nullptr) return nullptr;
  uint32_t position = 0;
  for (uint32_t entry = 0; position < tableSize; ++entry) {
    const void* end = std::memchr(nameTable + position, '\0', tableSize - position);
    if (end == nullptr) return nullptr;  // an unterminated last name
    if (entry == index) return nameTable + position;
    position = static_cast<uint32_t>(static_cast<const char*>(end) - nameTable) + 1;
  }
  return nullptr;
}

EffectPluginHandle* FindEffectPluginByNameIndex(const char* nameTable, uint32_t tableSize, int32_t typeNumber) {
  if (typeNumber < 1000) return nullptr;
  const char* name = FindNameTableEntry(nameTable, tableSize, static_cast<uint32_t>(typeNumber - 1000));
  if (name == nullptr) return nullptr;
  uint32_t count = 0;
  EffectPluginHandle** list = RefreshEffectPluginTypes(&count);
  for (uint32_t i = 0; i < count; ++i) {
    // A built-in handle has an empty name, which an empty table entry would match without the type
    // test.
    if (list[i]->builtInType == 0 && std::strcmp(list[i]->Name(), name) == 0) return list[i];
  }
  return nullptr;
}

void ReleaseEffectPluginHandles(DynamicArray<EffectPluginHandle*>& handles) {
  for (EffectPluginHandle* handle : handles) {
    if (handle != nullptr) handle->Release();
  }
  handles.Clear();
}
